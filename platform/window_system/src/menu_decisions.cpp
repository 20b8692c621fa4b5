/*
 * Each handler below appends steps to the decision in the order they must be carried out, and
 * decide_menu_input picks the handler by the kind of input. The view stays as it was before the
 * input, so a handler that selects a title and then chooses it names the index in both steps.
 * Mouse, keys and requests share the same item rules at the end, which treat separators, greyed
 * items and drop-down items differently. An empty list of steps means the input changes nothing
 * but the tracking.
 */
#include "menu_decisions.h"

#include <cctype>

#include "menu_items.h"

namespace window_system {

namespace {

using Kind = MenuStep::Kind;

// The inner cast matters: tolower is undefined for negative values, which a plain char above 0x7F
// may hold.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

MenuStep step(Kind kind, int index = -1) {
    MenuStep s;
    s.kind = kind;
    s.index = index;
    return s;
}

MenuStep select_bar(int index, bool open, bool highlight_first, bool by_mouse) {
    MenuStep s = step(Kind::SelectBarItem, index);
    s.open = open;
    s.highlight_first = highlight_first;
    s.by_mouse = by_mouse;
    return s;
}

MenuStep highlight(int index, bool by_mouse) {
    MenuStep s = step(Kind::Highlight, index);
    s.by_mouse = by_mouse;
    return s;
}

MenuStep choose_on_bar(int index) {
    MenuStep s = step(Kind::Choose, index);
    s.on_bar = true;
    return s;
}

bool in_open(const MenuView& v, display::Point p) {
    return v.open && v.open->rect.contains(p);
}

// Item rectangles count from the menu's own corner, so the point is shifted first: screen (110,
// 45) over a menu at (100, 20) becomes (10, 25). A separator gives -1 just as the frame does.
int open_item_at(const MenuView& v, display::Point p) {
    if (!v.open) return -1;
    display::Point local{p.x - v.open->rect.left, p.y - v.open->rect.top};
    const MenuFacts& m = *v.open;
    // The rectangles date from the layout and the items from the menu as it is now, so their
    // counts can differ; the shorter list sets the limit.
    for (std::size_t i = 0; i < m.item_rects.size() && i < m.items.size(); ++i)
        if (m.item_rects[i].contains(local))
            return can_highlight(m.items[i]) ? static_cast<int>(i) : -1;
    return -1;
}

int bar_item_at(const MenuView& v, display::Point p) {
    if (!v.bar) return -1;
    const BarFacts& b = *v.bar;
    for (std::size_t i = 0; i < b.item_rects.size() && i < b.items.size(); ++i)
        if (b.item_rects[i].contains(p))
            return can_highlight(b.items[i]) ? static_cast<int>(i) : -1;
    return -1;
}

// The right button chooses only in a popup opened with TPM_RIGHTBUTTON.
bool button_chooses(const MenuView& v, display::Button b) {
    if (b == display::Button::Left) return true;
    return v.popup && b == display::Button::Right && (v.flags & TPM_RIGHTBUTTON);
}

void on_motion(const MenuView& v, const Input& in, MenuDecision& d) {
    // Once set, moved stays set, so leaving the opening point and coming back still counts as
    // movement. Without an opening point the first motion sets it.
    if (!v.tracking.opening_point || in.screen != *v.tracking.opening_point)
        d.tracking.moved = true;
    if (in_open(v, in.screen)) {
        // The step is added for -1 too, which takes the highlight away over a separator or the
        // frame.
        d.steps.push_back(highlight(open_item_at(v, in.screen), true));
        return;
    }
    int b = bar_item_at(v, in.screen);
    if (b >= 0) {
        // Motion within the current title gives no step; selecting it again would close and reopen
        // its drop-down.
        if (b != v.bar->item)
            d.steps.push_back(select_bar(b, v.bar->drop_downs_follow, false, true));
        return;
    }
    if (v.open) d.steps.push_back(highlight(-1, true));
}

void on_press(const MenuView& v, const Input& in, MenuDecision& d) {
    // A new press ends the wait for the opening release, so the release that follows can choose.
    d.tracking.opening_release_pending = false;
    if (in_open(v, in.screen)) {
        // Pressing only highlights; the choice waits for on_release.
        d.steps.push_back(highlight(open_item_at(v, in.screen), true));
        return;
    }
    int b = bar_item_at(v, in.screen);
    if (b >= 0) {
        // A press on the title of the open drop-down puts it away.
        if (b == v.bar->item && v.open)
            d.steps.push_back(step(Kind::Cancel));
        else
            d.steps.push_back(select_bar(b, true, false, true));
        return;
    }
    // A right press in the owner's client area goes on to the owner, so the
    // context menu opens there with that same press.
    if (in.button == display::Button::Right && v.owner_client &&
        v.owner_client->contains(in.screen))
        d.steps.push_back(step(Kind::ReplayPress));
    // Cancel has to be last: the steps stop once the session is done, so a ReplayPress after it
    // would be lost.
    d.steps.push_back(step(Kind::Cancel));
}

void on_release(const MenuView& v, const Input& in, MenuDecision& d) {
    bool opening = v.tracking.opening_release_pending;
    d.tracking.opening_release_pending = false;
    if (opening && v.popup) {
        // A popup opened at (200, 150) ignores its first release at that point if there was no
        // motion, or it would choose whatever appeared under the pointer. A release at (200, 180)
        // goes on as a normal one.
        bool moved = d.tracking.moved ||
                     (v.tracking.opening_point && in.screen != *v.tracking.opening_point);
        if (!moved) return;
    }
    if (!button_chooses(v, in.button)) return;
    if (in_open(v, in.screen)) {
        int i = open_item_at(v, in.screen);
        if (i < 0) return;
        // The highlight goes first, so the item is shown and reported before it is chosen. A
        // greyed item or one with a submenu is highlighted only, and the menu stays open.
        d.steps.push_back(highlight(i, true));
        if (can_choose(v.open->items[i])) d.steps.push_back(step(Kind::Choose, i));
        return;
    }
    // Only the current title can be chosen here, and only if it has no drop-down; releasing over a
    // title with one leaves it open.
    int b = bar_item_at(v, in.screen);
    if (b >= 0 && b == v.bar->item && can_choose(v.bar->items[b]))
        d.steps.push_back(choose_on_bar(b));
}

// While a menu is open only its own items are searched, so a bar title's letter does nothing then.
// Returning without a step tells on_key_down that the character matched nothing.
void on_character(const MenuView& v, char c, MenuDecision& d) {
    if (v.open) {
        int i = item_by_mnemonic(v.open->items, c);
        if (i < 0) return;
        d.steps.push_back(highlight(i, false));
        if (can_choose(v.open->items[i])) d.steps.push_back(step(Kind::Choose, i));
    } else if (v.bar) {
        int i = item_by_mnemonic(v.bar->items, c);
        if (i < 0) return;
        // Asking to open is harmless for a title that is a plain command: open_drop_down returns
        // at once, and the Choose step then applies.
        d.steps.push_back(select_bar(i, true, true, false));
        if (can_choose(v.bar->items[i])) d.steps.push_back(choose_on_bar(i));
    }
}

void on_key_down(const MenuView& v, const Input& in, MenuDecision& d) {
    const MenuFacts* open = v.open ? &*v.open : nullptr;
    const BarFacts* bar = v.bar ? &*v.bar : nullptr;
    switch (in.key) {
        case VK_MENU:
        case VK_F10:
            // The index carries the key code here, not an item position; the matching KeyUp
            // cancels.
            d.steps.push_back(step(Kind::ArmExitKey, static_cast<int>(in.key)));
            return;
        case VK_ESCAPE:
            // From a drop-down back to the bar, its title still highlighted.
            d.steps.push_back(step(bar && open ? Kind::CloseDropDown : Kind::Cancel));
            return;
        case VK_UP:
        case VK_DOWN:
            // With four items, a separator at 2 and the highlight at 1, Down goes to 3 and then
            // wraps to 0. On the bar with nothing open, both keys open the current title's
            // drop-down.
            if (open)
                d.steps.push_back(highlight(
                    next_highlightable(open->items, open->highlighted, in.key == VK_DOWN ? 1 : -1),
                    false));
            else if (bar && bar->item >= 0)
                d.steps.push_back(select_bar(bar->item, true, true, false));
            return;
        case VK_HOME:
        case VK_END:
            // Starting from -1 makes the search begin outside the list: forwards it finds the
            // first item, backwards the last.
            if (open)
                d.steps.push_back(highlight(
                    next_highlightable(open->items, -1, in.key == VK_HOME ? 1 : -1), false));
            return;
        case VK_LEFT:
        case VK_RIGHT:
            // A popup has no bar, so these keys do nothing there. The new title opens its
            // drop-down only if drop-downs were following already.
            if (bar) {
                int next = next_highlightable(bar->items, bar->item, in.key == VK_RIGHT ? 1 : -1);
                if (next >= 0 && next != bar->item)
                    d.steps.push_back(select_bar(next, bar->drop_downs_follow, true, false));
            }
            return;
        case VK_RETURN:
            if (open) {
                int h = open->highlighted;
                if (h >= 0 && h < static_cast<int>(open->items.size()) &&
                    can_choose(open->items[h]))
                    d.steps.push_back(step(Kind::Choose, h));
            } else if (bar && bar->item >= 0) {
                if (can_choose(bar->items[bar->item]))
                    d.steps.push_back(choose_on_bar(bar->item));
                else
                    d.steps.push_back(select_bar(bar->item, true, true, false));
            }
            return;
        default:
            break;
    }
    // The count shows afterwards whether the character matched. Text that is longer than one byte
    // or a control character below 0x20 is not tried, which leaves the Latin letter.
    const std::size_t before = d.steps.size();
    if (in.text.size() == 1 && static_cast<unsigned char>(in.text[0]) >= 0x20)
        on_character(v, in.text[0], d);
    // A character no item has: the letter of the same key in the Latin layout.
    if (d.steps.size() == before && in.latin) on_character(v, in.latin, d);
}

// A request names an item by its menu; it acts as the keys that reach it would.
void on_request(const MenuView& v, const Input& in, MenuDecision& d) {
    using R = Input::Request;
    // As with Escape, a bar menu with a drop-down open needs two cancels: one back to the bar, one
    // to leave.
    if (in.request == R::Cancel) {
        d.steps.push_back(step(v.bar && v.open ? Kind::CloseDropDown : Kind::Cancel));
        return;
    }
    int bar_index = -1;  // the bar title whose drop-down is the target
    // Plain titles have a null submenu, so a null target must not match them. If two titles share
    // a submenu, the last one is taken.
    if (v.bar)
        for (std::size_t i = 0; i < v.bar->items.size(); ++i)
            if (in.target_menu && v.bar->items[i].submenu == in.target_menu)
                bar_index = static_cast<int>(i);
    bool in_open_menu = v.open && v.open->menu == in.target_menu;
    switch (in.request) {
        case R::OpenMenu:
            // A drop-down that is already open gets no step and so keeps its highlight.
            if (bar_index >= 0 && !in_open_menu)
                d.steps.push_back(select_bar(bar_index, true, true, false));
            return;
        case R::Highlight:
        case R::Choose: {
            // Null means the items are unknown because the drop-down is still closed. Choosing
            // item 2 under closed title 0 gives SelectBarItem 0, Highlight 2, Choose 2, and
            // choose_step checks the item when it gets there.
            const std::vector<ItemFacts>* items = nullptr;
            if (in_open_menu) {
                items = &v.open->items;
            } else if (bar_index >= 0) {
                d.steps.push_back(select_bar(bar_index, true, false, false));
                // The drop-down's items are not known before it opens; the
                // step that opens it runs the rest once they are.
            } else if (v.bar && !in.target_menu && in.target_index >= 0 &&
                       in.target_index < static_cast<int>(v.bar->items.size())) {
                // A title of the bar itself.
                d.steps.push_back(
                    select_bar(in.target_index, v.bar->drop_downs_follow, false, false));
                if (in.request == R::Choose && can_choose(v.bar->items[in.target_index]))
                    d.steps.push_back(choose_on_bar(in.target_index));
                return;
            } else {
                return;
            }
            int i = in.target_index;
            if (items &&
                (i < 0 || i >= static_cast<int>(items->size()) || !can_highlight((*items)[i])))
                return;
            d.steps.push_back(highlight(i, false));
            if (in.request == R::Choose && (!items || can_choose((*items)[i])))
                d.steps.push_back(step(Kind::Choose, i));
            return;
        }
        default:
            return;
    }
}

}  // namespace

ItemFacts item_facts(const MenuItem& item) {
    ItemFacts f;
    f.separator = is_separator(item);
    f.greyed = is_greyed(item);
    // The submenu counts only with MF_POPUP, since can_choose refuses an item that has one.
    f.submenu = (item.flags & MF_POPUP) ? item.submenu : nullptr;
    f.id = static_cast<UINT>(item.id);
    f.mnemonic = menu_mnemonic(item.text);
    std::string label = menu_label(item.text);
    // Taken from the label without its marks: "&Open" gives mnemonic and initial 'o', "Save" gives
    // mnemonic 0 and initial 's'.
    f.initial = label.empty() ? 0 : lower(label[0]);
    return f;
}

bool can_highlight(const ItemFacts& item) {
    return !item.separator;
}

bool can_choose(const ItemFacts& item) {
    return !item.separator && !item.greyed && !item.submenu;
}

int next_highlightable(const std::vector<ItemFacts>& items, int from, int step) {
    int n = static_cast<int>(items.size());
    if (n == 0) return -1;
    int i = from;
    if (i < 0 || i >= n) i = step > 0 ? -1 : n;
    // After n tries each item has been looked at once, the starting one last, so a lone
    // highlightable item finds itself.
    for (int tries = 0; tries < n; ++tries) {
        // The remainder of a negative number is negative in C++, hence the added n: from 0
        // backwards with n = 4, -1 becomes 3.
        i = ((i + step) % n + n) % n;
        if (can_highlight(items[i])) return i;
    }
    return -1;
}

// Mnemonics are searched through the whole list before initials. With "Save", "E&xit" and "&Stop",
// 's' finds "&Stop" at 2, not "Save" at 0.
int item_by_mnemonic(const std::vector<ItemFacts>& items, char key) {
    char k = lower(key);
    // Zero would otherwise equal the mnemonic of items that have none.
    if (!k) return -1;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (can_highlight(items[i]) && items[i].mnemonic == k) return static_cast<int>(i);
    for (std::size_t i = 0; i < items.size(); ++i)
        if (can_highlight(items[i]) && !items[i].mnemonic && items[i].initial == k)
            return static_cast<int>(i);
    return -1;
}

MenuDecision decide_menu_input(const MenuView& view, const Input& input) {
    MenuDecision d;
    // Handlers change only what the input affects; the rest must carry over, because the result
    // replaces the session's tracking whole.
    d.tracking = view.tracking;
    using K = Input::Kind;
    switch (input.kind) {
        case K::Motion:
            on_motion(view, input, d);
            break;
        case K::Press:
            on_press(view, input, d);
            break;
        case K::Release:
            on_release(view, input, d);
            break;
        case K::KeyDown:
            on_key_down(view, input, d);
            break;
        case K::KeyUp:
            // Leaving on the release keeps it from reaching the owner, where
            // F10 would open the menu again.
            if (view.tracking.exit_key && input.key == view.tracking.exit_key)
                d.steps.push_back(step(Kind::Cancel));
            break;
        case K::Request:
            on_request(view, input, d);
            break;
    }
    return d;
}

}  // namespace window_system
