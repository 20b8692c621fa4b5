/*
 * Resolves a shape name to pixels in two layers: a search through folders and inherited themes,
 * and a reader that takes one image out of an open file. The search builds its folder list once
 * and hands it down the recursion, opening each candidate and closing it after the reader returns.
 * Nothing is kept between calls, and failure at any stage comes back as an empty optional, which
 * lets the search go on to the next folder or parent.
 */
#include "cursor_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace display::wayland {
namespace {

constexpr std::uint32_t file_magic = 0x72756358;  // "Xcur"
// Marks a picture both in a table entry and in the chunk it points to; entries of other types are
// passed over.
constexpr std::uint32_t image_type = 0xfffd0002;
// Bounds the table's allocation before the file's count is believed: 65536 entries of three words
// are 768 KB.
constexpr std::uint32_t max_toc = 0x10000;
// Past this a pointer shape is not one; the buffer would be 64 MB.
constexpr int max_extent = 4096;
// Themes that inherit in a ring end here.
constexpr int max_depth = 16;

// A short read counts as failure, so callers never see half-filled words. pread leaves the
// descriptor's offset alone, so reads may come in any order.
bool read_words(int fd, off_t at, std::uint32_t* words, std::size_t count) {
    const std::size_t bytes = count * sizeof(std::uint32_t);
    return pread(fd, words, bytes, at) == static_cast<ssize_t>(bytes);
}

// The folders themes are looked for in, as libwayland-cursor builds them.
std::vector<std::string> search_path() {
    std::string path;
    if (const char* env = std::getenv("XCURSOR_PATH")) {
        path = env;
    } else {
        // A relative XDG_DATA_HOME is ignored in favour of the home default.
        const char* data = std::getenv("XDG_DATA_HOME");
        path = data && data[0] == '/' ? data : "~/.local/share";
        path +=
            "/icons:~/.icons:/usr/share/icons:/usr/share/pixmaps:~/.cursors:"
            "/usr/share/cursors/xorg-x11:/usr/share/icons";
    }
    std::vector<std::string> dirs;
    for (std::size_t from = 0;;) {
        const std::size_t colon = path.find(':', from);
        // For the last folder colon is npos, and substr cuts the huge count down to what is left.
        std::string dir = path.substr(from, colon - from);
        if (!dir.empty() && dir[0] == '~') {
            const char* home = std::getenv("HOME");
            // With HOME=/home/u, "~/.icons" becomes "/home/u//.icons", where the doubled slash
            // does no harm. Without HOME the entry turns empty and is dropped below.
            dir = home ? std::string(home) + "/" + dir.substr(1) : std::string();
        }
        if (!dir.empty()) dirs.push_back(std::move(dir));
        if (colon == std::string::npos) break;
        from = colon + 1;
    }
    return dirs;
}

// The whole of a small text file; empty when it cannot be read. Read with
// read(2) rather than a stream, whose locale machinery would be the largest
// part of the executable's text.
std::string read_text(const std::string& file) {
    std::string text;
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    return text;
}

// The themes an index.theme names after Inherits=, in order; none without
// that line.
std::optional<std::vector<std::string>> inherits(const std::string& file) {
    const std::string text = read_text(file);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (line.compare(0, 8, "Inherits") != 0) continue;
        std::size_t at = line.find_first_not_of(' ', 8);
        // The key must be exactly Inherits, with only spaces before the equals sign:
        // "InheritsFrom=x" stops at the F and is skipped.
        if (at == std::string_view::npos || line[at] != '=') continue;
        std::vector<std::string> names;
        std::string name;
        for (char c : line.substr(at + 1)) {
            // Runs of separators yield no empty names: "Inherits = a, b;c" gives a, b and c.
            if (c == ' ' || c == '\t' || c == ';' || c == ',') {
                if (!name.empty()) names.push_back(std::move(name));
                name.clear();
            } else {
                name += c;
            }
        }
        if (!name.empty()) names.push_back(std::move(name));
        return names;
    }
    return std::nullopt;
}

