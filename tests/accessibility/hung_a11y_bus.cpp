// Owns org.a11y.Bus on the session bus and never answers: the desktop's
// accessibility launcher hung. Prints "owned" once the name is ours, then
// "call INTERFACE.MEMBER MICROSECONDS" (CLOCK_MONOTONIC) for each call it
// swallows.
#include <systemd/sd-bus.h>
#include <time.h>

#include <cstdio>

namespace {

int swallow(sd_bus_message* m, void*, sd_bus_error*) {
    if (!sd_bus_message_is_method_call(m, nullptr, nullptr)) return 0;
    const char* interface = sd_bus_message_get_interface(m);
    const char* member = sd_bus_message_get_member(m);
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    std::printf("call %s.%s %lld\n", interface ? interface : "", member ? member : "",
                static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000);
    std::fflush(stdout);
    return 1;  // taken, and no reply ever
}

}  // namespace

int main() {
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return 1;
    if (sd_bus_add_filter(bus, nullptr, swallow, nullptr) < 0) return 1;
    if (sd_bus_request_name(bus, "org.a11y.Bus", 0) < 0) return 1;
    std::printf("owned\n");
    std::fflush(stdout);
    for (;;) {
        int r = sd_bus_process(bus, nullptr);
        if (r < 0) return 0;
        if (r == 0 && sd_bus_wait(bus, UINT64_MAX) < 0) return 0;
    }
}
