/*
 * Keeps a screen in memory: surfaces are records in a map, the stack decides order, focus and
 * grabs, and painting is written down instead of drawn. Injected input is addressed through the
 * stack, queued by enqueue and taken out by next_event. An eventfd makes the queue visible to
 * poll: enqueue writes it, and before_wait drains it once the queue is empty, then runs the next
 * scripted step. Between begin_paint and end_paint one shared painter records into the surface the
 * back end names.
 */
#include "display/headless/headless_backend.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "display/kit/popup_placement.h"

namespace display::headless {

// Looks up m_painting on each call, so drawing after end_paint or on a destroyed surface is
// dropped.
class HeadlessBackend::RecordingPainter final : public Painter {
  public:
    explicit RecordingPainter(HeadlessBackend& owner) : m_owner(owner) {}

    void fill_rect(const Rect& rect, Rgb colour) override {
        SurfaceRecord* s = m_owner.find(m_owner.m_painting);
        if (!s) return;
        // Only the clipped part counts: a text is forgotten when that part covers it completely,
        // and a half-covered one stays findable.
        Rect area = rect.intersect(m_owner.m_clip);
        if (!area.empty()) s->fills.push_back({area, colour});
        // Whatever the fill covers is painted over.
        std::erase_if(s->texts, [&](const DrawnText& t) { return area.contains(t.rect); });
    }
    void draw_text(Point origin, std::string_view text, Rgb colour) override {
        SurfaceRecord* s = m_owner.find(m_owner.m_painting);
        if (!s) return;
        Rect r = Rect::from_size(origin, m_owner.measure_text(text));
        if (r.intersect(m_owner.m_clip).empty()) return;
        // A new text of the same length at the same origin replaces the old one, so repainting a
        // label leaves one entry.
        std::erase_if(s->texts, [&](const DrawnText& t) { return t.rect == r; });
        s->texts.push_back({r, std::string(text), colour});
    }
    void draw_edge(const Rect& rect, EdgeStyle style, Rgb) override {
        if (SurfaceRecord* s = m_owner.find(m_owner.m_painting)) s->edges.push_back({rect, style});
    }

