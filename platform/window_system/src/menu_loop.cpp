#include "menu_loop.h"

#include <string>

#include "menu_items.h"
#include "menu_layout.h"
#include "menu_painting.h"
#include "non_client.h"

namespace window_system {

namespace {

// Pointer and key input as the loop sees it, whether it came as a display
// event or as a message already queued when the loop began.
struct MenuInput {
    enum class Kind { Press, Release, Motion, KeyDown, KeyUp } kind = Kind::Motion;
    display::Point screen;
    display::Button button = display::Button::None;
    unsigned modifiers = 0;  // display::modifier bits before the input
    unsigned key = 0;
    std::string text;
};

std::optional<MenuInput> input_from_event(const display::Event& e) {
    using K = display::EventKind;
    using I = MenuInput::Kind;
    MenuInput in;
    switch (e.kind) {
        case K::ButtonPress:
            in.kind = I::Press;
            break;
        case K::ButtonRelease:
            in.kind = I::Release;
            break;
        case K::PointerMotion:
            in.kind = I::Motion;
            break;
        case K::KeyPress:
            in.kind = I::KeyDown;
            break;
        case K::KeyRelease:
            in.kind = I::KeyUp;
            break;
        default:
            return std::nullopt;
    }
    in.screen = e.screen_position;
    in.button = e.button;
    in.modifiers = e.modifiers;
    in.key = e.key;
    in.text = e.text;
    return in;
}

unsigned modifiers_from_keys(WPARAM keys) {
    unsigned m = 0;
    if (keys & MK_LBUTTON) m |= display::modifier::LeftButton;
    if (keys & MK_RBUTTON) m |= display::modifier::RightButton;
    if (keys & MK_MBUTTON) m |= display::modifier::MiddleButton;
    if (keys & MK_SHIFT) m |= display::modifier::Shift;
    if (keys & MK_CONTROL) m |= display::modifier::Control;
    return m;
}

// Queued input messages belong to the menu while it is open, as they would
// have had they arrived a moment later. Characters are dropped: the key press
// that made them is seen already.
std::optional<MenuInput> input_from_message(const MSG& msg, bool& is_input) {
    using I = MenuInput::Kind;
    using B = display::Button;
    UINT m = msg.message;
    bool client = m >= WM_MOUSEFIRST && m <= WM_MOUSELAST;
    bool non_client = m >= WM_NCMOUSEMOVE && m <= WM_NCMBUTTONDBLCLK;
    bool key = m >= WM_KEYFIRST && m <= WM_KEYLAST;
    is_input = client || non_client || key;
    if (!is_input) return std::nullopt;
    MenuInput in;
    in.screen = {msg.pt.x, msg.pt.y};
    if (key) {
        if (m == WM_KEYDOWN || m == WM_SYSKEYDOWN) {
            in.kind = I::KeyDown;
            in.text = state().last_key_text;
        } else if (m == WM_KEYUP || m == WM_SYSKEYUP) {
            in.kind = I::KeyUp;
        } else {
            return std::nullopt;
        }
        in.key = static_cast<unsigned>(msg.wParam);
        return in;
    }
    UINT base = client ? m - WM_MOUSEMOVE : m - WM_NCMOUSEMOVE;  // 0 move, then 3 per button
    if (client) in.modifiers = modifiers_from_keys(msg.wParam);
    if (base == 0) {
        in.kind = I::Motion;
        return in;
    }
    in.button = base <= 3 ? B::Left : base <= 6 ? B::Right : B::Middle;
    in.kind = (base % 3 == 2) ? I::Release : I::Press;  // down and double-click both press
    return in;
}

display::Rect screen_rect() {
    display::Size s = backend()->metrics().screen;
    return {0, 0, s.width, s.height};
}

bool is_button_down(UINT m) {
    switch (m) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
        case WM_NCLBUTTONDOWN:
        case WM_NCLBUTTONDBLCLK:
        case WM_NCRBUTTONDOWN:
        case WM_NCRBUTTONDBLCLK:
        case WM_NCMBUTTONDOWN:
        case WM_NCMBUTTONDBLCLK:
            return true;
        default:
            return false;
    }
}

class MenuLoop;
MenuLoop* g_active = nullptr;

// One modal menu loop: the menu bar with its drop-downs, or a popup.
class MenuLoop {
  public:
    enum class Mode { Bar, Popup };

