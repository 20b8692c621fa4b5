#pragma once

#include "loader/library.h"

// The windowing libraries are opened when their back end is chosen, not by
// the executable's loader, so that a run maps only what it uses and a
// missing library costs one back end instead of every start (as SDL and GLFW
// load theirs). Each library's calls are pointers in namespace display of the
// same names as the library's functions: code of the back ends calls them
// unchanged, and any call that bypasses the table fails to link.

namespace display::kit {

// The one loader, under the back ends' names; load's first argument names
// the back end.
using loader::Call;
using loader::Library;
using loader::load;

}  // namespace display::kit

// For a list of names X(name): the pointer's declaration, its definition,
// and its entry in a Call table.
#define QUORLIN_KIT_DECLARE(name) extern decltype(&::name) name;
#define QUORLIN_KIT_DEFINE(name) decltype(&::name) name = nullptr;
#define QUORLIN_KIT_ENTRY(name) QUORLIN_LOADER_ENTRY(name)
