// Times a program's arrival on the accessibility bus as a screen reader
// sees it: from exec until the registry announces a new application, then
// one read of its root's children. Ends it with SIGTERM and reports its
// peak RSS. Prints one line of key=value; "-" where a step did not happen.
//
//   registration_probe [--timeout S] PROGRAM [ARGS...]
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <systemd/sd-bus.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

double now_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

std::string value(double ms) {
    if (ms < 0) return "-";
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", ms);
    return buf;
}

struct Options {
    double timeout_s = 5;
    char** program = nullptr;
};

// False, with the usage said, when no program is named.
bool parse_options(int argc, char** argv, Options& o) {
    int arg = 1;
    if (argc > 3 && std::strcmp(argv[1], "--timeout") == 0) {
        o.timeout_s = std::atof(argv[2]);
        arg = 3;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "usage: registration_probe [--timeout S] PROGRAM [ARGS...]\n");
        return false;
    }
    o.program = argv + arg;
    return true;
}

// The accessibility bus, its address asked of the session bus; nullptr if
// there is none.
sd_bus* open_a11y_bus(sd_bus*& session) {
    sd_bus_message* reply = nullptr;
    const char* where = nullptr;
    if (sd_bus_open_user(&session) < 0 ||
        sd_bus_call_method(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress",
                           nullptr, &reply, "") < 0 ||
        sd_bus_message_read(reply, "s", &where) < 0) {
        std::fprintf(stderr, "registration_probe: no accessibility bus\n");
        return nullptr;
    }
    sd_bus* a11y = nullptr;
    sd_bus_new(&a11y);
    sd_bus_set_address(a11y, where);
    sd_bus_set_bus_client(a11y, 1);
    if (sd_bus_start(a11y) < 0) return nullptr;
    sd_bus_message_unref(reply);
    return a11y;
}

// The registry tells of every application it embeds.
bool watch_registrations(sd_bus* a11y) {
    if (sd_bus_add_match(a11y, nullptr,
                         "type='signal',sender='org.a11y.atspi.Registry',"
                         "interface='org.a11y.atspi.Event.Object',member='ChildrenChanged'",
                         nullptr, nullptr) < 0)
        return false;
    // The match is in place once a call after it is answered.
    sd_bus_call_method(a11y, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                       "org.freedesktop.DBus", "GetId", nullptr, nullptr, "");
    return true;
}

pid_t launch(char** program) {
    pid_t pid = fork();
    if (pid == 0) {
        execv(program[0], program);
        _exit(127);
    }
    return pid;
}

// Exec to the registry's announcing a new application, whose bus name goes
// to app; -1 if none came within the timeout.
double wait_for_registration(sd_bus* a11y, double started, double timeout_s, std::string& app) {
    double registered_ms = -1;
    while (registered_ms < 0 && now_ms() - started < timeout_s * 1000) {
        sd_bus_message* m = nullptr;
        int r = sd_bus_process(a11y, &m);
        if (r < 0) break;
        if (m) {
            const char* detail = nullptr;
            if (sd_bus_message_is_signal(m, "org.a11y.atspi.Event.Object", "ChildrenChanged") &&
                sd_bus_message_read(m, "s", &detail) >= 0 && std::strncmp(detail, "add", 3) == 0) {
                const char* name = nullptr;
                const char* path = nullptr;
                sd_bus_message_skip(m, "ii");
                if (sd_bus_message_read(m, "v", "(so)", &name, &path) >= 0) {
                    registered_ms = now_ms() - started;
                    app = name;
                }
            }
            sd_bus_message_unref(m);
            continue;
        }
        if (r == 0) sd_bus_wait(a11y, 100000);
    }
    return registered_ms;
}

// Exec to one read of the application's root's children answered; -1 if not.
double read_children(sd_bus* a11y, const std::string& app, double started) {
    double read_ms = -1;
    sd_bus_message* children = nullptr;
    if (sd_bus_call_method(a11y, app.c_str(), "/org/a11y/atspi/accessible/root",
                           "org.a11y.atspi.Accessible", "GetChildren", nullptr, &children, "") >= 0)
        read_ms = now_ms() - started;
    sd_bus_message_unref(children);
    return read_ms;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    if (!parse_options(argc, argv, o)) return 2;
    sd_bus* session = nullptr;
    sd_bus* a11y = open_a11y_bus(session);
    if (!a11y || !watch_registrations(a11y)) return 2;

    double started = now_ms();
    const pid_t pid = launch(o.program);
    std::string app;
    const double registered_ms = wait_for_registration(a11y, started, o.timeout_s, app);
    const double read_ms = app.empty() ? -1 : read_children(a11y, app, started);
    kill(pid, SIGTERM);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    std::printf("registered_ms=%s read_ms=%s rss_kb=%ld\n", value(registered_ms).c_str(),
                value(read_ms).c_str(), usage.ru_maxrss);
    sd_bus_close_unref(a11y);
    sd_bus_close_unref(session);
    return 0;
}
