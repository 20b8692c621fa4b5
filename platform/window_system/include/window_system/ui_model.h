#pragma once

#include <cstdint>
#include <functional>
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
    enum class Kind : std::uint8_t {
        None,
        Window,
        MenuBar,
        Menu,
        MenuItem,
        BoxText,
        BoxButton,
        Popup,  // the window an open context menu shows in; handle is the menu's
    };
    Kind kind = Kind::None;
    std::uintptr_t handle =
        0;          // the window (Window, MenuBar, Box*) or menu (Menu, MenuItem, Popup)
    int index = 0;  // the item's or button's position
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
// drop-down menus, a menu's its items. An open context menu shows in a
// top-level PopupMenu of its own, whose one child is the menu.
std::vector<NodeId> top_levels();
std::optional<Node> describe(const NodeId& id);

// One look at the whole tree: the top-level windows in order, and every node
// under them, each before its children.
struct Snapshot {
    std::vector<NodeId> top_levels;
    std::vector<Node> nodes;
};

Snapshot snapshot();

enum class ChangeKind {
    Added,    // a node that was not there; index: its place among its parent's children
    Removed,  // node as it was; index: the place it had
    State,    // states other than Focused, Active and Highlighted changed
    Name,
    Children,  // a node that stayed has other children
    // The node gained (gained) or lost it:
    Highlight,  // the Highlighted state
    Active,     // being the active top-level
    Focus,      // being the innermost node with the Focused state
};

struct Change {
    ChangeKind kind = ChangeKind::Added;
    Node node;    // as it is now; as it was for what is gone
    Node before;  // State, Name, Children: as it was
    bool gained = true;
    int index = -1;  // Added and Removed; for a top-level, among the top-levels
};

// What changed from one snapshot to the next, in the order a screen reader
// wants to hear it: what came, what it is now (children, names, states),
// the active window given up before the next takes it, the highlight, the
// focus given up before the next takes it, and last what went. A loss of
// highlight or focus by a node that is gone is said by its removal; a lost
// activation is said also for a window that is gone.
std::vector<Change> diff(const Snapshot& before, const Snapshot& after);

// Moments no snapshot shows.
enum class EventKind {
    ItemChosen,     // before the command is sent
    SessionEnding,  // the process ends once every observer has seen this
};

struct Event {
    EventKind kind = EventKind::ItemChosen;
    Node node;
};

class Observer {
  public:
    virtual ~Observer() = default;
    // Called on the window system's thread, at a turn of its wait or at the
    // entry or exit of a modal loop: read, queue and return. The way-in calls
    // below and subscribing refuse while it is told.
    virtual void on_ui_changes(const std::vector<Change>& changes) = 0;
    // Changes up to the moment come first.
    virtual void on_ui_event(const Event& event) = 0;
};

// An observer stays subscribed until it unsubscribes, also across a lost
// display. At the first turn after it subscribed it hears of all there is as
// having come (the active window and the focus among it), then of what
// changes. With nobody subscribed nothing is compared.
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

namespace key_modifiers {
constexpr unsigned Shift = 1u << 0;
constexpr unsigned Control = 1u << 1;
constexpr unsigned Alt = 1u << 2;
}  // namespace key_modifiers

// A key as the display gives it, before anything acts on it.
struct Key {
    bool press = true;
    unsigned key = 0;           // the virtual key
    std::uint32_t keysym = 0;   // the display's keysym; 0 where it has none
    std::uint32_t keycode = 0;  // the display's code for the physical key; 0 where it has none
    unsigned modifiers = 0;     // key_modifiers bits held before the key
    std::string text;           // what a press types
    std::uint32_t time_ms = 0;
};
// Offered every key press and release, in order, before any loop acts on it;
// true holds it back, and with it all the input after it, until
// release_held_key. Called from inside the window system: read, queue, return.
using KeyFilter = std::function<bool(const Key&)>;
void set_key_filter(KeyFilter filter);  // empty: none, and what it held goes on
// At the next turn of the wait the held key is dropped when consumed, else
// taken as if it had just come; the input after it follows in order, each
// key offered to the filter again.
void release_held_key(bool consumed);

}  // namespace window_system::ui