    MenuLoop(HWND owner, Mode mode, UINT flags)
        : m_owner(owner),
          m_mode(mode),
          m_flags(flags),
          m_notify(mode == Mode::Bar || !(flags & TPM_NONOTIFY)) {
        g_active = this;
    }
    ~MenuLoop() { close(); }
    MenuLoop(const MenuLoop&) = delete;
    MenuLoop& operator=(const MenuLoop&) = delete;

    bool start_bar();
    bool start_popup(HMENU menu, POINT anchor);
    void run();
    // Takes every surface, the grab and the filter away and sends the closing notices.
    void close();
    // What has to happen once the loop is gone.
    void finish(bool post_command);

    void select_bar_item(int index, bool open, bool highlight_first, bool by_mouse);
    int bar_item_at(display::Point screen) const;
    void choose(UINT id) {
        m_chosen = id;
        m_done = true;
    }
    void cancel() { m_done = true; }
    bool done() const { return m_done; }
    std::optional<UINT> chosen() const { return m_chosen; }

  private:
    struct OpenMenu {
        HMENU menu = nullptr;
        display::SurfaceId surface = 0;
        display::Rect rect;  // screen coordinates
        MenuGeometry geometry;
        int highlighted = -1;
    };

    bool alive() const { return backend() && find_window(m_owner); }
    bool grab(display::SurfaceId surface);
    bool filter(const display::Event& e);
    void handle_message(const MSG& msg);
    void feed(const MenuInput& in);
    void on_motion(const MenuInput& in);
    void on_press(const MenuInput& in);
    void on_release(const MenuInput& in);
    void on_key_down(const MenuInput& in);

    std::vector<display::Rect> bar_items() const;
    void open_drop_down(int bar_index, bool highlight_first);
    bool show_menu(HMENU menu, const display::Rect& rect, const MenuGeometry& geometry,
                   display::SurfaceRole role);
    void close_open_menu();
    void paint_open();
    void set_highlight(int index, bool by_mouse);
    void hint_bar_item();
    void notify_select(HMENU menu, int index, bool by_mouse);
    bool in_open(display::Point p) const { return m_open && m_open->rect.contains(p); }
    int open_item_at(display::Point p) const;
    bool button_chooses(display::Button b) const;
    bool in_owner_client(display::Point p) const;

