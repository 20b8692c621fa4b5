// Times one program from outside, in sway: exec to its window shown (sway's
// IPC "new" window event comes when the first buffer is on screen), a right
// press to its context menu on screen (polled with grim), its peak RSS, the
// CPU it spends idle, its threads and shared objects, and a close by the
// compositor to its exit. One line of key=value, "-" where not measured.
// Usage: wayland_probe [--idle seconds] program
// Needs WAYLAND_DISPLAY, XDG_RUNTIME_DIR and SWAYSOCK.
#include <fcntl.h>
#include <linux/input-event-codes.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

namespace {

// Read from the monotonic clock, so a change of the wall clock cannot bend a measured interval.
// Its zero point means nothing here; callers use differences and deadlines.
double now_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Split in two because nanosleep refuses a nanosecond part of a whole second or more: 1500 becomes
// 1 s and 500,000,000 ns.
void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

// --- sway's IPC ------------------------------------------------------------

int ipc_connect() {
    const char* path = std::getenv("SWAYSOCK");
    if (!path) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path, sizeof a.sun_path - 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return -1;
    return fd;
}

// A message is the six magic bytes, the payload's length and the type as two 32-bit words in the
// machine's byte order, then the payload. Subscribing with the 10 bytes of ["window"] sends 6 + 8
// + 10 = 24. A short write counts as failure.
bool ipc_send(int fd, std::uint32_t type, const std::string& payload) {
    std::string m = "i3-ipc";
    std::uint32_t header[2] = {static_cast<std::uint32_t>(payload.size()), type};
    m.append(reinterpret_cast<const char*>(header), sizeof header);
    m += payload;
    return write(fd, m.data(), m.size()) == static_cast<ssize_t>(m.size());
}

// A stream socket may hand a message over in pieces, so this goes on until n bytes are in. End of
// stream and a read error both give false.
bool read_all(int fd, char* p, std::size_t n) {
    while (n > 0) {
        ssize_t got = read(fd, p, n);
        if (got <= 0) return false;
        p += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

// The next message within timeout_ms; type 0 on none.
std::uint32_t ipc_read(int fd, std::string& payload, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    // The timeout covers only the wait for the first bytes; once a message has begun, the reads
    // below block until it is whole.
    if (poll(&p, 1, timeout_ms) <= 0) return 0;
    char magic[6];
    std::uint32_t header[2];
    if (!read_all(fd, magic, 6) || !read_all(fd, reinterpret_cast<char*>(header), sizeof header))
        return 0;
    payload.resize(header[0]);
    if (!read_all(fd, payload.data(), header[0])) return 0;
    return header[1];
}

// The -1 also comes back when from is npos, since the search then finds nothing. atoi stops at the
// first character that is no digit, so the comma after a JSON number does no harm.
int number_after(const std::string& text, const std::string& label, std::size_t from = 0) {
    std::size_t at = text.find(label, from);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + label.size());
}

// --- the pointer -----------------------------------------------------------

wl_seat* seat;
// Filled in by the registry listener. Still null after the first round trip, it means that the
// compositor does not offer the protocol, and connect_pointer gives up.
zwlr_virtual_pointer_manager_v1* manager;

const wl_registry_listener registry_listener = {
    .global =
        [](void*, wl_registry* r, std::uint32_t name, const char* interface, std::uint32_t) {
            if (std::strcmp(interface, wl_seat_interface.name) == 0 && !seat)
                seat = static_cast<wl_seat*>(wl_registry_bind(r, name, &wl_seat_interface, 1));
            if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0)
                manager = static_cast<zwlr_virtual_pointer_manager_v1*>(
                    wl_registry_bind(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
        },
    .global_remove = [](void*, wl_registry*, std::uint32_t) {},
};

// The pixel at (x, y) of the output, 0xRRGGBB; -1 when grim fails.
long pixel_at(int x, int y) {
    std::string line =
        "grim -g '" + std::to_string(x) + "," + std::to_string(y) + " 1x1' -t ppm - 2>/dev/null";
    FILE* f = popen(line.c_str(), "r");
    if (!f) return -1;
    char buffer[256];
    std::size_t n = fread(buffer, 1, sizeof buffer, f);
    pclose(f);
    if (n < 3) return -1;
    // The PPM header is text of varying length, so the pixel is taken from the end: with one
    // pixel, the last three bytes are its red, green and blue. They are read as unsigned, or a
    // value above 127 could turn negative and spoil the shifts. Bytes 20 40 60 in hex give
    // 0x204060.
    auto* p = reinterpret_cast<unsigned char*>(buffer + n - 3);
    return (p[0] << 16) | (p[1] << 8) | p[2];
}

long cpu_ticks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string s((std::istreambuf_iterator<char>(in)), {});
    // The command name stands in parentheses and may itself hold spaces or parentheses, so fields
    // are counted from the last one that closes. A process already gone leaves the text empty,
    // which gives -1.
    std::size_t close = s.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(s.substr(close + 2));
    std::string f;
    long utime = 0, stime = 0;
    // Skipping the parenthesis and the space puts the state first, which is field 3 in proc's
    // numbering; hence the start at 3, with user time at 14 and system time at 15.
    for (int i = 3; fields >> f; ++i) {
        if (i == 14) utime = std::atol(f.c_str());
        if (i == 15) {
            stime = std::atol(f.c_str());
            break;
        }
    }
    return utime + stime;
}

// The colon keeps a name from matching a longer one that begins the same way. atol skips the
// padding and stops before the unit, so "VmHWM:   5120 kB" gives "5120".
std::string status_field(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(name + ":", 0) == 0)
            return std::to_string(std::atol(line.c_str() + name.size() + 1));
    return "-";
}

int shared_objects(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/maps");
    // One library is usually mapped in several segments, a line for each. Keeping only the path,
    // without the addresses, lets the set count it once.
    std::set<std::string> objects;
    for (std::string line; std::getline(in, line);) {
        std::size_t slash = line.find('/');
        if (slash != std::string::npos && line.find(".so", slash) != std::string::npos)
            objects.insert(line.substr(slash));
    }
    return static_cast<int>(objects.size());
}

struct Options {
    int idle_s = 5;
    char** program = nullptr;
};

// False, with the usage said, when no program is named.
bool parse_options(int argc, char** argv, Options& o) {
    int arg = 1;
    if (arg + 1 < argc && std::strcmp(argv[arg], "--idle") == 0) {
        o.idle_s = std::atoi(argv[arg + 1]);
        arg += 2;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: wayland_probe [--idle seconds] program\n");
        return false;
    }
    // Points into argv, which ends in a null pointer, so it serves as execv's argument list as it
    // is, with any further arguments passed on.
    o.program = argv + arg;
    return true;
}

// Two connections: one told of windows, one for commands.
struct Sway {
    int events = -1;
    int commands = -1;
    std::string reply;
};

bool connect_sway(Sway& sway) {
    sway.events = ipc_connect();
    sway.commands = ipc_connect();
    if (sway.events < 0 || sway.commands < 0) {
        std::fprintf(stderr, "wayland_probe: cannot reach sway's IPC (SWAYSOCK)\n");
        return false;
    }
    ipc_send(sway.events, 2, "[\"window\"]");
    // Takes the answer to the subscription off the socket, so that later reads start with window
    // events.
    ipc_read(sway.events, sway.reply, 2000);
    return true;
}

// A virtual pointer on the output, its events numbered from 1.
struct Pointer {
    wl_display* display = nullptr;
    zwlr_virtual_pointer_v1* pointer = nullptr;
    std::uint32_t t = 1;

