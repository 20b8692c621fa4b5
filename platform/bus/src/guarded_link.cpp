#include "bus/guarded_link.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <optional>

#include "address_value.h"
#include "window_system/wait_sources.h"

namespace sdbus {

namespace {

// Past this much not yet taken by the other side, no more is read: the
// kernel's buffers then hold the writer back.
constexpr std::size_t held_most = 1u << 20;
// Read at one turn of the wait, so that a flood cannot starve the display.
constexpr std::size_t read_most = 1u << 20;

// The socket of one unix entry ("unix:path=..." or "unix:abstract=..."),
// connected without waiting; -1 when the entry is of another kind, bad, or
// not taking connections now.
int connect_entry(std::string_view entry) {
    constexpr std::string_view unix_prefix = "unix:";
    if (!entry.starts_with(unix_prefix)) return -1;
    std::string_view keys = entry.substr(unix_prefix.size());
    sockaddr_un where{};
    where.sun_family = AF_UNIX;
    socklen_t length = 0;
    while (!keys.empty()) {
        std::string_view pair = keys.substr(0, keys.find(','));
        keys.remove_prefix(std::min(keys.size(), pair.size() + 1));
        const bool abstract = pair.starts_with("abstract=");
        if (!abstract && !pair.starts_with("path=")) continue;
        std::optional<std::string> name = unescaped(pair.substr(pair.find('=') + 1));
        const std::size_t offset = abstract ? 1 : 0;
        if (!name || name->empty() || name->size() + offset >= sizeof where.sun_path) return -1;
        std::memcpy(where.sun_path + offset, name->data(), name->size());
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + name->size() +
                                        (abstract ? 0 : 1));
        break;
    }
    if (length == 0) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&where), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Writes what the descriptor takes now; false when it is gone.
bool write_some(int fd, std::string& bytes) {
    while (!bytes.empty()) {
        const ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            bytes.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// Hands take what the descriptor has now, while `held` has room and for at
// most read_most at a turn; false when the other side has gone.
template <typename Take>
bool read_some(int fd, const std::string& held, Take take) {
    char buffer[65536];
    for (std::size_t read_now = 0; read_now < read_most && held.size() < held_most;) {
        const ssize_t n = recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
            take(std::string_view(buffer, static_cast<std::size_t>(n)));
            read_now += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

}  // namespace

int GuardedLink::open(std::string_view address, std::size_t longest_path, std::string stand_in) {
    close();
    std::string_view rest = address;
    while (!rest.empty() && m_bus < 0) {
        std::string_view entry = rest.substr(0, rest.find(';'));
        rest.remove_prefix(std::min(rest.size(), entry.size() + 1));
        m_bus = connect_entry(entry);
    }
    if (m_bus < 0) return -1;
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, pair) != 0) {
        close();
        return -1;
    }
    m_client = pair[0];
    m_guard = std::make_unique<PathGuard>(longest_path, std::move(stand_in));
    m_bus_source = window_system::add_wait_source({[this] {
                                                       window_system::WaitRequest request;
                                                       if (m_bus < 0) return request;
                                                       request.fd = m_bus;
                                                       if (m_to_client.size() < held_most)
                                                           request.events |= POLLIN;
                                                       if (!m_to_bus.empty())
                                                           request.events |= POLLOUT;
                                                       return request;
                                                   },
                                                   [this](short revents) { from_bus(revents); }});
    m_client_source =
        window_system::add_wait_source({[this] {
                                            window_system::WaitRequest request;
                                            if (m_client < 0) return request;
                                            request.fd = m_client;
                                            if (m_to_bus.size() < held_most)
                                                request.events |= POLLIN;
                                            if (!m_to_client.empty()) request.events |= POLLOUT;
                                            return request;
                                        },
                                        [this](short revents) { from_client(revents); }});
    return pair[1];
}

void GuardedLink::from_bus(short revents) {
    if (m_bus < 0) return;
    if (revents & POLLOUT) pass_to_bus();
    if (m_bus < 0 || !(revents & (POLLIN | POLLHUP | POLLERR))) return;
    const bool open = read_some(
        m_bus, m_to_client, [this](std::string_view bytes) { m_guard->feed(bytes, m_to_client); });
    if (!open) {
        bus_gone();
        return;
    }
    pass_to_client();
}

void GuardedLink::from_client(short revents) {
    if (m_client < 0) return;
    if (revents & POLLOUT) pass_to_client();
    if (m_client < 0 || !(revents & (POLLIN | POLLHUP | POLLERR))) return;
    const bool open =
        read_some(m_client, m_to_bus, [this](std::string_view bytes) { m_to_bus.append(bytes); });
    if (!open) {
        // libsystemd has closed its end: what it wrote goes out, then the bus
        // connection closes with it.
        close();
        return;
    }
    pass_to_bus();
}

void GuardedLink::pass_to_client() {
    if (m_client >= 0 && !write_some(m_client, m_to_client)) close();
}

void GuardedLink::pass_to_bus() {
    if (m_bus >= 0 && !write_some(m_bus, m_to_bus)) bus_gone();
}

void GuardedLink::bus_gone() {
    // libsystemd sees its end close, as it would have seen the bus's.
    if (m_bus >= 0) ::close(m_bus);
    m_bus = -1;
    if (m_client >= 0) ::close(m_client);
    m_client = -1;
    m_to_bus.clear();
    m_to_client.clear();
}

void GuardedLink::close() {
    if (m_client >= 0 && m_bus >= 0) {
        // Whatever libsystemd left in the pair, then all of it to the bus as
        // far as it takes it now.
        char buffer[65536];
        ssize_t n;
        while ((n = recv(m_client, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            m_to_bus.append(buffer, static_cast<std::size_t>(n));
        write_some(m_bus, m_to_bus);
    }
    if (m_bus_source > 0) window_system::remove_wait_source(m_bus_source);
    if (m_client_source > 0) window_system::remove_wait_source(m_client_source);
    m_bus_source = m_client_source = 0;
    if (m_bus >= 0) ::close(m_bus);
    if (m_client >= 0) ::close(m_client);
    m_bus = m_client = -1;
    m_to_bus.clear();
    m_to_client.clear();
    m_guard.reset();
}

}  // namespace sdbus