    HWND m_owner;
    Mode m_mode;
    UINT m_flags;
    bool m_notify;
    HMENU m_bar = nullptr;
    int m_bar_item = -1;
    bool m_bar_open = false;  // moving along the bar opens each drop-down
    std::optional<OpenMenu> m_open;
    display::SurfaceId m_frame_surface = 0;
    bool m_grabbed = false;
    std::size_t m_filter_index = 0;
    bool m_filter_installed = false;
    bool m_entered = false;  // WM_ENTERMENULOOP sent
    bool m_closed = false;
    bool m_done = false;
    std::optional<UINT> m_chosen;
    std::optional<int> m_quit;
    std::optional<QueuedMessage> m_replay;
    std::size_t m_events_seen = 0;
    unsigned m_exit_key = 0;
    // The release of the press that opened a popup chooses nothing unless the
    // pointer moved in between.
    std::optional<display::Point> m_opening_point;
    bool m_opening_release_pending = true;
    bool m_moved = false;
};

bool MenuLoop::grab(display::SurfaceId surface) {
    if (!backend() || !surface || !backend()->grab_input(surface)) {
        set_error(ERROR_ACCESS_DENIED);
        return false;
    }
    m_grabbed = true;
    SystemState& s = state();
    m_filter_index = s.input_filters.size();
    s.input_filters.push_back([this](const display::Event& e) { return filter(e); });
    m_filter_installed = true;
    return true;
}

bool MenuLoop::start_bar() {
    Window* w = find_window(m_owner);
    if (!w || !backend() || !find_menu(w->menu)) return false;
    m_bar = w->menu;
    m_frame_surface = w->surface;
    // The frame holds the grab for the whole loop: drop-downs come and go.
    if (!grab(w->surface)) return false;
    m_entered = true;
    SendMessageA(m_owner, WM_ENTERMENULOOP, FALSE, 0);
    if (!alive() || m_done) return false;
    SendMessageA(m_owner, WM_INITMENU, reinterpret_cast<WPARAM>(m_bar), 0);
    return alive() && !m_done && find_menu(m_bar);
}

bool MenuLoop::start_popup(HMENU menu, POINT anchor) {
    const MSG& last = state().last_message;
    if (is_button_down(last.message)) m_opening_point = display::Point{last.pt.x, last.pt.y};
    if (Window* w = find_window(m_owner)) m_frame_surface = w->surface;
    if (m_notify) {
        m_entered = true;
        SendMessageA(m_owner, WM_ENTERMENULOOP, TRUE, 0);
        if (!alive() || m_done) return false;
        SendMessageA(m_owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu),
                     MAKELPARAM(0, FALSE));
        if (!alive() || m_done) return false;
    }
    Menu* m = find_menu(menu);
    if (!m) {
        set_error(ERROR_INVALID_MENU_HANDLE);
        return false;
    }
    MenuGeometry g = layout_menu(*m, *backend());
    display::Rect rect = place_popup(g.size, {anchor.x, anchor.y}, m_flags, screen_rect());
    if (!show_menu(menu, rect, g, display::SurfaceRole::PopupMenu)) {
        set_error(ERROR_NO_SYSTEM_RESOURCES);
        return false;
    }
    return grab(m_open->surface);
}

void MenuLoop::run() {
    while (!m_done) {
        MSG msg;
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            handle_message(msg);
            continue;
        }
        if (m_done || !backend()) break;
        std::size_t seen = m_events_seen;
        backend()->before_wait();
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            handle_message(msg);
            continue;
        }
        // Input the menu took for itself leaves no message behind; look again
        // before blocking, as more may be on its way.
        if (m_done || !backend() || seen != m_events_seen) continue;
        backend()->flush();
        wait_for_display();
    }
}

void MenuLoop::handle_message(const MSG& msg) {
    if (msg.message == WM_QUIT) {
        m_quit = static_cast<int>(msg.wParam);
        m_done = true;
        return;
    }
    bool is_input = false;
    if (std::optional<MenuInput> in = input_from_message(msg, is_input)) feed(*in);
    if (is_input) return;
    DispatchMessageA(&msg);
    if (!alive()) {
        m_done = true;
        return;
    }
    // The owner's own painting draws the bar plain.
    if (msg.message == WM_PAINT && msg.hwnd == m_owner && m_mode == Mode::Bar)
        repaint_menu_bar(m_owner, m_bar_item);
}

bool MenuLoop::filter(const display::Event& e) {
    ++m_events_seen;
    if (m_done) return false;
    if (std::optional<MenuInput> in = input_from_event(e)) {
        feed(*in);
        return true;
    }
    if (e.kind == display::EventKind::Expose && m_open && e.surface == m_open->surface) {
        paint_open();
        return true;
    }
    return false;
}

void MenuLoop::feed(const MenuInput& in) {
    if (m_done) return;
    switch (in.kind) {
        case MenuInput::Kind::Motion:
            on_motion(in);
            break;
        case MenuInput::Kind::Press:
            on_press(in);
            break;
        case MenuInput::Kind::Release:
            on_release(in);
            break;
        case MenuInput::Kind::KeyDown:
            on_key_down(in);
            break;
        case MenuInput::Kind::KeyUp:
            // Leaving on the release keeps it from reaching the owner, where
            // F10 would open the menu again.
            if (m_exit_key && in.key == m_exit_key) cancel();
            break;
    }
    if (!alive()) m_done = true;
}

