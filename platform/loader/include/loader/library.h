#pragma once

#include <span>
#include <string>
#include <string_view>

// Libraries opened at run time by whoever needs them (the back ends' windowing
// libraries, libsystemd for a bus, libSM for a session manager), not by the
// executable's loader: a run maps only what it uses, and a missing library
// costs the one part that needs it instead of every start. Stands alone, so
// that every layer may use it.
namespace loader {

struct Call {
    const char* name;
    void** slot;
};

struct Library {
    const char* soname;   // libX11.so.6
    const char* package;  // the Debian package that ships it
    std::span<const Call> calls;
};

// Opens every library (RTLD_LAZY | RTLD_LOCAL, kept for the process's life)
// and fills each call. On failure nothing of the set stays loaded, every
// call of the set is cleared, and error is the one line: "x11: libXft.so.2
// not found (Debian package libxft2)", who first.
bool load(std::string_view who, std::span<const Library> libraries, std::string& error);

}  // namespace loader

// A list of names X(name) as a Call table's entries, each filling the pointer
// of that name in scope.
#define QUORLIN_LOADER_ENTRY(name) ::loader::Call{#name, reinterpret_cast<void**>(&name)},
