// Runs the application and the ncurses reference on a pseudo-terminal,
// interleaved, and compares: time from start to the first full frame, the
// bytes written to open File (F10, Down) and to close it again (Escape twice),
// the CPU spent idle after the first frame, and the peak resident set.
// The screen is read back through libvterm to know when a step is drawn.
//
//   terminal_bench [runs] [idle-ms]     (21 runs and 1000 ms when not given)
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Sizes both the pseudo-terminal and the libvterm screen, which must agree or the programs would
// lay out for another screen than the one read back. Cells count from 0, so the last is (79, 23).
constexpr int columns = 80, rows = 24;
// After a step is drawn, output must stay quiet this long for the step to count as done.
constexpr int quiet_ms = 80;
// Bounds each wait_for on its own, not a whole run.
constexpr int step_timeout_ms = 5000;

// The process's user and system time in clock ticks; -1 once it is gone.
long cpu_ticks(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(f, line)) return -1;
    // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = -1, stime = -1;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::atol(field.c_str());
        if (i == 15) stime = std::atol(field.c_str());
    }
    return utime < 0 || stime < 0 ? -1 : utime + stime;
}

// VmHWM, the peak resident set, in kB; -1 once it is gone.
long peak_rss_kb(pid_t pid) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    while (nanosleep(&t, &t) != 0) {
    }
}

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

class Pty {
  public:
    Pty() {
        m_vt = vterm_new(rows, columns);
        vterm_set_utf8(m_vt, 1);
        m_screen = vterm_obtain_screen(m_vt);
        vterm_screen_enable_altscreen(m_screen, 1);
        vterm_screen_reset(m_screen, 1);
    }
    ~Pty() {
        // The pid is -1 before start and after a failed fork, and kill(-1) would signal every
        // process the user may signal. Reaping after the kill leaves no zombie between runs.
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            int status;
            ::waitpid(m_pid, &status, 0);
        }
        if (m_master >= 0) ::close(m_master);
        vterm_free(m_vt);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    // True means only that the fork worked. If the exec fails, the child exits with 127, its
    // output ends and the next wait_for returns false.
    bool start(const char* program) {
        winsize ws{};
        ws.ws_col = columns;
        ws.ws_row = rows;
        // The size is given at creation, so the program's first layout is already 80x24.
        m_pid = forkpty(&m_master, nullptr, nullptr, &ws);
        if (m_pid < 0) return false;
        if (m_pid == 0) {
            ::setenv("TERM", "xterm-256color", 1);
            ::setenv("LC_ALL", "C.UTF-8", 1);
            ::setenv("QUORLIN_BACKEND", "terminal", 1);
            ::execl(program, program, static_cast<char*>(nullptr));
            ::_exit(127);
        }
        return true;
    }

    void send(const std::string& bytes) {
        if (::write(m_master, bytes.data(), bytes.size()) < 0) std::perror("write");
    }

    // Reads until pred holds; false on timeout or end of output.
    bool wait_for(const std::function<bool()>& pred) {
        // Fixed once, so a program that keeps writing without reaching the wanted screen still
        // times out. The predicate is tested before the first read, so a state already drawn costs
        // no wait.
        double deadline = now_ms() + step_timeout_ms;
        while (!pred()) {
            int left = static_cast<int>(deadline - now_ms());
            if (left <= 0 || !read_some(left)) return false;
        }
        return true;
    }
    // Reads until nothing has come for quiet_ms.
    void settle() {
        // Each chunk restarts the wait: bursts 50 ms apart count as one step.
        while (read_some(quiet_ms)) {
        }
    }

    std::size_t bytes() const { return m_bytes; }
    pid_t pid() const { return m_pid; }
    std::string cell(int x, int y) const {
        VTermScreenCell c{};
        vterm_screen_get_cell(m_screen, VTermPos{y, x}, &c);
        std::string out;
        std::uint32_t cp = c.chars[0];
        if (cp == 0) return " ";
        // Enough UTF-8 for what is compared here: ASCII and box drawing.
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        return out;
    }
    bool row_has(int y, const std::string& text) const {
        std::string line;
        for (int x = 0; x < columns; ++x) line += cell(x, y);
        return line.find(text) != std::string::npos;
    }
    bool contains(const std::string& text) const {
        for (int y = 0; y < rows; ++y)
            if (row_has(y, text)) return true;
        return false;
    }
    bool same_background(int x1, int y1, int x2, int y2) const {
        VTermScreenCell a{}, b{};
        vterm_screen_get_cell(m_screen, VTermPos{y1, x1}, &a);
        vterm_screen_get_cell(m_screen, VTermPos{y2, x2}, &b);
        return vterm_color_is_equal(&a.bg, &b.bg);
    }

  private:
    // False covers a timeout, an error and the end of output alike. It reads at most one buffer
    // per call, so wait_for can test its predicate between chunks.
    bool read_some(int timeout_ms) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, timeout_ms) <= 0) return false;
        char buffer[16384];
        ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0) return false;
        m_bytes += static_cast<std::size_t>(n);
        // libvterm keeps its parser state between calls, so an escape sequence split over two
        // reads still works.
        vterm_input_write(m_vt, buffer, static_cast<std::size_t>(n));
        return true;
    }

    VTerm* m_vt = nullptr;
    VTermScreen* m_screen = nullptr;
    int m_master = -1;
    pid_t m_pid = -1;
    std::size_t m_bytes = 0;
};

struct Sample {
    double startup_ms = 0;
    double frame_bytes = 0;
    double open_bytes = 0;
    double close_bytes = 0;
    double idle_ticks = 0;
    double peak_rss_kb = 0;
};

