/*
 * Gives window tests a class whose procedure logs each message and its wParam in one shared log
 * before default handling. Calling make_frame registers the class on first use, empties the log
 * and creates a hidden top-level window, so the log then opens with that window's creation
 * messages.
 */
#pragma once

#include <string>
#include <vector>

#include "window_system/window_system.h"

// A window class whose procedure records what reaches it.
struct MessageLog {
    std::vector<UINT> messages;
    std::vector<WPARAM> wparams;  // each message's
    int count(UINT m) const {
        int n = 0;
        for (UINT x : messages) n += x == m;
        return n;
    }
};

inline MessageLog g_log;

inline LRESULT CALLBACK logging_proc(HWND hwnd, UINT m, WPARAM w, LPARAM l) {
    g_log.messages.push_back(m);
    g_log.wparams.push_back(w);
    // Destroying a window of this class ends the thread's message loop with exit code 0.
    if (m == WM_NCDESTROY) PostQuitMessage(0);
    return DefWindowProcA(hwnd, m, w, l);
}

inline const char* test_class() {
    static bool registered = false;
    if (!registered) {
        WNDCLASSA wc{};
        wc.style = CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW;
        wc.lpfnWndProc = logging_proc;
        wc.hIcon = LoadIconA(nullptr, IDI_APPLICATION);
        wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<UINT_PTR>(COLOR_WINDOW + 1));
        wc.lpszClassName = "TestFrame";
        RegisterClassA(&wc);
        registered = true;
    }
    return "TestFrame";
}

inline HWND make_frame(const char* title = "Test", DWORD ex = WS_EX_CLIENTEDGE) {
    // Cleared before creation, so a second frame drops what the first one logged.
    g_log = {};
    return CreateWindowExA(ex, test_class(), title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                           CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, nullptr,
                           nullptr);
}
