// Owns org.a11y.atspi.Registry on a private accessibility bus and keeps one
// keystroke listener, but never answers NotifyListenersSync: a registry that
// hung while a reader listens for keys. Prints "owned" once the name is
// ours, "listeners" when asked for them, then "key TYPE EVENT_STRING
// MICROSECONDS" (CLOCK_MONOTONIC) for each key it swallows.
#include <systemd/sd-bus.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

long long now_us() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

int answer(sd_bus_message* m, void*, sd_bus_error*) {
    if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
    const char* member = sd_bus_message_get_member(m);
    if (!member) return 0;
    if (std::strcmp(member, "NotifyListenersSync") == 0) {
        unsigned type = 0;
        int id = 0, hw = 0, mods = 0, time = 0, text = 0;
        const char* s = "";
        sd_bus_message_read(m, "(uiiiisb)", &type, &id, &hw, &mods, &time, &s, &text);
        std::printf("key %u %s %lld\n", type, s, now_us());
        std::fflush(stdout);
        return 1;  // taken, and no reply ever
    }
    if (std::strcmp(member, "GetKeystrokeListeners") == 0) {
        std::printf("listeners\n");
        std::fflush(stdout);
        sd_bus_message* reply = nullptr;
        if (sd_bus_message_new_method_return(m, &reply) < 0) return -ENOMEM;
        int r = sd_bus_message_append(reply, "a(souua(iisi)u(bbb))", 1, ":1.999",
                                      "/org/a11y/atspi/listeners/0", 0u, 3u, 0, 0u, 1, 1, 0);
        if (r >= 0) r = sd_bus_send(nullptr, reply, nullptr);
        sd_bus_message_unref(reply);
        return r < 0 ? r : 1;
    }
    if (std::strcmp(member, "Embed") == 0)
        return sd_bus_reply_method_return(m, "(so)", sd_bus_message_get_sender(m),
                                          "/org/a11y/atspi/accessible/root");
    if (std::strcmp(member, "GetRegisteredEvents") == 0)
        return sd_bus_reply_method_return(m, "a(ss)", 0);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    sd_bus* bus = nullptr;
    if (sd_bus_new(&bus) < 0 || sd_bus_set_address(bus, argv[1]) < 0 ||
        sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0)
        return 1;
    if (sd_bus_add_filter(bus, nullptr, answer, nullptr) < 0) return 1;
    if (sd_bus_request_name(bus, "org.a11y.atspi.Registry", 0) < 0) return 1;
    std::printf("owned\n");
    std::fflush(stdout);
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 0;
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 0;
    }
}
