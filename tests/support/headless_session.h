#pragma once

#include <gtest/gtest.h>

#include <string>

#include "display/headless/headless_backend.h"
#include "window_system/display_connection.h"
#include "window_system/window_system.h"

// Connects a fresh headless display for one test and takes it away after.
class HeadlessSession : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    display::headless::HeadlessBackend& screen() { return *m_screen; }
    const display::headless::SurfaceRecord* surface_of(HWND hwnd);
    // Dispatches until the queue would block; stops early on WM_QUIT and returns false.
    bool drain();
    // Runs a plain message loop to WM_QUIT; returns its code.
    int run_loop();
    // A fresh headless display with these metrics in place of the default one.
    void reconnect(const display::Metrics& metrics);
    // 80 by 24 cells of the headless screen's 8-unit text, as a terminal lays out.
    static display::Metrics cell_metrics();

    display::headless::HeadlessBackend* m_screen = nullptr;
};

// A screen point inside a window: client coordinates made screen ones.
display::Point client_point(HWND hwnd, int x, int y);

// A show command's name, for test names.
std::string show_command_name(int command);
