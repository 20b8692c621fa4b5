/*
 * Lists fontconfig functions once, as a macro, and expands the list into declarations in namespace
 * display. The matching source file expands the same list into definitions and a table of calls,
 * so a name added here reaches them together.
 */
#pragma once

#include <fontconfig/fontconfig.h>

#include "display/kit/library.h"

// fontconfig, for the X11 back end's settings and the Wayland back end's faces.
#define QUORLIN_FONTCONFIG_CALLS(X) \
    X(FcConfigSubstitute)           \
    X(FcDefaultSubstitute)          \
    X(FcFontMatch)                  \
    X(FcInit)                       \
    X(FcPatternAddBool)             \
    X(FcPatternAddDouble)           \
    X(FcPatternAddInteger)          \
    X(FcPatternAddString)           \
    X(FcPatternCreate)              \
    X(FcPatternDel)                 \
    X(FcPatternDestroy)             \
    X(FcPatternGetBool)             \
    X(FcPatternGetDouble)           \
    X(FcPatternGetInteger)          \
    X(FcPatternGetString)

namespace display {
QUORLIN_FONTCONFIG_CALLS(QUORLIN_KIT_DECLARE)
namespace text {
extern const kit::Library fontconfig_library;
}
}  // namespace display
