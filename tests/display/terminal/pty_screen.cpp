/*
 * Holds the master side of a pseudo-terminal while the program under test runs on the slave side.
 * start() forks the child; from then on its output waits in the kernel until pump() reads it and
 * feeds it to libvterm. Only wait_for() and wait_exit() pump, so the cell, cursor and mode readers
 * show the screen as of the last such wait. Both waits keep pumping until a deadline on one
 * monotonic clock. Screen properties that are not cells arrive through a libvterm callback during
 * the same pump.
 */
#include "pty_screen.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace display::terminal::testing_support {
namespace {

long now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000 + ts.tv_nsec / 1000000;
}

// Standard UTF-8, the lead byte giving the length: U+2518 takes the third branch and becomes E2 94
// 98.
void append_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

PtyScreen::PtyScreen(int columns, int rows) : m_columns(columns), m_rows(rows) {
    m_vterm = vterm_new(rows, columns);
    vterm_set_utf8(m_vterm, 1);
    m_screen = vterm_obtain_screen(m_vterm);
    m_callbacks.settermprop = &PtyScreen::on_termprop;
    // libvterm keeps the pointer to the callback table and to this object, so both must stay at
    // one address for as long as m_vterm lives.
    vterm_screen_set_callbacks(m_screen, &m_callbacks, this);
    // Without an alternate buffer libvterm refuses the switch, and alt_screen() would stay false
    // whatever the program asks for.
    vterm_screen_enable_altscreen(m_screen, 1);
    vterm_screen_reset(m_screen, 1);
}

PtyScreen::~PtyScreen() {
    // A child already reaped by wait_exit() must not be signalled again: its pid may belong to
    // another process by now.
    if (m_pid > 0 && !m_exited) {
        ::kill(m_pid, SIGKILL);
        int status;
        ::waitpid(m_pid, &status, 0);
    }
    if (m_master >= 0) ::close(m_master);
    vterm_free(m_vterm);
}

int PtyScreen::on_termprop(VTermProp prop, VTermValue* value, void* user) {
    auto* self = static_cast<PtyScreen*>(user);
    if (prop == VTERM_PROP_ALTSCREEN) self->m_alt_screen = value->boolean;
    if (prop == VTERM_PROP_CURSORVISIBLE) self->m_cursor_visible = value->boolean;
    if (prop == VTERM_PROP_MOUSE) self->m_mouse = value->number;
    return 1;
}

bool PtyScreen::start(const std::string& program, const std::vector<std::string>& env,
                      const std::vector<int>& ignored) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(m_columns);
    ws.ws_row = static_cast<unsigned short>(m_rows);
    // The size is set at the fork, so the child finds the right one on its very first query. The
    // child also leads a new session with the slave as its controlling terminal.
    m_pid = forkpty(&m_master, nullptr, nullptr, &ws);
    if (m_pid < 0) return false;
    if (m_pid == 0) {
        ::setenv("TERM", "xterm-256color", 1);
        ::setenv("LC_ALL", "C.UTF-8", 1);
        // A sanitizer's own fatal-signal handling would hide how the program dies.
        std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
        ::setenv("ASAN_OPTIONS", (asan + (asan.empty() ? "" : ":") + "handle_segv=0").c_str(), 1);
        // putenv keeps the pointer instead of copying; the caller's strings outlive it, since the
        // child goes straight on to execl.
        for (const std::string& setting : env) ::putenv(const_cast<char*>(setting.c_str()));
        // An ignored signal stays ignored across exec, whereas a handler would be reset.
        for (int sig : ignored) ::signal(sig, SIG_IGN);
        // Signals that dump core are part of what is tested; no core files.
        rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return true;
}

