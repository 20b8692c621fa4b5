/*
 * Checks how nodes of the user interface are put into AT-SPI terms: object paths, roles, states,
 * actions, keys, extents, signals and key events. Nodes and changes are built by hand, passed to
 * the functions under test, and the results compared with what is written out here. The ids near
 * the top describe one small application with a frame, a File menu, a context menu and a message
 * box; several tests share them, so a change to one reaches further than it seems. Many tests are
 * tables walked by a single loop, where a failure prints the case it belongs to.
 */
#include "atspi_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace ui = window_system::ui;
using namespace accessibility::atspi;
using Kind = ui::NodeId::Kind;

// The index tells apart parts that share a handle, such as the items of one menu.
ui::NodeId id(Kind kind, std::uintptr_t handle, int index = 0) {
    return {kind, handle, index};
}

// Handles repeat on purpose. The frame and its bar share 0x10001, File and its items 0x20002, the
// context menu and its window 0x30007. Only the kind, and for items the index, keeps these ids
// apart, so a path that lost either would name the wrong object.
const ui::NodeId frame_id = id(Kind::Window, 0x10001);
const ui::NodeId bar_id = id(Kind::MenuBar, 0x10001);
const ui::NodeId file_id = id(Kind::Menu, 0x20002);
const ui::NodeId new_id = id(Kind::MenuItem, 0x20002, 0);
const ui::NodeId exit_id = id(Kind::MenuItem, 0x20002, 1);
const ui::NodeId popup_id = id(Kind::Menu, 0x30007);
const ui::NodeId popup_window_id = id(Kind::Popup, 0x30007);
const ui::NodeId popup_new_id = id(Kind::MenuItem, 0x30007, 0);
const ui::NodeId box_id = id(Kind::Window, 0x40009);
const ui::NodeId ok_id = id(Kind::BoxButton, 0x40009, 0);

// The states are the bits of ui::states, not the protocol's. Without a parent the node stands
// directly under the application, as the frame, the message box and the context menu's window do.
ui::Node node(ui::NodeId nid, ui::Role role, std::string name, unsigned states,
              ui::NodeId parent = {}) {
    ui::Node n;
    n.id = nid;
    n.parent = parent;
    n.role = role;
    n.name = std::move(name);
    n.states = states;
    return n;
}

// What our objects' paths start with, before the element naming the node.
constexpr std::string_view accessible_prefix = "/org/a11y/atspi/accessible/";

// The element naming the object in its path; a failure where the path does
// not start with accessible_prefix.
std::string element_of(const Ref& ref) {
    // Takes the element from object_path, so the event tests hold whatever way a node is spelled
    // there. On a wrong prefix the failure is recorded, and the whole path is returned so that the
    // test can go on.
    std::string path = object_path(ref);
    if (!path.starts_with(accessible_prefix)) {
        ADD_FAILURE() << path << " does not start with " << accessible_prefix;
        return path;
    }
    return path.substr(accessible_prefix.size());
}