// The same four states on both programs' screens.
bool full_frame(const Pty& t) {
    return t.cell(columns - 1, rows - 1) == "\u2518" && t.row_has(1, "Quorlin Example") &&
           t.row_has(2, "File") && t.row_has(2, "Help");
}
// Column 2 is the F of File and column 8 the H of Help, so differing backgrounds mean File is
// highlighted. It can stay highlighted while its menu is open, hence the test for Exit.
bool bar_hot(const Pty& t) {
    return !t.same_background(2, 2, 8, 2) && !t.contains("Exit");
}
// The reference's menu is 8 columns by 4 rows from column 1, row 3, which puts its corner at (8,
// 6) and Exit in row 5.
bool file_open(const Pty& t) {
    return t.cell(8, 6) == "\u2518" && t.row_has(5, "Exit");
}
bool bar_cold(const Pty& t) {
    return t.same_background(2, 2, 8, 2) && !t.contains("Exit");
}

bool measure(const char* program, int idle_ms, Sample& out) {
    Pty t;
    double started = now_ms();
    if (!t.start(program)) return false;
    if (!t.wait_for([&] { return full_frame(t); })) return false;
    out.startup_ms = now_ms() - started;
    t.settle();
    out.frame_bytes = static_cast<double>(t.bytes());
    // At rest: nothing to read, so nothing to do. The pty is left unread
    // meanwhile, which a program that is idle does not notice.
    const long before = cpu_ticks(t.pid());
    pause_ms(idle_ms);
    const long after = cpu_ticks(t.pid());
    if (before < 0 || after < 0) return false;
    out.idle_ticks = static_cast<double>(after - before);
    t.settle();

    std::size_t sent_from = t.bytes();
    t.send("\x1b[21~");  // F10
    if (!t.wait_for([&] { return bar_hot(t); })) return false;
    t.settle();
    t.send("\x1bOB");  // Down
    if (!t.wait_for([&] { return file_open(t); })) return false;
    t.settle();
    out.open_bytes = static_cast<double>(t.bytes() - sent_from);

    sent_from = t.bytes();
    t.send("\x1b");  // back to the bar
    if (!t.wait_for([&] { return bar_hot(t); })) return false;
    t.settle();
    t.send("\x1b");  // out of it
    if (!t.wait_for([&] { return bar_cold(t); })) return false;
    t.settle();
    out.close_bytes = static_cast<double>(t.bytes() - sent_from);
    const long peak = peak_rss_kb(t.pid());
    if (peak < 0) return false;
    out.peak_rss_kb = static_cast<double>(peak);
    return true;
}

// Takes a copy because it sorts. The vector must not be empty; an even count averages the middle
// two, so 1, 2, 3, 10 gives 2.5.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    int runs = argc > 1 ? std::atoi(argv[1]) : 21;
    if (runs < 1) runs = 21;
    int idle_ms = argc > 2 ? std::atoi(argv[2]) : 1000;
    if (idle_ms < 0) idle_ms = 1000;
    // Each line as it is made, should a run be cut short.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::fprintf(stderr, "terminal_bench: %d runs of each, %d ms idle in each\n", runs, idle_ms);
    const char* programs[2] = {QUORLIN_EXAMPLE_BINARY, QUORLIN_NCURSES_REFERENCE};
    std::vector<Sample> samples[2];
    for (int i = 0; i < runs; ++i) {
        // Alternate which goes first, so drift in the machine hits both alike.
        for (int k = 0; k < 2; ++k) {
            int which = (i % 2) ? 1 - k : k;
            Sample s;
            if (!measure(programs[which], idle_ms, s)) {
                std::fprintf(stderr, "run %d of %s did not reach the expected screen\n", i + 1,
                             programs[which]);
                return 1;
            }
            samples[which].push_back(s);
        }
    }
    auto med = [&](int which, double Sample::*field) {
        std::vector<double> v;
        for (const Sample& s : samples[which]) v.push_back(s.*field);
        return median(v);
    };
    struct Row {
        const char* name;
        double Sample::*field;
    } table[] = {{"start-up to first full frame (ms)", &Sample::startup_ms},
                 {"bytes up to the settled first frame", &Sample::frame_bytes},
                 {"bytes to open File (F10, Down)", &Sample::open_bytes},
                 {"bytes to close it (Escape, Escape)", &Sample::close_bytes},
                 {"CPU ticks at rest after the frame", &Sample::idle_ticks},
                 {"peak resident set (kB)", &Sample::peak_rss_kb}};
    std::printf("medians over %d interleaved runs, %dx%d xterm-256color, UTF-8;\n", runs, columns,
                rows);
    std::printf("paired: the median of quorlin/ncurses within a round\n");
    std::printf("%-38s %12s %12s %8s %8s\n", "", "quorlin", "ncurses", "ratio", "paired");
    for (const Row& r : table) {
        const double a = med(0, r.field), b = med(1, r.field);
        std::vector<double> within;
        for (int i = 0; i < runs; ++i)
            if (samples[1][i].*r.field > 0)
                within.push_back(samples[0][i].*r.field / samples[1][i].*r.field);
        char ratio[16] = "-", paired[16] = "-";
        if (b > 0) std::snprintf(ratio, sizeof ratio, "%.2f", a / b);
        if (!within.empty()) std::snprintf(paired, sizeof paired, "%.2f", median(within));
        std::printf("%-38s %12.2f %12.2f %8s %8s\n", r.name, a, b, ratio, paired);
    }
    return 0;
}
