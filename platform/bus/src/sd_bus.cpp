/*
 * Finds out cheaply whether a session bus can be there, loads libsystemd at run time and drives
 * one sd-bus connection from the window system's wait. open_session() checks the address, loads
 * the library and connects; adopt() takes over a connection made elsewhere. Both end in watch(),
 * whose wait source says what the bus needs next and processes messages when it wakes. An error
 * while processing marks the connection broken, and the wait and flush() then leave it alone until
 * it is closed, reopened or replaced.
 */
#include "bus/sd_bus.h"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "address_value.h"
#include "loader/library.h"
#include "window_system/wait_sources.h"

namespace sdbus {

// One null pointer for each listed call, typed from the library's header. An unqualified call in
// this namespace to a listed name goes through the pointer, so it must be filled first.
#define QUORLIN_SDBUS_DEFINE(name) decltype(&::name) name = nullptr;
QUORLIN_SDBUS_CALLS(QUORLIN_SDBUS_DEFINE)
#undef QUORLIN_SDBUS_DEFINE

namespace {
const loader::Call calls[] = {QUORLIN_SDBUS_CALLS(QUORLIN_LOADER_ENTRY)};
}  // namespace

bool load() {
    static int loaded = -1;
    // -1 is not tried yet, 0 failed, 1 loaded; a failure is remembered too and not tried again.
    if (loaded >= 0) return loaded;
    // Kept for the process's life once loaded: connections come and go.
    // Without it there is no bus, quietly: the parts that need one stay off.
    const loader::Library set[] = {{"libsystemd.so.0", "libsystemd0", calls}};
    std::string error;
    loaded = loader::load("bus", set, error);
    return loaded;
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<std::string> unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out += value[i];
            continue;
        }
        // Both digits must be there: "%2" alone or "%zz" makes the whole value invalid, while
        // "%2f" gives 2 * 16 + 15 = 47, a slash.
        if (i + 2 >= value.size() || hex_value(value[i + 1]) < 0 || hex_value(value[i + 2]) < 0)
            return std::nullopt;
        out += static_cast<char>(hex_value(value[i + 1]) * 16 + hex_value(value[i + 2]));
        i += 2;
    }
    return out;
}

namespace {

// One entry of an address list: a unix socket whose path is not there
// cannot be reached; any other kind may be.
bool may_reach(std::string_view entry) {
    constexpr std::string_view unix_prefix = "unix:";
    if (!entry.starts_with(unix_prefix)) return !entry.empty();
    std::string_view keys = entry.substr(unix_prefix.size());
    while (!keys.empty()) {
        std::string_view pair = keys.substr(0, keys.find(','));
        // The last pair has no comma after it, so the step is capped at what is left;
        // "guid=ab,path=/x" first drops 8 characters.
        keys.remove_prefix(std::min(keys.size(), pair.size() + 1));
        if (!pair.starts_with("path=")) continue;
        std::optional<std::string> path = unescaped(pair.substr(5));
        return path && access(path->c_str(), F_OK) == 0;
    }
    // No path key, as with an abstract socket: there is no file to look for, so it counts as
    // reachable.
    return true;
}

}  // namespace

bool session_bus_may_exist() {
    // As libsystemd 252's bus_set_address_user: DBUS_SESSION_BUS_ADDRESS
    // whenever set, even empty; else $XDG_RUNTIME_DIR/bus whenever that is
    // set; else no bus. secure_getenv, as it reads them.
    if (const char* address = secure_getenv("DBUS_SESSION_BUS_ADDRESS")) {
        // Entries are tried in turn until one connects.
        std::string_view rest = address;
        // An address that is set but empty gives no entries, hence no bus, and XDG_RUNTIME_DIR is
        // not consulted.
        while (!rest.empty()) {
            std::string_view entry = rest.substr(0, rest.find(';'));
            rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
            if (may_reach(entry)) return true;
        }
        return false;
    }
    const char* runtime = secure_getenv("XDG_RUNTIME_DIR");
    return runtime && access((std::string(runtime) + "/bus").c_str(), F_OK) == 0;
}

Connection::~Connection() {
    close();
    // Both wait callbacks hold this object's address, so the source must not outlive it.
    if (m_source > 0) window_system::remove_wait_source(m_source);
}

bool Connection::open_session() {
    close();
    // The cheap check goes first, so the library is not opened where no bus can be reached.
    if (!session_bus_may_exist() || !load()) return false;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    m_bus = bus;
    m_broken = false;
    watch();
    return true;
}

void Connection::adopt(BusPtr bus) {
    m_bus = bus.release();
    m_broken = false;
    watch();
}

void Connection::watch() {
    // One source serves later connections too, because its callbacks read m_bus afresh at each
    // turn.
    if (m_source > 0) return;
    m_source = window_system::add_wait_source({[this] {
                                                   window_system::WaitRequest request;
                                                   if (!m_bus || m_broken) return request;
                                                   request.fd = sd_bus_get_fd(m_bus);
                                                   int events = sd_bus_get_events(m_bus);
                                                   if (request.fd < 0 || events < 0)
                                                       return window_system::WaitRequest{};
                                                   request.events = static_cast<short>(events);
                                                   std::uint64_t deadline = UINT64_MAX;
                                                   // A deadline can fall due with nothing to read on
                                                   // the descriptor, such as a call's timeout;
                                                   // UINT64_MAX stands for none.
                                                   if (sd_bus_get_timeout(m_bus, &deadline) > 0 &&
                                                       deadline != UINT64_MAX)
                                                       request.deadline_us = deadline;
                                                   return request;
                                               },
                                               [this](short) {
                                                   if (!m_bus || m_broken) return;
                                                   // A callback may close this connection: keep the
                                                   // bus alive.
                                                   sd_bus* b = sd_bus_ref(m_bus);
                                                   // Bounded, so that a flood of messages cannot
                                                   // starve the display.
                                                   for (int i = 0; i < 64; ++i) {
                                                       int r = sd_bus_process(b, nullptr);
                                                       if (r < 0) {
                                                           // If a callback closed or replaced the connection,
                                                           // the error belongs to the old bus and must not mark
                                                           // the new one.
                                                           if (m_bus == b) m_broken = true;
                                                           break;
                                                       }
                                                       if (r == 0) break;
                                                   }
                                                   sd_bus_unref(b);
                                               }});
}

void Connection::close() {
    if (m_bus) sd_bus_close_unref(m_bus);
    m_bus = nullptr;
    m_broken = false;
    m_link.close();
}

void Connection::flush() {
    if (m_bus && !m_broken) sd_bus_flush(m_bus);
}

// Steps inwards until the next value is not a variant. For an unsigned number inside two variants
// it enters twice and returns true with type 'u' and depth 2. depth counts the containers entered
// even when this returns false, as it does at the end of the message, where the peek gives 0.
bool enter_variants(sd_bus_message* m, char& type, const char*& contents, int& depth) {
    depth = 0;
    for (;;) {
        if (sd_bus_message_peek_type(m, &type, &contents) <= 0) return false;
        if (type != SD_BUS_TYPE_VARIANT) return true;
        // A bad sender could nest without end; no setting needs more than two.
        if (depth == 4 || sd_bus_message_enter_container(m, SD_BUS_TYPE_VARIANT, contents) <= 0)
            return false;
        ++depth;
    }
}

void exit_variants(sd_bus_message* m, int depth) {
    for (; depth > 0; --depth) sd_bus_message_exit_container(m);
}

}  // namespace sdbus