void MenuLoop::on_motion(const MenuInput& in) {
    if (!m_opening_point || in.screen != *m_opening_point) m_moved = true;
    if (in_open(in.screen)) {
        set_highlight(open_item_at(in.screen), true);
        return;
    }
    if (m_mode == Mode::Bar) {
        int b = bar_item_at(in.screen);
        if (b >= 0) {
            if (b != m_bar_item) select_bar_item(b, m_bar_open, false, true);
            return;
        }
    }
    if (m_open) set_highlight(-1, true);
}

void MenuLoop::on_press(const MenuInput& in) {
    m_opening_release_pending = false;
    if (in_open(in.screen)) {
        set_highlight(open_item_at(in.screen), true);
        return;
    }
    if (m_mode == Mode::Bar) {
        int b = bar_item_at(in.screen);
        if (b >= 0) {
            // A press on the title of the open drop-down puts it away.
            if (b == m_bar_item && m_open)
                cancel();
            else
                select_bar_item(b, true, false, true);
            return;
        }
    }
    if (m_mode == Mode::Popup && in.button == display::Button::Right &&
        in_owner_client(in.screen)) {
        // Goes on to the owner, so a right-click elsewhere opens the menu there.
        Window* w = find_window(m_owner);
        POINT client{in.screen.x, in.screen.y};
        ScreenToClient(m_owner, &client);
        WPARAM keys = MK_RBUTTON;
        if (in.modifiers & display::modifier::LeftButton) keys |= MK_LBUTTON;
        if (in.modifiers & display::modifier::MiddleButton) keys |= MK_MBUTTON;
        if (in.modifiers & display::modifier::Shift) keys |= MK_SHIFT;
        if (in.modifiers & display::modifier::Control) keys |= MK_CONTROL;
        QueuedMessage q;
        q.msg = MSG{w->handle, WM_RBUTTONDOWN,
                    keys,      MAKELPARAM(client.x, client.y),
                    0,         {in.screen.x, in.screen.y}};
        m_replay = q;
    }
    cancel();
}

void MenuLoop::on_release(const MenuInput& in) {
    bool opening = m_opening_release_pending;
    m_opening_release_pending = false;
    if (opening && m_mode == Mode::Popup) {
        bool moved = m_moved || (m_opening_point && in.screen != *m_opening_point);
        if (!moved) return;
    }
    if (!button_chooses(in.button)) return;
    if (in_open(in.screen)) {
        int i = open_item_at(in.screen);
        Menu* m = find_menu(m_open->menu);
        if (i < 0 || !m || i >= static_cast<int>(m->items.size())) return;
        set_highlight(i, true);
        if (m_done) return;
        if ((m = find_menu(m_open->menu)) && i < static_cast<int>(m->items.size()) &&
            can_choose(m->items[i]))
            choose(static_cast<UINT>(m->items[i].id));
        return;
    }
    if (m_mode == Mode::Bar) {
        int b = bar_item_at(in.screen);
        Menu* bar = find_menu(m_bar);
        if (b >= 0 && b == m_bar_item && bar && can_choose(bar->items[b]))
            choose(static_cast<UINT>(bar->items[b].id));
    }
}

