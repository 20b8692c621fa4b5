#pragma once

#include <string>
#include <vector>

#include "display/surface.h"
#include "window_system/window_system.h"

// The objects behind the handles.
namespace window_system {

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::string menu_name;
};

struct Window {
    HWND handle = nullptr;
    const WindowClass* window_class = nullptr;
    WNDPROC proc = nullptr;
    std::string text;
    DWORD style = 0;
    DWORD ex_style = 0;
    RECT rect{};         // screen coordinates, the whole window
    RECT normal_rect{};  // restored placement while minimised or maximised
    HWND owner = nullptr;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    LONG_PTR user_data = 0;
    bool minimized = false;
    bool maximized = false;
    bool destroying = false;
    bool created = false;  // WM_CREATE answered
    display::SurfaceId surface = 0;
    display::SurfaceRole role = display::SurfaceRole::Frame;
    bool default_position = false;
    // Pending painting, in window coordinates.
    RECT invalid{};
    bool erase_pending = false;
    bool frame_pending = false;
    bool painting = false;
    unsigned paint_count = 0;  // BeginPaint calls, to tell a procedure that never paints
};

struct MenuItem {
    UINT flags = 0;  // MF_* bits, MF_POPUP for a drop-down item
    UINT_PTR id = 0;
    HMENU submenu = nullptr;
    std::string text;
};

struct Menu {
    HMENU handle = nullptr;
    bool popup = false;
    std::vector<MenuItem> items;
    HWND window = nullptr;  // the window the bar is attached to
};

}  // namespace window_system
