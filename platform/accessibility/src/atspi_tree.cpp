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
    {Kind::Window, 'w'},   {Kind::MenuBar, 'b'}, {Kind::Menu, 'm'},
    {Kind::MenuItem, 'i'}, {Kind::BoxText, 't'}, {Kind::BoxButton, 'p'},
};

template <typename T>
bool parse_number(std::string_view text, T& out, int base) {
    if (text.empty() || text.size() > 20) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, base);
    return ec == std::errc() && end == text.data() + text.size();
}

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

std::string_view field(std::string_view text, int n) {
    for (int i = 0; i < n; ++i) {
        std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return {};
        text.remove_prefix(colon + 1);
    }
    return text.substr(0, text.find(':'));
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

}  // namespace

std::string object_path(const Ref& ref) {
    if (ref.root) return std::string(root_path);
    for (const auto& k : kind_letters) {
        if (k.kind != ref.node.kind) continue;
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
    if (underscore == std::string_view::npos || underscore < 2) return std::nullopt;
    ui::NodeId id;
    bool known = false;
    for (const auto& k : kind_letters)
        if (k.letter == element[0]) {
            id.kind = k.kind;
            known = true;
        }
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
        case ui::Role::PopupMenu:
            return Role::PopupMenu;
        // The window system's only dialog is the message box.
        case ui::Role::Dialog:
            return Role::Alert;
        case ui::Role::Text:
            return Role::Label;
        case ui::Role::Button:
            return Role::PushButton;
    }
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
        case Role::PushButton:
            return "push button";
        case Role::Application:
            return "application";
        case Role::Invalid:
            break;
    }
    return "invalid";
}

StateSet states_of(const ui::Node& node) {
    StateSet set;
    unsigned s = node.states;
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

std::vector<std::string> interfaces_of(const ui::Node& node) {
    std::vector<std::string> out = {"org.a11y.atspi.Accessible", "org.a11y.atspi.Component"};
    if (action_of(node)) out.push_back("org.a11y.atspi.Action");
    return out;
}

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

std::string key_binding_of(const ui::Node& node) {
    if (node.access_key == 0) return {};
    if (node.role == ui::Role::Menu && node.parent.kind == Kind::MenuBar)
        return std::string("<Alt>") + node.access_key;
    return std::string(1, node.access_key);
}

display::Rect convert_extents(const display::Rect& screen, Coords coords,
                              const display::Rect& window_extents,
                              const display::Rect& parent_extents) {
    switch (coords) {
        case Coords::Screen:
            return screen;
        case Coords::Window:
            return screen.offset(-window_extents.left, -window_extents.top);
        case Coords::Parent:
            return screen.offset(-parent_extents.left, -parent_extents.top);
    }
    return screen;
}

std::string Signal::interface_name() const {
    return "org.a11y.atspi.Event." + std::string(interface_suffix);
}

std::string Signal::event_name() const {
    return to_lower_dashed(interface_suffix) + ":" + to_lower_dashed(member) + ":" + detail;
}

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
        std::string_view want = field(registered, i);
        if (want.empty()) continue;
        if (!same_ignoring_case(want, field(event, i))) return false;
    }
    return true;
}

bool is_top_level(const ui::Node& node) {
    return node.parent.kind == Kind::None || node.role == ui::Role::PopupMenu ||
           node.role == ui::Role::Dialog;
}

void EventMapper::reset(std::vector<Ref> top_levels, std::optional<Ref> focused) {
    m_focused = focused;
    m_active.reset();
    m_highlighted.reset();
    m_top_levels = std::move(top_levels);
}

bool EventMapper::add_top_level(const Ref& ref, std::vector<Signal>& out) {
    if (std::find(m_top_levels.begin(), m_top_levels.end(), ref) != m_top_levels.end())
        return false;
    m_top_levels.push_back(ref);
    int index = static_cast<int>(m_top_levels.size()) - 1;
    out.push_back({Ref::application(), "Object", "ChildrenChanged", "add", index, 0, ref});
    return true;
}

bool EventMapper::remove_top_level(const Ref& ref, std::vector<Signal>& out) {
    auto it = std::find(m_top_levels.begin(), m_top_levels.end(), ref);
    if (it == m_top_levels.end()) return false;
    int index = static_cast<int>(it - m_top_levels.begin());
    m_top_levels.erase(it);
    out.push_back({Ref::application(), "Object", "ChildrenChanged", "remove", index, 0, ref});
    return true;
}

