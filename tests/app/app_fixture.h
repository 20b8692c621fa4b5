#pragma once

#include <string>

#include "display/keys.h"
#include "framework/afxwin.h"
#include "headless_session.h"

// Runs the real application objects on a headless screen.
class AppSession : public HeadlessSession {
  public:
    int run_app(int show = SW_SHOWNORMAL, std::string command_line = "") {
        m_command_line = std::move(command_line);
        return WinMain(GetModuleHandleA(nullptr), nullptr, m_command_line.data(), show);
    }
    static CWnd* main_window() { return AfxGetApp()->m_pMainWnd; }
    static HWND frame() { return main_window() ? main_window()->m_hWnd : nullptr; }
    const display::headless::SurfaceRecord* frame_surface() { return surface_of(frame()); }
    // The screen point at the centre of a text the frame shows.
    display::Point frame_text(const char* text) {
        auto p = screen().text_centre(frame_surface()->id, text);
        EXPECT_TRUE(p) << text;
        return p.value_or(display::Point{});
    }

    std::string m_command_line;
};