void MenuLoop::on_key_down(const MenuInput& in) {
    Menu* open = m_open ? find_menu(m_open->menu) : nullptr;
    Menu* bar = m_mode == Mode::Bar ? find_menu(m_bar) : nullptr;
    switch (in.key) {
        case VK_MENU:
        case VK_F10:
            m_exit_key = in.key;
            return;
        case VK_ESCAPE:
            if (bar && m_open) {
                // Back to the bar, its item still highlighted.
                close_open_menu();
                m_bar_open = false;
                hint_bar_item();
            } else {
                cancel();
            }
            return;
        case VK_UP:
        case VK_DOWN:
            if (open)
                set_highlight(
                    next_highlightable(*open, m_open->highlighted, in.key == VK_DOWN ? 1 : -1),
                    false);
            else if (bar && m_bar_item >= 0)
                select_bar_item(m_bar_item, true, true, false);
            return;
        case VK_HOME:
        case VK_END:
            if (open)
                set_highlight(next_highlightable(*open, -1, in.key == VK_HOME ? 1 : -1), false);
            return;
        case VK_LEFT:
        case VK_RIGHT:
            if (bar) {
                int next = next_highlightable(*bar, m_bar_item, in.key == VK_RIGHT ? 1 : -1);
                if (next >= 0 && next != m_bar_item) select_bar_item(next, m_bar_open, true, false);
            }
            return;
        case VK_RETURN:
            if (open) {
                int h = m_open->highlighted;
                if (h >= 0 && h < static_cast<int>(open->items.size()) &&
                    can_choose(open->items[h]))
                    choose(static_cast<UINT>(open->items[h].id));
            } else if (bar && m_bar_item >= 0) {
                if (can_choose(bar->items[m_bar_item]))
                    choose(static_cast<UINT>(bar->items[m_bar_item].id));
                else
                    select_bar_item(m_bar_item, true, true, false);
            }
            return;
        default:
            break;
    }
    if (in.text.size() != 1 || static_cast<unsigned char>(in.text[0]) < 0x20) return;
    char c = in.text[0];
    if (open) {
        int i = item_by_mnemonic(*open, c);
        if (i < 0) return;
        set_highlight(i, false);
        if (!m_done && (open = find_menu(m_open->menu)) && can_choose(open->items[i]))
            choose(static_cast<UINT>(open->items[i].id));
    } else if (bar) {
        int i = item_by_mnemonic(*bar, c);
        if (i < 0) return;
        select_bar_item(i, true, true, false);
        if (!m_done && (bar = find_menu(m_bar)) && can_choose(bar->items[i]))
            choose(static_cast<UINT>(bar->items[i].id));
    }
}

std::vector<display::Rect> MenuLoop::bar_items() const {
    std::vector<display::Rect> out;
    Window* w = find_window(m_owner);
    if (!w || m_mode != Mode::Bar) return out;
    for (const RECT& r : layout_menu_bar(*w, layout_non_client(*w)))
        out.push_back(to_display(r).offset(w->rect.left, w->rect.top));
    return out;
}

int MenuLoop::bar_item_at(display::Point screen) const {
    Menu* bar = find_menu(m_bar);
    if (!bar) return -1;
    std::vector<display::Rect> items = bar_items();
    for (std::size_t i = 0; i < items.size() && i < bar->items.size(); ++i)
        if (items[i].contains(screen))
            return can_highlight(bar->items[i]) ? static_cast<int>(i) : -1;
    return -1;
}

void MenuLoop::select_bar_item(int index, bool open, bool highlight_first, bool by_mouse) {
    Menu* bar = find_menu(m_bar);
    if (!bar || index < 0 || index >= static_cast<int>(bar->items.size())) return;
    close_open_menu();
    m_bar_item = index;
    m_bar_open = open;
    repaint_menu_bar(m_owner, index);
    hint_bar_item();
    notify_select(m_bar, index, by_mouse);
    if (open && !m_done && alive()) open_drop_down(index, highlight_first);
}

void MenuLoop::open_drop_down(int bar_index, bool highlight_first) {
    Menu* bar = find_menu(m_bar);
    if (!bar || bar_index >= static_cast<int>(bar->items.size())) return;
    MenuItem item = bar->items[bar_index];
    if (!(item.flags & MF_POPUP) || is_greyed(item) || !find_menu(item.submenu)) return;
    SendMessageA(m_owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu),
                 MAKELPARAM(bar_index, FALSE));
    Menu* drop = find_menu(item.submenu);
    std::vector<display::Rect> items = bar_items();
    if (m_done || !alive() || !drop || bar_index >= static_cast<int>(items.size())) return;
    MenuGeometry g = layout_menu(*drop, *backend());
    display::Rect rect = place_drop_down(g.size, items[bar_index], screen_rect());
    if (!show_menu(item.submenu, rect, g, display::SurfaceRole::DropDownMenu)) return;
    if (highlight_first) set_highlight(next_highlightable(*drop, -1, 1), false);
}

