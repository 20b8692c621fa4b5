#pragma once

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "display/surface.h"
#include "input_record.h"
#include "menu_layout.h"
#include "message_box_layout.h"
#include "window_system/win_types.h"

// What is open: the menus with their highlights, the menu bar's mode and the
// message boxes. The loops change it; everyone else reads it.
namespace window_system {

enum class MenuOpening {
    MenuBar,   // a press on the bar
    Keyboard,  // F10, Alt or Alt with a mnemonic
    Popup,     // TrackPopupMenu
};

// One drop-down or popup on the screen.
struct OpenMenu {
    HMENU menu = nullptr;
    display::SurfaceId surface = 0;
    display::Rect rect;  // screen coordinates, as the back end placed it
    MenuGeometry geometry;
    int highlighted = -1;
    display::PopupPlacement placement;  // relative to the owner surface
    display::SurfaceRole role = display::SurfaceRole::PopupMenu;
};

// The bar of a window in menu mode.
struct MenuBarMode {
    HMENU bar = nullptr;
    int item = -1;                   // the highlighted title, -1 for none
    bool drop_downs_follow = false;  // moving along the bar opens each drop-down
};

// The pointer and key facts a menu's answer to the next input depends on.
struct MenuTracking {
    // The release of the press that opened a popup chooses nothing unless the
    // pointer moved in between.
    std::optional<display::Point> opening_point;
    bool opening_release_pending = true;
    bool moved = false;
    unsigned exit_key = 0;  // Alt or F10 pressed in the loop: leaving on its release
};

// One menu loop: the bar with its drop-downs, or a popup.
struct MenuSession {
    HWND owner = nullptr;
    MenuOpening opening = MenuOpening::MenuBar;
    UINT flags = 0;  // TPM_* of a popup
    bool notify = true;
    display::SurfaceId owner_surface = 0;
    std::optional<MenuBarMode> bar;
    std::vector<OpenMenu> open;  // outermost first
    MenuTracking tracking;
    bool grabbed = false;
    bool entered = false;  // WM_ENTERMENULOOP sent: the closing notices are due
    bool done = false;
    std::optional<UINT> chosen;
    std::optional<int> quit;
    std::optional<QueuedMessage> replay;  // a press that goes on to the owner once the loop ends
    std::uint32_t press_serial = 0;       // the newest press's, for each menu's grab
    bool popup() const { return opening == MenuOpening::Popup; }
};

// A message box's own state.
struct MessageBoxModel {
    HWND hwnd = nullptr;
    HWND owner = nullptr;
    std::string caption;
    std::string text;
    std::vector<std::pair<int, std::string>> buttons;  // id and label
    MessageBoxLayout layout;
    int focused = 0;       // the button Enter and Space act on, drawn as the default
    int no_choice = IDOK;  // the answer when the box is closed without a button
    bool done = false;
    int result = 0;
    int pressed = -1;  // the button the left mouse button went down on
    bool pointer_on_pressed = false;
    int space_pushed = -1;  // the button Space holds down
    // Keys whose press began while the box was up, with the button each chose.
    std::map<WPARAM, int> fresh_keys;
};

// The loop that runs a session or a box holds it too, so it stays whole for
// the loop's cleanup when a display goes and the state starts over.
struct ModalUi {
    std::shared_ptr<MenuSession> menu;
    std::vector<std::shared_ptr<MessageBoxModel>> boxes;  // oldest first
};

}  // namespace window_system
