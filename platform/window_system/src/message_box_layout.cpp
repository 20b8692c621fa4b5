/*
 * Computes where a message box's text and buttons go, finds the button under a point and paints
 * the result. layout_message_box works in client coordinates from the given metrics and the
 * measure callback; hit-testing and painting then read the same rectangles, so what is drawn and
 * what reacts to the pointer agree. place_message_box is a separate step that takes the size of
 * the whole box and works in screen coordinates. Nothing is remembered between calls, so a change
 * of text, buttons or metrics needs a fresh layout.
 */
#include "message_box_layout.h"

#include <algorithm>

#include "display/colours.h"

namespace window_system {

namespace {

// A back end that leaves a size out still gets a usable box.
int at_least(int value, int floor) {
    return std::max(value, floor);
}

// The right and bottom edges lie outside, so two rectangles that share an edge never both claim a
// point on it.
bool inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

display::Rect shifted(const RECT& r, display::Point origin) {
    return {r.left + origin.x, r.top + origin.y, r.right + origin.x, r.bottom + origin.y};
}

}  // namespace

std::vector<std::string> split_message_lines(std::string_view text) {
    std::vector<std::string> lines;
    for (;;) {
        // Without a further newline, end is npos and substr takes all that is left, so the last
        // piece is added before the loop stops. Empty text therefore gives one empty line, and
        // "a\n" gives "a" and an empty line.
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

MessageBoxLayout layout_message_box(const display::Metrics& m, const MeasureText& measure,
                                    std::string_view text,
                                    const std::vector<std::pair<int, std::string>>& buttons,
                                    int min_client_width) {
    MessageBoxLayout l;
    const int line_height = at_least(m.text_height, 1);
    const int pad = at_least(m.dialog_padding, 1);
    const int label_pad = at_least(m.menu_padding_x, 1);
    const int button_height = at_least(m.button_height, line_height);

    l.lines = split_message_lines(text);
    int text_width = 0;
    for (const std::string& line : l.lines) text_width = std::max(text_width, measure(line).width);

    std::vector<int> widths;
    int row_width = 0;
    for (const auto& [id, label] : buttons) {
        // Buttons share a minimum width and grow for long labels: with button_width 50 and
        // label_pad 8, a label 40 wide needs 56.
        int w = std::max(m.button_width, measure(label).width + 2 * label_pad);
        widths.push_back(w);
        row_width += w;
    }
    // Gaps lie only between buttons. The guard matters because size() is unsigned and size() - 1
    // would wrap around for an empty list.
    if (!widths.empty()) row_width += pad * static_cast<int>(widths.size() - 1);

    // The minimum covers the padding too, so it is taken off before the comparison and added back
    // after. With pad 10, text 120, buttons 170 and minimum 150, this is max(120, 170, 130) + 20 =
    // 190, and the row then starts at x = 10.
    int width = std::max({text_width, row_width, min_client_width - 2 * pad}) + 2 * pad;
    int y = pad;
    for (std::size_t i = 0; i < l.lines.size(); ++i) {
        l.line_origins.push_back({pad, y});
        y += line_height;
    }
    y += pad;
    int x = (width - row_width) / 2;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        l.buttons.push_back(
            {buttons[i].first, buttons[i].second, {x, y, x + widths[i], y + button_height}});
        x += widths[i] + pad;
    }
    l.client = {width, y + button_height + pad};
    return l;
}

RECT place_message_box(SIZE size, const RECT* over, const display::Rect& bounds) {
    // Shrinking comes first because std::clamp needs its lower limit not to exceed the upper one.
    // In bounds 0 to 800, a box 300 wide centred on 750 would start at 600 and is moved to 500.
    int w = std::min<int>(size.cx, bounds.width());
    int h = std::min<int>(size.cy, bounds.height());
    int cx = over ? (over->left + over->right) / 2 : (bounds.left + bounds.right) / 2;
    int cy = over ? (over->top + over->bottom) / 2 : (bounds.top + bounds.bottom) / 2;
    int x = std::clamp(cx - w / 2, bounds.left, bounds.right - w);
    int y = std::clamp(cy - h / 2, bounds.top, bounds.bottom - h);
    return {x, y, x + w, y + h};
}

int message_box_button_at(const MessageBoxLayout& l, POINT client) {
    for (std::size_t i = 0; i < l.buttons.size(); ++i)
        if (inside(l.buttons[i].rect, client)) return static_cast<int>(i);
    return -1;
}

POINT message_box_label_origin(const MessageBoxButton& b, const MeasureText& measure) {
    display::Size label = measure(b.label);
    return {b.rect.left + (b.rect.right - b.rect.left - label.width) / 2,
            b.rect.top + (b.rect.bottom - b.rect.top - label.height) / 2};
}

void paint_message_box(const MessageBoxLayout& l, int default_button, int pushed_button,
                       const display::Metrics& m, const MeasureText& measure, display::Painter& p,
                       display::Point origin) {
    const display::Palette& c = display::palette();
    for (std::size_t i = 0; i < l.lines.size(); ++i)
        p.draw_text({l.line_origins[i].x + origin.x, l.line_origins[i].y + origin.y}, l.lines[i],
                    c.face_text);
    const bool cells = m.unit == display::Metrics::Unit::Cell;
    for (std::size_t i = 0; i < l.buttons.size(); ++i) {
        const MessageBoxButton& b = l.buttons[i];
        display::Rect r = shifted(b.rect, origin);
        // A negative index matches no button, so -1 means none is pushed or default.
        bool pushed = static_cast<int>(i) == pushed_button;
        bool is_default = static_cast<int>(i) == default_button;
        p.fill_rect(r, c.face);
        const display::EdgeStyle bevel_style =
            pushed ? display::EdgeStyle::Sunken : display::EdgeStyle::Raised;
        if (cells) {
            // A cell is too coarse for a frame inside a frame: the default
            // button's one edge is drawn darker instead.
            p.draw_edge(r, bevel_style, is_default ? c.window_text : c.shadow);
        } else {
            display::Rect bevel = r;
            if (is_default) {
                p.draw_edge(r, display::EdgeStyle::Line, c.window_text);
                // The bevel moves in by one so that it doesn't paint over the default button's
                // outline.
                bevel = r.inset(1, 1);
            }
            p.draw_edge(bevel, bevel_style, c.shadow);
        }
        POINT label = message_box_label_origin(b, measure);
        // The label follows a pressed button by one pixel; in cells one unit would be a whole
        // character, so it stays put.
        int shift = pushed && !cells ? 1 : 0;
        p.draw_text({label.x + origin.x + shift, label.y + origin.y + shift}, b.label, c.face_text);
    }
}

}  // namespace window_system
