/*
 * Expands the FreeType and pixman lists into definitions and call tables, and describes both
 * libraries. load_libraries() hands them to kit::load() together with fontconfig as one set and
 * passes on its result.
 */
#include "display/text/pixel_calls.h"

#include "display/text/fontconfig_calls.h"

namespace display {

QUORLIN_FREETYPE_CALLS(QUORLIN_KIT_DEFINE)
QUORLIN_PIXMAN_CALLS(QUORLIN_KIT_DEFINE)

namespace {
const kit::Call freetype_calls[] = {QUORLIN_FREETYPE_CALLS(QUORLIN_KIT_ENTRY)};
const kit::Call pixman_calls[] = {QUORLIN_PIXMAN_CALLS(QUORLIN_KIT_ENTRY)};
}  // namespace

const kit::Library text::freetype_library{"libfreetype.so.6", "libfreetype6", freetype_calls};
const kit::Library text::pixman_library{"libpixman-1.so.0", "libpixman-1-0", pixman_calls};

bool text::load_libraries(std::string& error) {
    const kit::Library set[] = {fontconfig_library, freetype_library, pixman_library};
    return kit::load("text", set, error);
}

}  // namespace display
