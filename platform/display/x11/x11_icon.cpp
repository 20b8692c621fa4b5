/*
 * Streams every icon size as one run of longs through a single reused buffer, so a piece can end
 * anywhere, even between a width and its height.
 */
#include "x11_icon.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "display/application_icon.h"

namespace display::x11 {

void application_icon_property(std::size_t piece,
                               const std::function<void(const unsigned long*, int)>& put) {
    // With 0 the size test after a push would never match, and the buffer would grow to the whole
    // value.
    piece = std::max<std::size_t>(piece, 1);
    std::vector<unsigned long> buffer;
    buffer.reserve(piece);
    auto add = [&](unsigned long value) {
        buffer.push_back(value);
        if (buffer.size() == piece) {
            // The data holds only during the call; later values overwrite it.
            put(buffer.data(), static_cast<int>(buffer.size()));
            buffer.clear();
        }
    };
    std::vector<std::uint32_t> row;
    for (int size : {16, 32, 48, 128}) {
        add(static_cast<unsigned long>(size));
        add(static_cast<unsigned long>(size));
        const std::vector<IconPart> parts = application_icon_parts(size);
        row.resize(static_cast<std::size_t>(size));
        for (int y = 0; y < size; ++y) {
            application_icon_row(parts, size, y, row);
            for (std::uint32_t p : row) add(p);
        }
    }
    // The four sizes make 19976 longs: with a piece of 4096, four full ones and these last 3592.
    if (!buffer.empty()) put(buffer.data(), static_cast<int>(buffer.size()));
}

}  // namespace display::x11
