#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace display::wayland {

// One picture of a pointer shape, premultiplied ARGB as Xcursor files keep it.
struct CursorImage {
    int width = 0;
    int height = 0;
    int hot_x = 0;
    int hot_y = 0;
    std::vector<std::uint32_t> pixels;
};

// The first image of the nominal size nearest to size in an Xcursor file,
// read with pread: only the table of contents and that image. Nothing on a
// file that is not one, or is cut short.
std::optional<CursorImage> read_cursor_file(int fd, int size);

// The shape name (left_ptr...) of a cursor theme, found where
// libwayland-cursor looks: XCURSOR_PATH, or the XDG data home's icons and
// the usual folders; in each the theme's cursors/, then the themes its
// index.theme inherits. One file is read instead of the whole theme.
std::optional<CursorImage> find_theme_cursor(const char* theme, std::string_view name, int size);

}  // namespace display::wayland
