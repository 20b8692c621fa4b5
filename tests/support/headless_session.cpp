/*
 * Gives each test its own headless display and the message pumping to drive windows on it. The
 * connection owns the backend, while m_screen only points at it, so the pointer is taken before
 * the move and is good until the disconnect. reconnect() swaps the display in the same order,
 * after which surface records from the old one must not be used.
 */
#include "headless_session.h"

void HeadlessSession::SetUp() {
    auto backend = std::make_unique<display::headless::HeadlessBackend>();
    m_screen = backend.get();
    window_system::connect_display(std::move(backend));
}

void HeadlessSession::TearDown() {
    window_system::disconnect_display();
    m_screen = nullptr;
}

const display::headless::SurfaceRecord* HeadlessSession::surface_of(HWND hwnd) {
    // The surface made last for a window is its own; frames are created in order.
    RECT r;
    // Title and top left corner stand in for a handle, so of two windows alike in both the first
    // listed is returned. Null means no window or no match.
    if (!GetWindowRect(hwnd, &r)) return nullptr;
    char title[256];
    GetWindowTextA(hwnd, title, sizeof title);
    for (const auto* s : m_screen->live_surfaces())
        if (s->title == title && s->rect.left == r.left && s->rect.top == r.top) return s;
    return nullptr;
}

void HeadlessSession::reconnect(const display::Metrics& metrics) {
    window_system::disconnect_display();
    auto backend = std::make_unique<display::headless::HeadlessBackend>(metrics);
    m_screen = backend.get();
    window_system::connect_display(std::move(backend));
}

display::Metrics HeadlessSession::cell_metrics() {
    display::Metrics m = display::headless::HeadlessBackend::default_metrics();
    m.screen = {640, 192};
    m.unit = display::Metrics::Unit::Cell;
    m.text_height = 1;
    m.caption_height = 1;
    m.frame_border = 1;
    m.client_edge = 0;
    m.menu_padding_x = 8;
    m.dialog_padding = 1;
    m.button_width = 64;
    m.button_height = 1;
    return m;
}

bool HeadlessSession::drain() {
    MSG msg;
    for (;;) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) return true;
        // PM_REMOVE has already taken the quit message, so it is posted again with its code for a
        // later run_loop() to find.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));
            return false;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}

int HeadlessSession::run_loop() {
    MSG msg;
    // Stops at 0 for WM_QUIT and also at -1 for an error.
    while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return static_cast<int>(msg.wParam);
}

display::Point client_point(HWND hwnd, int x, int y) {
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    return {p.x, p.y};
}

std::string show_command_name(int command) {
    static const char* const names[] = {"Hide",          "ShowNormal",      "ShowMinimized",
                                        "ShowMaximized", "ShowNoActivate",  "Show",
                                        "Minimize",      "ShowMinNoActive", "ShowNA",
                                        "Restore",       "ShowDefault",     "ForceMinimize"};
    // The table is indexed by the command's value: 3 gives "ShowMaximized", while 12 falls outside
    // and gives "Command12".
    if (command < 0 || command > 11) return "Command" + std::to_string(command);
    return names[command];
}