bool MenuLoop::show_menu(HMENU menu, const display::Rect& rect, const MenuGeometry& geometry,
                         display::SurfaceRole role) {
    display::SurfaceParams params;
    params.role = role;
    params.owner = m_frame_surface;
    params.rect = rect;
    display::SurfaceId id = backend()->create_surface(params);
    if (!id) return false;
    m_open = OpenMenu{menu, id, rect, geometry, -1};
    backend()->set_show_state(id, display::ShowState::Normal, false);
    backend()->raise(id);
    paint_open();
    return true;
}

void MenuLoop::close_open_menu() {
    if (!m_open) return;
    if (backend()) backend()->destroy_surface(m_open->surface);
    m_open.reset();
}

void MenuLoop::paint_open() {
    if (!m_open || !backend()) return;
    Menu* m = find_menu(m_open->menu);
    if (!m) {
        // Destroyed under us by the owner.
        cancel();
        return;
    }
    const display::Metrics& metrics = backend()->metrics();
    display::Rect whole = display::Rect::from_size({0, 0}, m_open->geometry.size);
    if (display::Painter* p = backend()->begin_paint(m_open->surface, whole)) {
        paint_menu(*p, *m, m_open->geometry, m_open->highlighted, metrics);
        backend()->end_paint(m_open->surface);
    }
    int h = m_open->highlighted;
    std::optional<display::Point> hint;
    if (h >= 0 && h < static_cast<int>(m_open->geometry.items.size()))
        hint = label_origin(m_open->geometry.items[h], metrics);
    backend()->set_cursor_hint(m_open->surface, hint);
    backend()->flush();
}

void MenuLoop::set_highlight(int index, bool by_mouse) {
    if (!m_open || m_open->highlighted == index) return;
    m_open->highlighted = index;
    paint_open();
    if (index >= 0 && m_open) notify_select(m_open->menu, index, by_mouse);
}

void MenuLoop::hint_bar_item() {
    Window* w = find_window(m_owner);
    if (!w || !backend() || m_bar_item < 0) return;
    std::vector<RECT> items = layout_menu_bar(*w, layout_non_client(*w));
    if (m_bar_item >= static_cast<int>(items.size())) return;
    backend()->set_cursor_hint(w->surface,
                               label_origin(to_display(items[m_bar_item]), backend()->metrics()));
}

void MenuLoop::notify_select(HMENU menu, int index, bool by_mouse) {
    Menu* m = find_menu(menu);
    if (!m_notify || !m || index < 0 || index >= static_cast<int>(m->items.size())) return;
    const MenuItem& item = m->items[index];
    UINT flags = (item.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_BITMAP |
                                MF_OWNERDRAW | MF_SEPARATOR)) |
                 MF_HILITE | (by_mouse ? MF_MOUSESELECT : 0);
    UINT which = (item.flags & MF_POPUP) ? static_cast<UINT>(index) : static_cast<UINT>(item.id);
    SendMessageA(m_owner, WM_MENUSELECT,
                 MAKEWPARAM(static_cast<int>(which), static_cast<int>(flags)),
                 reinterpret_cast<LPARAM>(menu));
}

int MenuLoop::open_item_at(display::Point p) const {
    Menu* m = m_open ? find_menu(m_open->menu) : nullptr;
    if (!m) return -1;
    return item_at(*m, m_open->geometry, {p.x - m_open->rect.left, p.y - m_open->rect.top});
}

bool MenuLoop::button_chooses(display::Button b) const {
    if (b == display::Button::Left) return true;
    return m_mode == Mode::Popup && b == display::Button::Right && (m_flags & TPM_RIGHTBUTTON);
}

