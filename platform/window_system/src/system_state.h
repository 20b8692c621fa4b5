#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "display/backend.h"
#include "handle_table.h"
#include "input_record.h"
#include "modal_ui.h"
#include "window_objects.h"
#include "window_system/ui_model.h"
#include "window_system/wait_sources.h"
#include "window_system/window_system.h"

namespace window_system {

struct Hook {
    HHOOK handle = nullptr;
    int id = 0;
    HOOKPROC proc = nullptr;
};

struct NonClientPress {
    HWND hwnd = nullptr;
    LRESULT hit = HTNOWHERE;
};

struct PaintDc {
    HWND hwnd = nullptr;
    display::Painter* painter = nullptr;
    POINT origin{};  // the client area's corner in surface coordinates
    RECT clip{};     // surface coordinates
};

// What lives as long as one display connection; a new or lost display starts
// it over.
struct DisplayScoped {
    std::deque<QueuedMessage> posted;
    std::deque<QueuedMessage> input;
    bool quit_pending = false;
    int quit_code = 0;
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    int cascade = 0;
    // The message GetMessage or PeekMessage took last, with the input that made it.
    MSG last_message{};
    std::optional<Input> last_input;
    // Double-click detection.
    HWND last_click_window = nullptr;
    UINT last_click_message = 0;
    DWORD last_click_time = 0;
    POINT last_click_point{};
    // Keys held down (auto-repeat and the Alt-alone rule).
    bool alt_alone = false;
    bool f10_asked_context_menu = false;  // its release enters no menu
    std::vector<unsigned> keys_down;
    NonClientPress nc_press;
    std::map<UINT_PTR, PaintDc> paint_dcs;
    UINT_PTR next_paint_dc = 1;
    ModalUi modal;
    // The display's serial of the newest key or button press: a compositor
    // grants a popup's grab only to one opened by a press.
    std::uint32_t last_press_serial = 0;
    // Input the back end has that is not read yet, because the queue is full.
    bool input_held_back = false;
};

struct WaitSourceEntry {
    int id = 0;
    WaitSource source;
};

// Everything the window system keeps; one per process, touched from one thread.
struct SystemState : DisplayScoped {
    std::unique_ptr<display::Backend> backend;
    std::string lost_reason;
    // Handles never repeat, also across displays.
    HandleTable<Window> windows{10000};
    HandleTable<Menu> menus{10000};
    std::map<std::string, std::unique_ptr<WindowClass>> classes;  // by lower-case name
    std::vector<Hook> hooks;
    std::uintptr_t next_hook = 1;
    // Process-wide: these outlive a display.
    std::vector<ui::Observer*> observers;
    ui::Snapshot ui_last;                     // what the observers were last told of
    std::vector<ui::Observer*> ui_newcomers;  // told of nothing yet
    bool ui_telling = false;
    std::vector<WaitSourceEntry> wait_sources;
    int next_wait_source = 1;
    std::function<void()> session_end_handler;
    // Input behind a key the key filter holds, oldest first; the verdict on
    // the first once the filter lets it go (true: consumed).
    ui::KeyFilter key_filter;
    std::deque<display::Event> held_input;
    std::optional<bool> held_verdict;
};

SystemState& state();

// Internal helpers shared by the window system's files.
Window* find_window(HWND hwnd);
Menu* find_menu(HMENU menu);
void set_error(DWORD error);
display::Backend* backend();
// The display is gone, or nothing can come from it any more: the run ends
// with a failure status and start-up names the first reason given.
void lose_display(std::string reason);

inline display::Rect to_display(const RECT& r) {
    return {r.left, r.top, r.right, r.bottom};
}
inline RECT to_rect(const display::Rect& r) {
    return {r.left, r.top, r.right, r.bottom};
}
inline bool rect_empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}
RECT rect_union(const RECT& a, const RECT& b);

// Window internals (window.cpp).
void invalidate_window(Window& w, const RECT* window_rect, bool erase, bool frame);
void update_surface_geometry(Window& w);
void destroy_all_windows();
HWND window_from_surface(display::SurfaceId surface);
Window* window_with_result(HWND hwnd, const void* out);
// The newest visible, enabled window owned by owner other than except; null for none.
HWND enabled_popup_of(HWND owner, HWND except);
bool is_top_level(const Window& w);
void activate_window(HWND hwnd, WPARAM how);

// Message queue internals (message_queue.cpp).
void post_input(QueuedMessage message);
// Reads waiting display events, while the input queue has room, and turns
// them into input messages or hands them to the open menu. Returns how many.
int pump_display_events();
// The next message as PeekMessage finds it, with the input that made it.
bool take_queued(QueuedMessage& out, HWND hwnd, UINT min, UINT max, bool remove);
// Anything for a loop to do without waiting (wait.cpp).
bool anything_queued();
// Waits for and removes the next message, as GetMessage does; false on WM_QUIT.
bool next_message(LPMSG msg, HWND hwnd, UINT min, UINT max);
DWORD now_ms();

// Painting internals (painting.cpp).
HDC make_paint_dc(Window& w, const RECT& client_clip);
void release_paint_dc(HDC dc);
// Paints the frame, caption and menu bar now if they are due.
void paint_frame_now(Window& w);
// The painter behind a DC from BeginPaint and where its client area starts on
// the surface, for the system's own windows; null for an unknown DC.
display::Painter* paint_dc_painter(HDC dc, POINT* client_origin);

}  // namespace window_system
