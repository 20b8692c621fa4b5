#pragma once

#include <optional>
#include <vector>

#include "display/geometry.h"
#include "input_record.h"
#include "modal_ui.h"

// What a menu loop does with one input, decided from a picture of the open
// menus alone: no window, menu or back end is touched, so the rules are
// tested case by case.
namespace window_system {

struct ItemFacts {
    bool separator = false;
    bool greyed = false;
    HMENU submenu = nullptr;  // a drop-down item
    UINT id = 0;
    char mnemonic = 0;  // lower case, 0 for none
    char initial = 0;   // the label's first character, lower case
};

struct MenuFacts {
    HMENU menu = nullptr;
    display::Rect rect;                     // screen coordinates
    std::vector<display::Rect> item_rects;  // surface coordinates, one per item
    std::vector<ItemFacts> items;
    int highlighted = -1;
};

struct BarFacts {
    std::vector<display::Rect> item_rects;  // screen coordinates, one per item
    std::vector<ItemFacts> items;
    int item = -1;
    bool drop_downs_follow = false;
};

struct MenuView {
    bool popup = false;
    UINT flags = 0;  // TPM_* of a popup
    std::optional<BarFacts> bar;
    std::optional<MenuFacts> open;              // the innermost open menu
    std::optional<display::Rect> owner_client;  // screen; none while hidden
    MenuTracking tracking;
};

struct MenuStep {
    enum class Kind {
        Highlight,      // index in the open menu, -1 for none
        SelectBarItem,  // index on the bar; open, highlight_first
        CloseDropDown,  // back to the bar, its title still highlighted
        Choose,         // index in the open menu (or on the bar with on_bar)
        Cancel,
        ReplayPress,  // the press goes on to the owner once the loop has ended
        ArmExitKey,   // leave when this key comes back up
    };
    Kind kind = Kind::Cancel;
    int index = -1;
    bool open = false;
    bool highlight_first = false;
    bool by_mouse = false;
    bool on_bar = false;
    friend bool operator==(const MenuStep&, const MenuStep&) = default;
};

struct MenuDecision {
    MenuTracking tracking;
    std::vector<MenuStep> steps;
};

MenuDecision decide_menu_input(const MenuView& view, const Input& input);

// Facts of an item, as the rules see them.
ItemFacts item_facts(const MenuItem& item);
// Separators are passed over; greyed items can be highlighted but not chosen.
bool can_highlight(const ItemFacts& item);
bool can_choose(const ItemFacts& item);
// From `from` in direction `step` (+1, -1), wrapping; from -1 the first or
// last. -1 when none can be highlighted.
int next_highlightable(const std::vector<ItemFacts>& items, int from, int step);
// The item whose mnemonic is `key`, else the first whose label starts with it
// among those with no mnemonic; -1 if none.
int item_by_mnemonic(const std::vector<ItemFacts>& items, char key);

}  // namespace window_system