bool MenuLoop::in_owner_client(display::Point p) const {
    Window* w = find_window(m_owner);
    return w && (w->style & WS_VISIBLE) && !w->minimized &&
           hit_test(*w, POINT{p.x, p.y}) == HTCLIENT;
}

void MenuLoop::close() {
    if (m_closed) return;
    m_closed = true;
    close_open_menu();
    if (m_mode == Mode::Bar) repaint_menu_bar(m_owner, -1);
    if (backend()) {
        if (m_mode == Mode::Bar && find_window(m_owner))
            backend()->set_cursor_hint(m_frame_surface, std::nullopt);
        if (m_grabbed) backend()->release_input();
    }
    SystemState& s = state();
    if (m_filter_installed && m_filter_index < s.input_filters.size())
        s.input_filters.erase(s.input_filters.begin() +
                              static_cast<std::ptrdiff_t>(m_filter_index));
    m_filter_installed = false;
    if (g_active == this) g_active = nullptr;
    if (m_entered && alive()) {
        SendMessageA(m_owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        if (alive())
            SendMessageA(m_owner, WM_EXITMENULOOP, m_mode == Mode::Popup ? TRUE : FALSE, 0);
    }
}

void MenuLoop::finish(bool post_command) {
    if (m_quit) PostQuitMessage(*m_quit);
    if (!alive()) return;
    if (m_replay) post_input(*m_replay);
    if (post_command && m_chosen)
        PostMessageA(m_owner, WM_COMMAND, MAKEWPARAM(static_cast<int>(*m_chosen), 0), 0);
}

}  // namespace

bool menu_loop_active() {
    return g_active != nullptr;
}

void track_menu_bar_by_mouse(HWND hwnd, POINT screen_point) {
    if (menu_loop_active() || !find_window(hwnd)) return;
    MenuLoop loop(hwnd, MenuLoop::Mode::Bar, 0);
    if (!loop.start_bar()) return;
    int item = loop.bar_item_at({screen_point.x, screen_point.y});
    if (item < 0) return;
    loop.select_bar_item(item, true, false, true);
    loop.run();
    loop.close();
    loop.finish(true);
}

void track_menu_bar_by_keyboard(HWND hwnd, unsigned key) {
    if (menu_loop_active()) return;
    Window* w = find_window(hwnd);
    Menu* bar = w ? find_menu(w->menu) : nullptr;
    if (!bar) return;
    // A character that names no item opens nothing.
    int item =
        key ? item_by_mnemonic(*bar, static_cast<char>(key)) : next_highlightable(*bar, -1, 1);
    if (item < 0) return;
    MenuLoop loop(hwnd, MenuLoop::Mode::Bar, 0);
    if (!loop.start_bar()) return;
    bar = find_menu(GetMenu(hwnd));
    if (!bar || item >= static_cast<int>(bar->items.size())) return;
    loop.select_bar_item(item, key != 0, true, false);
    if (key && !loop.done() && (bar = find_menu(GetMenu(hwnd))) &&
        item < static_cast<int>(bar->items.size()) && can_choose(bar->items[item]))
        loop.choose(static_cast<UINT>(bar->items[item].id));
    loop.run();
    loop.close();
    loop.finish(true);
}

PopupOutcome run_popup_menu(HMENU menu, UINT flags, POINT anchor, HWND owner) {
    PopupOutcome out;
    if (menu_loop_active()) {
        set_error(ERROR_POPUP_ALREADY_ACTIVE);
        return out;
    }
    MenuLoop loop(owner, MenuLoop::Mode::Popup, flags);
    if (!loop.start_popup(menu, anchor)) {
        loop.close();
        loop.finish(false);
        return out;
    }
    out.shown = true;
    loop.run();
    loop.close();
    loop.finish(false);
    out.chosen = loop.chosen();
    return out;
}

}  // namespace window_system

using namespace window_system;

BOOL EndMenu() {
    if (g_active) g_active->cancel();
    return TRUE;
}
