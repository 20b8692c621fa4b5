/*
 * Holds one palette for the whole process, starting with Palette's defaults until replaced.
 */
#include "display/colours.h"

namespace display {
namespace {

Palette& current() {
    static Palette p;
    return p;
}

}  // namespace

const Palette& palette() {
    return current();
}

void set_palette(const Palette& palette) {
    current() = palette;
}

}  // namespace display
