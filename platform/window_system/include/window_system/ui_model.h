#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "display/geometry.h"

// What the window system shows, as a screen-reader bridge or a test reads it,
// and a way to act on it that takes the keyboard's path. Nothing here costs
// anything until someone subscribes or asks.
namespace window_system::ui {

enum class Role { Frame, MenuBar, Menu, MenuItem, PopupMenu, Dialog, Text, Button };

// State bits of a node.
namespace states {
constexpr unsigned Enabled = 1u << 0;
constexpr unsigned Highlighted = 1u << 1;  // the item or bar title under the menu highlight
constexpr unsigned Focused = 1u << 2;      // where the keyboard goes now
constexpr unsigned Active = 1u << 3;       // the active top-level window
constexpr unsigned Modal = 1u << 4;
constexpr unsigned Showing = 1u << 5;  // on the screen now
constexpr unsigned Resizable = 1u << 6;
constexpr unsigned Expanded = 1u << 7;  // a menu that is open
constexpr unsigned Default = 1u << 8;   // the button Enter presses
}  // namespace states

// Names a node for as long as it exists and never a later one: the handles
// in it are slot and generation.
struct NodeId {
    enum class Kind : std::uint8_t { None, Window, MenuBar, Menu, MenuItem, BoxText, BoxButton };
    Kind kind = Kind::None;
    std::uintptr_t handle = 0;  // the window (Window, MenuBar, Box*) or menu (Menu, MenuItem)
    int index = 0;              // the item's or button's position
    friend bool operator==(const NodeId&, const NodeId&) = default;
};

struct Node {
    NodeId id;
    NodeId parent;  // kind None for a top-level window
    Role role = Role::Frame;
    std::string name;
    unsigned states = 0;
    display::Rect extents;  // screen coordinates; empty while not showing
    char access_key = 0;    // lower case, 0 for none
    std::vector<NodeId> children;
};

// Top-level windows in creation order; a window's children are its menu bar
// (a frame's), or the box's text and buttons. A bar's children are its
// drop-down menus, a menu's its items. An open context menu is a top-level
// PopupMenu of its own.
std::vector<NodeId> top_levels();
std::optional<Node> describe(const NodeId& id);

enum class EventKind {
    WindowCreated,
    WindowDestroyed,
    WindowShown,
    WindowHidden,
    WindowActivated,
    WindowDeactivated,
    FocusChanged,  // node has the keyboard now
    NameChanged,
    MenuOpened,      // a drop-down or popup is on the screen
    MenuClosed,      // node describes it as it was
    HighlightMoved,  // node is the highlighted item or bar title
    ItemChosen,      // before the command is sent
    BoxShown,
    BoxClosed,
    SessionEnding,  // the process ends once every observer has seen this
};

struct Event {
    EventKind kind = EventKind::WindowCreated;
    Node node;
};

class Observer {
  public:
    virtual ~Observer() = default;
    // Called on the window system's thread, from inside whatever it is doing:
    // read, queue and return; act through the calls below, never re-enter.
    virtual void on_ui_event(const Event& event) = 0;
};

// An observer stays subscribed until it unsubscribes, also across a lost display.
void subscribe(Observer* observer);
void unsubscribe(Observer* observer);

// The way in from outside. Each request is taken at the next turn of
// whichever loop runs, exactly as the keys that do the same would be; false
// when the node does not exist or cannot act so now.
bool open_menu(const NodeId& menu);       // a drop-down of a frame's menu bar
bool highlight(const NodeId& item);       // an item of an open menu, or a bar title
bool choose(const NodeId& item);          // an item of an open menu, or of the bar's menus
bool press_button(const NodeId& button);  // a button of the open box
bool cancel();  // closes the innermost open menu, else the box, as Escape does

}  // namespace window_system::ui