    void move(int x, int y) {
        // The last two numbers are the extent that x and y are measured against, so a position
        // matches an output pixel only on an output of 1280 by 1024. The round trip below returns
        // once the compositor has handled the motion.
        zwlr_virtual_pointer_v1_motion_absolute(pointer, t++, static_cast<unsigned>(x),
                                                static_cast<unsigned>(y), 1280, 1024);
        zwlr_virtual_pointer_v1_frame(pointer);
        wl_display_roundtrip(display);
    }
    void button(bool down) {
        zwlr_virtual_pointer_v1_button(pointer, t++, BTN_RIGHT, down ? 1 : 0);
        zwlr_virtual_pointer_v1_frame(pointer);
        // Only flushed, not waited for: time_popup's clock is already running and its polling
        // should start at once.
        wl_display_flush(display);
    }
};

bool connect_pointer(Pointer& p) {
    p.display = wl_display_connect(nullptr);
    if (!p.display) return false;
    wl_registry_add_listener(wl_display_get_registry(p.display), &registry_listener, nullptr);
    // The globals are announced during this round trip, so it has to come before the check of
    // manager.
    wl_display_roundtrip(p.display);
    if (!manager) return false;
    p.pointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(manager, seat);
    wl_display_roundtrip(p.display);
    return true;
}

pid_t launch(char** program) {
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // execv does not search PATH, so the program must be given as a path. If it fails, the
        // child leaves by _exit, which does not flush stdio buffers copied from the parent, and
        // the parent just sees no window.
        execv(program[0], program);
        _exit(127);
    }
    return pid;
}

// Where the window was shown, x = -1 if it was not.
struct Shown {
    std::string start_ms = "-";
    int x = -1, y = -1;
};

