#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "display/geometry.h"
#include "window_system/ui_model.h"

// How the window system's nodes look on the AT-SPI bus: roles, states,
// interfaces, object paths and the signals an event becomes. Pure: nothing
// here touches a bus, so all of it is tested with nodes built by hand.
namespace accessibility::atspi {

// Values of at-spi2-core's AtspiRole and AtspiStateType, which are the
// protocol's numbers.
enum class Role : std::uint32_t {
    Invalid = 0,
    Alert = 2,
    Frame = 23,
    Label = 29,
    Menu = 33,
    MenuBar = 34,
    MenuItem = 35,
    PopupMenu = 41,
    PushButton = 43,
    Window = 69,
    Application = 75,
};

enum class State : std::uint32_t {
    Active = 1,
    Enabled = 8,
    Expandable = 9,
    Expanded = 10,
    Focusable = 11,
    Focused = 12,
    Modal = 16,
    Resizable = 21,
    Selectable = 22,
    Selected = 23,
    Sensitive = 24,
    Showing = 25,
    Visible = 30,
    IsDefault = 39,
    HasPopup = 42,
};

// The two 32-bit words GetState answers.
struct StateSet {
    std::uint32_t words[2] = {0, 0};
    void add(State s) {
        words[static_cast<unsigned>(s) / 32] |= 1u << (static_cast<unsigned>(s) % 32);
    }
    bool has(State s) const {
        return words[static_cast<unsigned>(s) / 32] & (1u << (static_cast<unsigned>(s) % 32));
    }
    friend bool operator==(const StateSet&, const StateSet&) = default;
};

// CoordType of Component calls.
enum class Coords : std::uint32_t { Screen = 0, Window = 1, Parent = 2 };

inline constexpr std::string_view root_path = "/org/a11y/atspi/accessible/root";
inline constexpr std::string_view object_prefix = "/org/a11y/atspi/accessible";
inline constexpr std::string_view null_path = "/org/a11y/atspi/null";
inline constexpr std::string_view cache_path = "/org/a11y/atspi/cache";

// An object of ours: the application (the root) or a node.
struct Ref {
    bool root = false;
    window_system::ui::NodeId node;
    friend bool operator==(const Ref&, const Ref&) = default;
    static Ref application() { return {true, {}}; }
    static Ref of(const window_system::ui::NodeId& id) { return {false, id}; }
};

std::string object_path(const Ref& ref);
// Inverse of object_path; nullopt for any path object_path never makes.
std::optional<Ref> parse_object_path(std::string_view path);

Role role_of(const window_system::ui::Node& node);
std::string_view role_name(Role role);
StateSet states_of(const window_system::ui::Node& node);
StateSet application_states();

// Interfaces a node implements beyond Accessible, in the protocol's names.
std::vector<std::string> interfaces_of(const window_system::ui::Node& node);

// The one action a node offers: name and description; nullopt for none.
struct ActionInfo {
    std::string_view name;
    std::string_view description;
};
std::optional<ActionInfo> action_of(const window_system::ui::Node& node);
// The character that reaches siblings[index] as the menu loop matches typed
// characters: its marked letter, else its first letter when no sibling
// before it starts with it and none marks it; 0 when none does.
char reaching_key(const std::vector<window_system::ui::Node>& siblings, std::size_t index);
// That key as AT-SPI key bindings spell it ("<Alt>f" on a bar menu, "n"
// inside an open menu); empty for 0.
std::string key_binding_of(const window_system::ui::Node& node, char key);

// extents (screen) in the coordinates asked for: relative to the top-level
// window's or the parent's screen extents.
display::Rect convert_extents(const display::Rect& screen, Coords coords,
                              const display::Rect& window_extents,
                              const display::Rect& parent_extents);

// A value a signal carries in its variant.
using Any = std::variant<std::int32_t, std::string, Ref>;

struct Signal {
    Ref source;
    std::string_view interface_suffix;  // after "org.a11y.atspi.Event."
    std::string_view member;            // "StateChanged", "Create", ...
    std::string detail;                 // "focused", "add", ...
    std::int32_t detail1 = 0;
    std::int32_t detail2 = 0;
    Any any = std::int32_t{0};

    std::string interface_name() const;
    // "object:state-changed:focused", the form listeners register.
    std::string event_name() const;
    // Signals whose receivers keep their caches by them; sent whether or not
    // anyone registered, as every toolkit bridge does.
    bool updates_caches() const;
    friend bool operator==(const Signal&, const Signal&) = default;
};

// Whether a listener registered for `registered` ("object:", "window:create",
// "object:state-changed:focused", "" for all) receives `event`.
bool listener_wants(std::string_view registered, std::string_view event);

// The signals one change of the window system's tree becomes, in order.
// Pure and without memory: all it needs is in the change.
std::vector<Signal> signals_for(const window_system::ui::Change& change);

// The protocol's name of a state, as state-changed signals spell it.
std::string_view state_name(State state);

// A key as the registry's device event controller takes it: its DeviceEvent
// (type, keysym, key code, X modifier mask, time, string, whether it types).
struct DeviceEvent {
    std::uint32_t type = 0;  // 0 pressed, 1 released
    std::int32_t id = 0;
    std::uint32_t hw_code = 0;
    std::uint32_t modifiers = 0;
    std::int32_t timestamp = 0;
    std::string event_string;
    bool is_text = false;
    friend bool operator==(const DeviceEvent&, const DeviceEvent&) = default;
};
DeviceEvent device_event_of(const window_system::ui::Key& key);

// Whether a node is a top-level object: a child of the application.
bool is_top_level(const window_system::ui::Node& node);

}  // namespace accessibility::atspi
