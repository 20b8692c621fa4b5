/*
 * Repeats write until no bytes are left, moving past what each short write took. A size of 0
 * succeeds without a system call.
 */
#include "fd_io.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace display::terminal {

bool write_all(int fd, const char* data, std::size_t size) noexcept {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Someone made the descriptor non-blocking: wait for room instead of spinning.
            pollfd p{fd, POLLOUT, 0};
            // The wait has no time limit; an interrupted poll just leads to another write.
            if (::poll(&p, 1, -1) < 0 && errno != EINTR) return false;
            continue;
        }
        // A write that returns 0 also ends here instead of being retried.
        return false;
    }
    return true;
}

}  // namespace display::terminal
