#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "bus/path_guard.h"

namespace sdbus {

// A client's connection to a bus at a unix-socket address, handed to
// libsystemd through a socket pair, with a PathGuard on what comes in. The
// relay is two sources of the window system's one wait; bytes from
// libsystemd go out unchanged and in order.
class GuardedLink {
  public:
    GuardedLink() = default;
    GuardedLink(const GuardedLink&) = delete;
    GuardedLink& operator=(const GuardedLink&) = delete;
    ~GuardedLink() { close(); }

    // Connects to the first unix-socket entry of the address that takes the
    // connection at once. Returns the descriptor for sd_bus_set_fd, which
    // libsystemd then owns; -1 when no entry could be reached this way, and
    // the address is then libsystemd's to try.
    int open(std::string_view address, std::size_t longest_path, std::string stand_in);
    // What libsystemd wrote before it let go of its end is passed on as far
    // as the bus takes it without waiting; then both ends close.
    void close();

    const PathGuard* guard() const { return m_guard.get(); }

  private:
    void from_bus(short revents);
    void from_client(short revents);
    void pass_to_client();
    void pass_to_bus();
    void bus_gone();

    int m_bus = -1;     // the bus's socket
    int m_client = -1;  // our end of the pair; libsystemd holds the other
    std::string m_to_client;
    std::string m_to_bus;
    std::unique_ptr<PathGuard> m_guard;
    int m_bus_source = 0;
    int m_client_source = 0;
};

}  // namespace sdbus
