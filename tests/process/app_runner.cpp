// The real application objects and start-up on a scripted headless screen,
// reporting what a launcher would see. Used by process_test.cpp.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "display/headless/headless_backend.h"
#include "framework/afxwin.h"
#include "framework/framework_state.h"
#include "startup/process_start.h"

namespace {
// Writes straight to the descriptor, so lines keep their order and nothing waits in a buffer while
// the process is ending.
void say(const std::string& line) {
    std::string out = line + "\n";
    [[maybe_unused]] auto n = write(1, out.data(), out.size());
}
const char* state_name(display::ShowState s) {
    switch (s) {
        case display::ShowState::Hidden:
            return "hidden";
        case display::ShowState::Normal:
            return "normal";
        case display::ShowState::Minimized:
            return "minimized";
        case display::ShowState::Maximized:
            return "maximized";
    }
    return "?";
}
}  // namespace

int main(int argc, char** argv) {
    // Registered before start-up, so it is in place whenever the framework state goes.
    AfxSetStateTeardownObserver(
        [] { say(AfxGetApp() ? "state-teardown app-alive" : "state-teardown app-gone"); });
    auto backend = std::make_unique<display::headless::HeadlessBackend>();
    // Ownership moves into startup::run below; this plain pointer lets the script still reach the
    // screen.
    auto* screen = backend.get();
    screen->script([screen] {
        HWND h = AfxGetMainWnd()->m_hWnd;
        char title[64];
        GetWindowTextA(h, title, sizeof title);
        say(std::string("title ") + title);
        for (const auto* s : screen->live_surfaces())
            if (s->params.role == display::SurfaceRole::Frame)
                say(std::string("state ") + state_name(s->state));
        say(std::string("appname ") + AfxGetApp()->m_pszAppName);
        say(std::string("cmdline ") + AfxGetApp()->m_lpCmdLine);
        say("cmdshow " + std::to_string(AfxGetApp()->m_nCmdShow));
        // Posted, not sent, so the script finishes before the close is handled. The close is what
        // lets startup::run return.
        PostMessageA(h, WM_SYSCOMMAND, SC_CLOSE, 0);
    });
    int result = startup::run(argc, argv, std::move(backend));
    say("winmain-returned " + std::to_string(result) + (AfxGetApp() ? " app-alive" : " app-gone"));
    // Passes the result on as the exit status and runs the static destructors, during which the
    // observer above can still report.
    std::exit(result);
}
