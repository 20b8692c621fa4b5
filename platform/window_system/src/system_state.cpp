#include "system_state.h"

#include "display/backend.h"
#include "system_access.h"
#include "system_colours.h"
#include "window_internals.h"
#include "window_objects.h"
#include "window_system/display_connection.h"

namespace window_system {

namespace {
thread_local DWORD t_last_error = ERROR_SUCCESS;
}

SystemState& state() {
    // Built on first use and never torn down, so static destructors that
    // still touch windows find it intact.
    static SystemState* s = new SystemState;
    return *s;
}

Window* find_window(HWND hwnd) {
    return state().windows.find(reinterpret_cast<std::uintptr_t>(hwnd));
}

Menu* find_menu(HMENU menu) {
    return state().menus.find(reinterpret_cast<std::uintptr_t>(menu));
}

void set_error(DWORD error) {
    t_last_error = error;
}

display::Backend* backend() {
    return state().backend.get();
}

void connect_display(std::unique_ptr<display::Backend> b) {
    disconnect_display();
    state().backend = std::move(b);
    state().lost_reason.clear();
    state().quit_pending = false;
    // The display may say the desktop is dark: its first paint already is.
    appearance_changed();
}

void disconnect_display() {
    destroy_all_windows();
    SystemState& s = state();
    for (std::uintptr_t h : s.menus.handles()) DestroyMenu(reinterpret_cast<HMENU>(h));
    // Everything that belonged to this display starts over; a loop still on
    // the stack holds its own share of what it runs.
    static_cast<DisplayScoped&>(s) = DisplayScoped{};
    s.backend.reset();
}

display::Backend* connected_display() {
    return state().backend.get();
}

std::string display_accessibility_bus_address() {
    display::Backend* b = state().backend.get();
    return b ? b->accessibility_bus_address() : std::string();
}

void close_display_for_exit() {
    if (display::Backend* b = state().backend.get()) b->leave_for_exit();
    state().backend.reset();
}

void lose_display(std::string reason) {
    SystemState& s = state();
    // What fails after the first loss only follows from it.
    if (s.lost_reason.empty())
        s.lost_reason = reason.empty() ? std::string("the display went away") : std::move(reason);
    PostQuitMessage(1);
}

const std::string& display_lost_reason() {
    return state().lost_reason;
}

std::size_t live_window_count() {
    return state().windows.live();
}
std::size_t live_menu_count() {
    return state().menus.live();
}

}  // namespace window_system

using namespace window_system;

DWORD GetLastError() {
    return t_last_error;
}
void SetLastError(DWORD error) {
    t_last_error = error;
}
