#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "display/backend.h"
#include "display/kit/display_loss.h"
#include "display/kit/stacking.h"

namespace display::headless {

struct DrawnText {
    Rect rect;  // surface coordinates
    std::string text;
    Rgb colour = 0;
};

struct DrawnFill {
    Rect rect;  // surface coordinates, clipped
    Rgb colour = 0;
};

struct DrawnEdge {
    Rect rect;
    EdgeStyle style = EdgeStyle::Line;
};

struct SurfaceRecord {
    SurfaceId id = 0;
    SurfaceParams params;
    std::string title;
    Rect rect;  // screen coordinates
    ShowState state = ShowState::Hidden;
    bool alive = true;
    std::vector<DrawnText> texts;  // what is visible now, in drawing order
    std::vector<DrawnFill> fills;  // every fill since the surface was last shown
    std::vector<DrawnEdge> edges;
    int paints = 0;
    std::optional<Point> cursor_hint;
};

// An in-memory screen. Tests inject input and read back what each surface
// shows. With a pointer grab, pointer events go to the grabbing surface.
class HeadlessBackend final : public Backend {
  public:
    HeadlessBackend();
    explicit HeadlessBackend(const Metrics& metrics);
    ~HeadlessBackend() override;

    static Metrics default_metrics();

    // Backend
    std::string_view name() const override { return "headless"; }
    const Metrics& metrics() const override { return m_metrics; }
    Size measure_text(std::string_view text) const override;
    std::vector<Monitor> monitors() const override;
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
    void release_input() override;
    Painter* begin_paint(SurfaceId surface, const Rect& clip) override;
    void end_paint(SurfaceId surface) override;
    void flush() override {}
    void wait_items(std::vector<WaitItem>& items) override;
    bool next_event(Event& event) override;
    void before_wait() override;

    // Input. Points are screen coordinates; the event goes to the topmost
    // visible surface there (or the grabbing one).
    void press(Point screen, Button button = Button::Left, unsigned modifiers = 0);
    void release(Point screen, Button button = Button::Left, unsigned modifiers = 0);
    void move(Point screen, unsigned modifiers = 0);
    void click(Point screen, Button button = Button::Left, unsigned modifiers = 0);
    // Keys go to the focused surface (or the grabbing one).
    void key_press(unsigned key, std::string text = {}, unsigned modifiers = 0,
                   bool repeat = false);
    void key_release(unsigned key, unsigned modifiers = 0);
    void type_key(unsigned key, std::string text = {}, unsigned modifiers = 0);
    void close_request(SurfaceId surface);
    void session_end();
    // Several monitors within the screen; none: one of the whole screen.
    void set_monitors(std::vector<Monitor> monitors) { m_monitors = std::move(monitors); }
    // The screen takes a new size (a terminal resized) or new metrics (a new
    // desktop font), then says so.
    void resize_screen(Size size);
    void change_metrics(const Metrics& metrics);
    void post_event(Event event);

    // Runs one step each time the window system is about to wait. With no step
    // left it reports the display lost, so a test that forgot an input fails
    // instead of hanging.
    void script(std::function<void()> step);
    std::size_t pending_steps() const { return m_script.size(); }
    // With no step left, wait as a real display would, for others' sources.
    void keep_waiting(bool keep) { m_keep_waiting = keep; }

    // Read-back.
    const SurfaceRecord* surface(SurfaceId id) const;
    std::vector<const SurfaceRecord*> live_surfaces() const;
    // Drops the records of destroyed surfaces and the log, for long runs.
    void forget_history();
    std::vector<const SurfaceRecord*> visible_surfaces(std::optional<SurfaceRole> role = {}) const;
    std::optional<DrawnText> find_text(SurfaceId id, std::string_view text) const;
    // Screen point at the centre of a drawn text.
    std::optional<Point> text_centre(SurfaceId id, std::string_view text) const;
    SurfaceId focused() const { return m_stack.focused(); }
    SurfaceId grabbed() const { return m_stack.grabbed(); }
    const std::vector<std::string>& log() const { return m_log; }
    // Called with each log line as it is written ("create 1", "show 1 normal", "destroy 1").
    void observe(std::function<void(const std::string&)> observer) {
        m_observer = std::move(observer);
    }
    Point pointer() const { return m_pointer; }
    // The serial the newest injected input got.
    std::uint32_t last_serial() const { return m_serial; }

    // Fault injection.
    void refuse_surfaces(bool refuse) { m_refuse_surfaces = refuse; }
    void refuse_grabs(bool refuse) { m_refuse_grabs = refuse; }

  private:
    class RecordingPainter;
    void enqueue(Event event);
    SurfaceRecord* find(SurfaceId id);
    void pointer_event(EventKind kind, Point screen, Button button, unsigned modifiers);

    Metrics m_metrics;
    std::vector<Monitor> m_monitors;
    int m_event_fd = -1;
    std::deque<Event> m_events;
    std::deque<std::function<void()>> m_script;
    std::map<SurfaceId, SurfaceRecord> m_surfaces;
    kit::Stacking m_stack;
    SurfaceId m_next_id = 1;
    Point m_pointer;
    unsigned m_buttons = 0;
    std::uint32_t m_time = 1000;
    std::uint32_t m_serial = 0;
    std::vector<std::string> m_log;
    std::function<void(const std::string&)> m_observer;
    void note(std::string line);
    std::unique_ptr<RecordingPainter> m_painter;
    SurfaceId m_painting = 0;
    Rect m_clip;
    bool m_refuse_surfaces = false;
    bool m_refuse_grabs = false;
    kit::DisplayLoss m_lost;
    bool m_keep_waiting = false;
};

}  // namespace display::headless
