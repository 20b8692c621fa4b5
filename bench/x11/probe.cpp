// Runs one program on the current display and times it from outside, the
// way a user sees it: exec to the frame mapped and painted, right press to
// popup mapped, close request to exit, peak RSS, CPU over an idle spell, and
// the shared objects mapped once painted, and with a counting library the
// round trips to the server made before the first paint.
// Prints one line of key=value; "-" where a step did not happen.
//
//   probe --wm-ready          waits until a window manager manages windows
//   probe [--idle S] [--round-trips LIBRARY] PROGRAM
//                             measures PROGRAM; LIBRARY is x11_round_trips
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

void pause_ms(int ms) {
    timespec t{ms / 1000, (ms % 1000) * 1'000'000L};
    nanosleep(&t, nullptr);
}

int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}  // windows come and go under us

long property_pid(Display* d, Window w) {
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL,
                           &type, &format, &count, &after, &data) == Success &&
        count == 1)
        pid = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return pid;
}

// Text has been drawn in the window's top strip.
bool painted(Display* d, Window w) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a)) return false;
    int width = std::min(a.width, 200), height = std::min(a.height, 30);
    XImage* image = XGetImage(d, w, 0, 0, static_cast<unsigned>(width),
                              static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return false;
    bool ink = false;
    for (int y = 0; y < height && !ink; ++y)
        for (int x = 0; x < width && !ink; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            ink = ((p >> 16) & 0xFF) < 64 && ((p >> 8) & 0xFF) < 64 && (p & 0xFF) < 64;
        }
    XDestroyImage(image);
    return ink;
}

long cpu_ticks(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::istringstream fields(text.substr(close + 2));
    std::vector<std::string> f;
    for (std::string s; fields >> s;) f.push_back(s);
    return f.size() > 12 ? std::stol(f[11]) + std::stol(f[12]) : -1;
}

// The shared objects a process has mapped, the dynamic loader among them.
long shared_objects(pid_t pid) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::set<std::string> paths;
    for (std::string line; std::getline(maps, line);) {
        const std::size_t path = line.find('/');
        if (path == std::string::npos) continue;
        const std::size_t name = line.rfind('/');
        if (line.find(".so", name) != std::string::npos) paths.insert(line.substr(path));
    }
    return paths.empty() ? -1 : static_cast<long>(paths.size());
}

// What the counting library wrote at the program's first paint; -1 if nothing.
long read_count(int fd) {
    char text[32] = "";
    return pread(fd, text, sizeof text - 1, 0) > 0 ? std::atol(text) : -1;
}

int wm_ready(Display* d) {
    Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    for (int i = 0; i < 400; ++i) {
        if (i % 20 == 0) {
            XMapWindow(d, probe);
            XSync(d, False);
        }
        Window root, parent, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(d, probe, &root, &parent, &children, &n)) {
            if (children) XFree(children);
            if (parent != root) {
                XDestroyWindow(d, probe);
                XSync(d, False);
                return 0;
            }
        }
        pause_ms(25);
    }
    std::fprintf(stderr, "probe: no window manager took the probe window\n");
    return 1;
}

struct Options {
    int idle_s = 5;
    const char* counter = nullptr;
    char** program = nullptr;
};

// False, with the usage said, when no program is named.
bool parse_options(int argc, char** argv, Options& o) {
    int arg = 1;
    for (;;) {
        if (argc > arg + 2 && std::strcmp(argv[arg], "--idle") == 0) {
            o.idle_s = std::atoi(argv[arg + 1]);
        } else if (argc > arg + 2 && std::strcmp(argv[arg], "--round-trips") == 0) {
            o.counter = argv[arg + 1];
        } else {
            break;
        }
        arg += 2;
    }
    if (arg >= argc) {
        std::fprintf(stderr,
                     "usage: probe [--wm-ready | [--idle S] [--round-trips LIBRARY] PROGRAM "
                     "[ARGS...]]\n");
        return false;
    }
    o.program = argv + arg;
    return true;
}

// The first event number of DAMAGE, or -1 when XTEST or DAMAGE is missing.
int damage_events(Display* d) {
    int event_base, error_base, major, minor;
    if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor)) {
        std::fprintf(stderr, "probe: the server has no XTEST\n");
        return -1;
    }
    int damage_event, damage_error;
    if (!XDamageQueryExtension(d, &damage_event, &damage_error)) {
        std::fprintf(stderr, "probe: the server has no DAMAGE\n");
        return -1;
    }
    return damage_event;
}

struct Child {
    pid_t pid;
    int pidfd;
};

Child launch(const Options& o, int count_fd) {
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        if (o.counter) {
            setenv("LD_PRELOAD", o.counter, 1);
            setenv("QUORLIN_ROUND_TRIPS_FD", std::to_string(count_fd).c_str(), 1);
        }
        execv(o.program[0], o.program);
        _exit(127);
    }
    return {pid, static_cast<int>(syscall(SYS_pidfd_open, pid, 0))};
}

struct FirstPaint {
    Window frame = None;
    double start_ms = -1;
    long objects = -1;
    long round_trips = -1;
};

