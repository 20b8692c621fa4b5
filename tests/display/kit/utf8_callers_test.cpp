// What each user of the kit's UTF-8 makes of text that is not UTF-8, through
// its own calls: the X11 back end takes a bad byte as Latin-1 (its fonts and
// properties get valid UTF-8), the terminal shows '?' (nothing reaches the
// terminal as a control sequence), the accessibility text counts U+FFFD (a
// reader's offsets match what it is sent), and the Wayland back end's
// pixel text reads a bad byte as Latin-1 as X11 does.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#ifdef QUORLIN_TEST_HAVE_X11
#include "x11_text.h"
#endif
#ifdef QUORLIN_TEST_HAVE_TERMINAL
#include "text_cells.h"
#endif
#ifdef QUORLIN_TEST_HAVE_TEXT
#include "display/text/font.h"
#include "display/text/pixel_calls.h"
#endif
#include "text_content.h"

namespace {

struct CallerCase {
    const char* name;
    std::string text;
    std::string x11;       // to_valid_utf8
    std::string terminal;  // the glyphs of a UTF-8 terminal, one after another
    std::string readers;   // what the accessibility text hands a reader
};

const CallerCase caller_cases[] = {
    {"valid", "Gr\xC3\xBC\xC3\x9F \xE2\x9C\x93", "Gr\xC3\xBC\xC3\x9F \xE2\x9C\x93",
     "Gr\xC3\xBC\xC3\x9F \xE2\x9C\x93", "Gr\xC3\xBC\xC3\x9F \xE2\x9C\x93"},
    {"a Latin-1 byte", "caf\xE9", "caf\xC3\xA9", "caf?", "caf\xEF\xBF\xBD"},
    {"cut short", "a\xE2\x82", "a\xC3\xA2\xC2\x82", "a??", "a\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"overlong", "\xC0\xAF", "\xC3\x80\xC2\xAF", "??", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"a surrogate", "\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80", "???",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"past U+10FFFF", "\xF4\x90\x80\x80z", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80z", "????z",
     "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"
     "z"},
    {"a bad lead before a good sequence", "\xE2\xC3\xA9", "\xC3\xA2\xC3\xA9", "?\xC3\xA9",
     "\xEF\xBF\xBD\xC3\xA9"},
};

TEST(KitUtf8Callers, EachKeepsItsRuleForBadBytes) {
    for (const CallerCase& c : caller_cases) {
        SCOPED_TRACE(c.name);
#ifdef QUORLIN_TEST_HAVE_X11
        EXPECT_EQ(display::x11::to_valid_utf8(c.text), c.x11);
#endif
#ifdef QUORLIN_TEST_HAVE_TERMINAL
        // Widths come from the locale, as in a UTF-8 terminal.
        ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
        std::string shown;
        int cells = 0;
        display::terminal::for_each_glyph(c.text, display::terminal::Charset::Utf8,
                                          [&](const display::terminal::Glyph& g) {
                                              shown += g.bytes;
                                              cells += g.width;
                                          });
        EXPECT_EQ(shown, c.terminal);
        EXPECT_EQ(display::terminal::text_width(c.text, display::terminal::Charset::Utf8), cells);
#endif
        const accessibility::TextContent text(c.text, {});
        EXPECT_EQ(text.substring(0, -1), c.readers);
    }
}

#ifdef QUORLIN_TEST_HAVE_TEXT
// A bad byte measures as the Latin-1 character it stands for: text the same
// width as the valid UTF-8 that X11 makes of it.
TEST(KitUtf8Callers, ThePixelFontMeasuresABadByteAsItsLatin1Character) {
    display::text::Font font;
    std::string error;
    ASSERT_TRUE(display::text::load_libraries(error)) << error;
    ASSERT_TRUE(font.open(display::text::ui_font_points, 96.0, error)) << error;
    for (const CallerCase& c : caller_cases) {
        SCOPED_TRACE(c.name);
        EXPECT_GT(font.measure(c.text), 0);
        EXPECT_EQ(font.measure(c.text), font.measure(c.x11));
    }
}
#endif

}  // namespace
