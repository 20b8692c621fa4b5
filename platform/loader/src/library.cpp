#include "loader/library.h"

#include <dlfcn.h>

#include <vector>

namespace loader {
namespace {

void clear(std::span<const Library> libraries) {
    for (const Library& l : libraries)
        for (const Call& c : l.calls) *c.slot = nullptr;
}

// dlerror names the path it tried and why; the reason is what helps.
std::string reason(const char* soname, const char* message) {
    if (!message) return "cannot be loaded";
    std::string_view text = message;
    if (text.ends_with("No such file or directory") && text.starts_with(soname)) return "not found";
    if (auto colon = text.rfind(": "); colon != std::string_view::npos)
        text.remove_prefix(colon + 2);
    return "cannot be loaded: " + std::string(text);
}

}  // namespace

bool load(std::string_view who, std::span<const Library> libraries, std::string& error) {
    std::vector<void*> opened;
    auto fail = [&](const Library& l, const std::string& what) {
        error =
            std::string(who) + ": " + l.soname + " " + what + " (Debian package " + l.package + ")";
        for (auto it = opened.rbegin(); it != opened.rend(); ++it) dlclose(*it);
        clear(libraries);
        return false;
    };
    for (const Library& l : libraries) {
        // Bound lazily, as the loader binds what an executable links: binding
        // every call of these libraries and theirs at once cost the X11 start
        // half a millisecond. The calls used here are each looked up below.
        void* handle = dlopen(l.soname, RTLD_LAZY | RTLD_LOCAL);
        if (!handle) return fail(l, reason(l.soname, dlerror()));
        opened.push_back(handle);
        for (const Call& c : l.calls) {
            *c.slot = dlsym(handle, c.name);
            if (!*c.slot) return fail(l, std::string("lacks ") + c.name);
        }
    }
    // Kept for the process's life: the calls stay valid until exit.
    return true;
}

}  // namespace loader