// Exec to the frame mapped and painted. The frame is found from the
// server's notices of new top-level windows, and its pixels are read
// when the server reports drawing on it, so the watching neither loads
// the server both programs wait on nor lags behind the drawing.
FirstPaint wait_for_first_paint(Display* d, int damage_event, pid_t pid, Clock::time_point started,
                                bool counted, int count_fd) {
    FirstPaint shown;
    Window& frame = shown.frame;
    Damage damage = None;
    std::vector<Window> candidates;  // new top-level windows, owner not known yet
    bool drawn = false;
    while (ms_since(started) < 10'000) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            const XCreateWindowEvent& c = e.xcreatewindow;
            if (e.type == CreateNotify && c.parent == DefaultRootWindow(d) && !c.override_redirect)
                candidates.push_back(c.window);
            if (e.type == damage_event + XDamageNotify) drawn = true;
        }
        for (auto it = candidates.begin(); frame == None && it != candidates.end();) {
            long owner = property_pid(d, *it);
            if (owner == pid) {
                frame = *it;
                damage = XDamageCreate(d, frame, XDamageReportNonEmpty);
                drawn = true;  // it may have been drawn already
            }
            it = owner == -1 ? it + 1 : candidates.erase(it);  // -1: not said yet
        }
        if (drawn) {
            drawn = false;
            XDamageSubtract(d, damage, None, None);
            if (painted(d, frame)) {
                shown.start_ms = ms_since(started);
                shown.objects = shared_objects(pid);
                if (counted) shown.round_trips = read_count(count_fd);
                break;
            }
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        // Looked at again after a quiet spell too, should a report be missed.
        if (!XPending(d) && poll(&p, 1, frame == None ? 1 : 100) == 0) drawn = frame != None;
    }
    if (damage != None) XDamageDestroy(d, damage);
    return shown;
}

long idle_cpu_ticks(pid_t pid, int idle_s) {
    long before = cpu_ticks(pid);
    pause_ms(idle_s * 1000);
    return cpu_ticks(pid) - before;
}

// The pointer over the frame's middle, its own events read away.
void point_at_middle(Display* d, Window frame) {
    Window child;
    int x, y;
    XWindowAttributes a;
    XGetWindowAttributes(d, frame, &a);
    XTranslateCoordinates(d, frame, DefaultRootWindow(d), a.width / 2, a.height / 2, &x, &y,
                          &child);
    XTestFakeMotionEvent(d, DefaultScreen(d), x, y, CurrentTime);
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
}

// Right press to popup mapped, seen as the map of an override-redirect
// window of the program's.
double time_popup(Display* d, pid_t pid) {
    double popup_ms = -1;
    const auto pressed = Clock::now();
    XTestFakeButtonEvent(d, 3, True, CurrentTime);
    XTestFakeButtonEvent(d, 3, False, CurrentTime);
    XFlush(d);
    while (popup_ms < 0 && ms_since(pressed) < 2000) {
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, 50);
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == MapNotify && e.xmap.override_redirect &&
                property_pid(d, e.xmap.window) == pid)
                popup_ms = ms_since(pressed);
        }
    }
    return popup_ms;
}

// A press elsewhere, to dismiss the popup again.
void dismiss_popup(Display* d) {
    XTestFakeMotionEvent(d, DefaultScreen(d), 1, 1, CurrentTime);
    XTestFakeButtonEvent(d, 1, True, CurrentTime);
    XTestFakeButtonEvent(d, 1, False, CurrentTime);
    XSync(d, False);
    pause_ms(100);
}

// Close request to exit; -1 if it has not exited within 5 s.
double time_close(Display* d, Window frame, int pidfd) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = frame;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const auto asked = Clock::now();
    XSendEvent(d, frame, False, NoEventMask, &e);
    XFlush(d);
    pollfd p{pidfd, POLLIN, 0};
    return poll(&p, 1, 5000) == 1 ? ms_since(asked) : -1;
}

std::string shown_ms(double v) {
    return v < 0 ? std::string("-") : std::to_string(v);
}

std::string shown_count(long v) {
    return v < 0 ? std::string("-") : std::to_string(v);
}

void print_results(const FirstPaint& shown, double popup_ms, double close_ms, long idle_ticks,
                   const rusage& usage, int status) {
    std::printf(
        "start_ms=%s popup_ms=%s close_ms=%s rss_kb=%ld idle_ticks=%s objects=%s round_trips=%s "
        "status=%d\n",
        shown_ms(shown.start_ms).c_str(), shown_ms(popup_ms).c_str(), shown_ms(close_ms).c_str(),
        usage.ru_maxrss, shown_count(idle_ticks).c_str(), shown_count(shown.objects).c_str(),
        shown_count(shown.round_trips).c_str(),
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
}

}  // namespace

int main(int argc, char** argv) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "probe: cannot open display\n");
        return 2;
    }
    XSetErrorHandler(ignore_errors);
    if (argc > 1 && std::strcmp(argv[1], "--wm-ready") == 0) return wm_ready(d);
    Options o;
    if (!parse_options(argc, argv, o)) return 2;
    // The count comes back in a memory file the program inherits.
    int count_fd = -1;
    if (o.counter && (count_fd = memfd_create("round-trips", 0)) < 0) {
        std::perror("probe: round-trip count");
        return 2;
    }
    const int damage_event = damage_events(d);
    if (damage_event < 0) return 2;
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);

    const auto started = Clock::now();
    const Child child = launch(o, count_fd);
    const FirstPaint shown =
        wait_for_first_paint(d, damage_event, child.pid, started, o.counter != nullptr, count_fd);

    long idle_ticks = -1;
    if (shown.frame != None && o.idle_s > 0) idle_ticks = idle_cpu_ticks(child.pid, o.idle_s);

    double popup_ms = -1;
    if (shown.frame != None) {
        point_at_middle(d, shown.frame);
        popup_ms = time_popup(d, child.pid);
        dismiss_popup(d);
    }

    double close_ms = -1;
    if (shown.frame != None) close_ms = time_close(d, shown.frame, child.pidfd);
    if (close_ms < 0) kill(child.pid, SIGKILL);
    int status = 0;
    rusage usage{};
    wait4(child.pid, &status, 0, &usage);

    if (count_fd >= 0) close(count_fd);
    print_results(shown, popup_ms, close_ms, idle_ticks, usage, status);
    XCloseDisplay(d);
    return 0;
}
