#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "display/metrics.h"
#include "display/painter.h"
#include "window_system/win_types.h"

// Where the parts of a message box lie and how they are drawn. Kept apart
// from the box's window so the same code serves pixels and character cells.
namespace window_system {

struct MessageBoxButton {
    int id = 0;  // IDOK, IDCANCEL
    std::string label;
    RECT rect{};  // client coordinates
};

struct MessageBoxLayout {
    std::vector<std::string> lines;
    std::vector<POINT> line_origins;  // client coordinates, one per line
    std::vector<MessageBoxButton> buttons;
    SIZE client{};
};

using MeasureText = std::function<display::Size(std::string_view)>;

// One entry per line; a trailing '\r' is dropped so "\r\n" text reads the same.
std::vector<std::string> split_message_lines(std::string_view text);

// min_client_width keeps room for what the frame shows above the client (the
// caption when the system draws it).
MessageBoxLayout layout_message_box(const display::Metrics& metrics, const MeasureText& measure,
                                    std::string_view text,
                                    const std::vector<std::pair<int, std::string>>& buttons,
                                    int min_client_width);

// The whole box's screen rectangle: centred over `over` (bounds when null),
// then moved, and if need be shrunk, to lie wholly within bounds (the work
// area of the owner's monitor).
RECT place_message_box(SIZE window_size, const RECT* over, const display::Rect& bounds);

// Index of the button under a client point, or -1.
int message_box_button_at(const MessageBoxLayout& layout, POINT client);

// Where a button's label starts, in client coordinates, when not pushed.
POINT message_box_label_origin(const MessageBoxButton& button, const MeasureText& measure);

// Draws text and buttons; origin is the client area's corner on the surface.
// The default button carries a stronger frame; the pushed one looks pressed.
void paint_message_box(const MessageBoxLayout& layout, int default_button, int pushed_button,
                       const display::Metrics& metrics, const MeasureText& measure,
                       display::Painter& painter, display::Point origin);

}  // namespace window_system