// Exec to sway's "new" window event for the program's window.
Shown wait_for_window(Sway& sway, pid_t pid, double start) {
    Shown shown;
    std::string& reply = sway.reply;
    // The closing comma keeps pid 123 from matching 1234.
    const std::string pid_label = "\"pid\": " + std::to_string(pid) + ",";
    for (double deadline = start + 10000; now_ms() < deadline;) {
        std::uint32_t type = ipc_read(sway.events, reply, 1000);
        // The number is the window event's type. A timeout gives 0 and also goes round again, so
        // the deadline is checked at least about once a second while sway is silent.
        if (type != 0x80000003) continue;
        if (reply.find("\"change\": \"new\"") == std::string::npos ||
            reply.find(pid_label) == std::string::npos)
            continue;
        shown.start_ms = std::to_string(now_ms() - start);
        std::size_t rect = reply.find("\"rect\": {");
        // Searched from the rect on, so an earlier "x" is not taken. The 300 moves the point
        // inside the window: one at 0, 0 is pressed at 300, 300.
        shown.x = number_after(reply, "\"x\": ", rect) + 300;
        shown.y = number_after(reply, "\"y\": ", rect) + 300;
        break;
    }
    return shown;
}

// Counted in the kernel's clock ticks, not milliseconds; "-" if the process could not be read at
// either end.
std::string idle_cpu_ticks(pid_t pid, int idle_s) {
    const long before = cpu_ticks(pid);
    pause_ms(idle_s * 1000);
    const long after = cpu_ticks(pid);
    return before >= 0 && after >= 0 ? std::to_string(after - before) : "-";
}

// Right press at (x, y) to a pixel there changing, the menu drawn over it.
std::string time_popup(Pointer& pointer, int x, int y) {
    pointer.move(x, y);
    pause_ms(50);
    // Sampled after the pointer has settled and before the press, so hover effects are part of the
    // background. The spot lies right of and below the press, where a menu would open: 340, 312
    // for a press at 300, 300.
    const long background = pixel_at(x + 40, y + 12);
    const double pressed = now_ms();
    pointer.button(true);
    pointer.button(false);
    for (double deadline = pressed + 3000; now_ms() < deadline;) {
        long p = pixel_at(x + 40, y + 12);
        // A failed grab is -1 and is not taken for a change. Each look runs grim anew, so the
        // result includes at least one capture.
        if (p >= 0 && p != background) return std::to_string(now_ms() - pressed);
    }
    return "-";
}

// The compositor's kill to the program's exit.
std::string time_close(const Sway& sway, pid_t pid) {
    const double closing = now_ms();
    ipc_send(sway.commands, 0, "[pid=" + std::to_string(pid) + "] kill");
    // A pidfd becomes readable when its process exits. Opening it after the request is fine even
    // if the program has already gone, because main has not reaped it yet and the pid still stands
    // for it.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd p{pidfd, POLLIN, 0};
    if (poll(&p, 1, 5000) > 0) return std::to_string(now_ms() - closing);
    return "-";
}

// Everything after the window shows: idle, popup, footprint and close.
void measure_shown(Sway& sway, Pointer& pointer, pid_t pid, const Shown& shown, int idle_s) {
    // The order matters: idle CPU is taken before the menu causes work, peak memory after it so
    // the menu is included, and all of /proc before the close, while the process still has its
    // maps.
    const std::string idle_ticks = idle_cpu_ticks(pid, idle_s);
    const std::string popup_ms = time_popup(pointer, shown.x, shown.y);
    const std::string rss = status_field(pid, "VmHWM");
    const std::string threads = status_field(pid, "Threads");
    const int libs = shared_objects(pid);
    pointer.move(2, 2);
    const std::string close_ms = time_close(sway, pid);
    std::printf("start_ms=%s popup_ms=%s close_ms=%s rss_kb=%s idle_ticks=%s threads=%s libs=%d\n",
                shown.start_ms.c_str(), popup_ms.c_str(), close_ms.c_str(), rss.c_str(),
                idle_ticks.c_str(), threads.c_str(), libs);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) return 2;
    Sway sway;
    if (!connect_sway(sway)) return 2;
    Pointer pointer;
    if (!connect_pointer(pointer)) return 2;
    // Parks the pointer in the corner before the clock starts, away from where the window will be
    // pressed.
    pointer.move(2, 2);

    const double start = now_ms();
    const pid_t pid = launch(o.program);
    const Shown shown = wait_for_window(sway, pid, start);
    if (shown.x >= 0)
        measure_shown(sway, pointer, pid, shown, o.idle_s);
    else
        std::printf("start_ms=- popup_ms=- close_ms=- rss_kb=- idle_ticks=- threads=- libs=-\n");
    // Sent whether or not the program closed by itself. Until the waitpid below the pid cannot be
    // given to another process, so this hits nothing else.
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    zwlr_virtual_pointer_v1_destroy(pointer.pointer);
    wl_display_disconnect(pointer.display);
    return 0;
}
