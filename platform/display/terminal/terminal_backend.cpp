/*
 * Keeps each surface as a grid of character cells and shows the stack of them on one terminal.
 * Painting changes a surface's own grid and marks the screen dirty; flush then composes the
 * visible surfaces bottom to top, lets the renderer append what differs to m_output, and writes
 * that out. The other way, next_event pumps signals, terminal input and the Escape timer; decoded
 * events get a target surface in route and are queued. start has to succeed before the object is
 * used, which open_terminal_backend sees to. Once m_lost is set, input is no longer read and
 * rendered output is thrown away.
 */
#include "display/terminal/terminal_backend.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>

#include "cell_grid.h"
#include "display/colours.h"
#include "display/keys.h"
#include "display/kit/clock.h"
#include "display/kit/display_loss.h"
#include "display/kit/popup_placement.h"
#include "display/kit/stacking.h"
#include "fd_io.h"
#include "input_decoder.h"
#include "job_control.h"
#include "renderer.h"
#include "signals.h"
#include "terminfo.h"
#include "text_cells.h"
#include "tty_state.h"

namespace display::terminal {
namespace {

// How long a lone Escape waits for the rest of a sequence. Terminals send a
// sequence in one write, so this only has to outlast a slow link.
constexpr long escape_timeout_ms = 25;

// Mode 1000 reports presses and releases, 1002 adds motion while a button is held, and 1006
// selects the SGR form, whose decimal coordinates are not limited to what fits in one byte.
constexpr const char* mouse_on = "\x1b[?1000h\x1b[?1002h\x1b[?1006h";
constexpr const char* mouse_off = "\x1b[?1006l\x1b[?1002l\x1b[?1000l";

constexpr const char* hung_up_reason = "terminal: the terminal hung up";

constexpr Rgb shadow_bg = 0x202020;
constexpr Rgb shadow_fg = 0x808080;

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days (2^32 ms); compare two
// times by their unsigned difference.
std::uint32_t now_ms() {
    return static_cast<std::uint32_t>(kit::now_us() / 1000);
}

// The grid keeps its contents while other surfaces cover it, so moving or restacking needs a new
// composition but no repaint by the window system.
struct Surface {
    SurfaceId id = 0;
    SurfaceRole role = SurfaceRole::Frame;
    SurfaceId owner = 0;
    Rect rect;  // screen coordinates
    std::string title;
    ShowState state = ShowState::Hidden;
    CellGrid grid;
    // In the surface's own cells; compose adds the top left corner of rect.
    std::optional<Point> cursor_hint;

    bool visible() const { return state == ShowState::Normal || state == ShowState::Maximized; }
};

class TerminalBackend;

// Draws in the surface's own coordinates and holds a reference to its grid, so it may be used only
// while that surface exists.
class CellPainter final : public Painter {
  public:
    CellPainter(CellGrid& grid, const Rect& clip, Charset charset)
        : m_grid(grid), m_clip(clip), m_charset(charset) {}
    void fill_rect(const Rect& rect, Rgb colour) override {
        m_grid.fill(rect.intersect(m_clip), colour);
    }
    void draw_text(Point origin, std::string_view text, Rgb colour) override {
        m_grid.draw_text(origin, text, colour, m_clip, m_charset);
    }
    void draw_edge(const Rect& rect, EdgeStyle style, Rgb colour) override {
        // One row has no room for a bevel: a raised or sunken thing there (a
        // button) gets brackets at its ends; a line stays a rule (a separator).
        if (style != EdgeStyle::Line && rect.height() == 1 && rect.width() >= 2) {
            // right is exclusive: a button from column 2 to 12 gets its brackets at columns 2 and
            // 11.
            m_grid.draw_text({rect.left, rect.top}, "[", colour, m_clip, m_charset);
            m_grid.draw_text({rect.right - 1, rect.top}, "]", colour, m_clip, m_charset);
            return;
        }
        m_grid.draw_box(rect, colour, palette().dark_shadow, m_clip, m_charset);
    }

  private:
    CellGrid& m_grid;
    Rect m_clip;
    Charset m_charset;
};

class TerminalBackend final : public Backend {
  public:
    TerminalBackend(Capabilities caps, Charset charset, Size screen);
    ~TerminalBackend() override;
    bool start(std::string& error, std::string parting_note);