// Loops over short writes and retries after an interrupt; on any other failure the rest of the
// bytes is dropped without a report.
void PtyScreen::send(std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

void PtyScreen::resize(int columns, int rows) {
    m_columns = columns;
    m_rows = rows;
    // The emulator changes size before the kernel does, so the redraw that SIGWINCH sets off is
    // parsed at the new size.
    vterm_set_size(m_vterm, rows, columns);
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(columns);
    ws.ws_row = static_cast<unsigned short>(rows);
    ::ioctl(m_master, TIOCSWINSZ, &ws);
}

void PtyScreen::close_terminal() {
    if (m_master >= 0) ::close(m_master);
    // With -1, pump() returns at once and the destructor does not close the descriptor twice.
    m_master = -1;
}

// Does at most one read. True means bytes reached the emulator; a timeout, an error and a hang-up
// all give false.
bool PtyScreen::pump(int timeout_ms) {
    if (m_master < 0) return false;
    pollfd p{m_master, POLLIN, 0};
    int ready = ::poll(&p, 1, timeout_ms);
    if (ready <= 0) return false;
    char buffer[8192];
    ssize_t n = ::read(m_master, buffer, sizeof buffer);
    if (n <= 0) return false;
    vterm_input_write(m_vterm, buffer, static_cast<std::size_t>(n));
    return true;
}

bool PtyScreen::wait_for(const std::function<bool()>& pred, int timeout_ms) {
    long deadline = now_ms() + timeout_ms;
    // The condition is tested before the clock, so a timeout of 0 still checks it once.
    while (!pred()) {
        long left = deadline - now_ms();
        if (left <= 0) return false;
        // A hung-up terminal polls ready with nothing to read: do not spin on it.
        if (!pump(static_cast<int>(std::min(left, 50L)))) ::usleep(5000);
    }
    return true;
}

bool PtyScreen::wait_for_text(std::string_view text, int timeout_ms) {
    return wait_for([&] { return contains(text); }, timeout_ms);
}

VTermScreenCell PtyScreen::cell(int x, int y) const {
    VTermScreenCell c{};
    vterm_screen_get_cell(m_screen, VTermPos{y, x}, &c);
    return c;
}

std::string PtyScreen::cell_text(int x, int y) const {
    VTermScreenCell c = cell(x, y);
    std::string out;
    // An empty cell counts as a space, which keeps the text after it in place.
    if (c.chars[0] == 0) return " ";
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && c.chars[i]; ++i) append_utf8(out, c.chars[i]);
    return out;
}

std::string PtyScreen::text_at(int x, int y, int count) const {
    std::string out;
    for (int i = x; i < x + count && i < m_columns; ++i) out += cell_text(i, y);
    return out;
}

// Offsets in the result are bytes, not columns: a wide character fills two cells but is added
// once.
std::string PtyScreen::row(int y) const {
    std::string out;
    for (int x = 0; x < m_columns; ++x) {
        VTermScreenCell c = cell(x, y);
        if (c.chars[0] == static_cast<std::uint32_t>(-1))
            continue;  // right half of a wide character
        out += cell_text(x, y);
        if (c.width == 2) ++x;
    }
    return out;
}

// Searches each row by itself, so text that wraps onto the next row is not found.
bool PtyScreen::contains(std::string_view text) const {
    for (int y = 0; y < m_rows; ++y)
        if (row(y).find(text) != std::string::npos) return true;
    return false;
}

std::string PtyScreen::dump() const {
    std::string out;
    for (int y = 0; y < m_rows; ++y) out += row(y) + "\n";
    return out;
}

VTermPos PtyScreen::cursor() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(m_vterm), &pos);
    return pos;
}

unsigned PtyScreen::background_rgb(int x, int y) const {
    VTermScreenCell c = cell(x, y);
    // The cell may hold a palette index or a default colour; this turns the local copy into RGB,
    // packed below as 0xRRGGBB.
    vterm_state_convert_color_to_rgb(vterm_obtain_state(m_vterm), &c.bg);
    return (unsigned(c.bg.rgb.red) << 16) | (unsigned(c.bg.rgb.green) << 8) | c.bg.rgb.blue;
}

unsigned PtyScreen::foreground_rgb(int x, int y) const {
    VTermScreenCell c = cell(x, y);
    vterm_state_convert_color_to_rgb(vterm_obtain_state(m_vterm), &c.fg);
    return (unsigned(c.fg.rgb.red) << 16) | (unsigned(c.fg.rgb.green) << 8) | c.fg.rgb.blue;
}

// On Linux the master reports the settings both ends share, so they can be read after the child
// has gone.
termios PtyScreen::modes() const {
    termios t{};
    ::tcgetattr(m_master, &t);
    return t;
}

std::optional<int> PtyScreen::wait_exit(int timeout_ms, bool stopped_too) {
    long deadline = now_ms() + timeout_ms;
    for (;;) {
        int status = 0;
        pid_t r = ::waitpid(m_pid, &status, WNOHANG | (stopped_too ? WUNTRACED : 0));
        if (r == m_pid) {
            // A stopped child can still run on, so only a real end marks it as reaped. After that,
            // another call finds nothing to wait for and times out.
            if (!WIFSTOPPED(status)) m_exited = true;
            // Whatever it wrote on the way out.
            while (pump(50)) {
            }
            return status;
        }
        if (now_ms() >= deadline) return std::nullopt;
        // Reading goes on during the wait, because a child blocked on a full terminal buffer could
        // never exit.
        if (!pump(20)) ::usleep(5000);
    }
}

}  // namespace display::terminal::testing_support
