/*
 * Checks ui::diff by building two snapshots, diffing them and comparing the changes as short text
 * lines. A Moment holds the state bits and optional parts that vary, snapshot turns it into a
 * tree, and line turns a change into text such as "added About @2". The first two tests compare
 * whole ordered lists, so a missing, extra or misplaced change fails. The last one diffs against
 * an empty snapshot in both directions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window_system/ui_model.h"

// The difference of two snapshots, by tables: a small tree built by hand
// (the frame with File and Help, the context menu, the box) in the states a
// session passes through, and the changes between each pair.
namespace {

namespace ui = window_system::ui;
using namespace ui::states;
using Kind = ui::NodeId::Kind;

// The three fields together tell nodes apart. The frame and its bar share 0x101 and differ by
// kind; New and Exit share kind and 0x201 and differ in the last field.
const ui::NodeId frame_id{Kind::Window, 0x101, 0};
const ui::NodeId bar_id{Kind::MenuBar, 0x101, 0};
const ui::NodeId file_id{Kind::Menu, 0x201, 0};
const ui::NodeId new_id{Kind::MenuItem, 0x201, 0};
const ui::NodeId exit_id{Kind::MenuItem, 0x201, 1};
const ui::NodeId about_id{Kind::MenuItem, 0x201, 2};
const ui::NodeId help_id{Kind::Menu, 0x202, 0};
const ui::NodeId popup_id{Kind::Menu, 0x301, 0};
const ui::NodeId popup_new_id{Kind::MenuItem, 0x301, 0};
const ui::NodeId popup_exit_id{Kind::MenuItem, 0x301, 1};
const ui::NodeId box_id{Kind::Window, 0x401, 0};
const ui::NodeId text_id{Kind::BoxText, 0x401, 0};
const ui::NodeId ok_id{Kind::BoxButton, 0x401, 0};

// Links are plain ids stored on both sides, so a caller has to keep parent and children in
// agreement; nothing here checks it. A default id as parent goes with a top level.
ui::Node node(ui::NodeId id, ui::NodeId parent, ui::Role role, std::string name, unsigned states,
              std::vector<ui::NodeId> children = {}) {
    ui::Node n;
    n.id = id;
    n.parent = parent;
    n.role = role;
    n.name = std::move(name);
    n.states = states;
    n.children = std::move(children);
    return n;
}

// What each node's states are in one moment; what is not named has the
// resting states of the frame's tree.
struct Moment {
    unsigned frame = Enabled | Showing | Active | Focused | Resizable;
    unsigned file = Enabled | Showing;
    unsigned help = Enabled | Showing;
    // Items of a closed menu are enabled but not showing, so a moment with File open has to add
    // Showing to both.
    unsigned new_item = Enabled;
    unsigned exit_item = Enabled;
    std::string exit_name = "Exit";
    bool about = false;  // a third item appended to File
    bool popup = false;
    // Read only while popup is true, as ok is only while box is true.
    unsigned popup_new = Enabled | Showing;
    unsigned popup_exit = Enabled | Showing;
    bool box = false;
    unsigned ok = Enabled | Showing | Default | Focused;
};

// Nodes go in depth first, each parent before its children, and the frame is the first top level.
// The popup or the box therefore stands at index 1 when it is there, which is the "@1" in the
// expected lines.
ui::Snapshot snapshot(const Moment& m) {
    ui::Snapshot s;
    std::vector<ui::NodeId> file_items = {new_id, exit_id};
    // The same flag adds About to File's children here and to the nodes below, so File does not
    // name a child that is absent.
    if (m.about) file_items.push_back(about_id);
    s.top_levels = {frame_id};
    s.nodes = {
        node(frame_id, {}, ui::Role::Frame, "Quorlin Example", m.frame, {bar_id}),
        node(bar_id, frame_id, ui::Role::MenuBar, "", Enabled | Showing, {file_id, help_id}),
        node(file_id, bar_id, ui::Role::Menu, "File", m.file, file_items),
        node(new_id, file_id, ui::Role::MenuItem, "New", m.new_item),
        node(exit_id, file_id, ui::Role::MenuItem, m.exit_name, m.exit_item),
    };
    if (m.about) s.nodes.push_back(node(about_id, file_id, ui::Role::MenuItem, "About", Enabled));
    s.nodes.push_back(node(help_id, bar_id, ui::Role::Menu, "Help", m.help));
    if (m.popup) {
        s.top_levels.push_back(popup_id);
        s.nodes.push_back(node(popup_id, {}, ui::Role::PopupMenu, "",
                               Enabled | Showing | Expanded | Active,
                               {popup_new_id, popup_exit_id}));
        s.nodes.push_back(node(popup_new_id, popup_id, ui::Role::MenuItem, "New", m.popup_new));
        s.nodes.push_back(node(popup_exit_id, popup_id, ui::Role::MenuItem, "Exit", m.popup_exit));
    }
    if (m.box) {
        s.top_levels.push_back(box_id);
        // The box carries Focused as well as its OK button, yet the expected lines give the focus
        // to the button alone.
        s.nodes.push_back(node(box_id, {}, ui::Role::Dialog, "menu demo",
                               Enabled | Showing | Active | Focused | Modal, {text_id, ok_id}));
        s.nodes.push_back(
            node(text_id, box_id, ui::Role::Text, "New button clicked", Enabled | Showing));
        s.nodes.push_back(node(ok_id, box_id, ui::Role::Button, "OK", m.ok));
    }
    return s;
}

std::string line(const ui::Change& c) {
    // Indexed by the numeric value of the change's kind, so the order of these words must follow
    // the order of the enum.
    static const char* const kinds[] = {"added",    "removed",   "state",  "name",
                                        "children", "highlight", "active", "focus"};
    std::string out = kinds[static_cast<int>(c.kind)];
    // These kinds can go either way, and gained gives the sign: "focus+ File" when File takes the
    // focus, "focus- File" when it gives it up.
    if (c.kind == ui::ChangeKind::Highlight || c.kind == ui::ChangeKind::Active ||
        c.kind == ui::ChangeKind::Focus)
        out += c.gained ? "+" : "-";
    // The bar and the popup have no name of their own.
    std::string name = c.node.name;
    if (name.empty()) name = c.node.role == ui::Role::MenuBar ? "(bar)" : "(popup)";
    out += " " + name;
    // The index is the place among siblings, counted from 0: Exit, the second item of File, prints
    // as "@1".
    if (c.kind == ui::ChangeKind::Added || c.kind == ui::ChangeKind::Removed)
        out += " @" + std::to_string(c.index);
    if (c.kind == ui::ChangeKind::Name) out += " was " + c.before.name;
    if (c.kind == ui::ChangeKind::State) {
        // Every bit that differs, also those with changes of their own.
        static const std::pair<unsigned, const char*> names[] = {
            {Enabled, "enabled"},     {Highlighted, "highlighted"},
            {Focused, "focused"},     {Active, "active"},
            {Modal, "modal"},         {Showing, "showing"},
            {Resizable, "resizable"}, {Expanded, "expanded"},
            {Default, "default"}};
        // The exclusive or keeps the bits that differ, and the sign comes from the later state.
        // From on_bar to open_on_bar File drops Focused and gains Expanded, which prints "
        // -focused +expanded"; the words follow the table's order, not that of the bits.
        for (auto [bit, name] : names)
            if ((c.before.states ^ c.node.states) & bit)
                out += std::string(" ") + ((c.node.states & bit) ? "+" : "-") + name;
    }
    return out;
}

std::vector<std::string> lines(const std::vector<ui::Change>& changes) {
    std::vector<std::string> out;
    for (const ui::Change& c : changes) out.push_back(line(c));
    return out;
}

// The resting frame, and the frame with the keyboard in its menus.
Moment resting() {
    return {};
}
// The frame stays active but lacks Focused, because the focus now lies on a title or an item.
Moment menu_mode(unsigned file, unsigned new_item = Enabled) {
    Moment m;
    m.frame = Enabled | Showing | Active | Resizable;
    m.file = file;
    m.new_item = new_item;
    return m;
}
// Here the frame lacks Active too, since the popup's own node carries it.
Moment popup(unsigned popup_new) {
    Moment m;
    m.frame = Enabled | Showing | Resizable;
    m.popup = true;
    m.popup_new = popup_new;
    return m;
}
// The frame lacks Enabled as well: the owner of a modal box takes no input while the box is up.
Moment box() {
    Moment m;
    m.frame = Showing | Resizable;
    m.box = true;
    return m;
}

// Same bits as lit; one is for a title on the bar, the other for an item. An open title swaps
// Focused for Expanded, since the focus has moved into its menu.
constexpr unsigned on_bar = Enabled | Showing | Highlighted | Focused;
constexpr unsigned open_on_bar = Enabled | Showing | Highlighted | Expanded;
constexpr unsigned lit = Enabled | Showing | Highlighted | Focused;

struct Case {
    const char* name;
    Moment before;
    Moment after;
    std::vector<std::string> changes;
};

TEST(UiChanges, EachStepOfASessionInTheOrderAReaderWants) {
    // A node whose highlight, focus or activation alone changes gets no state line: F10 sets
    // Highlighted and Focused on File and gives only "highlight+" and "focus+". Once another bit
    // changes too, a state line lists them all. A node that goes gives up its activation in a line
    // of its own, but not its highlight or focus: the popup closes with New lit, and no
    // "highlight- New" is expected.
    const Case cases[] = {
        {"nothing moved", resting(), resting(), {}},
        {"F10: the first title takes highlight and focus",
         resting(),
         menu_mode(on_bar),
         {"highlight+ File", "focus- Quorlin Example", "focus+ File"}},
        {"Down: File opens on its first item",
         menu_mode(on_bar),
         [] {
             // menu_mode has no parameter for Exit, so its Showing bit is set by hand; opening
             // File shows both items.
             Moment m = menu_mode(open_on_bar, lit);
             m.exit_item = Enabled | Showing;
             return m;
         }(),
         {"state File -focused +expanded", "state New +highlighted +focused +showing",
          "state Exit +showing", "highlight+ New", "focus- File", "focus+ New"}},
        {"Right: the highlight leaves File and its item for Help",
         [] {
             Moment m = menu_mode(open_on_bar, lit);
             m.exit_item = Enabled | Showing;
             return m;
         }(),
         [] {
             // New falls back to the default Enabled, so it loses Showing together with its
             // highlight and focus.
             Moment m = menu_mode(Enabled | Showing);
             m.help = on_bar;
             return m;
         }(),
         {"state File -highlighted -expanded", "state New -highlighted -focused -showing",
          "state Exit -showing", "highlight- File", "highlight- New", "highlight+ Help",
          "focus- New", "focus+ Help"}},
        {"Escape on the bar: the frame has the keyboard again",
         menu_mode(on_bar),
         resting(),
         {"highlight- File", "focus- File", "focus+ Quorlin Example"}},
        {"the context menu opens: it takes the activation before anything is focused",
         resting(),
         popup(Enabled | Showing),
         {"added (popup) @1", "added New @0", "added Exit @1", "active- Quorlin Example",
          "active+ (popup)", "focus- Quorlin Example"}},
        {"its first item is highlighted",
         popup(Enabled | Showing),
         popup(lit),
         {"highlight+ New", "focus+ New"}},
        {"it goes: its activation is given up, though gone, before the frame's",
         popup(lit),
         resting(),
         {"active- (popup)", "active+ Quorlin Example", "focus+ Quorlin Example",
          "removed (popup) @1", "removed New @0", "removed Exit @1"}},
        {"the box: the owner disabled, the box active, its button focused",
         resting(),
         box(),
         {"added menu demo @1", "added New button clicked @0", "added OK @1",
          "state Quorlin Example -enabled -focused -active", "active- Quorlin Example",
          "active+ menu demo", "focus- Quorlin Example", "focus+ OK"}},
        {"the box goes: the frame is active and focused again",
         box(),
         resting(),
         {"state Quorlin Example +enabled +focused +active", "active- menu demo",
          "active+ Quorlin Example", "focus+ Quorlin Example", "removed menu demo @1",
          "removed New button clicked @0", "removed OK @1"}},
    };
    // All cases share one expectation that does not stop the test, so the name is what tells which
    // of them failed.
    for (const Case& c : cases)
        EXPECT_EQ(lines(ui::diff(snapshot(c.before), snapshot(c.after))), c.changes) << c.name;
}

TEST(UiChanges, AMenuEditedWhileItIsOpen) {
    // The common side of every case: File open, New lit, both items showing. Only the edit then
    // differs between the snapshots.
    Moment open = menu_mode(open_on_bar, lit);
    open.exit_item = Enabled | Showing;
    const Case cases[] = {
        {"an item disabled",
         open,
         [&] {
             Moment m = open;
             m.exit_item = Showing;
             return m;
         }(),
         {"state Exit -enabled"}},
        {"an item renamed",
         open,
         [&] {
             Moment m = open;
             // The id stays the same, so a new text counts as a name change and not as one item
             // removed and another added.
             m.exit_name = "Quit";
             return m;
         }(),
         {"name Quit was Exit"}},
        {"an item appended: the menu's children, and the item",
         open,
         [&] {
             Moment m = open;
             m.about = true;
             return m;
         }(),
         {"added About @2", "children File"}},
        {"an item taken away",
         [&] {
             Moment m = open;
             // The append case turned round. Additions come before the line for the parent's
             // children, removals after it.
             m.about = true;
             return m;
         }(),
         open,
         {"children File", "removed About @2"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(lines(ui::diff(snapshot(c.before), snapshot(c.after))), c.changes) << c.name;
}

TEST(UiChanges, FromNothingEverythingIsAddedParentsFirstAndBackToNothingRemoved) {
    ui::Snapshot empty;
    ui::Snapshot frame = snapshot(resting());
    // The additions run depth first: File's two items come before Help, though Help is File's
    // sibling.
    EXPECT_EQ(
        lines(ui::diff(empty, frame)),
        (std::vector<std::string>{"added Quorlin Example @0", "added (bar) @0", "added File @0",
                                  "added New @0", "added Exit @1", "added Help @1",
                                  "active+ Quorlin Example", "focus+ Quorlin Example"}));
    std::vector<ui::Change> gone = ui::diff(frame, empty);
    // Six nodes removed, plus the line for the lost activation. The lost focus gets none, as its
    // node is gone.
    ASSERT_EQ(gone.size(), 7u);
    EXPECT_EQ(line(gone[0]), "active- Quorlin Example");
    EXPECT_EQ(gone[1].kind, ui::ChangeKind::Removed);
    EXPECT_EQ(gone[1].node.role, ui::Role::Frame);
    // Removals keep the order of the additions, so the frame goes first and Help last.
    EXPECT_EQ(gone.back().node.id, help_id);
    // As it was: a reader may still name what went.
    EXPECT_EQ(gone[1].node.children, std::vector<ui::NodeId>{bar_id});
}

}  // namespace
