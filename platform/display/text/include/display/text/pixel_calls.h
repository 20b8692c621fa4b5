#pragma once

#include <ft2build.h>
#include <pixman.h>
#include FT_FREETYPE_H

#include "display/kit/library.h"

// FreeType and pixman, for the back ends that draw their own pixels.
#define QUORLIN_FREETYPE_CALLS(X) \
    X(FT_Done_Face)               \
    X(FT_Done_FreeType)           \
    X(FT_Get_Char_Index)          \
    X(FT_Init_FreeType)           \
    X(FT_Load_Glyph)              \
    X(FT_New_Face)                \
    X(FT_Render_Glyph)            \
    X(FT_Set_Char_Size)

#define QUORLIN_PIXMAN_CALLS(X)       \
    X(pixman_image_composite32)       \
    X(pixman_image_create_bits)       \
    X(pixman_image_create_solid_fill) \
    X(pixman_image_fill_boxes)        \
    X(pixman_image_get_data)          \
    X(pixman_image_get_height)        \
    X(pixman_image_get_stride)        \
    X(pixman_image_get_width)         \
    X(pixman_image_set_clip_region32) \
    X(pixman_image_unref)             \
    X(pixman_region32_clear)          \
    X(pixman_region32_fini)           \
    X(pixman_region32_init_rect)      \
    X(pixman_region32_not_empty)      \
    X(pixman_region32_union)

namespace display {
QUORLIN_FREETYPE_CALLS(QUORLIN_KIT_DECLARE)
QUORLIN_PIXMAN_CALLS(QUORLIN_KIT_DECLARE)
namespace text {
extern const kit::Library freetype_library;
extern const kit::Library pixman_library;
// The three libraries text needs, for code (tests) that draws without a back end.
bool load_libraries(std::string& error);
}  // namespace text
}  // namespace display