std::vector<Signal> EventMapper::map(const ui::Event& event) {
    const ui::Node& node = event.node;
    Ref ref = Ref::of(node.id);
    std::vector<Signal> out;
    auto state = [&](const Ref& r, std::string_view name, bool on) {
        out.push_back({r, "Object", "StateChanged", std::string(name), on ? 1 : 0, 0, 0});
    };
    auto window = [&](std::string_view member) {
        out.push_back({ref, "Window", member, "", 0, 0, node.name});
    };
    bool top = is_top_level(node);
    switch (event.kind) {
        case ui::EventKind::WindowCreated:
            if (top) add_top_level(ref, out);
            window("Create");
            break;
        case ui::EventKind::WindowDestroyed: {
            if (m_active == ref) m_active.reset();
            if (m_focused && m_focused->node.handle == node.id.handle) m_focused.reset();
            std::vector<Signal> removal;
            // Once: a box already said so when it closed.
            if (!remove_top_level(ref, removal)) break;
            window("Destroy");
            state(ref, "defunct", true);
            out.insert(out.end(), removal.begin(), removal.end());
            break;
        }
        case ui::EventKind::WindowShown:
            state(ref, "showing", true);
            state(ref, "visible", true);
            break;
        case ui::EventKind::WindowHidden:
            state(ref, "showing", false);
            state(ref, "visible", false);
            break;
        case ui::EventKind::WindowActivated:
            if (m_active == ref) break;
            m_active = ref;
            window("Activate");
            state(ref, "active", true);
            break;
        case ui::EventKind::WindowDeactivated:
            if (m_active == ref) m_active.reset();
            window("Deactivate");
            state(ref, "active", false);
            break;
        case ui::EventKind::FocusChanged:
            // A box's focus is its button's, which settling finds.
            if (m_focused == ref || node.role == ui::Role::Dialog) break;
            if (m_focused) state(*m_focused, "focused", false);
            m_focused = ref;
            state(ref, "focused", true);
            out.push_back({ref, "Focus", "Focus", "", 0, 0, 0});
            break;
        case ui::EventKind::NameChanged:
            out.push_back({ref, "Object", "PropertyChange", "accessible-name", 0, 0, node.name});
            break;
        case ui::EventKind::MenuOpened:
            if (top) add_top_level(ref, out);
            state(ref, "showing", true);
            state(ref, "visible", true);
            if (node.role == ui::Role::Menu) state(ref, "expanded", true);
            break;
        case ui::EventKind::MenuClosed:
            if (m_highlighted && m_highlighted->node.kind == Kind::MenuItem &&
                m_highlighted->node.handle == node.id.handle) {
                state(*m_highlighted, "selected", false);
                m_highlighted.reset();
            }
            if (m_focused && m_focused->node.kind == Kind::MenuItem &&
                m_focused->node.handle == node.id.handle)
                m_focused.reset();
            if (node.role == ui::Role::Menu) state(ref, "expanded", false);
            state(ref, "showing", false);
            state(ref, "visible", false);
            if (top) remove_top_level(ref, out);
            break;
        case ui::EventKind::HighlightMoved:
            if (m_highlighted == ref) break;
            if (m_highlighted) state(*m_highlighted, "selected", false);
            m_highlighted = ref;
            state(ref, "selected", true);
            if (node.parent.kind != Kind::None)
                out.push_back({Ref::of(node.parent), "Object", "SelectionChanged", "", 0, 0, 0});
            break;
        case ui::EventKind::ItemChosen:
            break;
        case ui::EventKind::BoxShown:
            // The box's window is made and shown in one step; this is its news.
            if (add_top_level(ref, out)) window("Create");
            state(ref, "showing", true);
            state(ref, "visible", true);
            break;
        case ui::EventKind::BoxClosed:
            state(ref, "showing", false);
            state(ref, "visible", false);
            if (m_focused && m_focused->node.handle == node.id.handle) m_focused.reset();
            if (m_active == ref) {
                m_active.reset();
                window("Deactivate");
                state(ref, "active", false);
            }
            // Its window goes right after, with nothing in between to say so.
            if (remove_top_level(ref, out)) window("Destroy");
            break;
        case ui::EventKind::SessionEnding:
            break;
    }
    return out;
}

std::vector<Signal> EventMapper::settle(const std::vector<ui::Node>& top_levels,
                                        const std::optional<ui::Node>& focused) {
    std::vector<Signal> out;
    auto take = [&](ui::EventKind kind, const ui::Node& node) {
        std::vector<Signal> more = map({kind, node});
        out.insert(out.end(), more.begin(), more.end());
    };
    auto listed = [&](const Ref& ref) {
        return std::any_of(top_levels.begin(), top_levels.end(),
                           [&](const ui::Node& n) { return Ref::of(n.id) == ref; });
    };
    std::vector<Ref> gone;
    for (const Ref& ref : m_top_levels)
        if (!listed(ref)) gone.push_back(ref);
    for (const Ref& ref : gone) {
        ui::Node was;
        was.id = ref.node;
        was.role = ref.node.kind == Kind::Menu ? ui::Role::PopupMenu : ui::Role::Frame;
        take(ref.node.kind == Kind::Menu ? ui::EventKind::MenuClosed
                                         : ui::EventKind::WindowDestroyed,
             was);
    }
    std::optional<ui::Node> active;
    for (const ui::Node& node : top_levels) {
        Ref ref = Ref::of(node.id);
        if (std::find(m_top_levels.begin(), m_top_levels.end(), ref) == m_top_levels.end())
            take(node.role == ui::Role::PopupMenu ? ui::EventKind::MenuOpened
                                                  : ui::EventKind::WindowCreated,
                 node);
        if (node.states & ui::states::Active) active = node;
    }
    if (m_active && (!active || Ref::of(active->id) != *m_active)) {
        auto it = std::find_if(top_levels.begin(), top_levels.end(),
                               [&](const ui::Node& n) { return Ref::of(n.id) == *m_active; });
        if (it != top_levels.end()) take(ui::EventKind::WindowDeactivated, *it);
        m_active.reset();
    }
    if (active) take(ui::EventKind::WindowActivated, *active);
    if (focused) take(ui::EventKind::FocusChanged, *focused);
    return out;
}

}  // namespace accessibility::atspi
