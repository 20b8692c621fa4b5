/*
 * Defines the sd-bus function pointers and fills them together from libsystemd at run time, so a
 * caller must see load_sd_bus return true before it uses one.
 */
#include "sd_bus_calls.h"

#include <dlfcn.h>

namespace accessibility {

#define QUORLIN_DEFINE(name) decltype(&::name) name = nullptr;
QUORLIN_SD_BUS_CALLS(QUORLIN_DEFINE)
#undef QUORLIN_DEFINE

bool load_sd_bus() {
    static int loaded = -1;
    // A failed first try is remembered as 0, so later calls return false without another dlopen.
    if (loaded >= 0) return loaded;
    loaded = 0;
    void* library = dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return false;
    bool all = true;
#define QUORLIN_LOAD(name)                                             \
    name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    all = all && name;
    QUORLIN_SD_BUS_CALLS(QUORLIN_LOAD)
#undef QUORLIN_LOAD
    if (!all) {
#define QUORLIN_CLEAR(name) name = nullptr;
        QUORLIN_SD_BUS_CALLS(QUORLIN_CLEAR)
#undef QUORLIN_CLEAR
        dlclose(library);
        return false;
    }
    // Kept for the process's life: the bridge may come on again.
    loaded = 1;
    return true;
}

}  // namespace accessibility
