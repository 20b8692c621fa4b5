#pragma once

#include <cstddef>

namespace display::terminal {

// Writes all of data, through interruptions and short writes. Returns false on
// an error (errno says which). Async-signal-safe.
bool write_all(int fd, const char* data, std::size_t size) noexcept;

}  // namespace display::terminal
