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
#include "window_system/window_system.h"

namespace window_system {

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menu_name;
};

struct Window {
    HWND handle = nullptr;
    const WindowClass* window_class = nullptr;
    WNDPROC proc = nullptr;
    std::string text;
    DWORD style = 0;
    DWORD ex_style = 0;
    RECT rect{};         // screen coordinates, the whole window
    RECT normal_rect{};  // restored placement while minimised or maximised
    HWND owner = nullptr;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR user_data = 0;
    bool minimized = false;
    bool maximized = false;
    bool destroying = false;
    bool created = false;  // WM_CREATE answered
    display::SurfaceId surface = 0;
    display::SurfaceRole role = display::SurfaceRole::Frame;
    bool default_position = false;
    // Pending painting, in window coordinates.
    RECT invalid{};
    bool erase_pending = false;
    bool frame_pending = false;
    bool painting = false;
    unsigned paint_count = 0;  // BeginPaint calls, to tell a procedure that never paints
    // The system's own window procedure state (message box), if any.
    std::shared_ptr<void> system_data;
};

struct MenuItem {
    UINT flags = 0;  // MF_* bits, MF_POPUP for a drop-down item
    UINT_PTR id = 0;
    HMENU submenu = nullptr;
    std::string text;
};

struct Menu {
    HMENU handle = nullptr;
    bool popup = false;
    std::vector<MenuItem> items;
    HWND window = nullptr;  // the window the bar is attached to
};

struct QueuedMessage {
    MSG msg{};
    std::string text;  // characters a key press produced
};

struct Hook {
    HHOOK handle = nullptr;
    int id = 0;
    HOOKPROC proc = nullptr;
};

// Everything the window system keeps; one per process, touched from one thread.
struct SystemState {
    std::unique_ptr<display::Backend> backend;
    HandleTable<Window> windows{10000};
    HandleTable<Menu> menus{10000};
    std::map<std::string, std::unique_ptr<WindowClass>> classes;  // by lower-case name
    std::deque<QueuedMessage> posted;
    std::deque<QueuedMessage> input;
    bool quit_pending = false;
    int quit_code = 0;
    std::vector<Hook> hooks;
    std::uintptr_t next_hook = 1;
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    int cascade = 0;
    MSG last_message{};
    std::string last_key_text;
    std::string lost_reason;
    // Double-click detection.
    HWND last_click_window = nullptr;
    UINT last_click_message = 0;
    DWORD last_click_time = 0;
    POINT last_click_point{};
    // Keys held down (auto-repeat and the Alt-alone rule).
    bool alt_alone = false;
    std::vector<unsigned> keys_down;
    // Input filter for the system's modal loops: gets every display event
    // first and returns true when it consumed it.
    std::vector<std::function<bool(const display::Event&)>> input_filters;
};

SystemState& state();

// Internal helpers shared by the window system's files.
Window* find_window(HWND hwnd);
Menu* find_menu(HMENU menu);
void set_error(DWORD error);
display::Backend* backend();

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
// Reads every waiting display event and turns it into input messages.
void pump_display_events();
// Blocks until a display event may be waiting.
void wait_for_display();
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