    std::string_view name() const override { return "terminal"; }
    const Metrics& metrics() const override { return m_metrics; }
    Size measure_text(std::string_view text) const override {
        return {text_width(text, m_charset), 1};
    }
    SurfaceId create_surface(const SurfaceParams& params) override;
    void destroy_surface(SurfaceId surface) override;
    void set_title(SurfaceId surface, std::string_view title) override;
    void set_geometry(SurfaceId surface, const Rect& rect) override;
    Rect surface_rect(SurfaceId surface) const override;
    void set_show_state(SurfaceId surface, ShowState state, bool activate) override;
    void raise(SurfaceId surface) override;
    void set_focus(SurfaceId surface) override;
    void set_cursor_hint(SurfaceId surface, std::optional<Point> where) override;
    bool grab_input(SurfaceId surface) override;
    void release_input() override { m_stack.release(); }
    Painter* begin_paint(SurfaceId surface, const Rect& clip) override;
    void end_paint(SurfaceId surface) override;
    void flush() override;
    void wait_items(std::vector<WaitItem>& items) override;
    bool next_event(Event& event) override;
    // Nothing else in this class calls flush, so this is where painted changes reach the terminal
    // before the program sleeps.
    void before_wait() override { flush(); }

  private:
    Surface* find(SurfaceId id);
    Rect screen_rect() const { return {0, 0, m_metrics.screen.width, m_metrics.screen.height}; }
    std::vector<const Surface*> composition_order() const;
    void place(Surface& s, const Rect& rect, bool tell);
    void enqueue(Event event);
    void enqueue_simple(EventKind kind, SurfaceId surface, const Rect& rect = {});
    void pump();
    void read_terminal();
    void handle_signal(int sig);
    void suspend();
    void resume();
    void screen_resized();
    void lose(std::string why);
    bool hung_up() const;
    void arm_timer(bool on);
    void route(Event event);
    void escape_for_menu(Event& event);
    void compose();
    Size query_size() const;

