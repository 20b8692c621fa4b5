/*
 * Translates the window system's nodes, keys and tree changes into AT-SPI's object paths, roles,
 * states, names and signals, and turns object paths back into node ids. One table of kind letters
 * serves both directions of the path conversion. A change goes into signals_for, which compares
 * the states or children before and after it and returns the signals in sending order.
 * Signal::event_name then spells a signal in the form listener_wants compares with a listener's
 * registration. The only shared data are constant tables, so the functions can be called in any
 * order.
 */
#include "atspi_tree.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace accessibility::atspi {

namespace ui = window_system::ui;
using Kind = ui::NodeId::Kind;

namespace {

// One letter a kind, so a path names the node's kind, handle and index.
constexpr struct {
    Kind kind;
    char letter;
} kind_letters[] = {
    {Kind::Window, 'w'},  {Kind::MenuBar, 'b'},   {Kind::Menu, 'm'},  {Kind::MenuItem, 'i'},
    {Kind::BoxText, 't'}, {Kind::BoxButton, 'p'}, {Kind::Popup, 'u'},
};

// Succeeds only when the whole text is a number: from_chars stops at the first foreign character,
// so "12x" fails on the end test. Out-of-range values fail through ec. A signed T accepts a
// leading minus, which callers must rule out themselves.
template <typename T>
bool parse_number(std::string_view text, T& out, int base) {
    if (text.empty() || text.size() > 20) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Puts a dash before each capital except one at the very start: "StateChanged" becomes
// "state-changed".
std::string to_lower_dashed(std::string_view camel) {
    std::string out;
    for (char c : camel) {
        if (c >= 'A' && c <= 'Z') {
            if (!out.empty()) out += '-';
            out += static_cast<char>(c - 'A' + 'a');
        } else {
            out += c;
        }
    }
    return out;
}

// Returns the n-th field between colons, counted from 0. Field 1 of "object:state-changed:focused"
// is "state-changed"; a field past the last is empty, the same as one left blank.
std::string_view field(std::string_view text, int n) {
    for (int i = 0; i < n; ++i) {
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return {};
        text.remove_prefix(colon + 1);
    }
    return text.substr(0, text.find(':'));
}

// Folds ASCII letters only, independent of the locale. Passing both ends to std::equal makes texts
// of different length unequal.
bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

// The handle is written in hexadecimal and the index in decimal: a Window with handle 0x1f and
// index 0 ends in "/w1f_0". A kind without a letter, such as None, gives the null path.
std::string object_path(const Ref& ref) {
    if (ref.root) return std::string(root_path);
    for (const auto& k : kind_letters) {
        if (k.kind != ref.node.kind) continue;
        // Room enough for the longest element: a letter, 16 hex digits of a 64-bit handle, the
        // underscore and a signed 32-bit index.
        char buf[64];
        int n = std::snprintf(buf, sizeof buf, "%c%jx_%d", k.letter,
                              static_cast<std::uintmax_t>(ref.node.handle), ref.node.index);
        return std::string(object_prefix) + "/" + std::string(buf, static_cast<std::size_t>(n));
    }
    return std::string(null_path);
}

std::optional<Ref> parse_object_path(std::string_view path) {
    if (path == root_path) return Ref::application();
    std::string_view prefix = object_prefix;
    if (path.size() < prefix.size() + 4 || path.substr(0, prefix.size()) != prefix ||
        path[prefix.size()] != '/')
        return std::nullopt;
    std::string_view element = path.substr(prefix.size() + 1);
    std::size_t underscore = element.find('_');
    // An underscore at position 2 or later leaves room for the kind letter and at least one digit
    // of the handle.
    if (underscore == std::string_view::npos || underscore < 2) return std::nullopt;
    ui::NodeId id;
    bool known = false;
    for (const auto& k : kind_letters)
        if (k.letter == element[0]) {
            id.kind = k.kind;
            known = true;
        }
    // Parsed at full width, then narrowed to the handle's type below. Should narrowing lose bits,
    // the comparison with object_path's spelling rejects the path, as it does for "w01f_0" and
    // "w1F_0", which both parse as w1f_0.
    std::uintmax_t handle = 0;
    if (!known || !parse_number(element.substr(1, underscore - 1), handle, 16) ||
        !parse_number(element.substr(underscore + 1), id.index, 10) || id.index < 0)
        return std::nullopt;
    id.handle = static_cast<std::uintptr_t>(handle);
    // Only the one spelling object_path writes names an object.
    if (object_path(Ref::of(id)) != path) return std::nullopt;
    return Ref::of(id);
}

Role role_of(const ui::Node& node) {
    switch (node.role) {
        case ui::Role::Frame:
            return Role::Frame;
        case ui::Role::MenuBar:
            return Role::MenuBar;
        case ui::Role::Menu:
            return Role::Menu;
        case ui::Role::MenuItem:
            return Role::MenuItem;
        // The popup's window; the menu in it is a menu like any other.
        case ui::Role::PopupMenu:
            return Role::Window;
        // The window system's only dialog is the message box.
        case ui::Role::Dialog:
            return Role::Alert;
        case ui::Role::Text:
            return Role::Label;
        case ui::Role::Button:
            return Role::PushButton;
    }
    // Reached only by a value outside the cases above; each case returns by itself, so a new role
    // needs its own case.
    return Role::Invalid;
}

std::string_view role_name(Role role) {
    switch (role) {
        case Role::Alert:
            return "alert";
        case Role::Frame:
            return "frame";
        case Role::Label:
            return "label";
        case Role::Menu:
            return "menu";
        case Role::MenuBar:
            return "menu bar";
        case Role::MenuItem:
            return "menu item";
        case Role::PopupMenu:
            return "popup menu";
        case Role::Window:
            return "window";
        case Role::PushButton:
            return "push button";
        case Role::Application:
            return "application";
        case Role::Invalid:
            break;
    }
    return "invalid";
}

// Joins two sources: the node's own state bits, which vary, and abilities that follow from its
// role alone. signals_for compares two such sets, so the role's abilities cancel out as long as
// the role stays the same.
StateSet states_of(const ui::Node& node) {
    StateSet set;
    unsigned s = node.states;
    // One bit of the window system stands for two protocol states here, as Showing does below, so
    // clearing it changes both.
    if (s & ui::states::Enabled) {
        set.add(State::Enabled);
        set.add(State::Sensitive);
    }
    if (s & ui::states::Showing) {
        set.add(State::Showing);
        set.add(State::Visible);
    }
    // A box's keyboard is its focused button's; the box itself is active.
    if ((s & ui::states::Focused) && node.role != ui::Role::Dialog) set.add(State::Focused);
    if (s & ui::states::Active) set.add(State::Active);
    if (s & ui::states::Modal) set.add(State::Modal);
    if (s & ui::states::Resizable) set.add(State::Resizable);
    if (s & ui::states::Expanded) set.add(State::Expanded);
    if (s & ui::states::Default) set.add(State::IsDefault);
    if (s & ui::states::Highlighted) set.add(State::Selected);
    // These say what a node of this role can do, not what it is doing: a closed menu is Expandable
    // without being Expanded.
    switch (node.role) {
        case ui::Role::Menu:
            set.add(State::Expandable);
            set.add(State::HasPopup);
            set.add(State::Selectable);
            set.add(State::Focusable);
            break;
        case ui::Role::MenuItem:
            set.add(State::Selectable);
            set.add(State::Focusable);
            break;
        case ui::Role::Button:
        case ui::Role::Frame:
        case ui::Role::Dialog:
            set.add(State::Focusable);
            break;
        default:
            break;
    }
    return set;
}

StateSet application_states() {
    return {};
}

// Action is listed exactly when action_of has an answer, so giving a role an action there also
// announces the interface here.
std::vector<std::string> interfaces_of(const ui::Node& node) {
    std::vector<std::string> out = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"};
    if (action_of(node)) out.push_back("org.a11y.atspi.Action");
    // Flat review reads labels by their Text.
    if (node.role == ui::Role::Text) out.push_back("org.a11y.atspi.Text");
    return out;
}

// The returned views point at string literals, so they stay valid after the node is gone.
std::optional<ActionInfo> action_of(const ui::Node& node) {
    switch (node.role) {
        case ui::Role::Menu:
            return ActionInfo{"open", "Opens the menu"};
        case ui::Role::MenuItem:
            return ActionInfo{"click", "Chooses the item"};
        case ui::Role::Button:
            return ActionInfo{"press", "Presses the button"};
        default:
            return std::nullopt;
    }
}

// For unmarked "File" and "Format" in that order, 'f' reaches File and Format gets 0. If Format
// marks 'o', it gets 'o'; if it marks 'f', it gets 'f' and File gets 0. Letters are compared in
// lower case, and an index past the end gives 0.
char reaching_key(const std::vector<ui::Node>& siblings, std::size_t index) {
    if (index >= siblings.size()) return 0;
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    auto initial = [&](const ui::Node& n) { return n.name.empty() ? '\0' : lower(n.name[0]); };
    const ui::Node& node = siblings[index];
    char key = node.access_key ? lower(node.access_key) : initial(node);
    // Only printable ASCII other than the space passes; the casts keep bytes above 0x7F from
    // counting as negative. Ruling out 0 also matters for the next loop, where an unmarked
    // sibling's access key is 0 and would otherwise match.
    if (!key || static_cast<unsigned char>(key) < 0x21 || static_cast<unsigned char>(key) > 0x7E)
        return 0;
    // Marked letters are matched first, over all the siblings; first letters
    // only among those without a mark.
    for (std::size_t i = 0; i < siblings.size(); ++i)
        if (lower(siblings[i].access_key) == key) return i == index ? key : 0;
    // Only an unmarked node gets this far, since a marked one matches itself or an earlier sibling
    // above. Looking just before index is enough, because the first sibling with the letter wins.
    for (std::size_t i = 0; i < index; ++i)
        if (!siblings[i].access_key && initial(siblings[i]) == key) return 0;
    return key;
}

// Alt is needed only for a menu directly on the bar. A menu nested in another menu is reached by
// the bare letter, like an item.
std::string key_binding_of(const ui::Node& node, char key) {
    if (key == 0) return {};
    if (node.role == ui::Role::Menu && node.parent.kind == Kind::MenuBar)
        return std::string("<Alt>") + key;
    return std::string(1, key);
}

display::Rect convert_extents(const display::Rect& screen, Coords coords,
                              const display::Rect& window_extents,
                              const display::Rect& parent_extents) {
    switch (coords) {
        case Coords::Screen:
            return screen;
        case Coords::Window:
            // Subtracting the window's origin makes the result relative to it: a left edge of 150
            // in a window starting at 100 becomes 50.
            return screen.offset(-window_extents.left, -window_extents.top);
        case Coords::Parent:
            return screen.offset(-parent_extents.left, -parent_extents.top);
    }
    return screen;
}

std::string Signal::interface_name() const {
    return "org.a11y.atspi.Event." + std::string(interface_suffix);
}

// The detail is added as it stands, and its colon is there even when it is empty: "Window" and
// "Create" give "window:create:".
std::string Signal::event_name() const {
    return to_lower_dashed(interface_suffix) + ":" + to_lower_dashed(member) + ":" + detail;
}

// Window and Focus signals fail the first test. Of the property changes, only the four accessible
// ones listed count.
bool Signal::updates_caches() const {
    if (interface_suffix != "Object") return false;
    if (member == "StateChanged" || member == "ChildrenChanged") return true;
    return member == "PropertyChange" &&
           (detail == "accessible-name" || detail == "accessible-description" ||
            detail == "accessible-parent" || detail == "accessible-role");
}

bool listener_wants(std::string_view registered, std::string_view event) {
    // Each field the listener gave must match; a field left out matches all.
    for (int i = 0; i < 3; ++i) {
        // Registered as "object:", a listener has only field 0 set and so gets every object event.
        // Case is ignored but dashes are not: "Object:State-Changed" matches,
        // "object:statechanged" does not.
        std::string_view want = field(registered, i);
        if (want.empty()) continue;
        if (!same_ignoring_case(want, field(event, i))) return false;
    }
    return true;
}

namespace {

// Names of the keysyms that type nothing, as readers match them ("Insert"
// is a screen reader's own modifier).
constexpr struct {
    // Searched only after the ranges in keysym_name, which compute keypad digits and function keys
    // instead of listing them.
    std::uint32_t keysym;
    const char* name;
} keysym_names[] = {
    {0xff08, "BackSpace"},
    {0xff09, "Tab"},
    {0xff0d, "Return"},
    {0xff13, "Pause"},
    {0xff14, "Scroll_Lock"},
    {0xff1b, "Escape"},
    {0xff50, "Home"},
    {0xff51, "Left"},
    {0xff52, "Up"},
    {0xff53, "Right"},
    {0xff54, "Down"},
    {0xff55, "Page_Up"},
    {0xff56, "Page_Down"},
    {0xff57, "End"},
    {0xff58, "Begin"},
    {0xff61, "Print"},
    {0xff63, "Insert"},
    {0xff67, "Menu"},
    {0xff7f, "Num_Lock"},
    {0xff8d, "KP_Enter"},
    {0xff95, "KP_Home"},
    {0xff96, "KP_Left"},
    {0xff97, "KP_Up"},
    {0xff98, "KP_Right"},
    {0xff99, "KP_Down"},
    {0xff9a, "KP_Page_Up"},
    {0xff9b, "KP_Page_Down"},
    {0xff9c, "KP_End"},
    {0xff9d, "KP_Begin"},
    {0xff9e, "KP_Insert"},
    {0xff9f, "KP_Delete"},
    {0xffaa, "KP_Multiply"},
    {0xffab, "KP_Add"},
    {0xffad, "KP_Subtract"},
    {0xffae, "KP_Decimal"},
    {0xffaf, "KP_Divide"},
    {0xffe1, "Shift_L"},
    {0xffe2, "Shift_R"},
    {0xffe3, "Control_L"},
    {0xffe4, "Control_R"},
    {0xffe5, "Caps_Lock"},
    {0xffe7, "Meta_L"},
    {0xffe8, "Meta_R"},
    {0xffe9, "Alt_L"},
    {0xffea, "Alt_R"},
    {0xffeb, "Super_L"},
    {0xffec, "Super_R"},
    {0xffff, "Delete"},
    {0xfe03, "ISO_Level3_Shift"},
};

// Printable ASCII keysyms equal their character codes, so 0x61 gives "a". The two computed ranges
// count from their first key: 0xffb5 gives "KP_5", 0xffc9 gives "F12". An unknown keysym gives an
// empty string, which device_event_of takes as its cue to fall back on the text.
std::string keysym_name(std::uint32_t keysym) {
    if (keysym == 0x20) return "space";
    if ((keysym > 0x20 && keysym < 0x7f)) return std::string(1, static_cast<char>(keysym));
    // Appended, not joined with +: GCC 12's optimiser warns of an overlap
    // in the operator+ of a literal and a temporary.
    std::string name;
    if (keysym >= 0xffb0 && keysym <= 0xffb9)
        return name.append("KP_").append(std::to_string(keysym - 0xffb0));
    if (keysym >= 0xffbe && keysym <= 0xffe0)
        return name.append("F").append(std::to_string(keysym - 0xffbe + 1));
    for (const auto& k : keysym_names)
        if (k.keysym == keysym) return k.name;
    return {};
}

}  // namespace

// Releases never count as typing: pressing a sends its text with is_text set, while releasing it
// sends the keysym's name with is_text clear.
DeviceEvent device_event_of(const ui::Key& key) {
    DeviceEvent e;
    e.type = key.press ? 0 : 1;
    e.id = static_cast<std::int32_t>(key.keysym);
    e.hw_code = key.keycode;
    // The X core modifier bits, which listeners register masks of.
    if (key.modifiers & ui::key_modifiers::Shift) e.modifiers |= 1u;
    // The bits add up, so Control with Alt gives 4 + 8 = 12.
    if (key.modifiers & ui::key_modifiers::Control) e.modifiers |= 4u;
    if (key.modifiers & ui::key_modifiers::Alt) e.modifiers |= 8u;
    e.timestamp = static_cast<std::int32_t>(key.time_ms);
    // What it types when it types, else the key's name, as toolkits send it.
    bool types = key.press && !key.text.empty() && static_cast<unsigned char>(key.text[0]) > 0x20;
    // Text starting with a space or a control character does not count as typing, so the space bar
    // is sent as "space" and not as a blank. The unsigned cast lets text starting with a UTF-8
    // byte above 0x7F count.
    e.is_text = types;
    e.event_string = types ? key.text : keysym_name(key.keysym);
    // Last resort for a press whose keysym has no name: the raw text goes out, though is_text
    // stays false.
    if (e.event_string.empty() && key.press) e.event_string = key.text;
    return e;
}

// Popups and dialogs count even when their node has a parent, so signals_for announces them as the
// application's children.
bool is_top_level(const ui::Node& node) {
    return node.parent.kind == Kind::None || node.role == ui::Role::PopupMenu ||
           node.role == ui::Role::Dialog;
}

// These spellings become the detail of state-changed signals. A new State needs a case here, or it
// is sent as "invalid", and an entry in all_states, or signals_for never compares it.
std::string_view state_name(State state) {
    switch (state) {
        case State::Active:
            return "active";
        case State::Enabled:
            return "enabled";
        case State::Expandable:
            return "expandable";
        case State::Expanded:
            return "expanded";
        case State::Focusable:
            return "focusable";
        case State::Focused:
            return "focused";
        case State::Modal:
            return "modal";
        case State::Resizable:
            return "resizable";
        case State::Selectable:
            return "selectable";
        case State::Selected:
            return "selected";
        case State::Sensitive:
            return "sensitive";
        case State::Showing:
            return "showing";
        case State::Visible:
            return "visible";
        case State::IsDefault:
            return "is-default";
        case State::HasPopup:
            return "has-popup";
    }
    return "invalid";
}

namespace {

// Every state a StateSet can hold, in the protocol's order.
constexpr State all_states[] = {
    State::Active,    State::Enabled, State::Expandable, State::Expanded,   State::Focusable,
    State::Focused,   State::Modal,   State::Resizable,  State::Selectable, State::Selected,
    State::Sensitive, State::Showing, State::Visible,    State::IsDefault,  State::HasPopup,
};

// Popups are top-level but not windows in this sense, so they join and leave the application's
// children without Create or Destroy signals.
bool is_window(const ui::Node& node) {
    return node.role == ui::Role::Frame || node.role == ui::Role::Dialog;
}

}  // namespace

std::vector<Signal> signals_for(const ui::Change& change) {
    const ui::Node& node = change.node;
    Ref ref = Ref::of(node.id);
    std::vector<Signal> out;
    auto state = [&](const Ref& r, State s, bool on) {
        // The first number tells the direction: 1 when the state is gained, 0 when it is lost.
        out.push_back({r, "Object", "StateChanged", std::string(state_name(s)), on ? 1 : 0, 0, 0});
    };
    auto window = [&](std::string_view member) {
        out.push_back({ref, "Window", member, "", 0, 0, node.name});
    };
    auto children = [&](const Ref& parent, std::string_view how, int index, const Ref& child) {
        out.push_back({parent, "Object", "ChildrenChanged", std::string(how), index, 0, child});
    };
    bool top = is_top_level(node);
    switch (change.kind) {
        case ui::ChangeKind::Added:
            // A node under a parent that stayed comes with the parent's
            // children change; one under a new parent with that parent.
            if (!top) break;
            // The application's child list gains the object before its window is announced;
            // removal runs the other way round and takes it from the list last.
            children(Ref::application(), "add", change.index, ref);
            if (is_window(node)) window("Create");
            break;
        case ui::ChangeKind::Removed:
            if (!top) break;
            if (is_window(node)) window("Destroy");
            // Written out because State has no enumerator for it; it is sent only on removal.
            out.push_back({ref, "Object", "StateChanged", "defunct", 1, 0, 0});
            children(Ref::application(), "remove", change.index, ref);
            break;
        case ui::ChangeKind::Children: {
            // Removals go from the last index down and additions from the first up, so each index
            // fits a receiver's list at that moment. From A, B, C to B, D: remove C at 2, remove A
            // at 0, add D at 1.
            const auto& was = change.before.children;
            const auto& now = node.children;
            for (std::size_t i = was.size(); i-- > 0;)
                if (std::find(now.begin(), now.end(), was[i]) == now.end())
                    children(ref, "remove", static_cast<int>(i), Ref::of(was[i]));
            for (std::size_t i = 0; i < now.size(); ++i)
                if (std::find(was.begin(), was.end(), now[i]) == was.end())
                    children(ref, "add", static_cast<int>(i), Ref::of(now[i]));
            break;
        }
        case ui::ChangeKind::Name:
            out.push_back({ref, "Object", "PropertyChange", "accessible-name", 0, 0, node.name});
            break;
        case ui::ChangeKind::State: {
            StateSet was = states_of(change.before), now = states_of(node);
            // One change can give several signals, in the order of all_states: a node that loses
            // its Enabled bit sends "enabled" and then "sensitive", both with 0.
            for (State s : all_states) {
                // These have changes of their own.
                if (s == State::Focused || s == State::Active || s == State::Selected) continue;
                // A menu's opening is told by the focus going into it; told
                // of the focused title itself, a reader says the title again.
                if (s == State::Expanded && node.role == ui::Role::Menu) continue;
                if (was.has(s) != now.has(s)) state(ref, s, now.has(s));
            }
            break;
        }
        case ui::ChangeKind::Highlight:
            state(ref, State::Selected, change.gained);
            // The parent speaks only when a highlight is gained, so losing one gives just the
            // node's own "selected" with 0. A node without a parent has nobody to report the
            // selection.
            if (change.gained && node.parent.kind != Kind::None)
                out.push_back({Ref::of(node.parent), "Object", "SelectionChanged", "", 0, 0, 0});
            break;
        case ui::ChangeKind::Active:
            window(change.gained ? "Activate" : "Deactivate");
            state(ref, State::Active, change.gained);
            break;
        case ui::ChangeKind::Focus:
            // A box's keyboard is its button's, which the focus names itself.
            if (node.role == ui::Role::Dialog) break;
            state(ref, State::Focused, change.gained);
            // A gain is told twice, as a state change and as an event of the separate Focus
            // interface; a loss is told only by the state.
            if (change.gained) out.push_back({ref, "Focus", "Focus", "", 0, 0, 0});
            break;
    }
    return out;
}

}  // namespace accessibility::atspi
