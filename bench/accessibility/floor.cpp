// The floor for the accessibility bridge: the least a program can do to be
// one accessible application on the desktop, with sd-bus as the bridge does
// it. It asks the session bus for the accessibility bus (asynchronously),
// connects, embeds its root with the registry, and answers the root's
// Accessible and Application calls with one child, a frame. No window: this
// is the bus's share alone. Runs until a signal ends it.
#include <poll.h>
#include <systemd/sd-bus.h>

#include <cstring>
#include <string>

namespace {

const char* const root = "/org/a11y/atspi/accessible/root";
const char* const frame = "/org/a11y/atspi/accessible/frame";
sd_bus* a11y = nullptr;

const char* me() {
    const char* name = "";
    sd_bus_get_unique_name(a11y, &name);
    return name;
}

int object(sd_bus_message* m, void*, sd_bus_error*) {
    const char* path = sd_bus_message_get_path(m);
    bool is_root = std::strcmp(path, root) == 0;
    if (sd_bus_message_is_method_call(m, "org.a11y.atspi.Accessible", "GetRole"))
        return sd_bus_reply_method_return(m, "u", is_root ? 75u : 23u);
    if (sd_bus_message_is_method_call(m, "org.a11y.atspi.Accessible", "GetState"))
        return sd_bus_reply_method_return(m, "au", 2, is_root ? 0u : (1u << 25 | 1u << 30), 0u);
    if (sd_bus_message_is_method_call(m, "org.a11y.atspi.Accessible", "GetInterfaces"))
        return sd_bus_reply_method_return(m, "as", 1, "org.a11y.atspi.Accessible");
    if (sd_bus_message_is_method_call(m, "org.a11y.atspi.Accessible", "GetChildren")) {
        if (is_root) return sd_bus_reply_method_return(m, "a(so)", 1, me(), frame);
        return sd_bus_reply_method_return(m, "a(so)", 0);
    }
    if (sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Get")) {
        const char* interface = nullptr;
        const char* name = nullptr;
        if (sd_bus_message_read(m, "ss", &interface, &name) < 0) return -EINVAL;
        if (std::strcmp(name, "Name") == 0)
            return sd_bus_reply_method_return(m, "v", "s", is_root ? "floor" : "Quorlin Example");
        if (std::strcmp(name, "ChildCount") == 0)
            return sd_bus_reply_method_return(m, "v", "i", is_root ? 1 : 0);
        if (std::strcmp(name, "Parent") == 0)
            return sd_bus_reply_method_return(m, "v", "(so)",
                                              is_root ? "org.a11y.atspi.Registry" : me(), root);
        if (std::strcmp(name, "ToolkitName") == 0)
            return sd_bus_reply_method_return(m, "v", "s", "floor");
        return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_UNKNOWN_PROPERTY, "no %s", name);
    }
    if (sd_bus_message_is_method_call(m, "org.freedesktop.DBus.Properties", "Set"))
        return sd_bus_reply_method_return(m, "");
    return 0;
}

int connected(sd_bus_message* m, void*, sd_bus_error*) {
    if (!sd_bus_message_is_signal(m, "org.freedesktop.DBus.Local", "Connected")) return 0;
    sd_bus_call_method_async(a11y, nullptr, "org.a11y.atspi.Registry", root,
                             "org.a11y.atspi.Socket", "Embed", nullptr, nullptr, "(so)", me(),
                             root);
    return 0;
}

int address(sd_bus_message* m, void*, sd_bus_error*) {
    const char* where = nullptr;
    if (sd_bus_message_is_method_error(m, nullptr) || sd_bus_message_read(m, "s", &where) < 0)
        return 0;
    sd_bus_new(&a11y);
    sd_bus_set_address(a11y, where);
    sd_bus_set_bus_client(a11y, 1);
    sd_bus_set_connected_signal(a11y, 1);
    sd_bus_add_filter(a11y, nullptr, connected, nullptr);
    sd_bus_add_fallback(a11y, nullptr, "/org/a11y/atspi/accessible", object, nullptr);
    sd_bus_start(a11y);
    return 0;
}

}  // namespace

int main() {
    sd_bus* session = nullptr;
    if (sd_bus_open_user(&session) < 0) return 1;
    sd_bus_call_method_async(session, nullptr, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus",
                             "GetAddress", address, nullptr, "");
    for (;;) {
        bool busy = sd_bus_process(session, nullptr) > 0;
        if (a11y) busy |= sd_bus_process(a11y, nullptr) > 0;
        if (busy) continue;
        // One poll over both, as the application's one wait does.
        pollfd fds[2] = {
            {sd_bus_get_fd(session), static_cast<short>(sd_bus_get_events(session)), 0},
            {a11y ? sd_bus_get_fd(a11y) : -1,
             static_cast<short>(a11y ? sd_bus_get_events(a11y) : 0), 0}};
        poll(fds, 2, -1);
    }
}