    // Has to stay declared ahead of m_decoder and m_renderer: members are initialised in
    // declaration order, and the renderer keeps a reference to this object, not a copy.
    Capabilities m_caps;
    Charset m_charset;
    Metrics m_metrics;
    TtyState m_tty;
    SignalRelay m_signals;
    InputDecoder m_decoder;
    Renderer m_renderer;
    // The picture compose builds; what the terminal really shows is kept by m_renderer, which
    // compares the two.
    CellGrid m_screen;
    int m_in = STDIN_FILENO;
    int m_out = STDOUT_FILENO;
    int m_timer = -1;
    bool m_timer_armed = false;
    kit::DisplayLoss m_lost;
    bool m_dirty = true;
    bool m_session_ending = false;
    // Set by suspend so that the SIGCONT which ended our own stop does not take the terminal back
    // a second time.
    bool m_just_resumed = false;
    std::deque<Event> m_events;
    std::map<SurfaceId, Surface> m_surfaces;
    kit::Stacking m_stack;
    SurfaceId m_next_id = 1;
    // What the last Escape press became, kept so that its release is translated the same way.
    bool m_escape_is_menu_key = false;
    SurfaceId m_painting = 0;
    std::unique_ptr<CellPainter> m_painter;
    std::string m_output;
    std::vector<Event> m_decoded;
};

Metrics cell_metrics(Size screen) {
    Metrics m;
    m.screen = screen;
    m.draws_frame = true;
    m.caption_height = 1;
    m.frame_border = 1;
    m.client_edge = 0;
    m.menu_bar_height = 1;
    m.menu_item_height = 1;
    m.menu_padding_x = 1;
    m.menu_frame = 1;
    m.unit = Metrics::Unit::Cell;
    m.text_height = 1;
    m.dialog_padding = 1;
    m.button_width = 10;
    m.button_height = 1;
    m.double_click_ms = 500;
    m.double_click_distance = 0;
    return m;
}

// The decoder is given m_caps.keys and not caps.keys, since caps has been moved from by then. The
// terminal is not touched until start.
TerminalBackend::TerminalBackend(Capabilities caps, Charset charset, Size screen)
    : m_caps(std::move(caps)),
      m_charset(charset),
      m_metrics(cell_metrics(screen)),
      m_decoder(m_caps.keys),
      m_renderer(m_caps, screen),
      m_screen(screen) {}

// The terminal is left while the fatal signal handlers are still in place, so a crash on the way
// out still goes through them. This also runs after a failed start, when m_timer may be -1.
TerminalBackend::~TerminalBackend() {
    m_tty.leave();
    m_signals.uninstall();
    if (m_timer >= 0) close(m_timer);
}

bool TerminalBackend::start(std::string& error, std::string parting_note) {
    m_timer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    // The handlers go in before the terminal is changed, so there is no moment when a fatal signal
    // finds it changed and nobody to restore it.
    if (m_timer < 0 || !m_signals.install()) {
        error = std::string("terminal: cannot set up the event wait: ") + std::strerror(errno);
        return false;
    }
    // Set up in this order, restored in the reverse.
    std::string setup = m_caps.alt_screen_on + m_caps.keypad_on + m_caps.hide_cursor;
    std::string restore;
    if (m_caps.mouse) {
        setup += mouse_on;
        restore += mouse_off;
    }
    restore +=
        m_caps.reset_attributes + m_caps.show_cursor + m_caps.keypad_off + m_caps.alt_screen_off;
    return m_tty.enter(m_in, m_out, std::move(setup), std::move(restore), std::move(parting_note),
                       error);
}

// A terminal that cannot tell its size, or reports zero columns or rows, keeps the size used so
// far, so the screen does not shrink to nothing.
Size TerminalBackend::query_size() const {
    winsize ws{};
    if (ioctl(m_out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        return {ws.ws_col, ws.ws_row};
    return m_metrics.screen;
}

// Map nodes do not move, so the pointer holds until this surface is erased, even when others are
// created. Ids start at 1, so 0 (no owner, no target) gives null.
Surface* TerminalBackend::find(SurfaceId id) {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() ? nullptr : &it->second;
}

void TerminalBackend::enqueue(Event event) {
    event.time_ms = now_ms();
    m_events.push_back(std::move(event));
}

// Surface 0 stands for the display as a whole, as in SessionEnd, ScreenChanged and Repaint.
void TerminalBackend::enqueue_simple(EventKind kind, SurfaceId surface, const Rect& rect) {
    Event e;
    e.kind = kind;
    e.surface = surface;
    e.rect = rect;
    enqueue(std::move(e));
}

// Moves or sizes a surface on the back end's own initiative; tell reports the
// new geometry as the desktop would.
void TerminalBackend::place(Surface& s, const Rect& rect, bool tell) {
    // An unchanged rectangle queues nothing, not even with tell set; create_surface empties s.rect
    // first to get past this.
    if (rect == s.rect) return;
    bool resized = rect.width() != s.rect.width() || rect.height() != s.rect.height();
    s.rect = rect;
    m_stack.set_rect(s.id, rect);
    s.grid.resize({rect.width(), rect.height()});
    // Configure is queued ahead of Expose, so the new size is known by the time the repaint is
    // asked for. A pure move queues no Expose, as the cells are still good.
    if (tell) enqueue_simple(EventKind::Configure, s.id, rect);
    if (resized && s.visible())
        enqueue_simple(EventKind::Expose, s.id, {0, 0, rect.width(), rect.height()});
    m_dirty = true;
}

SurfaceId TerminalBackend::create_surface(const SurfaceParams& requested) {
    if (m_lost) return 0;
    const auto* placed_owner = find(requested.owner);
    const SurfaceParams params =
        kit::placed_on_monitors(requested, placed_owner ? placed_owner->rect : Rect{}, monitors());
    SurfaceId id = m_next_id++;
    // A new surface is Hidden, so the place call below queues a Configure but no Expose; that
    // comes from set_show_state.
    Surface& s = m_surfaces[id];
    s.id = id;
    s.role = params.role;
    s.owner = params.owner;
    s.title = params.title;
    s.rect = params.rect;
    s.grid.resize({std::max(0, params.rect.width()), std::max(0, params.rect.height())});
    m_stack.add(id, params.role, params.owner, params.rect);
    if (params.default_position || params.rect.empty()) {
        // No desktop to place it: a frame takes the screen, anything else
        // is centred over its owner.
        Rect r = screen_rect();
        if (params.role != SurfaceRole::Frame) {
            Size size{std::max(1, params.rect.width()), std::max(1, params.rect.height())};
            Rect over = screen_rect();
            // An owner may reach past the screen; the centring uses only the part of it that is on
            // the screen.
            if (Surface* owner = find(params.owner)) over = owner->rect.intersect(screen_rect());
            Point at{over.left + (over.width() - size.width) / 2,
                     over.top + (over.height() - size.height) / 2};
            // A 30x8 box over an 80x24 owner at the origin lands at (25, 8). One 100 columns wide
            // would come out at -10 and is held at 0, so its left edge stays in view.
            r = Rect::from_size({std::max(0, at.x), std::max(0, at.y)}, size);
        }
        // Emptied so that place sees a change even if r equals the requested rectangle, and the
        // Configure with the final one is sent.
        s.rect = {};
        place(s, r, true);
    }
    return id;
}

void TerminalBackend::destroy_surface(SurfaceId id) {
    if (!find(id)) return;
    // The map and m_stack must hold the same ids: composition_order and screen_resized look up
    // every stacked id with at(), which throws for a missing one.
    m_surfaces.erase(id);
    m_stack.remove(id);
    if (m_painting == id) m_painting = 0;
    m_dirty = true;
}

void TerminalBackend::set_title(SurfaceId id, std::string_view title) {
    // The window system paints the caption; the title is only kept.
    if (Surface* s = find(id)) s->title = std::string(title);
}

Rect TerminalBackend::surface_rect(SurfaceId id) const {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() ? Rect{} : it->second.rect;
}

void TerminalBackend::set_geometry(SurfaceId id, const Rect& rect) {
    Surface* s = find(id);
    if (!s) return;
    // An inverted rectangle becomes an empty one: left 10 and right 4 give right 10, width 0. No
    // Configure is queued, as the caller chose this geometry itself.
    place(*s,
          {rect.left, rect.top, std::max(rect.left, rect.right), std::max(rect.top, rect.bottom)},
          false);
}

void TerminalBackend::set_show_state(SurfaceId id, ShowState state, bool activate) {
    Surface* s = find(id);
    if (!s) return;
    bool was_visible = s->visible();
    s->state = state;
    if (state == ShowState::Maximized) place(*s, screen_rect(), true);
    // place sends no Expose for a hidden surface, so one that was resized while hidden gets its
    // repaint request here.
    if (s->visible() && !was_visible)
        enqueue_simple(EventKind::Expose, id, {0, 0, s->rect.width(), s->rect.height()});
    m_stack.set_state(id, state, activate);
    m_dirty = true;
}

void TerminalBackend::raise(SurfaceId id) {
    if (!find(id)) return;
    m_stack.raise(id);
    m_dirty = true;
}

void TerminalBackend::set_focus(SurfaceId id) {
    m_stack.focus(id);
}

void TerminalBackend::set_cursor_hint(SurfaceId id, std::optional<Point> where) {
    if (Surface* s = find(id)) {
        s->cursor_hint = where;
        m_dirty = true;
    }
}

bool TerminalBackend::grab_input(SurfaceId id) {
    return m_stack.grab(id);
}

// There is one painter at a time: a second call replaces the first and makes the pointer returned
// earlier invalid. The clip is cut to the grid, and an unknown id gives null.
Painter* TerminalBackend::begin_paint(SurfaceId id, const Rect& clip) {
    Surface* s = find(id);
    if (!s) return nullptr;
    m_painting = id;
    m_painter = std::make_unique<CellPainter>(s->grid, clip.intersect(s->grid.bounds()), m_charset);
    return m_painter.get();
}

void TerminalBackend::end_paint(SurfaceId) {
    m_painter.reset();
    m_painting = 0;
    m_dirty = true;
}

// What is shown, bottom to top.
std::vector<const Surface*> TerminalBackend::composition_order() const {
    std::vector<const Surface*> order;
    for (SurfaceId id : m_stack.order()) {
        const Surface& s = m_surfaces.at(id);
        if (s.visible()) order.push_back(&s);
    }
    return order;
}

void TerminalBackend::compose() {
    Size size = m_metrics.screen;
    if (m_screen.size() != size) m_screen = CellGrid(size);
    // Surfaces need not cover the whole screen; without this, one that closed or moved would leave
    // its old cells behind.
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) m_screen.at(x, y) = Cell{};
    std::optional<Point> cursor;
    const Surface* cursor_owner = nullptr;
    for (const Surface* s : composition_order()) {
        m_screen.blit(s->grid, {s->rect.left, s->rect.top});
        if (s->role == SurfaceRole::Dialog) {
            // A drop shadow sets the box apart from the frame under it.
            Rect right{s->rect.right, s->rect.top + 1, s->rect.right + 1, s->rect.bottom + 1};
            // For a box from (10, 5) to (30, 12), right is column 30 in rows 6 to 12 and below is
            // row 12 in columns 11 to 30. The corner they share is coloured twice to the same
            // effect.
            Rect below{s->rect.left + 1, s->rect.bottom, s->rect.right + 1, s->rect.bottom + 1};
            for (Rect r : {right, below}) {
                r = r.intersect(m_screen.bounds());
                for (int y = r.top; y < r.bottom; ++y)
                    for (int x = r.left; x < r.right; ++x) {
                        // Only the colours change, so the text under the shadow stays readable.
                        m_screen.at(x, y).bg = shadow_bg;
                        m_screen.at(x, y).fg = shadow_fg;
                    }
            }
        }
        if (s->cursor_hint) {
            // Surfaces come bottom to top, so the highest visible one with a hint wins.
            cursor = Point{s->rect.left + s->cursor_hint->x, s->rect.top + s->cursor_hint->y};
            cursor_owner = s;
        }
    }
    // A surface edge can cut a two-column character in half, and the renderer reads the cell after
    // each WideLead, so this has to come before render.
    m_screen.repair_wide();
    // A hint under a menu or a box belongs to something the user cannot see.
    if (cursor &&
        (!cursor_owner->rect.contains(*cursor) || m_stack.surface_at(*cursor) != cursor_owner->id))
        cursor.reset();
    m_renderer.render(m_screen, cursor, m_output);
}

void TerminalBackend::flush() {
    if (m_lost) {
        m_output.clear();
        return;
    }
    if (m_dirty) {
        compose();
        m_dirty = false;
    }
    if (m_output.empty()) return;
    bool ok = write_all(m_out, m_output.data(), m_output.size());
    // Saved at once, because later calls may change errno before the message is built.
    int error = errno;
    m_output.clear();
    if (!ok) lose(std::string("terminal: writing to the terminal failed: ") + std::strerror(error));
}

// poll reports POLLHUP whether or not it was asked for, and the zero timeout keeps this from
// blocking.
bool TerminalBackend::hung_up() const {
    pollfd p{m_in, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP);
}

void TerminalBackend::lose(std::string why) {
    if (!m_lost.lose(std::move(why))) return;
    // The descriptor stays readable at end-of-file: no longer watched (see
    // wait_items), or the wait would return at once forever.
    arm_timer(false);
    Event e;
    if (m_lost.report(e)) enqueue(std::move(e));
}

void TerminalBackend::wait_items(std::vector<WaitItem>& items) {
    if (!m_lost) items.push_back({m_in, POLLIN, {}, 0});
    // Watched even after the terminal is lost, so a termination request still wakes the wait.
    items.push_back({m_signals.fd(), POLLIN, {}, 0});
    if (m_timer_armed) items.push_back({m_timer, POLLIN, {}, 0});
    // Read ahead already: nothing to wait for.
    if (!m_events.empty()) items.push_back({-1, 0, 0, 0});
}

void TerminalBackend::arm_timer(bool on) {
    // A timer already running is left alone, so more bytes of an unfinished sequence do not push
    // its deadline back.
    if (on == m_timer_armed) return;
    itimerspec timeout{};
    // 25 ms is 25,000,000 ns. tv_nsec must stay below 1,000,000,000, so a timeout of a second or
    // more would need tv_sec as well. With no interval set the timer fires once, and an all-zero
    // value disarms it.
    if (on) timeout.it_value.tv_nsec = escape_timeout_ms * 1000000L;
    timerfd_settime(m_timer, 0, &timeout, nullptr);
    m_timer_armed = on;
}

void TerminalBackend::read_terminal() {
    char buffer[4096];
    // One buffer at a time: a flood is read only as fast as the window system
    // takes it, so the terminal, not this process, holds the rest.
    for (int round = 0; round < 1 && !m_lost; ++round) {
        pollfd p{m_in, POLLIN, 0};
        int ready = ::poll(&p, 1, 0);
        // With a single round this ends the loop; the input stays in the terminal and is picked up
        // by the next pump.
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return;
        ssize_t n = ::read(m_in, buffer, sizeof buffer);
        if (n > 0) {
            m_decoder.feed({buffer, static_cast<std::size_t>(n)}, m_decoded);
            continue;
        }
        // read does not set errno at end of file, so an old value must not be taken for the cause.
        const int error = n < 0 ? errno : 0;
        // A hung-up terminal can show as end of file or as EIO, and both can have other causes;
        // hung_up tells them apart, and the branches below report the rest.
        if ((n == 0 || error == EIO) && hung_up()) {
            lose(hung_up_reason);
        } else if (n == 0) {
            lose("terminal: end of input");
        } else if (error != EINTR && error != EAGAIN) {
            lose(std::string("terminal: reading from the terminal failed: ") +
                 std::strerror(error));
        }
        return;
    }
}

void TerminalBackend::route(Event e) {
    const bool pointer = e.kind == EventKind::ButtonPress || e.kind == EventKind::ButtonRelease ||
                         e.kind == EventKind::PointerMotion;
    if (pointer) {
        // Reports outside the screen are junk from a confused terminal.
        if (!screen_rect().contains(e.screen_position)) return;
        e.surface = m_stack.pointer_target(e.screen_position);
        const Surface* s = find(e.surface);
        if (!s) return;
        // A click at screen cell (12, 7) on a surface whose corner is at (10, 5) becomes (2, 2).
        e.position = {e.screen_position.x - s->rect.left, e.screen_position.y - s->rect.top};
    } else {
        e.surface = m_stack.key_target();
        if (!e.surface) return;
        // Needs e.surface set, because the translation depends on the role of the target.
        escape_for_menu(e);
    }
    enqueue(std::move(e));
}

void TerminalBackend::escape_for_menu(Event& e) {
    // Terminals often keep F10 to themselves. At a frame, with no menu or box
    // up, Escape has nothing to cancel and stands in for it: Escape, then a key,
    // works the menu bar.
    if (e.key != display::key::Escape ||
        (e.kind != EventKind::KeyPress && e.kind != EventKind::KeyRelease))
        return;
    // Only the press decides; the release follows it even if the grab or the target has changed in
    // between.
    if (e.kind == EventKind::KeyPress) {
        const Surface* s = find(e.surface);
        m_escape_is_menu_key =
            !m_stack.grabbed() && e.modifiers == 0 && s && s->role == SurfaceRole::Frame;
    }
    if (!m_escape_is_menu_key) return;
    e.key = display::key::F10;
    e.text.clear();
    if (e.kind == EventKind::KeyRelease) m_escape_is_menu_key = false;
}

void TerminalBackend::screen_resized() {
    Size old = m_metrics.screen;
    Size now = query_size();
    m_metrics.screen = now;
    m_screen = CellGrid(now);
    // This also makes the renderer forget what the terminal shows, so it stands before the return
    // for an unchanged size: resume relies on a full redraw even then.
    m_renderer.resize(now);
    m_dirty = true;
    if (now == old) return;
    const Rect old_screen{0, 0, old.width, old.height};
    for (SurfaceId id : m_stack.order()) {
        Surface& s = m_surfaces.at(id);
        if (s.role == SurfaceRole::Frame) {
            // A frame that filled the old screen follows the new one even when not maximized, as
            // create_surface gives frames without a position the whole screen.
            if (s.state == ShowState::Maximized || s.rect == old_screen)
                place(s, screen_rect(), true);
        } else if (s.visible()) {
            // Keep what is open on the screen, moved in from the edges it crossed.
            Rect r = s.rect;
            // On a screen cut to 60 columns, a box from 50 to 80 has dx -20 and moves to 30 to 60.
            // One from 10 to 80 moves only 10, to column 0, and still sticks out on the right.
            int dx = std::min(0, now.width - r.right);
            int dy = std::min(0, now.height - r.bottom);
            r = r.offset(std::max(dx, -r.left), std::max(dy, -r.top));
            place(s, r, true);
        }
    }
    enqueue_simple(EventKind::ScreenChanged, 0);
}

void TerminalBackend::suspend() {
    // With no job-control shell to continue us, stopping would leave the
    // terminal cooked and the process stopped for good: the key does
    // nothing, as in a shell.
    if (!stop_can_be_resumed()) return;
    // SIGTSTP was caught, so it did not stop us; SIGSTOP will, and it cannot be caught. The
    // terminal therefore has to be given back first, as nothing here runs again until SIGCONT.
    m_tty.suspend();
    ::kill(::getpid(), SIGSTOP);
    // Running again: the shell had the terminal meanwhile.
    m_just_resumed = true;
    resume();
}

void TerminalBackend::resume() {
    if (!m_tty.reenter()) {
        // A hang-up continues whoever it stops, so its SIGCONT comes here.
        lose(hung_up() ? hung_up_reason : "terminal: cannot take the terminal back");
        return;
    }
    screen_resized();
    enqueue_simple(EventKind::Repaint, 0);
}

// Called from pump with signals already drained from the relay, not from a signal handler, so it
// may allocate and queue events.
void TerminalBackend::handle_signal(int sig) {
    switch (sig) {
        case SIGINT:
        case SIGTERM:
        case SIGHUP:
            if (!m_session_ending) {
                m_session_ending = true;
                enqueue_simple(EventKind::SessionEnd, 0);
            }
            break;
        case SIGWINCH:
            screen_resized();
            break;
        case SIGTSTP:
            if (!m_lost) suspend();
            break;
        case SIGCONT:
            // After our own stop this has been dealt with; otherwise someone
            // stopped us from outside and the screen may be anybody's.
            if (m_just_resumed)
                m_just_resumed = false;
            else if (!m_lost)
                resume();
            break;
        default:
            break;
    }
}

void TerminalBackend::pump() {
    std::vector<int> signals;
    // Signals come before input, so a new screen size is in force when route checks pointer
    // positions against it.
    m_signals.drain(signals);
    bool resized = false;
    for (int sig : signals) {
        if (sig == SIGWINCH) {
            if (resized) continue;  // one re-read covers a burst of them
            resized = true;
        }
        handle_signal(sig);
    }
    // Read before the timer is looked at: if the rest of a sequence arrives just as the time runs
    // out, it still joins the waiting Escape instead of being decoded apart from it.
    if (!m_lost) read_terminal();
    std::uint64_t expirations = 0;
    if (::read(m_timer, &expirations, sizeof expirations) == sizeof expirations) {
        // The timer has fired and is no longer running; were this left true, arm_timer would
        // return early and the next lone Escape would never time out.
        m_timer_armed = false;
        m_decoder.resolve_pending(m_decoded);
    }
    for (Event& e : m_decoded) route(std::move(e));
    m_decoded.clear();
    if (!m_lost) arm_timer(m_decoder.has_pending());
}

// Pumps at most once, and only when the queue is empty. False means nothing is ready now, which
// also happens when route dropped all that came in; events queued before a loss are still handed
// out.
bool TerminalBackend::next_event(Event& event) {
    if (m_events.empty()) pump();
    if (m_events.empty()) return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

}  // namespace

std::unique_ptr<display::Backend> open_terminal_backend(std::string& error,
                                                        std::string parting_note) {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        error = "terminal: standard input and output are not a terminal";
        return nullptr;
    }
    // nl_langinfo reports the codeset of the current locale, so the environment's has to be set
    // first. Only LC_CTYPE is changed; number formats and the like stay as they were.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    Charset charset =
        codeset && std::strcmp(codeset, "UTF-8") == 0 ? Charset::Utf8 : Charset::Ascii;
    Capabilities caps;
    if (!load_capabilities(nullptr, STDOUT_FILENO, caps, error)) return nullptr;
    winsize ws{};
    Size screen{80, 24};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0)
        screen = {ws.ws_col, ws.ws_row};
    auto backend = std::make_unique<TerminalBackend>(std::move(caps), charset, screen);
    // On failure the backend is destroyed here, and its destructor undoes whatever part of start
    // was done.
    if (!backend->start(error, std::move(parting_note))) return nullptr;
    return backend;
}

}  // namespace display::terminal
