#include "atspi_tree.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

namespace ui = window_system::ui;
using namespace accessibility::atspi;
using Kind = ui::NodeId::Kind;

ui::NodeId id(Kind kind, std::uintptr_t handle, int index = 0) {
    return {kind, handle, index};
}

const ui::NodeId frame_id = id(Kind::Window, 0x10001);
const ui::NodeId bar_id = id(Kind::MenuBar, 0x10001);
const ui::NodeId file_id = id(Kind::Menu, 0x20002);
const ui::NodeId new_id = id(Kind::MenuItem, 0x20002, 0);
const ui::NodeId exit_id = id(Kind::MenuItem, 0x20002, 1);
const ui::NodeId popup_id = id(Kind::Menu, 0x30007);
const ui::NodeId popup_new_id = id(Kind::MenuItem, 0x30007, 0);
const ui::NodeId box_id = id(Kind::Window, 0x40009);
const ui::NodeId ok_id = id(Kind::BoxButton, 0x40009, 0);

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

TEST(AtspiPaths, EveryKindRoundTripsAndTheRootIsTheProtocolsRoot) {
    EXPECT_EQ(object_path(Ref::application()), "/org/a11y/atspi/accessible/root");
    for (const ui::NodeId& n :
         {frame_id, bar_id, file_id, new_id, exit_id, ok_id, id(Kind::BoxText, 0x40009, 0),
          id(Kind::MenuItem, UINTPTR_MAX, 2147483647)}) {
        std::string path = object_path(Ref::of(n));
        ASSERT_EQ(path.rfind("/org/a11y/atspi/accessible/", 0), 0u) << path;
        // A D-Bus path element holds letters, digits and underscores only.
        std::string element = path.substr(std::string("/org/a11y/atspi/accessible/").size());
        EXPECT_TRUE(std::all_of(element.begin(), element.end(), [](char c) {
            return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
        })) << path;
        auto back = parse_object_path(path);
        ASSERT_TRUE(back) << path;
        EXPECT_EQ(*back, Ref::of(n)) << path;
    }
    EXPECT_EQ(parse_object_path("/org/a11y/atspi/accessible/root"), Ref::application());
}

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
        {"context menu",
         node(popup_id, ui::Role::PopupMenu, "", Enabled | Showing, frame_id),
         Role::PopupMenu,
         {State::Showing},
         {},
         nullptr},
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
        EXPECT_EQ(has_action, c.action != nullptr);
        EXPECT_EQ(std::count(interfaces.begin(), interfaces.end(), "org.a11y.atspi.Component"), 1);
        if (c.action) {
            EXPECT_EQ(action_of(c.node)->name, c.action);
        }
    }
}

TEST(AtspiNodes, StateWordsAreTheProtocolsBitPositions) {
    // SHOWING is bit 25 of the first word, IS_DEFAULT bit 7 of the second.
    StateSet set =
        states_of(node(ok_id, ui::Role::Button, "OK", ui::states::Showing | ui::states::Default));
    EXPECT_TRUE(set.words[0] & (1u << 25));
    EXPECT_TRUE(set.words[0] & (1u << 30));
    EXPECT_TRUE(set.words[1] & (1u << 7));
}

TEST(AtspiNodes, AccessKeysBecomeKeyBindings) {
    ui::Node file = node(file_id, ui::Role::Menu, "File", 0, bar_id);
    EXPECT_EQ(key_binding_of(file), "");
    file.access_key = 'f';
    EXPECT_EQ(key_binding_of(file), "<Alt>f");
    ui::Node item = node(new_id, ui::Role::MenuItem, "New", 0, file_id);
    item.access_key = 'n';
    EXPECT_EQ(key_binding_of(item), "n");
}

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
        std::string line = (s.source.root ? std::string("app") : object_path(s.source).substr(27)) +
                           " " + s.event_name() + " " + std::to_string(s.detail1);
        if (auto* r = std::get_if<Ref>(&s.any)) line += " " + object_path(*r).substr(27);
        if (auto* t = std::get_if<std::string>(&s.any); t && !t->empty()) line += " '" + *t + "'";
        out.push_back(line);
    }
    return out;
}

ui::Event event(ui::EventKind kind, ui::Node n) {
    return {kind, std::move(n)};
}

