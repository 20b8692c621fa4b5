/*
 * Supplies the menu tests with a window that records its messages and with the fixture that builds
 * it and reads back the results. Messages reach owner_proc, which adds them to g_received and
 * hands four of them to the hooks in g_hooks; tests fill the hooks before the input runs and
 * search the record afterwards. Both are globals shared by the tests, so MenuSession resets them
 * for each test and make_owner empties the record again once the window is up.
 */
#pragma once

#include <algorithm>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include "display/colours.h"
#include "display/keys.h"
#include "headless_session.h"

// A frame that records every message with its parameters and lets a test
// answer the menu notices.
struct Received {
    UINT message;
    WPARAM wparam;
    LPARAM lparam;
};

// An empty hook is skipped, so a test sets just the ones it needs.
struct OwnerHooks {
    std::function<void(HWND, HMENU, LPARAM)> init_popup;
    std::function<void(HWND, POINT)> right_press;  // client coordinates
    std::function<void(HWND, WPARAM)> command;
    std::function<void(HWND)> user;  // WM_USER
};

// Global because a window procedure is a plain callback that has no way to the fixture.
inline std::vector<Received> g_received;
inline OwnerHooks g_hooks;

inline LRESULT CALLBACK owner_proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    // Recorded before it is handled, so a hook that looks at g_received finds its own message
    // there already.
    g_received.push_back({m, w, l});
    switch (m) {
        case WM_INITMENUPOPUP:
            if (g_hooks.init_popup) g_hooks.init_popup(hwnd, reinterpret_cast<HMENU>(w), l);
            return 0;
        case WM_RBUTTONDOWN:
            if (g_hooks.right_press)
                g_hooks.right_press(hwnd, POINT{GET_X_LPARAM(l), GET_Y_LPARAM(l)});
            return 0;
        case WM_COMMAND:
            if (g_hooks.command) g_hooks.command(hwnd, w);
            return 0;
        case WM_USER:
            if (g_hooks.user) g_hooks.user(hwnd);
            return 0;
        default:
            // Closing relies on this: the default handling of WM_CLOSE destroys the window.
            return DefWindowProcA(hwnd, m, w, l);
    }
}

constexpr UINT ID_NEW = 101;
constexpr UINT ID_OPEN = 102;  // greyed
constexpr UINT ID_EXIT = 103;

// New, Open (greyed), a separator, Exit.
inline HMENU make_file_menu() {
    // The separator takes a position too: New is 0, Open 1, the separator 2 and Exit 3.
    HMENU m = CreatePopupMenu();
    AppendMenuA(m, MF_STRING, ID_NEW, "New");
    AppendMenuA(m, MF_STRING | MF_GRAYED, ID_OPEN, "Open");
    AppendMenuA(m, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(m, MF_STRING, ID_EXIT, "Exit");
    return m;
}

// Parameterised cases print as their names in test listings.
template <typename Case>
requires requires(const Case& c) {
    c.name;
}
// GoogleTest finds this through the type of its argument; the constraint keeps it to types that
// have a name.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class MenuSession : public HeadlessSession {
  protected:
    void SetUp() override {
        HeadlessSession::SetUp();
        g_received.clear();
        g_hooks = {};
    }
    void TearDown() override {
        // The test body has returned, so hooks that captured its locals by reference must not run
        // any more. They go first, in case the base class still causes messages.
        g_hooks = {};
        HeadlessSession::TearDown();
    }

    // A shown, active frame; with a bar "File" (the file menu) and "Help" (empty).
    HWND make_owner(bool with_bar) {
        // A class name can be registered just once, and the fixture is built anew for each test,
        // so the flag outlives it.
        static bool registered = false;
        if (!registered) {
            WNDCLASSA wc{};
            wc.lpfnWndProc = owner_proc;
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
            wc.lpszClassName = "MenuOwner";
            RegisterClassA(&wc);
            registered = true;
        }
        HWND hwnd = CreateWindowExA(WS_EX_CLIENTEDGE, "MenuOwner", "Owner", WS_OVERLAPPEDWINDOW,
                                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                    nullptr, nullptr, nullptr, nullptr);
        if (with_bar) {
            m_bar = CreateMenu();
            m_file = make_file_menu();
            m_help = CreatePopupMenu();
            AppendMenuA(m_bar, MF_POPUP, reinterpret_cast<UINT_PTR>(m_file), "File");
            AppendMenuA(m_bar, MF_POPUP, reinterpret_cast<UINT_PTR>(m_help), "Help");
            SetMenu(hwnd, m_bar);
        }
        ShowWindow(hwnd, SW_SHOW);
        drain();
        // Creating and showing the window sends messages of its own; dropping them lets tests
        // count from zero.
        g_received.clear();
        m_owner = hwnd;
        return hwnd;
    }

    const display::headless::SurfaceRecord* frame() { return surface_of(m_owner); }
    // Null when no surface has the role and also when several do, so a non-null result proves that
    // exactly one is showing.
    const display::headless::SurfaceRecord* visible(display::SurfaceRole role) {
        auto v = screen().visible_surfaces(role);
        return v.size() == 1 ? v[0] : nullptr;
    }
    const display::headless::SurfaceRecord* drop_down() {
        return visible(display::SurfaceRole::DropDownMenu);
    }
    const display::headless::SurfaceRecord* popup() {
        return visible(display::SurfaceRole::PopupMenu);
    }
    // Counts hidden surfaces as well as visible ones, so a menu that was put away but never
    // destroyed still shows up.
    std::size_t live_menu_surfaces() {
        std::size_t n = 0;
        for (auto* s : screen().live_surfaces())
            n += s->params.role == display::SurfaceRole::DropDownMenu ||
                 s->params.role == display::SurfaceRole::PopupMenu;
        return n;
    }
    // The text must be on the frame, since the result is dereferenced as it is.
    display::Point bar_point(const char* text) { return *screen().text_centre(frame()->id, text); }
    display::Point item_point(const display::headless::SurfaceRecord* menu, const char* text) {
        return *screen().text_centre(menu->id, text);
    }
    // Empty when the text is not drawn, so a comparison with a colour fails instead of reading
    // nothing. The surface itself must not be null.
    std::optional<display::Rgb> colour_of(const display::headless::SurfaceRecord* s,
                                          const char* text) {
        auto t = screen().find_text(s->id, text);
        return t ? std::optional<display::Rgb>(t->colour) : std::nullopt;
    }

    static int count(UINT message) {
        return static_cast<int>(
            std::count_if(g_received.begin(), g_received.end(),
                          [&](const Received& r) { return r.message == message; }));
    }
    // Counts nth down on matches alone: for A, B, A and nth 1, the first A lowers it to 0 and the
    // second returns index 2. Gives -1 when there are too few matches.
    static int index_of(UINT message, int nth = 0) {
        for (std::size_t i = 0; i < g_received.size(); ++i)
            if (g_received[i].message == message && nth-- == 0) return static_cast<int>(i);
        return -1;
    }
    static std::vector<Received> all(UINT message) {
        std::vector<Received> out;
        for (const Received& r : g_received)
            if (r.message == message) out.push_back(r);
        return out;
    }

    HWND m_owner = nullptr;
    HMENU m_bar = nullptr, m_file = nullptr, m_help = nullptr;
};
