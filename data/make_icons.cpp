// Writes the installed icons from the same parts the back ends draw the
// window's own icon with: a PNG for each hicolor size and a scalable SVG.
// Usage: make_icons OUTPUT-DIR NAME
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "display/application_icon.h"

namespace {

namespace fs = std::filesystem;
using display::application_icon;
using display::application_icon_parts;

constexpr int png_sizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int svg_grid = 256;  // the SVG is the largest raster's geometry, scalable

// Appends the highest byte first, the order PNG integers need whatever the host's own: 256 goes
// out as 00 00 01 00.
void put32(std::string& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The length counts the data alone, while the checksum covers type and data, hence the joined
// body. Exactly four characters of type are read. Empty data, as for IEND, still gives a whole
// chunk, with length 0.
void chunk(std::string& png, const char* type, const std::string& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    std::string body = std::string(type, 4) + data;
    png += body;
    put32(png, static_cast<std::uint32_t>(
                   crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size())));
}

// 8-bit RGBA, not premultiplied, as _NET_WM_ICON holds it.
bool png(int size, std::string& out) {
    const std::vector<std::uint32_t> pixels = application_icon(size);
    // Each row takes one filter byte and four bytes a pixel, so size 16 gives 16 * 65 = 1040 bytes
    // before packing.
    std::string raw;
    for (int y = 0; y < size; ++y) {
        raw += '\0';  // no filter
        for (int x = 0; x < size; ++x) {
            // Alpha sits in the top byte here but comes last in PNG, so 0xFF336699 goes out as 33
            // 66 99 FF.
            std::uint32_t p = pixels[static_cast<std::size_t>(y) * size + x];
            raw += static_cast<char>((p >> 16) & 0xFF);
            raw += static_cast<char>((p >> 8) & 0xFF);
            raw += static_cast<char>(p & 0xFF);
            raw += static_cast<char>(p >> 24);
        }
    }
    // compressBound gives the worst case for this length. compress2 then sets packed_size to the
    // bytes really used, and the resize below cuts off the rest.
    uLongf packed_size = compressBound(raw.size());
    std::string packed(packed_size, '\0');
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
                  reinterpret_cast<const Bytef*>(raw.data()), raw.size(), 9) != Z_OK)
        return false;
    packed.resize(packed_size);

    out = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(header, static_cast<std::uint32_t>(size));
    put32(header, static_cast<std::uint32_t>(size));
    header += "\x08\x06";                // 8 bits a channel, RGBA
    // The explicit length keeps the three zero bytes; a plain literal would end at the first and
    // add nothing.
    header += std::string("\0\0\0", 3);  // deflate, adaptive filtering, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return true;
}

std::string svg() {
    char line[200];
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    std::snprintf(line, sizeof line,
                  "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" "
                  "viewBox=\"0 0 %d %d\" shape-rendering=\"crispEdges\">\n",
                  svg_grid, svg_grid, svg_grid, svg_grid);
    out += line;
    // The parts keep their order, because SVG paints later elements over earlier ones.
    for (const auto& part : application_icon_parts(svg_grid)) {
        if (part.rect.empty()) continue;
        std::snprintf(line, sizeof line,
                      "  <rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"#%06X\"/>\n",
                      part.rect.left, part.rect.top, part.rect.width(), part.rect.height(),
                      static_cast<unsigned>(part.colour & 0xFFFFFF));
        out += line;
    }
    out += "</svg>\n";
    return out;
}

bool write(const fs::path& path, const std::string& data) {
    std::error_code ec;
    // With ec this call does not throw; if the directory is still absent, the open below fails and
    // that is reported.
    fs::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(data.data(), static_cast<std::streamsize>(data.size()));
    // Closing before the test flushes the buffer, so a disk that fills up on the last bytes still
    // counts as a failure.
    f.close();
    if (!f) std::fprintf(stderr, "make_icons: cannot write %s\n", path.c_str());
    return static_cast<bool>(f);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_icons OUTPUT-DIR NAME\n");
        return 2;
    }
    const fs::path dir = argv[1];
    const std::string file = std::string(argv[2]);
    for (int size : png_sizes) {
        std::string data;
        const std::string px = std::to_string(size);
        if (!png(size, data) || !write(dir / (px + "x" + px) / "apps" / (file + ".png"), data))
            return 1;
    }
    return write(dir / "scalable" / "apps" / (file + ".svg"), svg()) ? 0 : 1;
}
