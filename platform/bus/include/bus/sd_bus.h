#pragma once

#include <systemd/sd-bus.h>

#include <memory>

#include "bus/guarded_link.h"

// sd-bus on the window system's one thread, for whoever speaks D-Bus there.
// libsystemd is opened the first time a bus is wanted, not linked: loading it
// and what it pulls in would cost every start, also where no bus is reached.
// Its calls are reached through sdbus::, never the header's own names.
#define QUORLIN_SDBUS_CALLS(X)          \
    X(sd_bus_add_fallback)              \
    X(sd_bus_add_filter)                \
    X(sd_bus_add_match_async)           \
    X(sd_bus_add_object)                \
    X(sd_bus_call_async)                \
    X(sd_bus_call_method_async)         \
    X(sd_bus_close_unref)               \
    X(sd_bus_error_free)                \
    X(sd_bus_flush)                     \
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
    X(sd_bus_message_get_error)         \
    X(sd_bus_message_get_interface)     \
    X(sd_bus_message_get_member)        \
    X(sd_bus_message_get_path)          \
    X(sd_bus_message_get_sender)        \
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
    X(sd_bus_message_peek_type)         \
    X(sd_bus_message_read)              \
    X(sd_bus_message_seal)              \
    X(sd_bus_message_set_auto_start)    \
    X(sd_bus_message_skip)              \
    X(sd_bus_message_unref)             \
    X(sd_bus_negotiate_fds)             \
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

namespace sdbus {

#define QUORLIN_SDBUS_DECLARE(name) extern decltype(&::name) name;
QUORLIN_SDBUS_CALLS(QUORLIN_SDBUS_DECLARE)
#undef QUORLIN_SDBUS_DECLARE

// Opens libsystemd once; false, and every call null, when it is not there.
bool load();

// Whether sd_bus_open_user could reach a session bus, judged from the
// environment and the file system alone, so that a run with no bus never
// loads libsystemd and what it pulls in.
bool session_bus_may_exist();

struct BusDeleter {
    void operator()(sd_bus* bus) const { sd_bus_close_unref(bus); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;

struct MessageDeleter {
    void operator()(sd_bus_message* m) const { sd_bus_message_unref(m); }
};
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;

struct SlotDeleter {
    void operator()(sd_bus_slot* s) const { sd_bus_slot_unref(s); }
};
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotDeleter>;

// A connection whose descriptor sits in the window system's wait. Nothing
// here blocks: the authentication and Hello run as the wait serves the
// descriptor. The source is added at the first open and stays until the
// connection goes, asking for nothing while no bus is open, so that buses
// that come and go keep one place in the wait.
class Connection {
  public:
    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // The user's session bus; false when there is none or no libsystemd.
    // Where none can be there, libsystemd is not loaded.
    bool open_session();
    // A bus set up and started elsewhere, in place of none; over link() when
    // that was opened for it.
    void adopt(BusPtr bus);
    // sd-bus first, so that what it wrote last is in the pair for the link
    // to pass on.
    void close();
    // Null when not open or broken.
    sd_bus* get() const { return m_broken ? nullptr : m_bus; }
    // The bus until it is closed, broken or not.
    sd_bus* held() const { return m_bus; }
    bool broken() const { return m_broken; }
    // The wait asks nothing more of it; it stays held until closed.
    void mark_broken() { m_broken = true; }
    // Writes out what is queued, as before the process ends.
    void flush();
    // The socket handed to sd-bus in place of its own, where one is.
    GuardedLink& link() { return m_link; }

  private:
    void watch();

    sd_bus* m_bus = nullptr;
    bool m_broken = false;
    GuardedLink m_link;
    int m_source = 0;
};

// The value inside however many variants wrap it: the settings portal's
// first version answers Read with a variant in a variant. On return the
// message stands at the value; depth says how many containers to leave.
bool enter_variants(sd_bus_message* m, char& type, const char*& contents, int& depth);
void exit_variants(sd_bus_message* m, int depth);

}  // namespace sdbus