// Each id goes to a path and back and has to come back equal. The last one has the largest handle
// and an index of 2147483647, to show that neither number is cut short on the way.
TEST(AtspiPaths, EveryKindRoundTripsAndTheRootIsTheProtocolsRoot) {
    EXPECT_EQ(object_path(Ref::application()), "/org/a11y/atspi/accessible/root");
    for (const ui::NodeId& n :
         {frame_id, bar_id, file_id, new_id, exit_id, ok_id, popup_window_id,
          id(Kind::BoxText, 0x40009, 0), id(Kind::MenuItem, UINTPTR_MAX, 2147483647)}) {
        std::string path = object_path(Ref::of(n));
        ASSERT_TRUE(path.starts_with(accessible_prefix)) << path;
        // A D-Bus path element holds letters, digits and underscores only.
        std::string element = path.substr(accessible_prefix.size());
        EXPECT_TRUE(std::all_of(element.begin(), element.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) << path;
        auto back = parse_object_path(path);
        // Has to stop the test here, as the next line reads the value.
        ASSERT_TRUE(back) << path;
        EXPECT_EQ(*back, Ref::of(n)) << path;
    }
    EXPECT_EQ(parse_object_path("/org/a11y/atspi/accessible/root"), Ref::application());
}

// Most of these are one step away from a good path: an unknown first letter, no handle, no index,
// a sign, a capital hex digit, a further element. Leading zeros, as in w10_01 and w0010_0, are
// refused so that an object has a single spelling. The long numbers do not fit: 99999999999 is
// more than an int index holds, and the last handle needs more than 64 bits.
TEST(AtspiPaths, PathsWeNeverGaveOutNameNothing) {
    for (const char* path :
         {"", "/", "/org/a11y/atspi/accessible", "/org/a11y/atspi/accessible/",
          "/org/a11y/atspi/accessible/rootx", "/org/a11y/atspi/null",
          "/org/a11y/atspi/accessible/x10_0", "/org/a11y/atspi/accessible/w_0",
          "/org/a11y/atspi/accessible/w10", "/org/a11y/atspi/accessible/w10_",
          "/org/a11y/atspi/accessible/w10_-1", "/org/a11y/atspi/accessible/w10_01",
          "/org/a11y/atspi/accessible/w0010_0", "/org/a11y/atspi/accessible/wA_0",
          "/org/a11y/atspi/accessible/w10_0/x", "/org/a11y/atspi/accessible/w10_99999999999",
          "/org/a11y/atspi/accessible/w1ffffffffffffffff1_0", "/other/w10_0"}) {
        EXPECT_FALSE(parse_object_path(path)) << path;
    }
}

// Each case lists states that must be set and states that must not be. A state in neither list is
// not checked, so a new case needs to name only what it is about.
TEST(AtspiNodes, RolesStatesInterfacesAndActionsOfWhatTheApplicationShows) {
    struct Case {
        const char* what;
        ui::Node node;
        Role role;
        std::vector<State> has;
        std::vector<State> lacks;
        const char* action;  // nullptr: no Action interface
    };
    using namespace ui::states;
    // One state of a node can become two: Showing gives Showing and Visible, Enabled gives Enabled
    // and Sensitive. The hidden frame and the greyed item check the same pairs from the other
    // side. Highlighted turns into Selected. Roles can change as well: the context menu's window
    // becomes a Window, a dialog an Alert. The message box is not Focused although its node is,
    // because the focus is told of its button.
    const Case cases[] = {
        {"active frame",
         node(frame_id, ui::Role::Frame, "Quorlin Example",
              Enabled | Showing | Focused | Active | Resizable),
         Role::Frame,
         {State::Active, State::Focused, State::Showing, State::Visible, State::Resizable,
          State::Enabled, State::Sensitive},
         {State::Modal, State::Selected},
         nullptr},
        {"hidden frame",
         node(frame_id, ui::Role::Frame, "Quorlin Example", Enabled | Resizable),
         Role::Frame,
         {State::Resizable},
         {State::Showing, State::Visible, State::Active},
         nullptr},
        {"menu bar",
         node(bar_id, ui::Role::MenuBar, "", Enabled | Showing, frame_id),
         Role::MenuBar,
         {State::Showing},
         {State::Selectable},
         nullptr},
        {"closed File",
         node(file_id, ui::Role::Menu, "File", Enabled | Showing, bar_id),
         Role::Menu,
         {State::Expandable, State::Selectable, State::Enabled},
         {State::Expanded},
         "open"},
        {"open File",
         node(file_id, ui::Role::Menu, "File", Enabled | Showing | Expanded | Highlighted, bar_id),
         Role::Menu,
         {State::Expanded, State::Selected},
         {},
         "open"},
        {"highlighted New",
         node(new_id, ui::Role::MenuItem, "New", Enabled | Showing | Highlighted | Focused,
              file_id),
         Role::MenuItem,
         {State::Selected, State::Focused, State::Selectable, State::Sensitive},
         {},
         "click"},
        {"greyed item",
         node(exit_id, ui::Role::MenuItem, "Exit", Showing, file_id),
         Role::MenuItem,
         {State::Showing},
         {State::Enabled, State::Sensitive},
         "click"},
        // A window holding the menu, as a reader looks for in a popup.
        {"context menu's window",
         node(popup_window_id, ui::Role::PopupMenu, "", Enabled | Showing | Active),
         Role::Window,
         {State::Showing, State::Active},
         {},
         nullptr},
        {"context menu",
         node(popup_id, ui::Role::Menu, "", Enabled | Showing | Expanded | Focused,
              popup_window_id),
         Role::Menu,
         {State::Showing, State::Focused, State::Expanded},
         {},
         "open"},
        {"message box",
         node(box_id, ui::Role::Dialog, "menu demo", Enabled | Showing | Active | Modal | Focused),
         Role::Alert,
         {State::Modal, State::Active},
         {State::Resizable, State::Focused},
         nullptr},
        {"box text",
         node(id(Kind::BoxText, 0x40009), ui::Role::Text, "New button clicked", Enabled | Showing,
              box_id),
         Role::Label,
         {State::Showing},
         {State::Focusable},
         nullptr},
        {"OK",
         node(ok_id, ui::Role::Button, "OK", Enabled | Showing | Focused | Default, box_id),
         Role::PushButton,
         {State::Focused, State::IsDefault, State::Focusable},
         {},
         "press"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(role_of(c.node), c.role);
        StateSet set = states_of(c.node);
        for (State s : c.has) EXPECT_TRUE(set.has(s)) << static_cast<int>(s);
        for (State s : c.lacks) EXPECT_FALSE(set.has(s)) << static_cast<int>(s);
        auto interfaces = interfaces_of(c.node);
        bool has_action = std::find(interfaces.begin(), interfaces.end(),
                                    "org.a11y.atspi.Action") != interfaces.end();
        // Checked both ways: a node with an action must offer the interface, and one without must
        // not.
        EXPECT_EQ(has_action, c.action != nullptr);
        // A count and not a search, so that an interface listed twice fails as well as a missing
        // one.
        EXPECT_EQ(std::count(interfaces.begin(), interfaces.end(), "org.a11y.atspi.Component"), 1);
        if (c.action) {
            // Read only for cases that expect an action, as there is no name to read otherwise.
            EXPECT_EQ(action_of(c.node)->name, c.action);
        }
    }
}

// The bit numbers are written out and not taken from State. The protocol fixes them, and if the
// enumeration slipped by one, a test through has() would slip along with it and still pass.
TEST(AtspiNodes, StateWordsAreTheProtocolsBitPositions) {
    // SHOWING is bit 25 of the first word, IS_DEFAULT bit 7 of the second.
    StateSet set =
        states_of(node(ok_id, ui::Role::Button, "OK", ui::states::Showing | ui::states::Default));
    EXPECT_TRUE(set.words[0] & (1u << 25));
    // VISIBLE is bit 30, set because the node is showing.
    EXPECT_TRUE(set.words[0] & (1u << 30));
    // IS_DEFAULT is state 39 in the protocol; the first word holds 32 states, so it is bit 39 - 32
    // = 7 of the next.
    EXPECT_TRUE(set.words[1] & (1u << 7));
}

// The parent decides the form: a title on the bar is reached with Alt, an item in a menu by the
// bare letter. Without a letter the result is empty and not a lone modifier.
TEST(AtspiNodes, AccessKeysBecomeKeyBindings) {
    ui::Node file = node(file_id, ui::Role::Menu, "File", 0, bar_id);
    EXPECT_EQ(key_binding_of(file, 0), "");
    EXPECT_EQ(key_binding_of(file, 'f'), "<Alt>f");
    ui::Node item = node(new_id, ui::Role::MenuItem, "New", 0, file_id);
    EXPECT_EQ(key_binding_of(item, 'n'), "n");
}

// Asks reaching_key for each sibling in turn and joins the answers into one string, with a dot
// where no key reaches the item. So "s." says that s reaches the first item and nothing reaches
// the second.
TEST(AtspiNodes, TheKeyThatReachesAnItemIsTheOneTheMenuLoopMatches) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, char>> siblings;  // name, marked letter
        std::string keys;                                    // each sibling's, '.' for none
    };
    // Marks are looked at over the whole menu before first letters are. With Save unmarked and
    // Stop marked s, the key goes to Stop although Save stands earlier, which gives ".s". Among
    // equals the first item keeps the letter, and case does not count, so the marks x and X
    // collide. An empty name, a leading space or a character outside ASCII gives no key.
    const Case cases[] = {
        {"first letters", {{"New", 0}, {"Exit", 0}}, "ne"},
        {"a later item with the same first letter is not reached",
         {{"Save", 0}, {"Stop", 0}},
         "s."},
        {"a mark wins over first letters", {{"Save", 0}, {"Stop", 't'}, {"Tab", 0}}, "st."},
        {"a mark takes the letter from an earlier first letter",
         {{"Save", 0}, {"Stop", 's'}},
         ".s"},
        {"the first of two marks", {{"One", 'x'}, {"Two", 'X'}}, "x."},
        {"capitals as lower case", {{"File", 0}, {"Help", 'H'}}, "fh"},
        {"no letter", {{"", 0}, {" x", 0}, {"\xC3\xA9t\xC3\xA9", 0}}, "..."},
    };
    for (const Case& c : cases) {
        std::vector<ui::Node> siblings;
        for (auto [name, mark] : c.siblings) {
            // The siblings all carry the same id, so it is their position that has to tell them
            // apart.
            siblings.push_back(node(new_id, ui::Role::MenuItem, name, 0, file_id));
            siblings.back().access_key = mark;
        }
        std::string keys;
        for (std::size_t i = 0; i < siblings.size(); ++i) {
            char k = reaching_key(siblings, i);
            keys += k ? k : '.';
        }
        EXPECT_EQ(keys, c.keys) << c.what;
    }
    // Position 0 does not exist in an empty list; the answer must be 0 and nothing may be read.
    EXPECT_EQ(reaching_key({}, 0), 0);
}

