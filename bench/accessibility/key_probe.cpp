// Times keys from the moment they are sent to the application's handling
// showing: runs PROGRAM, waits for its frame to be painted and quiet, then
// sends F10 (press and release, by XTEST) COUNT times. F10 toggles the menu
// bar's highlight, so each one repaints the frame; the time is from just
// before the press is flushed to the server until the server reports the
// frame damaged (XDamage). Between keys the frame is left quiet for a spell,
// so a late repaint of one key is never taken for the next.
// Prints "key_first_ms=F key_median_ms=M key_worst_ms=W key_rest_worst_ms=R
// missed=N" and, with --each, one "key_ms=T" line per key before it; "-"
// where no key was seen. The first key is counted in the median and worst;
// rest_worst leaves it out (a hung registry costs the first key its bound).
//
//   key_probe [--each] COUNT PROGRAM [ARGS...]
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int ignore_errors(Display*, XErrorEvent*) {
    return 0;
}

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

// Waits up to ms for a damage report on the frame; true if one came.
bool damaged_within(Display* d, int damage_event, Clock::time_point from, double ms) {
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type == damage_event + XDamageNotify) return true;
        }
        double left = ms - ms_since(from);
        if (left <= 0) return false;
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        poll(&p, 1, static_cast<int>(left) + 1);
    }
}

// Lets the frame go quiet: no damage for quiet_ms, at most limit_ms.
void settle(Display* d, Damage damage, int damage_event, double quiet_ms, double limit_ms) {
    const auto start = Clock::now();
    while (ms_since(start) < limit_ms) {
        XDamageSubtract(d, damage, None, None);
        XSync(d, False);
        if (!damaged_within(d, damage_event, Clock::now(), quiet_ms)) return;
    }
}

struct Options {
    bool each = false;
    int count = 0;
    char** program = nullptr;
};

// False, with the usage said, when the count or program is missing.
bool parse_options(int argc, char** argv, Options& o) {
    int arg = 1;
    if (arg < argc && std::strcmp(argv[arg], "--each") == 0) {
        o.each = true;
        ++arg;
    }
    if (argc - arg < 2) {
        std::fprintf(stderr, "usage: key_probe [--each] COUNT PROGRAM [ARGS...]\n");
        return false;
    }
    o.count = std::atoi(argv[arg++]);
    o.program = argv + arg;
    return true;
}

// The display, watched for new top-level windows; nullptr if it will not do.
Display* open_display(int& damage_event) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "key_probe: cannot open display\n");
        return nullptr;
    }
    XSetErrorHandler(ignore_errors);
    int event_base, error_base, major, minor, damage_error;
    if (!XTestQueryExtension(d, &event_base, &error_base, &major, &minor) ||
        !XDamageQueryExtension(d, &damage_event, &damage_error)) {
        std::fprintf(stderr, "key_probe: the server lacks XTEST or DAMAGE\n");
        return nullptr;
    }
    XSelectInput(d, DefaultRootWindow(d), SubstructureNotifyMask);
    XSync(d, False);
    return d;
}

pid_t launch(char** program) {
    pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        execv(program[0], program);
        _exit(127);
    }
    return pid;
}

// The program's frame, from the server's notices of new top-level windows.
Window find_frame(Display* d, pid_t pid) {
    Window frame = None;
    std::vector<Window> candidates;
    const auto started = Clock::now();
    while (frame == None && ms_since(started) < 10'000) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            const XCreateWindowEvent& c = e.xcreatewindow;
            if (e.type == CreateNotify && c.parent == DefaultRootWindow(d) && !c.override_redirect)
                candidates.push_back(c.window);
        }
        for (auto it = candidates.begin(); frame == None && it != candidates.end();) {
            long owner = property_pid(d, *it);
            if (owner == pid) frame = *it;
            it = owner == -1 ? it + 1 : candidates.erase(it);
        }
        pollfd p{ConnectionNumber(d), POLLIN, 0};
        if (frame == None && !XPending(d)) poll(&p, 1, 5);
    }
    return frame;
}

// Mapped, painted, focused and quiet before the first key.
void make_ready(Display* d, Window frame, Damage damage, int damage_event) {
    for (int i = 0; i < 200; ++i) {
        XWindowAttributes a;
        if (XGetWindowAttributes(d, frame, &a) && a.map_state == IsViewable) break;
        usleep(10'000);
    }
    settle(d, damage, damage_event, 300, 5000);
    XSetInputFocus(d, frame, RevertToParent, CurrentTime);
    settle(d, damage, damage_event, 300, 5000);
}

// One F10 press and release to the frame's damage; -1 if none came.
double time_key(Display* d, Damage damage, int damage_event, KeyCode f10) {
    XDamageSubtract(d, damage, None, None);
    XSync(d, False);
    while (XPending(d)) {
        XEvent e;
        XNextEvent(d, &e);
    }
    const auto sent = Clock::now();
    XTestFakeKeyEvent(d, f10, True, CurrentTime);
    XTestFakeKeyEvent(d, f10, False, CurrentTime);
    XFlush(d);
    return damaged_within(d, damage_event, sent, 2000) ? ms_since(sent) : -1;
}

struct Keys {
    std::vector<double> took;
    int missed = 0;
};

Keys time_keys(Display* d, Window frame, int damage_event, const Options& o) {
    Keys keys;
    Damage damage = XDamageCreate(d, frame, XDamageReportNonEmpty);
    make_ready(d, frame, damage, damage_event);
    const KeyCode f10 = XKeysymToKeycode(d, XK_F10);
    for (int i = 0; i < o.count; ++i) {
        const double ms = time_key(d, damage, damage_event, f10);
        if (ms >= 0) {
            keys.took.push_back(ms);
            if (o.each) std::printf("key_ms=%.3f\n", keys.took.back());
        } else {
            ++keys.missed;
        }
        settle(d, damage, damage_event, 60, 2000);
    }
    XDamageDestroy(d, damage);
    return keys;
}

void print_summary(const Keys& keys) {
    const std::vector<double>& took = keys.took;
    const double first = took.front();
    const double rest_worst =
        took.size() > 1 ? *std::max_element(took.begin() + 1, took.end()) : -1;
    std::vector<double> sorted = took;
    std::sort(sorted.begin(), sorted.end());
    const std::size_t n = sorted.size();
    const double median = n % 2 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2;
    std::printf("key_first_ms=%.3f key_median_ms=%.3f key_worst_ms=%.3f ", first, median,
                sorted.back());
    if (rest_worst < 0)
        std::printf("key_rest_worst_ms=- ");
    else
        std::printf("key_rest_worst_ms=%.3f ", rest_worst);
    std::printf("missed=%d\n", keys.missed);
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) return 2;
    int damage_event = 0;
    Display* d = open_display(damage_event);
    if (!d) return 2;

    const pid_t pid = launch(o.program);
    const Window frame = find_frame(d, pid);
    Keys keys;
    if (frame != None) keys = time_keys(d, frame, damage_event, o);
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);

    if (keys.took.empty()) {
        std::printf("key_first_ms=- key_median_ms=- key_worst_ms=- key_rest_worst_ms=- missed=%d\n",
                    keys.missed);
        return frame == None ? 1 : 0;
    }
    print_summary(keys);
    return 0;
}