TEST(AtspiEvents, MenuBarSessionFromOpeningFileToTheBoxAndBack) {
    using namespace ui::states;
    using K = ui::EventKind;
    ui::Node frame =
        node(frame_id, ui::Role::Frame, "Quorlin Example", Enabled | Showing | Active | Resizable);
    ui::Node file = node(file_id, ui::Role::Menu, "File", Enabled | Showing | Expanded, bar_id);
    ui::Node item_new = node(new_id, ui::Role::MenuItem, "New", Enabled | Showing, file_id);
    ui::Node item_exit = node(exit_id, ui::Role::MenuItem, "Exit", Enabled | Showing, file_id);
    ui::Node box = node(box_id, ui::Role::Dialog, "menu demo", Enabled | Showing | Modal);
    ui::Node ok = node(ok_id, ui::Role::Button, "OK", Enabled | Showing, box_id);
    const std::string f = object_path(Ref::of(frame_id)).substr(27);
    const std::string m = object_path(Ref::of(file_id)).substr(27);
    const std::string n = object_path(Ref::of(new_id)).substr(27);
    const std::string x = object_path(Ref::of(exit_id)).substr(27);
    const std::string b = object_path(Ref::of(box_id)).substr(27);
    const std::string o = object_path(Ref::of(ok_id)).substr(27);

    EventMapper mapper;
    mapper.reset({Ref::of(frame_id)}, Ref::of(frame_id));
    struct Step {
        ui::Event event;
        std::vector<std::string> signals;
    };
    const Step steps[] = {
        {event(K::MenuOpened, file),
         {m + " object:state-changed:showing 1", m + " object:state-changed:visible 1",
          m + " object:state-changed:expanded 1"}},
        {event(K::HighlightMoved, item_new),
         {n + " object:state-changed:selected 1", m + " object:selection-changed: 0"}},
        {event(K::FocusChanged, item_new),
         {f + " object:state-changed:focused 0", n + " object:state-changed:focused 1",
          n + " focus:focus: 0"}},
        // The same focus again says nothing.
        {event(K::FocusChanged, item_new), {}},
        {event(K::HighlightMoved, item_exit),
         {n + " object:state-changed:selected 0", x + " object:state-changed:selected 1",
          m + " object:selection-changed: 0"}},
        {event(K::HighlightMoved, item_new),
         {x + " object:state-changed:selected 0", n + " object:state-changed:selected 1",
          m + " object:selection-changed: 0"}},
        {event(K::ItemChosen, item_new), {}},
        // The highlighted item loses its selection with its menu.
        {event(K::MenuClosed, file),
         {n + " object:state-changed:selected 0", m + " object:state-changed:expanded 0",
          m + " object:state-changed:showing 0", m + " object:state-changed:visible 0"}},
        {event(K::WindowCreated, box),
         {"app object:children-changed:add 1 " + b, b + " window:create: 0 'menu demo'"}},
        // A box also reported as shown is not added twice.
        {event(K::BoxShown, box),
         {b + " object:state-changed:showing 1", b + " object:state-changed:visible 1"}},
        {event(K::WindowActivated, box),
         {b + " window:activate: 0 'menu demo'", b + " object:state-changed:active 1"}},
        // The box's window takes the keyboard; a reader hears of its button.
        {event(K::FocusChanged, box), {}},
        {event(K::FocusChanged, ok),
         // The item's focus went with its menu: nothing to take back.
         {o + " object:state-changed:focused 1", o + " focus:focus: 0"}},
        {event(K::BoxClosed, box),
         {b + " object:state-changed:showing 0", b + " object:state-changed:visible 0",
          b + " window:deactivate: 0 'menu demo'", b + " object:state-changed:active 0",
          "app object:children-changed:remove 1 " + b, b + " window:destroy: 0 'menu demo'"}},
        // Its window's end was told with the box.
        {event(K::WindowDestroyed, box), {}},
        {event(K::WindowActivated, frame),
         {f + " window:activate: 0 'Quorlin Example'", f + " object:state-changed:active 1"}},
        {event(K::FocusChanged, frame),
         {f + " object:state-changed:focused 1", f + " focus:focus: 0"}},
    };
    int i = 0;
    for (const Step& s : steps) {
        EXPECT_EQ(lines(mapper.map(s.event)), s.signals) << "step " << i;
        ++i;
    }
}

