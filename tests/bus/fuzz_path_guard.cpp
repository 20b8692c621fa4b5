// The guard reads what a bus sends: a stream fed in any pieces gives the same
// output as fed whole, and with no limit on paths what it passes on is the
// stream itself, up to a line or message not yet whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "bus/path_guard.h"

namespace {

std::string fed(std::string_view stream, std::size_t longest, std::size_t piece) {
    sdbus::PathGuard guard(longest, "/stand/in");
    std::string out;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        guard.feed(stream.substr(at, piece), out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t piece = data[0] % 64 + 1;
    const std::string_view stream(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (fed(stream, 16, piece) != fed(stream, 16, stream.size() + 1)) std::abort();
    if (!stream.starts_with(fed(stream, SIZE_MAX, piece))) std::abort();
    return 0;
}
