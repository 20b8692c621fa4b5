#pragma once

#include <systemd/sd-bus.h>

#include <memory>

// The sd-bus calls the bridge makes, found in libsystemd when the bridge
// first needs a bus: loading it and the six libraries it pulls in cost
// every start a few milliseconds and a megabyte and a half, also where no
// bus is ever reached. Declared in namespace accessibility, they hide the
// header's functions of the same names for the bridge's code.
#define QUORLIN_SD_BUS_CALLS(X)         \
    X(sd_bus_add_fallback)              \
    X(sd_bus_add_filter)                \
    X(sd_bus_add_match_async)           \
    X(sd_bus_add_object)                \
    X(sd_bus_call_async)                \
    X(sd_bus_call_method_async)         \
    X(sd_bus_close_unref)               \
    X(sd_bus_get_events)                \
    X(sd_bus_get_fd)                    \
    X(sd_bus_get_timeout)               \
    X(sd_bus_get_unique_name)           \
    X(sd_bus_match_signal_async)        \
    X(sd_bus_message_append)            \
    X(sd_bus_message_append_basic)      \
    X(sd_bus_message_close_container)   \
    X(sd_bus_message_enter_container)   \
    X(sd_bus_message_exit_container)    \
    X(sd_bus_message_get_interface)     \
    X(sd_bus_message_get_member)        \
    X(sd_bus_message_get_path)          \
    X(sd_bus_message_get_signature)     \
    X(sd_bus_message_has_signature)     \
    X(sd_bus_message_is_method_call)    \
    X(sd_bus_message_is_method_error)   \
    X(sd_bus_message_is_signal)         \
    X(sd_bus_message_new_method_call)   \
    X(sd_bus_message_new_method_errorf) \
    X(sd_bus_message_new_method_return) \
    X(sd_bus_message_new_signal)        \
    X(sd_bus_message_open_container)    \
    X(sd_bus_message_read)              \
    X(sd_bus_message_seal)              \
    X(sd_bus_message_skip)              \
    X(sd_bus_message_unref)             \
    X(sd_bus_new)                       \
    X(sd_bus_open_user)                 \
    X(sd_bus_process)                   \
    X(sd_bus_ref)                       \
    X(sd_bus_reply_method_errorf)       \
    X(sd_bus_send)                      \
    X(sd_bus_set_address)               \
    X(sd_bus_set_bus_client)            \
    X(sd_bus_set_connected_signal)      \
    X(sd_bus_set_fd)                    \
    X(sd_bus_slot_unref)                \
    X(sd_bus_start)                     \
    X(sd_bus_unref)

namespace accessibility {

#define QUORLIN_DECLARE(name) extern decltype(&::name) name;
QUORLIN_SD_BUS_CALLS(QUORLIN_DECLARE)
#undef QUORLIN_DECLARE

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

// Loads libsystemd once; false, and every call null, when it is not there.
bool load_sd_bus();

}  // namespace accessibility