TEST(AtspiEvents, SettlingTellsWhatCameWentAndMovedWithoutEventsOfItsOwn) {
    using namespace ui::states;
    ui::Node frame =
        node(frame_id, ui::Role::Frame, "Quorlin Example", Enabled | Showing | Active | Resizable);
    ui::Node box = node(box_id, ui::Role::Dialog, "menu demo", Enabled | Showing | Modal | Active);
    ui::Node ok = node(ok_id, ui::Role::Button, "OK", Enabled | Showing | Focused, box_id);
    ui::Node popup = node(popup_id, ui::Role::PopupMenu, "", Enabled | Showing);
    const std::string f = object_path(Ref::of(frame_id)).substr(27);
    const std::string b = object_path(Ref::of(box_id)).substr(27);
    const std::string o = object_path(Ref::of(ok_id)).substr(27);
    const std::string p = object_path(Ref::of(popup_id)).substr(27);
    EventMapper mapper;
    mapper.reset({Ref::of(frame_id)}, Ref::of(frame_id));
    // The first settle names the active window; the focus is already known.
    EXPECT_EQ(lines(mapper.settle({frame}, frame)),
              (std::vector<std::string>{f + " window:activate: 0 'Quorlin Example'",
                                        f + " object:state-changed:active 1"}));
    EXPECT_EQ(lines(mapper.settle({frame}, frame)), std::vector<std::string>{});
    ui::Node inactive = frame;
    inactive.states &= ~Active;
    EXPECT_EQ(lines(mapper.settle({inactive, box}, ok)),
              (std::vector<std::string>{
                  "app object:children-changed:add 1 " + b, b + " window:create: 0 'menu demo'",
                  f + " window:deactivate: 0 'Quorlin Example'",
                  f + " object:state-changed:active 0", b + " window:activate: 0 'menu demo'",
                  b + " object:state-changed:active 1", f + " object:state-changed:focused 0",
                  o + " object:state-changed:focused 1", o + " focus:focus: 0"}));
    // A window gone without a word, and a popup that came: nothing focused
    // while it has no highlight keeps the old focus untold.
    EXPECT_EQ(
        lines(mapper.settle({frame, popup}, std::nullopt)),
        (std::vector<std::string>{
            b + " window:destroy: 0", b + " object:state-changed:defunct 1",
            "app object:children-changed:remove 1 " + b, "app object:children-changed:add 1 " + p,
            p + " object:state-changed:showing 1", p + " object:state-changed:visible 1",
            f + " window:activate: 0 'Quorlin Example'", f + " object:state-changed:active 1"}));
}

TEST(AtspiEvents, ContextMenuComesAndGoesAsAChildOfTheApplication) {
    using namespace ui::states;
    using K = ui::EventKind;
    ui::Node popup = node(popup_id, ui::Role::PopupMenu, "", Enabled | Showing, frame_id);
    ui::Node item = node(popup_new_id, ui::Role::MenuItem, "New", Enabled | Showing, popup_id);
    const std::string p = object_path(Ref::of(popup_id)).substr(27);
    const std::string n = object_path(Ref::of(popup_new_id)).substr(27);
    EventMapper mapper;
    mapper.reset({Ref::of(frame_id)}, Ref::of(frame_id));
    EXPECT_EQ(lines(mapper.map(event(K::MenuOpened, popup))),
              (std::vector<std::string>{"app object:children-changed:add 1 " + p,
                                        p + " object:state-changed:showing 1",
                                        p + " object:state-changed:visible 1"}));
    mapper.map(event(K::HighlightMoved, item));
    mapper.map(event(K::FocusChanged, item));
    EXPECT_EQ(
        lines(mapper.map(event(K::MenuClosed, popup))),
        (std::vector<std::string>{
            n + " object:state-changed:selected 0", p + " object:state-changed:showing 0",
            p + " object:state-changed:visible 0", "app object:children-changed:remove 1 " + p}));
    // Opening again adds it again, at the same place.
    EXPECT_EQ(lines(mapper.map(event(K::MenuOpened, popup))).front(),
              "app object:children-changed:add 1 " + p);
}

TEST(AtspiEvents, OnlyCacheKeepingSignalsGoOutUnasked) {
    EXPECT_TRUE((Signal{Ref::application(), "Object", "StateChanged", "focused"}).updates_caches());
    EXPECT_TRUE((Signal{Ref::application(), "Object", "ChildrenChanged", "add"}).updates_caches());
    EXPECT_TRUE((Signal{Ref::application(), "Object", "PropertyChange", "accessible-name"})
                    .updates_caches());
    EXPECT_FALSE((Signal{Ref::application(), "Object", "PropertyChange", "accessible-value"})
                     .updates_caches());
    EXPECT_FALSE((Signal{Ref::application(), "Window", "Create", ""}).updates_caches());
    EXPECT_FALSE((Signal{Ref::application(), "Focus", "Focus", ""}).updates_caches());
    EXPECT_EQ((Signal{Ref::application(), "Object", "StateChanged", "focused"}).interface_name(),
              "org.a11y.atspi.Event.Object");
}

}  // namespace
