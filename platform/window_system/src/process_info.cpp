/*
 * Answers a program's questions about its own process: how its first window should be shown, where
 * its executable lies, its module handle, the system version and its thread id. The show command
 * comes from an environment variable that is read once, kept in a static and removed, and
 * GetStartupInfoA copies the kept answer.
 */
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "system_access.h"
#include "window_system/startup_information.h"
#include "window_system/window_system.h"

namespace window_system {
namespace {

struct StartupState {
    bool read = false;
    STARTUPINFOA info{};
};

StartupState& startup_state() {
    static StartupState s;
    return s;
}

struct ShowName {
    const char* name;
    int value;
};
constexpr ShowName show_names[] = {
    {"hide", SW_HIDE},
    {"normal", SW_SHOWNORMAL},
    {"minimized", SW_SHOWMINIMIZED},
    {"maximized", SW_SHOWMAXIMIZED},
    {"noactivate", SW_SHOWNOACTIVATE},
    {"show", SW_SHOW},
    {"minimize", SW_MINIMIZE},
    {"minnoactive", SW_SHOWMINNOACTIVE},
    {"showna", SW_SHOWNA},
    {"restore", SW_RESTORE},
    {"default", SW_SHOWDEFAULT},
    {"forceminimize", SW_FORCEMINIMIZE},
};

}  // namespace

// Names are tried first and must match exactly, in lower case; anything else must be plain decimal
// digits.
std::optional<int> parse_show_command(std::string_view text) {
    for (const ShowName& n : show_names)
        if (text == n.name) return n.value;
    // Five digits hold the largest value allowed, 65535, and can't overflow the int: "65535"
    // passes here and below, "70000" only here.
    if (text.empty() || text.size() > 5) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    // The result is stored in a WORD, which a larger number would not fit.
    if (value > 0xFFFF) return std::nullopt;
    return value;
}

void load_startup_information() {
    StartupState& s = startup_state();
    s.info = {};
    s.info.cb = sizeof(STARTUPINFOA);
    // Set even when the variable is missing, so GetStartupInfoA does not look again. A later call
    // starts from cleared information, and a variable already used up is no longer there to fill
    // it.
    s.read = true;
    const char* value = std::getenv(startup_show_variable);
    if (!value) return;
    if (auto show = parse_show_command(value)) {
        s.info.dwFlags |= STARTF_USESHOWWINDOW;
        s.info.wShowWindow = static_cast<WORD>(*show);
    }
    // It was meant for this process, not for what it starts.
    unsetenv(startup_show_variable);
}

}  // namespace window_system

using namespace window_system;

// Loads on first use if start-up has not done so already.
void GetStartupInfoA(LPSTARTUPINFOA info) {
    if (!info) return;
    if (!startup_state().read) load_startup_information();
    *info = startup_state().info;
}

DWORD GetModuleFileNameA(HMODULE module, LPSTR buffer, DWORD size) {
    if (module != nullptr && module != GetModuleHandleA(nullptr)) {
        set_error(126 /* module not found */);
        return 0;
    }
    if (!buffer || size == 0) {
        set_error(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::string path;
    char link[4096];
    // readlink writes no terminating zero, so the path is taken by the length it returns.
    ssize_t n = readlink("/proc/self/exe", link, sizeof link - 1);
    if (n > 0) {
        path.assign(link, static_cast<std::size_t>(n));
    } else {
        extern char* program_invocation_name;
        path = program_invocation_name ? program_invocation_name : "";
    }
    // One byte of the buffer is kept for the terminating zero; size is at least 1 here, so the
    // subtraction can't wrap.
    std::size_t copy = std::min<std::size_t>(path.size(), size - 1);
    std::memcpy(buffer, path.data(), copy);
    buffer[copy] = '\0';
    if (copy < path.size()) set_error(122 /* insufficient buffer */);
    return static_cast<DWORD>(copy);
}

HMODULE GetModuleHandleA(LPCSTR name) {
    // Only null, meaning the program itself, gives a handle; every name fails.
    if (name) {
        set_error(126);
        return nullptr;
    }
    // The one module: its handle only needs to be non-null and stable.
    static int module_marker;
    return reinterpret_cast<HMODULE>(&module_marker);
}

DWORD GetVersion() {
    // Major 4, minor 0 in the low word.
    return 0x00000004;
}

DWORD GetCurrentThreadId() {
    return static_cast<DWORD>(gettid());
}
