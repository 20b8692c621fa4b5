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

}  // namespace window_system