// Depth first: every folder is tried for this theme before any parent is, and each parent's own
// ancestors come before the next parent.
std::optional<CursorImage> find(const std::vector<std::string>& dirs, std::string_view theme,
                                std::string_view name, int size, int depth) {
    theme = theme.substr(0, theme.find(':'));
    std::optional<std::vector<std::string>> next;
    for (const std::string& dir : dirs) {
        const std::string base = dir + "/" + std::string(theme);
        const std::string file = base + "/cursors/" + std::string(name);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) {
            std::optional<CursorImage> image = read_cursor_file(fd, size);
            ::close(fd);
            if (image) return image;
        }
        // The first folder whose index has an Inherits line decides the parents, even if its list
        // is empty; later ones are not read.
        if (!next) next = inherits(base + "/index.theme");
    }
    if (!next || depth >= max_depth) return std::nullopt;
    for (const std::string& parent : *next)
        if (auto image = find(dirs, parent, name, size, depth + 1)) return image;
    return std::nullopt;
}

}  // namespace

// The descriptor stays the caller's to close.
std::optional<CursorImage> read_cursor_file(int fd, int size) {
    std::uint32_t header[4];  // magic, header size, version, entries
    if (!read_words(fd, 0, header, 4) || header[0] != file_magic || header[1] < 16 ||
        header[3] > max_toc)
        return std::nullopt;
    std::vector<std::uint32_t> toc(static_cast<std::size_t>(header[3]) * 3);
    if (!toc.empty() && !read_words(fd, header[1], toc.data(), toc.size())) return std::nullopt;
    // The nearest nominal size; the first of equals.
    auto distance = [&](std::uint32_t s) {
        // Subtracts the smaller from the larger, as unsigned values would wrap below zero.
        return s > static_cast<std::uint32_t>(size) ? s - size : size - s;
    };
    std::uint32_t best = 0;
    // For size 24 with entries 16 and 32 both distances are 8, and the strict comparison keeps
    // whichever is listed first.
    for (std::size_t i = 0; i < toc.size(); i += 3)
        if (toc[i] == image_type && (best == 0 || distance(toc[i + 1]) < distance(best)))
            best = toc[i + 1];
    for (std::size_t i = 0; i < toc.size(); i += 3) {
        // Several entries may share the chosen size, as an animation's frames do; the first one
        // settles the result, good or bad.
        if (toc[i] != image_type || toc[i + 1] != best) continue;
        // header size, type, nominal size, version, width, height, hot x, hot y, delay
        std::uint32_t chunk[9];
        const off_t at = toc[i + 2];
        // The chunk must repeat its table entry's type and size, and its extents are checked while
        // still unsigned, before they become ints and size the pixel buffer.
        if (!read_words(fd, at, chunk, 9) || chunk[0] < 36 || chunk[1] != image_type ||
            chunk[2] != best || chunk[4] == 0 || chunk[5] == 0 || chunk[4] > max_extent ||
            chunk[5] > max_extent || chunk[6] > chunk[4] || chunk[7] > chunk[5])
            return std::nullopt;
        CursorImage image;
        image.width = static_cast<int>(chunk[4]);
        image.height = static_cast<int>(chunk[5]);
        image.hot_x = static_cast<int>(chunk[6]);
        image.hot_y = static_cast<int>(chunk[7]);
        image.pixels.resize(static_cast<std::size_t>(image.width) * image.height);
        if (!read_words(fd, at + 36, image.pixels.data(), image.pixels.size())) return std::nullopt;
        return image;
    }
    return std::nullopt;
}

std::optional<CursorImage> find_theme_cursor(const char* theme, std::string_view name, int size) {
    return find(search_path(), theme ? theme : "default", name, size, 0);
}

}  // namespace display::wayland
