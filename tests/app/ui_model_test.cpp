/*
 * Checks the tree of nodes the window system offers to outside tools, the changes and events it
 * tells observers, and the calls by which such a tool acts on menus and buttons. Scripted steps
 * run inside the application's loop; a Recorder subscribed beforehand turns what it hears into
 * short lines of text, kept side by side with the nodes they tell of. Once the loop has returned,
 * in_order() compares those lines with the expected sequence. Node ids stay behind when their
 * windows go, so looking one up may give nothing.
 */
#include "window_system/ui_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app_fixture.h"
#include "display/keys.h"

namespace {

namespace ui = window_system::ui;
using display::Button;
using display::Point;
using display::SurfaceRole;
using display::headless::SurfaceRecord;

const char* kind_name(ui::ChangeKind k) {
    // There is no default case, so a compiler that warns about unhandled enumerators points out a
    // new kind here. The question mark is for a value outside the enumeration.
    switch (k) {
        case ui::ChangeKind::Added:
            return "added";
        case ui::ChangeKind::Removed:
            return "removed";
        case ui::ChangeKind::State:
            return "state";
        case ui::ChangeKind::Name:
            return "name";
        case ui::ChangeKind::Children:
            return "children";
        case ui::ChangeKind::Highlight:
            return "highlight";
        case ui::ChangeKind::Active:
            return "active";
        case ui::ChangeKind::Focus:
            return "focus";
    }
    return "?";
}

// The states a State change tells, as "+expanded -showing".
std::string state_changes(unsigned before, unsigned after) {
    // Highlighted, Active and Focused are left out, as those have change kinds of their own; a
    // change in them alone adds no text.
    static const std::pair<unsigned, const char*> names[] = {
        {ui::states::Enabled, "enabled"},   {ui::states::Modal, "modal"},
        {ui::states::Showing, "showing"},   {ui::states::Resizable, "resizable"},
        {ui::states::Expanded, "expanded"}, {ui::states::Default, "default"}};
    std::string out;
    // XOR leaves the bits that differ, and the later value gives the sign. From enabled and
    // showing to enabled and expanded the result is " -showing +expanded": in the table's order,
    // each with a space before it.
    for (auto [bit, name] : names)
        if ((before ^ after) & bit) out += std::string(" ") + ((after & bit) ? "+" : "-") + name;
    return out;
}

// The short names the expected lines are written with; changing one here means changing those
// lines too.
const char* role_name(ui::Role r) {
    switch (r) {
        case ui::Role::Frame:
            return "frame";
        case ui::Role::MenuBar:
            return "menu-bar";
        case ui::Role::Menu:
            return "menu";
        case ui::Role::MenuItem:
            return "item";
        case ui::Role::PopupMenu:
            return "popup";
        case ui::Role::Dialog:
            return "dialog";
        case ui::Role::Text:
            return "text";
        case ui::Role::Button:
            return "button";
    }
    return "?";
}

// "kind role name", the way the tables below read: Highlight, Active and
// Focus as "highlight+" when gained and "highlight-" when given up, State
// with the states that changed.
std::string line_of(const ui::Change& c) {
    std::string kind = kind_name(c.kind);
    if (c.kind == ui::ChangeKind::Highlight || c.kind == ui::ChangeKind::Active ||
        c.kind == ui::ChangeKind::Focus)
        kind += c.gained ? "+" : "-";
    // A node without a name leaves a space at the end, as in "added popup ", and the expected
    // lines must have it too.
    std::string line = kind + " " + role_name(c.node.role) + " " + c.node.name;
    if (c.kind == ui::ChangeKind::State) line += state_changes(c.before.states, c.node.states);
    return line;
}

std::string line_of(const ui::Event& e) {
    // Anything other than ItemChosen reads as the end of the session.
    return std::string(e.kind == ui::EventKind::ItemChosen ? "chosen" : "session-ending") + " " +
           role_name(e.node.role) + " " + e.node.name;
}

// Listens from construction to destruction. It is registered by its address, so it must not be
// copied or moved while subscribed.
class Recorder : public ui::Observer {
  public:
    Recorder() { ui::subscribe(this); }
    ~Recorder() override { ui::unsubscribe(this); }
    void on_ui_changes(const std::vector<ui::Change>& changes) override {
        for (const ui::Change& c : changes) {
            // seen and nodes grow together, so that the same index gives a line and its node. The
            // node is kept as it was when told, since its window may be gone by the time a test
            // looks.
            seen.push_back(line_of(c));
            nodes.push_back(c.node);
        }
        // Counts deliveries, not changes; one delivery can bring several. Events don't add to it.
        ++turns;
    }
    void on_ui_event(const ui::Event& e) override {
        seen.push_back(line_of(e));
        nodes.push_back(e.node);
    }
    std::vector<std::string> lines() const { return seen; }
    // The node as told with the first line that reads so.
    const ui::Node* first(const std::string& line) const {
        for (std::size_t i = 0; i < seen.size(); ++i)
            if (seen[i] == line) return &nodes[i];
        return nullptr;
    }
    std::vector<std::string> seen;
    std::vector<ui::Node> nodes;
    int turns = 0;
};

// Each expected line appears, in this order, among the lines seen.
::testing::AssertionResult in_order(const std::vector<std::string>& seen,
                                    const std::vector<std::string>& expected) {
    // Other lines may stand between the expected ones. With a, b, a, c seen, the expectation a, a,
    // c holds, while b, a, b fails because no b follows the second a.
    std::size_t at = 0;
    for (const std::string& want : expected) {
        while (at < seen.size() && seen[at] != want) ++at;
        if (at == seen.size()) {
            // The failure message lists everything seen, as the missing line alone wouldn't tell
            // what came in its place.
            std::string all;
            for (const std::string& s : seen) all += "\n  " + s;
            return ::testing::AssertionFailure()
                   << "missing, or out of order: '" << want << "' in:" << all;
        }
        // Steps past the match, so a line expected twice must have been seen twice.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

class UiModel : public AppSession {
  public:
    using HeadlessSession::screen;
    void step(std::function<void()> f) { screen().script(std::move(f)); }
    const SurfaceRecord* top(SurfaceRole role) {
        auto list = screen().visible_surfaces(role);
        return list.empty() ? nullptr : list.back();
    }
    Point centre_of(const SurfaceRecord* s, const char* text) {
        // A missing surface or text fails the test but still gives a point, so the step can go on.
        auto p = s ? screen().text_centre(s->id, text) : std::nullopt;
        EXPECT_TRUE(p) << text;
        return p.value_or(Point{});
    }
    // The node of the frame's tree with this role and name.
    static std::optional<ui::Node> find(ui::Role role, const std::string& name) {
        // Nodes are taken from the end of the list, so the last top level is searched first. While
        // a context menu is open it comes after the frame, and looking for "Exit" gives its item
        // rather than the one under File.
        std::vector<ui::NodeId> todo = ui::top_levels();
        while (!todo.empty()) {
            ui::NodeId id = todo.back();
            todo.pop_back();
            std::optional<ui::Node> n = ui::describe(id);
            // An id whose node is gone has no description and is passed over.
            if (!n) continue;
            if (n->role == role && n->name == name) return n;
            todo.insert(todo.end(), n->children.begin(), n->children.end());
        }
        return std::nullopt;
    }
    static ui::NodeId id_of(ui::Role role, const std::string& name) {
        std::optional<ui::Node> n = find(role, name);
        EXPECT_TRUE(n) << name;
        // A default id stands for no node, and the calls that act on nodes are expected to refuse
        // it.
        return n ? n->id : ui::NodeId{};
    }

    // The open drop-down's items are where they are drawn; the pointer
    // goes to New.
    void point_at_new_where_the_drop_down_draws_it() {
        std::optional<ui::Node> n = find(ui::Role::MenuItem, "New");
        const SurfaceRecord* drop = top(SurfaceRole::DropDownMenu);
        // These ASSERTs leave only this helper. The step then ends without its act, and the checks
        // after the loop show what went missing.
        ASSERT_TRUE(n && drop);
        EXPECT_TRUE(n->states & ui::states::Showing);
        // Ties two sources together: the place the model reports and the place where the text was
        // really drawn, both in screen coordinates.
        EXPECT_TRUE(n->extents.contains(centre_of(drop, "New")));
        EXPECT_TRUE(drop->rect.contains(n->extents));
        // The pointer over New is what produces the "highlight+ item New" line and the focus lines
        // after it.
        screen().move(centre_of(drop, "New"));
    }
    // The box's OK is its default and has the keyboard; it is clicked.
    void click_the_boxs_default_ok() {
        const SurfaceRecord* box = top(SurfaceRole::Dialog);
        ASSERT_TRUE(box);
        std::optional<ui::Node> ok = find(ui::Role::Button, "OK");
        ASSERT_TRUE(ok);
        EXPECT_TRUE(ok->states & ui::states::Default);
        EXPECT_TRUE(ok->states & ui::states::Focused);
        EXPECT_TRUE(ok->extents.contains(centre_of(box, "OK")));
        // The click is on the spot where OK is drawn, so the box closes as it would for a user.
        screen().click(centre_of(box, "OK"));
    }
    void right_click_the_frame() {
        // Any point in the frame's client area will do, as the context menu opens where the press
        // is.
        Point p = client_point(frame(), 40, 40);
        screen().press(p, Button::Right);
        screen().release(p, Button::Right);
    }
    // The context menu is a top level of its own with the activation; Exit
    // is clicked in it.
    void click_exit_in_the_context_menu_that_has_the_keyboard() {
        std::vector<ui::NodeId> tops = ui::top_levels();
        // The frame comes first and the context menu second; the indices below rely on that order.
        ASSERT_EQ(tops.size(), 2u);
        std::optional<ui::Node> popup = ui::describe(tops[1]);
        ASSERT_TRUE(popup);
        EXPECT_EQ(popup->role, ui::Role::PopupMenu);
        EXPECT_EQ(popup->extents, top(SurfaceRole::PopupMenu)->rect);
        EXPECT_TRUE(popup->states & ui::states::Active) << "the popup has the activation";
        // Its one child is the menu, which has the keyboard while nothing
        // in it is highlighted.
        ASSERT_EQ(popup->children.size(), 1u);
        std::optional<ui::Node> menu = ui::describe(popup->children[0]);
        ASSERT_TRUE(menu);
        EXPECT_EQ(menu->role, ui::Role::Menu);
        EXPECT_EQ(menu->parent, popup->id);
        EXPECT_EQ(menu->children.size(), 2u);
        EXPECT_TRUE(menu->states & ui::states::Focused);
        std::optional<ui::Node> f = ui::describe(tops[0]);
        ASSERT_TRUE(f);
        // True only if neither bit is set: activation and focus have both passed from the frame to
        // the menu.
        EXPECT_FALSE(f->states & (ui::states::Active | ui::states::Focused));
        screen().click(centre_of(top(SurfaceRole::PopupMenu), "Exit"));
    }
};

// Everything is read in a single step while no menu is open, so the tree and the drawn screen
// can't change between checks.
TEST_F(UiModel, TheFramesTreeReadsAsTheScreenShowsIt) {
    step([&] {
        std::vector<ui::NodeId> tops = ui::top_levels();
        ASSERT_EQ(tops.size(), 1u);
        std::optional<ui::Node> f = ui::describe(tops[0]);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->role, ui::Role::Frame);
        EXPECT_EQ(f->name, "Quorlin Example");
        // The loop names each missing state by its bit value in the failure message.
        for (unsigned s : {ui::states::Active, ui::states::Focused, ui::states::Showing,
                           ui::states::Resizable, ui::states::Enabled})
            EXPECT_TRUE(f->states & s) << s;
        EXPECT_EQ(f->extents, frame_surface()->rect);

        ASSERT_EQ(f->children.size(), 1u);
        std::optional<ui::Node> bar = ui::describe(f->children[0]);
        ASSERT_TRUE(bar);
        EXPECT_EQ(bar->role, ui::Role::MenuBar);
        std::vector<std::string> menus;
        for (const ui::NodeId& id : bar->children) {
            std::optional<ui::Node> m = ui::describe(id);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->role, ui::Role::Menu);
            EXPECT_EQ(m->parent, bar->id);
            // Name and number of items, as "File:2". The closed menus tell their items all the
            // same, and Help is there although it has none.
            menus.push_back(m->name + ":" + std::to_string(m->children.size()));
            // A closed drop-down sits where its title is drawn.
            auto title = screen().find_text(frame_surface()->id, m->name);
            // Text positions are relative to the surface, extents to the screen, so the surface's
            // corner is added: a frame at 100 with a title at 8 inside it gives 108.
            ASSERT_TRUE(title);
            EXPECT_TRUE(m->extents.contains(Point{frame_surface()->rect.left + title->rect.left,
                                                  frame_surface()->rect.top + title->rect.top}));
            EXPECT_FALSE(m->states & ui::states::Expanded);
        }
        EXPECT_EQ(menus, (std::vector<std::string>{"File:2", "Help:0"}));
        std::optional<ui::Node> exit = find(ui::Role::MenuItem, "Exit");
        ASSERT_TRUE(exit);
        // An item can be enabled without showing: Exit could be chosen, but its menu is closed.
        EXPECT_TRUE(exit->states & ui::states::Enabled);
        EXPECT_FALSE(exit->states & ui::states::Showing);
        PostMessageA(frame(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run_app(), 0);
}

// What an observer hears as File, New, the box's OK and the context
// menu's Exit are clicked.
const std::vector<std::string> file_new_ok_then_context_exit = {
    "added frame Quorlin Example",
    "active+ frame Quorlin Example",
    "focus+ frame Quorlin Example",
    // The click on File.
    "state menu File +expanded",
    "highlight+ menu File",
    "focus- frame Quorlin Example",
    "focus+ menu File",
    "highlight+ item New",
    "focus- menu File",
    "focus+ item New",
    "chosen item New",
    // The menu closed.
    "state menu File -expanded",
    "highlight- menu File",
    "highlight- item New",
    "focus+ frame Quorlin Example",
    // The box.
    "added dialog menu demo",
    "state frame Quorlin Example -enabled",
    "active- frame Quorlin Example",
    "active+ dialog menu demo",
    "focus+ button OK",
    "state frame Quorlin Example +enabled",
    "active- dialog menu demo",
    "active+ frame Quorlin Example",
    "focus+ frame Quorlin Example",
    "removed dialog menu demo",
    // The context menu.
    "added popup ",
    "active- frame Quorlin Example",
    "active+ popup ",
    "focus- frame Quorlin Example",
    "focus+ menu ",
    "highlight+ item Exit",
    "focus+ item Exit",
    "chosen item Exit",
    "active- popup ",
    "active+ frame Quorlin Example",
    "removed popup ",
    "removed frame Quorlin Example",
};

// The nodes as told: shown from the start, the open menu and its item lit.
void expect_the_frame_and_menu_as_told(const Recorder& seen) {
    // The node as it was in the first report of the frame, not as it ended up.
    const ui::Node* frame = seen.first("added frame Quorlin Example");
    ASSERT_TRUE(frame);
    EXPECT_TRUE(frame->states & ui::states::Showing) << "shown before the first turn";
    const ui::Node* opened = seen.first("state menu File +expanded");
    ASSERT_TRUE(opened);
    EXPECT_TRUE(opened->states & ui::states::Expanded);
    // The title is already lit in the report of the opening, although the highlight has a line of
    // its own after it.
    EXPECT_TRUE(opened->states & ui::states::Highlighted);
    const ui::Node* new_item = seen.first("highlight+ item New");
    ASSERT_TRUE(new_item);
    EXPECT_TRUE(new_item->states & ui::states::Highlighted);
    EXPECT_TRUE(new_item->states & ui::states::Enabled);
    EXPECT_TRUE(new_item->states & ui::states::Focused) << "the highlight is the focus";
}

// The box modal with its parts, gone with them; the context menu's Exit
// told with where it is.
void expect_the_box_and_context_menu_as_told(const Recorder& seen) {
    const ui::Node* box = seen.first("added dialog menu demo");
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->states & ui::states::Modal);
    // The text and the OK button.
    ASSERT_EQ(box->children.size(), 2u);
    // The recorded box still lists the ids of its children, but this is called after the loop,
    // when those ids no longer lead to a node.
    std::optional<ui::Node> text = ui::describe(box->children[0]);
    EXPECT_FALSE(text) << "the box is gone, and its parts with it";
    const ui::Node* popup_exit = seen.first("highlight+ item Exit");
    ASSERT_TRUE(popup_exit);
    // The extents were noted while the menu was open, so they must not be empty.
    EXPECT_FALSE(popup_exit->extents.empty());
}

TEST_F(UiModel, AnObserverSeesFileNewOkThenTheContextMenusExitInOrder) {
    // Subscribed before the loop starts, so that it hears of the frame being added.
    Recorder seen;
    step([&] { screen().click(frame_text("File")); });
    // Reading and pointing come one step after the click, once the drop-down is open.
    step([&] { point_at_new_where_the_drop_down_draws_it(); });
    step([&] { screen().click(centre_of(top(SurfaceRole::DropDownMenu), "New")); });
    step([&] { click_the_boxs_default_ok(); });
    step([&] { right_click_the_frame(); });
    step([&] { click_exit_in_the_context_menu_that_has_the_keyboard(); });
    EXPECT_EQ(run_app(), 0);

    EXPECT_TRUE(in_order(seen.lines(), file_new_ok_then_context_exit));
    // An ASSERT in a helper ends only the helper; this macro carries the stop over to the test.
    ASSERT_NO_FATAL_FAILURE(expect_the_frame_and_menu_as_told(seen));
    ASSERT_NO_FATAL_FAILURE(expect_the_box_and_context_menu_as_told(seen));
}

// No mouse or key input is used here: each act goes through the calls a tool would make. They
// answer at once whether they are accepted, and their effect is looked for in the next step.
TEST_F(UiModel, TheSameRunDrivenFromOutsideAloneEndsWithStatusZero) {
    Recorder seen;
    bool box_text_read = false;
    step([&] {
        EXPECT_TRUE(ui::open_menu(id_of(ui::Role::Menu, "File")));
        EXPECT_FALSE(ui::press_button(ui::NodeId{})) << "nothing to press yet";
    });
    step([&] {
        std::optional<ui::Node> file = find(ui::Role::Menu, "File");
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->states & ui::states::Expanded);
        // Exit is highlighted on purpose although New is chosen next. A tool may choose an item
        // that isn't highlighted, and the lines expected below show the highlight going over to
        // New first.
        EXPECT_TRUE(ui::highlight(id_of(ui::Role::MenuItem, "Exit")));
    });
    step([&] {
        std::optional<ui::Node> exit = find(ui::Role::MenuItem, "Exit");
        ASSERT_TRUE(exit);
        EXPECT_TRUE(exit->states & ui::states::Highlighted);
        EXPECT_TRUE(ui::choose(id_of(ui::Role::MenuItem, "New")));
    });
    step([&] {
        std::optional<ui::Node> text = find(ui::Role::Text, "New button clicked");
        ASSERT_TRUE(text);
        // Set only after the text was found, so the check after the loop also catches a step that
        // stopped early or never ran.
        box_text_read = true;
        // Calls from outside are bound by the same rule as a user's click: while the modal box is
        // up, the frame's menus can't be opened.
        EXPECT_FALSE(ui::open_menu(id_of(ui::Role::Menu, "File"))) << "the frame is disabled";
        EXPECT_TRUE(ui::press_button(id_of(ui::Role::Button, "OK")));
    });
    step([&] {
        EXPECT_FALSE(find(ui::Role::Dialog, "menu demo"));
        // Straight to the item from idle: the bar opens as Alt would.
        EXPECT_TRUE(ui::choose(id_of(ui::Role::MenuItem, "Exit")));
    });
    EXPECT_EQ(run_app(), 0);
    EXPECT_TRUE(box_text_read);
    // "state menu File +expanded" is expected twice: once for open_menu(), once for the choice of
    // Exit, which has to open the closed menu on its way.
    EXPECT_TRUE(in_order(seen.lines(), {
                                           "state menu File +expanded",
                                           "highlight+ item Exit",
                                           "highlight+ item New",
                                           "chosen item New",
                                           "active+ dialog menu demo",
                                           "active- dialog menu demo",
                                           "state menu File +expanded",
                                           "chosen item Exit",
                                           "removed frame Quorlin Example",
                                       }));
}

TEST_F(UiModel, ALateObserverHearsOfAllThereIsOnceAndTheWayInRefusesWhileItIsTold) {
    Recorder early;
    struct Late : Recorder {
        int told = 0, taken = 0;
        void on_ui_changes(const std::vector<ui::Change>& changes) override {
            Recorder::on_ui_changes(changes);
            // Told from inside the window system: it cannot act from here.
            ++told;
            // Tries to act from within the notification. Each attempt must be refused, so taken
            // has to stay 0.
            if (ui::cancel()) ++taken;
        }
    };
    std::unique_ptr<Late> late;
    step([&] {
        // Forgets the lines from the start of the application, so what remains shows whether the
        // newcomer made the early one hear it all again. Only seen is emptied, so it no longer
        // matches nodes by index and first() can't be used on this recorder.
        early.seen.clear();
        late = std::make_unique<Late>();
    });
    // Puts the bar in menu mode. A cancel() let through now would have something to cancel, and
    // both observers get a change to hear of.
    step([&] { screen().type_key(display::key::F10); });
    step([&] {
        ASSERT_TRUE(late);
        PostMessageA(frame(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run_app(), 0);
    ASSERT_TRUE(late);
    // Everything there was came to the late one as having come, the active
    // window and the focus among it; to the early one it was no news.
    EXPECT_TRUE(in_order(late->lines(), {"added frame Quorlin Example", "added menu File",
                                         "active+ frame Quorlin Example",
                                         "focus+ frame Quorlin Example", "highlight+ menu File",
                                         "focus+ menu File", "removed frame Quorlin Example"}));
    for (const std::vector<std::string>* lines : {&early.seen, &late->seen})
        EXPECT_EQ(std::count(lines->begin(), lines->end(), "added frame Quorlin Example"),
                  lines == &early.seen ? 0 : 1);
    EXPECT_TRUE(in_order(early.lines(), {"highlight+ menu File", "focus+ menu File"}));
    // Makes sure the refusal was really tried; without any notification, taken would be 0 as well.
    EXPECT_GT(late->told, 0);
    EXPECT_EQ(late->taken, 0);
    // Unsubscribes the late observer while the early one is still listening.
    late.reset();
}

TEST_F(UiModel, CancelClosesTheInnermostFirstAndStaleNodesAreRefused) {
    ui::NodeId stale;
    step([&] {
        // Taken while the frame lives, to be tried again once it is gone.
        stale = id_of(ui::Role::MenuItem, "New");
        // With neither a menu nor a box open there is nothing to cancel, and the call says so by
        // returning false.
        EXPECT_FALSE(ui::cancel()) << "nothing is open";
        EXPECT_TRUE(ui::open_menu(id_of(ui::Role::Menu, "File")));
    });
    step([&] {
        ASSERT_TRUE(top(SurfaceRole::DropDownMenu));
        // The first cancel closes the drop-down only; the second, a step later, takes the bar out
        // of menu mode. Two Escapes would do the same.
        EXPECT_TRUE(ui::cancel());
    });
    step([&] {
        // Back on the bar with File highlighted, as Escape leaves it.
        EXPECT_FALSE(top(SurfaceRole::DropDownMenu));
        std::optional<ui::Node> file = find(ui::Role::Menu, "File");
        ASSERT_TRUE(file);
        EXPECT_TRUE(file->states & ui::states::Highlighted);
        EXPECT_TRUE(ui::cancel());
    });
    step([&] {
        EXPECT_FALSE(find(ui::Role::Menu, "File")->states & ui::states::Highlighted);
        PostMessageA(frame(), WM_CLOSE, 0, 0);
    });
    EXPECT_EQ(run_app(), 0);
    // The frame and its menus are gone: their nodes name nothing now.
    EXPECT_FALSE(ui::describe(stale));
    // Acting on a node that is gone is refused with false, just as for the default id.
    EXPECT_FALSE(ui::choose(stale));
    EXPECT_FALSE(ui::open_menu(stale));
}

}  // namespace

namespace {

// Whoever listens hears the session end before the process does.
TEST_F(UiModel, AtSessionEndObserversHearOfItBeforeTheProcessIsEnded) {
    std::vector<std::string> order;
    struct Listener : ui::Observer {
        // A local struct can't reach the test's variables by itself, so it is handed a pointer.
        // Both sides write to the same list, which is what makes their order comparable.
        std::vector<std::string>* order;
        void on_ui_changes(const std::vector<ui::Change>&) override {}
        void on_ui_event(const ui::Event& e) override {
            if (e.kind == ui::EventKind::SessionEnding) order->push_back("observer");
        }
    } listener;
    listener.order = &order;
    // Subscribed by hand here, so it must be unsubscribed below before the listener goes out of
    // scope.
    ui::subscribe(&listener);
    // This handler only notes that it was called. The process therefore goes on, and the next step
    // can close the frame in the usual way.
    window_system::set_session_end_handler([&] { order.push_back("end of process"); });
    step([&] { screen().session_end(); });
    step([&] { PostMessageA(frame(), WM_CLOSE, 0, 0); });
    EXPECT_EQ(run_app(), 0);
    ui::unsubscribe(&listener);
    // The handler refers to the local list, so it is taken out before the test returns; a later
    // session end would otherwise write to a list that no longer exists.
    window_system::set_session_end_handler(nullptr);
    // Comparing the whole list checks the order and also that each side was called exactly once.
    EXPECT_EQ(order, (std::vector<std::string>{"observer", "end of process"}));
}

}  // namespace
