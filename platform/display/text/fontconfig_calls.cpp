/*
 * Defines the fontconfig entry points from the shared list and describes the library providing
 * them.
 */
#include "display/text/fontconfig_calls.h"

namespace display {

QUORLIN_FONTCONFIG_CALLS(QUORLIN_KIT_DEFINE)

namespace {
const kit::Call calls[] = {QUORLIN_FONTCONFIG_CALLS(QUORLIN_KIT_ENTRY)};
}

const kit::Library text::fontconfig_library{"libfontconfig.so.1", "libfontconfig1", calls};

}  // namespace display