// Screen coordinates pass through unchanged. The other two take off the top left corner of the
// window or the parent: 110 - 100 = 10 and 240 - 200 = 40 for the window, 110 - 105 = 5 and 240 -
// 230 = 10 for the parent. The size stays 80 by 22 in all three.
TEST(AtspiNodes, ExtentsInEachCoordinateType) {
    display::Rect item{110, 240, 190, 262};
    display::Rect window{100, 200, 300, 400};
    display::Rect parent{105, 230, 200, 300};
    EXPECT_EQ(convert_extents(item, Coords::Screen, window, parent), item);
    EXPECT_EQ(convert_extents(item, Coords::Window, window, parent),
              (display::Rect{10, 40, 90, 62}));
    EXPECT_EQ(convert_extents(item, Coords::Parent, window, parent),
              (display::Rect{5, 10, 85, 32}));
}

// A registration is compared part by part, and a part that is empty or left out matches anything,
// so "object:" takes every object event and "" takes all. A part that is given has to be equal,
// case and hyphens included. One that names a third part does not match an event whose third part
// is empty, as the last case shows.
TEST(AtspiListeners, RegisteredEventsMatchByClassMajorAndMinor) {
    struct Case {
        const char* registered;
        const char* event;
        bool wants;
    };
    const Case cases[] = {
        {"", "object:state-changed:focused", true},
        {"object:", "object:state-changed:focused", true},
        {"object:state-changed", "object:state-changed:focused", true},
        {"object:state-changed:", "object:state-changed:focused", true},
        {"object:state-changed:focused", "object:state-changed:focused", true},
        {"Object:StateChanged:Focused", "object:state-changed:focused", false},
        {"object:state-changed:selected", "object:state-changed:focused", false},
        {"object:children-changed", "object:state-changed:focused", false},
        {"window:", "window:create:", true},
        {"window:create", "window:create:", true},
        {"window:activate", "window:create:", false},
        {"focus:", "focus:focus:", true},
        {"object:", "focus:focus:", false},
        {"window:create:extra", "window:create:", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(listener_wants(c.registered, c.event), c.wants)
            << c.registered << " / " << c.event;
}

// The signals an event becomes, as "source event detail1 any" lines.
std::vector<std::string> lines(const std::vector<Signal>& signals) {
    std::vector<std::string> out;
    for (const Signal& s : signals) {
        // The application is written as "app", as it is the one source that stands for no node.
        std::string line = (s.source.root ? std::string("app") : element_of(s.source)) + " " +
                           s.event_name() + " " + std::to_string(s.detail1);
        // A signal's extra value is either an object or a text. An object is written as its
        // element, a text in quotes, and an empty text leaves no trace: the activation of the
        // unnamed context menu ends after the number 0.
        if (auto* r = std::get_if<Ref>(&s.any)) line += " " + element_of(*r);
        if (auto* t = std::get_if<std::string>(&s.any); t && !t->empty()) line += " '" + *t + "'";
        out.push_back(line);
    }
    return out;
}

// gained false means that the node lost what the change is about. The index is the place among the
// parent's children and is given for Added and Removed; -1 says there is none.
ui::Change change(ui::ChangeKind kind, ui::Node n, bool gained = true, int index = -1) {
    ui::Change c;
    c.kind = kind;
    c.node = std::move(n);
    c.gained = gained;
    c.index = index;
    return c;
}

// For changes told by comparing two full nodes. The signals have to be worked out from what
// differs between them.
ui::Change compared(ui::ChangeKind kind, ui::Node before, ui::Node now) {
    ui::Change c = change(kind, std::move(now));
    c.before = std::move(before);
    return c;
}

// The steps follow one session, but each brings its own nodes and is turned into signals by
// itself, so a step can be added or moved without touching the others.
TEST(AtspiEvents, EachChangeOfAMenuAndBoxSessionBecomesItsSignals) {
    using namespace ui::states;
    using K = ui::ChangeKind;
    ui::Node frame =
        node(frame_id, ui::Role::Frame, "Quorlin Example", Enabled | Showing | Active | Resizable);
    ui::Node file = node(file_id, ui::Role::Menu, "File", Enabled | Showing, bar_id);
    // The variants are copies with a field or a few bits changed, so a step that compares two of
    // them differs in just that.
    ui::Node file_open = file;
    file_open.states |= Expanded | Highlighted;
    ui::Node item_new = node(new_id, ui::Role::MenuItem, "New", Enabled, file_id);
    ui::Node new_lit = item_new;
    new_lit.states |= Showing | Highlighted | Focused;
    ui::Node item_exit = node(exit_id, ui::Role::MenuItem, "Exit", Enabled | Showing, file_id);
    ui::Node exit_off = item_exit;
    exit_off.states &= ~Enabled;
    ui::Node quit = item_exit;
    quit.name = "Quit";
    ui::Node box = node(box_id, ui::Role::Dialog, "menu demo", Enabled | Showing | Modal | Active);
    ui::Node ok = node(ok_id, ui::Role::Button, "OK", Enabled | Showing | Focused, box_id);
    ui::Node popup = node(popup_window_id, ui::Role::PopupMenu, "", Enabled | Showing | Active);
    const std::string f = element_of(Ref::of(frame_id));
    const std::string m = element_of(Ref::of(file_id));
    const std::string n = element_of(Ref::of(new_id));
    const std::string x = element_of(Ref::of(exit_id));
    const std::string b = element_of(Ref::of(box_id));
    const std::string o = element_of(Ref::of(ok_id));
    const std::string p = element_of(Ref::of(popup_window_id));
    const std::string bar = element_of(Ref::of(bar_id));
    ui::Node file_more = file;
    // New is missing from the shorter list and stands first in the longer one, which is why both
    // steps that compare them expect the position 0.
    file_more.children = {new_id, exit_id};
    ui::Node file_less = file;
    file_less.children = {exit_id};

    struct Step {
        const char* name;
        ui::Change change;
        std::vector<std::string> signals;
    };
    // An empty list is an expectation too: the change must make no signal. That is so for the OK
    // button, which comes and goes with its box and is not announced separately. The order counts,
    // as whole lists are compared: a box coming is told first as a child and then as a window,
    // while a box going is told as a window, then as defunct, and last as a child removed.
    const Step steps[] = {
        // Selected and focused have changes of their own, and a menu's
        // opening is told by the focus going into it; showing comes with
        // visible.
        {"File opens", compared(K::State, file, file_open), {}},
        {"its item shows",
         compared(K::State, item_new, new_lit),
         {n + " object:state-changed:showing 1", n + " object:state-changed:visible 1"}},
        {"an item disabled while open",
         compared(K::State, item_exit, exit_off),
         {x + " object:state-changed:enabled 0", x + " object:state-changed:sensitive 0"}},
        {"an item renamed while open",
         compared(K::Name, item_exit, quit),
         {x + " object:property-change:accessible-name 0 'Quit'"}},
        {"an item added",
         compared(K::Children, file_less, file_more),
         {m + " object:children-changed:add 0 " + n}},
        {"an item taken away",
         compared(K::Children, file_more, file_less),
         {m + " object:children-changed:remove 0 " + n}},
        {"the highlight on a title",
         change(K::Highlight, file_open),
         {m + " object:state-changed:selected 1", bar + " object:selection-changed: 0"}},
        {"the highlight leaves an item",
         change(K::Highlight, item_new, false),
         {n + " object:state-changed:selected 0"}},
        {"the focus on a title",
         change(K::Focus, file_open),
         {m + " object:state-changed:focused 1", m + " focus:focus: 0"}},
        {"the frame gives it up",
         change(K::Focus, frame, false),
         {f + " object:state-changed:focused 0"}},
        // Under the application: told as its children.
        {"the box comes",
         change(K::Added, box, true, 1),
         {"app object:children-changed:add 1 " + b, b + " window:create: 0 'menu demo'"}},
        {"its button comes with it", change(K::Added, ok, true, 1), {}},
        {"the frame gives up the activation",
         change(K::Active, frame, false),
         {f + " window:deactivate: 0 'Quorlin Example'", f + " object:state-changed:active 0"}},
        {"the box takes it",
         change(K::Active, box),
         {b + " window:activate: 0 'menu demo'", b + " object:state-changed:active 1"}},
        {"the button takes the focus",
         change(K::Focus, ok),
         {o + " object:state-changed:focused 1", o + " focus:focus: 0"}},
        // The box's keyboard is its button's: never the box itself.
        {"the box named as focused", change(K::Focus, box), {}},
        {"the box goes",
         change(K::Removed, box, true, 1),
         {b + " window:destroy: 0 'menu demo'", b + " object:state-changed:defunct 1",
          "app object:children-changed:remove 1 " + b}},
        {"the button goes with it", change(K::Removed, ok, true, 1), {}},
        // A popup is a child of the application too, but no window.
        {"the context menu comes",
         change(K::Added, popup, true, 1),
         {"app object:children-changed:add 1 " + p}},
        {"it takes the activation",
         change(K::Active, popup),
         {p + " window:activate: 0", p + " object:state-changed:active 1"}},
        {"it goes",
         change(K::Removed, popup, true, 1),
         {p + " object:state-changed:defunct 1", "app object:children-changed:remove 1 " + p}},
    };
    for (const Step& s : steps) EXPECT_EQ(lines(signals_for(s.change)), s.signals) << s.name;
}

// A client that keeps a copy of the tree would go stale without these signals, so they are sent
// even if nobody registered for them. Window and focus events change nothing in such a copy. For a
// property it depends on which one: the name counts, the value does not.
TEST(AtspiEvents, OnlyCacheKeepingSignalsGoOutUnasked) {
    EXPECT_TRUE((Signal{Ref::application(), "Object", "StateChanged", "focused"}).updates_caches());
    EXPECT_TRUE((Signal{Ref::application(), "Object", "ChildrenChanged", "add"}).updates_caches());
    EXPECT_TRUE((Signal{Ref::application(), "Object", "PropertyChange", "accessible-name"})
                    .updates_caches());
    EXPECT_FALSE((Signal{Ref::application(), "Object", "PropertyChange", "accessible-value"})
                     .updates_caches());
    EXPECT_FALSE((Signal{Ref::application(), "Window", "Create", ""}).updates_caches());
    EXPECT_FALSE((Signal{Ref::application(), "Focus", "Focus", ""}).updates_caches());
    // The signal's class is the last part of the D-Bus interface it is sent on.
    EXPECT_EQ((Signal{Ref::application(), "Object", "StateChanged", "focused"}).interface_name(),
              "org.a11y.atspi.Event.Object");
}

}  // namespace

namespace {

// Each case gives a key as the window system has it and the event expected from it. Keysym, key
// code and the last number of the key pass through unchanged; the kind, the modifiers, the string
// and the text flag are worked out.
TEST(AtspiKeys, KeysAsTheRegistrysDeviceEventsSayThem) {
    struct Case {
        const char* what;
        ui::Key key;
        DeviceEvent event;
    };
    using ui::key_modifiers::Alt;
    using ui::key_modifiers::Control;
    using ui::key_modifiers::Shift;
    // A press is 0 and a release 1. Shift counts 1, Control 4 and Alt 8, so all three together
    // make 13. The string is the typed text if it can be printed, and the flag is then true.
    // Otherwise it is the keysym's name with the flag false: Ctrl+A types the control character 1
    // and is told as "a". Space is printable but still goes by its name. The keysym 0x10020ac is
    // 0x1000000 plus the code point U+20AC, whose UTF-8 bytes are the string expected.
    const Case cases[] = {
        {"a letter types itself", {true, 'F', 0x66, 41, 0, "f", 7}, {0, 0x66, 41, 0, 7, "f", true}},
        {"its release is named",
         {false, 'F', 0x66, 41, Alt, "", 9},
         {1, 0x66, 41, 8, 9, "f", false}},
        {"a capital with Shift",
         {true, 'F', 0x46, 41, Shift, "F", 1},
         {0, 0x46, 41, 1, 1, "F", true}},
        {"Ctrl+A's control character is no text",
         {true, 'A', 0x61, 38, Control, "\x01", 1},
         {0, 0x61, 38, 4, 1, "a", false}},
        {"the reader's modifier",
         {true, 0x2D, 0xff63, 118, 0, "", 2},
         {0, 0xff63, 118, 0, 2, "Insert", false}},
        {"space by name", {true, ' ', 0x20, 65, 0, " ", 3}, {0, 0x20, 65, 0, 3, "space", false}},
        {"a function key", {true, 0x79, 0xffc7, 76, 0, "", 4}, {0, 0xffc7, 76, 0, 4, "F10", false}},
        {"a keypad digit", {true, 0x63, 0xffb3, 89, 0, "3", 5}, {0, 0xffb3, 89, 0, 5, "3", true}},
        {"Alt itself", {true, 0x12, 0xffe9, 64, 0, "", 6}, {0, 0xffe9, 64, 0, 6, "Alt_L", false}},
        {"a character beyond Latin-1",
         {true, 0, 0x10020ac, 26, 0, "\xE2\x82\xAC", 8},
         {0, 0x10020ac, 26, 0, 8, "\xE2\x82\xAC", true}},
        {"no keysym, nothing typed",
         {true, 0x1B, 0, 0, Alt | Control | Shift, "", 0},
         {0, 0, 0, 13, 0, "", false}},
    };
    for (const Case& c : cases) {
        DeviceEvent e = device_event_of(c.key);
        // The event is compared as a whole; the string and the modifiers are printed because they
        // are the parts worked out by rule.
        EXPECT_EQ(e, c.event) << c.what << ": " << e.event_string << " " << e.modifiers;
    }
}

}  // namespace