  private:
    HeadlessBackend& m_owner;
};

Metrics HeadlessBackend::default_metrics() {
    Metrics m;
    m.screen = {1920, 1080};
    m.draws_frame = true;
    m.caption_height = 24;
    m.frame_border = 4;
    m.client_edge = 2;
    m.menu_bar_height = 20;
    m.menu_item_height = 20;
    m.menu_padding_x = 8;
    m.menu_frame = 2;
    m.text_height = 16;
    m.dialog_padding = 12;
    m.button_width = 80;
    m.button_height = 24;
    return m;
}

HeadlessBackend::HeadlessBackend() : HeadlessBackend(default_metrics()) {}

HeadlessBackend::HeadlessBackend(const Metrics& metrics)
    : m_metrics(metrics), m_painter(std::make_unique<RecordingPainter>(*this)) {
    // Non-blocking, since before_wait also reads it when nothing was written and would hang there.
    m_event_fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

HeadlessBackend::~HeadlessBackend() {
    if (m_event_fd >= 0) close(m_event_fd);
}

Size HeadlessBackend::measure_text(std::string_view text) const {
    // Each byte counts 8, so "Open" is 32 wide and a two-byte UTF-8 character takes 16.
    return {static_cast<int>(text.size()) * 8, m_metrics.text_height};
}

// Live surfaces only, so changing a destroyed one does nothing; surface() also returns destroyed
// ones, for read-back.
SurfaceRecord* HeadlessBackend::find(SurfaceId id) {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() || !it->second.alive ? nullptr : &it->second;
}

const SurfaceRecord* HeadlessBackend::surface(SurfaceId id) const {
    auto it = m_surfaces.find(id);
    return it == m_surfaces.end() ? nullptr : &it->second;
}

SurfaceId HeadlessBackend::create_surface(const SurfaceParams& requested) {
    if (m_refuse_surfaces) return 0;
    const auto* placed_owner = surface(requested.owner);
    // Placement may alter the rectangle, so the record and the stack both take it from params, not
    // from requested.
    const SurfaceParams params =
        kit::placed_on_monitors(requested, placed_owner ? placed_owner->rect : Rect{}, monitors());
    SurfaceId id = m_next_id++;
    SurfaceRecord& s = m_surfaces[id];
    s.id = id;
    s.params = params;
    s.title = params.title;
    s.rect = params.rect;
    m_stack.add(id, params.role, params.owner, params.rect);
    note("create " + std::to_string(id));
    return id;
}

void HeadlessBackend::destroy_surface(SurfaceId id) {
    SurfaceRecord* s = find(id);
    if (!s) return;
    // The record stays for read-back until forget_history. Removal from the stack is what ends its
    // input, and a second call finds nothing live and logs nothing.
    s->alive = false;
    s->state = ShowState::Hidden;
    m_stack.remove(id);
    note("destroy " + std::to_string(id));
}

void HeadlessBackend::set_title(SurfaceId id, std::string_view title) {
    if (SurfaceRecord* s = find(id)) s->title = std::string(title);
}

std::vector<Monitor> HeadlessBackend::monitors() const {
    if (m_monitors.empty()) return Backend::monitors();
    return m_monitors;
}

void HeadlessBackend::resize_screen(Size size) {
    Metrics m = m_metrics;
    m.screen = size;
    change_metrics(m);
}

void HeadlessBackend::change_metrics(const Metrics& metrics) {
    // Stored before the event is queued, so whoever handles ScreenChanged reads the new values.
    m_metrics = metrics;
    Event e;
    e.kind = EventKind::ScreenChanged;
    post_event(e);
}

Rect HeadlessBackend::surface_rect(SurfaceId id) const {
    const SurfaceRecord* s = surface(id);
    return s ? s->rect : Rect{};
}

void HeadlessBackend::set_geometry(SurfaceId id, const Rect& rect) {
    if (SurfaceRecord* s = find(id)) {
        s->rect = rect;
        // pointer_event asks the stack for the target but takes the offset from the record, so
        // both need the new rectangle.
        m_stack.set_rect(id, rect);
    }
}

void HeadlessBackend::set_show_state(SurfaceId id, ShowState state, bool activate) {
    SurfaceRecord* s = find(id);
    if (!s) return;
    // Indexed by the value of ShowState: the order must follow the enumerators, and a new state
    // needs a name here.
    static constexpr const char* names[] = {"hidden", "normal", "minimized", "maximized"};
    s->state = state;
    note("show " + std::to_string(id) + " " + names[static_cast<int>(state)]);
    if (state == ShowState::Hidden) {
        s->texts.clear();
        s->fills.clear();
        s->edges.clear();
    }
    m_stack.set_state(id, state, activate);
}

void HeadlessBackend::raise(SurfaceId id) {
    m_stack.raise(id);
}

void HeadlessBackend::set_focus(SurfaceId id) {
    m_stack.focus(id);
}

void HeadlessBackend::set_cursor_hint(SurfaceId id, std::optional<Point> where) {
    if (SurfaceRecord* s = find(id)) s->cursor_hint = where;
}

bool HeadlessBackend::grab_input(SurfaceId id) {
    return !m_refuse_grabs && m_stack.grab(id);
}

void HeadlessBackend::release_input() {
    m_stack.release();
}

Painter* HeadlessBackend::begin_paint(SurfaceId id, const Rect& clip) {
    SurfaceRecord* s = find(id);
    if (!s) return nullptr;
    ++s->paints;
    // A single slot, so paints cannot nest: a second begin_paint sends all later drawing to its
    // own surface and clip.
    m_painting = id;
    m_clip = clip;
    return m_painter.get();
}

void HeadlessBackend::end_paint(SurfaceId) {
    m_painting = 0;
}

void HeadlessBackend::enqueue(Event event) {
    // Simulated time: the first event gets 1000, the next 1010, and a time set by the caller is
    // overwritten.
    event.time_ms = m_time;
    m_time += 10;
    // Input is numbered as a compositor numbers it.
    const bool input = event.kind == EventKind::ButtonPress ||
                       event.kind == EventKind::ButtonRelease ||
                       event.kind == EventKind::PointerMotion ||
                       event.kind == EventKind::KeyPress || event.kind == EventKind::KeyRelease;
    // A serial the caller set is kept and does not advance the counter.
    if (input && !event.serial) event.serial = ++m_serial;
    m_events.push_back(std::move(event));
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(m_event_fd, &one, sizeof one);
}

void HeadlessBackend::note(std::string line) {
    m_log.push_back(line);
    if (m_observer) m_observer(m_log.back());
}

void HeadlessBackend::post_event(Event event) {
    enqueue(std::move(event));
}

bool HeadlessBackend::next_event(Event& event) {
    // The descriptor stays readable until the system is about to block
    // again: events a step injected may all be swallowed, and the next
    // step must still run.
    if (m_events.empty()) return false;
    event = std::move(m_events.front());
    m_events.pop_front();
    return true;
}

void HeadlessBackend::script(std::function<void()> step) {
    m_script.push_back(std::move(step));
}

void HeadlessBackend::wait_items(std::vector<WaitItem>& items) {
    items.push_back({m_event_fd, POLLIN, {}, 0});
}

void HeadlessBackend::before_wait() {
    if (!m_events.empty()) return;
    std::uint64_t count;
    // One read resets the eventfd however many writes came before, so poll can block again.
    [[maybe_unused]] auto r = read(m_event_fd, &count, sizeof count);
    if (m_script.empty()) {
        Event e;
        if (!m_keep_waiting && m_lost.lose("headless: waiting for input with nothing scripted") &&
            m_lost.report(e))
            enqueue(std::move(e));
        return;
    }
    // Taken off the queue before it runs, so a step may add further steps.
    auto step = std::move(m_script.front());
    m_script.pop_front();
    step();
    // Wake the waiter once whatever the step did, so it looks again.
    std::uint64_t one = 1;
    [[maybe_unused]] auto n = write(m_event_fd, &one, sizeof one);
}

static unsigned button_bit(Button b) {
    switch (b) {
        case Button::Left:
            return modifier::LeftButton;
        case Button::Middle:
            return modifier::MiddleButton;
        case Button::Right:
            return modifier::RightButton;
        default:
            return 0;
    }
}

void HeadlessBackend::pointer_event(EventKind kind, Point screen, Button button,
                                    unsigned modifiers) {
    m_pointer = screen;
    SurfaceId target = m_stack.pointer_target(screen);
    if (!target) return;  // the root window: nobody of ours hears it
    // Cannot throw while the stack holds only ids with a record: destroy_surface removes the id
    // before forget_history can erase it.
    const SurfaceRecord& s = m_surfaces.at(target);
    Event e;
    e.kind = kind;
    e.surface = target;
    e.screen_position = screen;
    // Under a grab the point can lie outside: a left edge at 100 and a pointer at 90 give x = -10.
    e.position = {screen.x - s.rect.left, screen.y - s.rect.top};
    e.button = button;
    // Adds the buttons held before this event, as X11 does: a Left press gets no LeftButton bit
    // from here, its release does. So m_buttons changes only after the event is built.
    e.modifiers = modifiers | m_buttons;
    enqueue(std::move(e));
    if (kind == EventKind::ButtonPress) m_buttons |= button_bit(button);
    if (kind == EventKind::ButtonRelease) m_buttons &= ~button_bit(button);
}

void HeadlessBackend::press(Point screen, Button button, unsigned modifiers) {
    pointer_event(EventKind::ButtonPress, screen, button, modifiers);
}
void HeadlessBackend::release(Point screen, Button button, unsigned modifiers) {
    pointer_event(EventKind::ButtonRelease, screen, button, modifiers);
}
void HeadlessBackend::move(Point screen, unsigned modifiers) {
    pointer_event(EventKind::PointerMotion, screen, Button::None, modifiers);
}
// All three are addressed before any is handled, so a surface opened in answer to the press does
// not get the release.
void HeadlessBackend::click(Point screen, Button button, unsigned modifiers) {
    move(screen, modifiers);
    press(screen, button, modifiers);
    release(screen, button, modifiers);
}

void HeadlessBackend::key_press(unsigned key, std::string text, unsigned modifiers, bool repeat) {
    // The target is fixed at injection, not delivery; with none, the key is dropped without using
    // up a serial.
    SurfaceId target = m_stack.key_target();
    if (!target) return;
    Event e;
    e.kind = EventKind::KeyPress;
    e.surface = target;
    e.key = key;
    e.text = std::move(text);
    e.modifiers = modifiers | m_buttons;
    e.repeat = repeat;
    enqueue(std::move(e));
}

void HeadlessBackend::key_release(unsigned key, unsigned modifiers) {
    SurfaceId target = m_stack.key_target();
    if (!target) return;
    Event e;
    e.kind = EventKind::KeyRelease;
    e.surface = target;
    e.key = key;
    e.modifiers = modifiers | m_buttons;
    enqueue(std::move(e));
}

void HeadlessBackend::type_key(unsigned key, std::string text, unsigned modifiers) {
    key_press(key, std::move(text), modifiers);
    key_release(key, modifiers);
}

void HeadlessBackend::close_request(SurfaceId id) {
    if (!find(id)) return;
    Event e;
    e.kind = EventKind::CloseRequest;
    e.surface = id;
    enqueue(std::move(e));
}

void HeadlessBackend::session_end() {
    Event e;
    e.kind = EventKind::SessionEnd;
    enqueue(std::move(e));
}

void HeadlessBackend::forget_history() {
    // Pointers handed out for destroyed surfaces dangle after this. Texts are kept because
    // find_text reads them.
    std::erase_if(m_surfaces, [](const auto& entry) { return !entry.second.alive; });
    m_log.clear();
    m_log.shrink_to_fit();
    for (auto& [id, s] : m_surfaces) {
        s.fills.clear();
        s.fills.shrink_to_fit();
        s.edges.clear();
        s.edges.shrink_to_fit();
    }
}

std::vector<const SurfaceRecord*> HeadlessBackend::live_surfaces() const {
    std::vector<const SurfaceRecord*> out;
    // Ids count up and the map sorts by them, so the result is in creation order.
    for (const auto& [id, s] : m_surfaces)
        if (s.alive) out.push_back(&s);
    return out;
}

std::vector<const SurfaceRecord*> HeadlessBackend::visible_surfaces(
    std::optional<SurfaceRole> role) const {
    std::vector<const SurfaceRecord*> out;
    for (SurfaceId id : m_stack.order()) {
        const SurfaceRecord& s = m_surfaces.at(id);
        if (s.state == ShowState::Hidden) continue;
        if (role && s.params.role != *role) continue;
        out.push_back(&s);
    }
    return out;
}

std::optional<DrawnText> HeadlessBackend::find_text(SurfaceId id, std::string_view text) const {
    const SurfaceRecord* s = surface(id);
    if (!s) return std::nullopt;
    // Matches the whole string and returns the first hit in drawing order, also on a destroyed
    // surface.
    for (const DrawnText& t : s->texts)
        if (t.text == text) return t;
    return std::nullopt;
}

std::optional<Point> HeadlessBackend::text_centre(SurfaceId id, std::string_view text) const {
    auto t = find_text(id, text);
    if (!t) return std::nullopt;
    const SurfaceRecord* s = surface(id);
    // Texts are in surface coordinates: with the surface at left 100 and a text from 10 to 42, x
    // is 100 + 26 = 126.
    return Point{s->rect.left + (t->rect.left + t->rect.right) / 2,
                 s->rect.top + (t->rect.top + t->rect.bottom) / 2};
}

}  // namespace display::headless
