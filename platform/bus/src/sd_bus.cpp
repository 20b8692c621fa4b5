/*
 * Binds the sd-bus calls to libsystemd at run time and serves a session connection from the window
 * system's wait. open_session registers two callbacks: one tells the wait which descriptor, events
 * and deadline the bus wants, the other processes what has come in. A processing error marks the
 * connection broken; get() then gives null and both callbacks do nothing until it is opened again.
 * The variant helpers work on a message alone and share no state with the connection.
 */
#include "bus/sd_bus.h"

#include <dlfcn.h>

#include <cstdint>

#include "window_system/wait_sources.h"

namespace sdbus {

#define QUORLIN_SDBUS_DEFINE(name) decltype(&::name) name = nullptr;
QUORLIN_SDBUS_CALLS(QUORLIN_SDBUS_DEFINE)
#undef QUORLIN_SDBUS_DEFINE

bool load() {
    static int loaded = -1;
    if (loaded >= 0) return loaded;
    loaded = 0;
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    bool all = true;
#define QUORLIN_SDBUS_LOAD(name)                                       \
    name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    all = all && name;
    QUORLIN_SDBUS_CALLS(QUORLIN_SDBUS_LOAD)
#undef QUORLIN_SDBUS_LOAD
    if (!all) {
// One missing symbol clears the pointers already found too, since dlclose may unmap the code they
// point to.
#define QUORLIN_SDBUS_CLEAR(name) name = nullptr;
        QUORLIN_SDBUS_CALLS(QUORLIN_SDBUS_CLEAR)
#undef QUORLIN_SDBUS_CLEAR
        dlclose(library);
        return false;
    }
    // Kept for the process's life: connections come and go.
    loaded = 1;
    return true;
}

bool Connection::open_session() {
    // Reopening drops the earlier bus and its wait source first, so neither is leaked or served
    // twice.
    close();
    if (!load()) return false;
    sd_bus* bus = nullptr;
    if (sd_bus_open_user(&bus) < 0) return false;
    m_bus = bus;
    m_broken = false;
    // Both callbacks hold this, so the source has to be removed before the Connection dies; the
    // destructor does so through close().
    m_source = window_system::add_wait_source({[this] {
                                                   window_system::WaitRequest request;
                                                   if (!m_bus || m_broken) return request;
                                                   request.fd = sd_bus_get_fd(m_bus);
                                                   int events = sd_bus_get_events(m_bus);
                                                   if (request.fd < 0 || events < 0)
                                                       return window_system::WaitRequest{};
                                                   request.events = static_cast<short>(events);
                                                   std::uint64_t deadline = UINT64_MAX;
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
                                                           // If a callback closed or reopened the connection,
                                                           // m_bus is no longer b, and the old bus's error must
                                                           // not mark the new one broken.
                                                           if (m_bus == b) m_broken = true;
                                                           break;
                                                       }
                                                       // Zero means there is nothing more to process now;
                                                       // the wait calls again when there is.
                                                       if (r == 0) break;
                                                   }
                                                   sd_bus_unref(b);
                                               }});
    return true;
}

void Connection::close() {
    // The source goes before the bus is released, so the wait can't ask about a bus that is gone.
    if (m_source > 0) window_system::remove_wait_source(m_source);
    m_source = 0;
    if (m_bus) sd_bus_close_unref(m_bus);
    m_bus = nullptr;
    m_broken = false;
}

void Connection::flush() {
    if (m_bus && !m_broken) sd_bus_flush(m_bus);
}

bool enter_variants(sd_bus_message* m, char& type, const char*& contents, int& depth) {
    // depth counts the variants entered even when the result is false, so the caller hands it to
    // exit_variants either way. A uint32 in two variants ends with type 'u' and depth 2; a fifth
    // level is refused.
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
