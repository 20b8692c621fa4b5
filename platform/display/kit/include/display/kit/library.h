#pragma once

#include <span>
#include <string>
#include <string_view>

// The windowing libraries are opened when their back end is chosen, not by
// the executable's loader, so that a run maps only what it uses and a
// missing library costs one back end instead of every start (as SDL and GLFW
// load theirs). Each library's calls are pointers in namespace display of the
// same names as the library's functions: code of the back ends calls them
// unchanged, and any call that bypasses the table fails to link.

namespace display::kit {

struct Call {
    const char* name;
    void** slot;
};

struct Library {
    const char* soname;   // libX11.so.6
    const char* package;  // the Debian package that ships it
    std::span<const Call> calls;
};

// Opens every library (RTLD_NOW | RTLD_LOCAL, kept for the process's life)
// and fills each call. On failure nothing of the set stays loaded, every
// call of the set is cleared, and error is the one line: "x11: libXft.so.2
// not found (Debian package libxft2)".
bool load(std::string_view backend, std::span<const Library> libraries, std::string& error);

}  // namespace display::kit

// For a list of names X(name): the pointer's declaration, its definition,
// and its entry in a Call table.
#define QUORLIN_KIT_DECLARE(name) extern decltype(&::name) name;
#define QUORLIN_KIT_DEFINE(name) decltype(&::name) name = nullptr;
#define QUORLIN_KIT_ENTRY(name) ::display::kit::Call{#name, reinterpret_cast<void**>(&name)},
