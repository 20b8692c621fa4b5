// The parts of the X11 back end that need no server: key text, text
// conversion, the stock icon's property, the DPI resource.
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "display/application_icon.h"
#include "display/x11/x11_backend.h"
#include "x11_font.h"
#include "x11_icon.h"
#include "x11_keys.h"
#include "x11_text.h"

namespace display::x11 {
namespace {

// latin1 holds the bytes that came with the key and may be empty; sym is then the only source for
// the text.
struct TextCase {
    std::string latin1;
    KeySym sym;
    std::string expected;
};

TEST(X11Keys, KeyPressesProduceUtf8Text) {
    // Control characters pass through as they are, except 0x7f, which gives no text. A keysym from
    // 0x1000000 up carries its code point in the low bits: 0x1000416 is U+0416, in UTF-8 d0 96.
    // F10 has no character, so nothing comes out.
    const TextCase cases[] = {
        {"a", XK_a, "a"},
        {"\r", XK_Return, "\r"},
        {"\x1b", XK_Escape, "\x1b"},
        {"\x01", XK_a, "\x01"},  // Control+A
        {"\xe9", XK_eacute, "\xc3\xa9"},
        {"\x7f", XK_Delete, ""},
        {"", XK_F10, ""},
        {"", 0x1000416, "\xd0\x96"},  // a Unicode keysym: Cyrillic Zhe
        {"", XK_EuroSign, "\xe2\x82\xac"},
    };
    for (const TextCase& c : cases)
        EXPECT_EQ(key_text(c.latin1.data(), static_cast<int>(c.latin1.size()), c.sym), c.expected)
            << XKeysymToString(c.sym);
}

TEST(X11Text, MalformedUtf8IsReadAsLatin1) {
    // One bad sequence makes each byte above 0x7f a character of its own: c0 af becomes c3 80 and
    // c2 af. The literals are split before the e because a hex escape takes every hex digit that
    // follows, and \x9fe would be one number.
    const std::pair<std::string, std::string> cases[] = {
        {"Quorlin Example", "Quorlin Example"},
        {"Gr\xc3\xbc\xc3\x9f"
         "e",
         "Gr\xc3\xbc\xc3\x9f"
         "e"},  // valid stays
        {"\xe2\x9c\x93", "\xe2\x9c\x93"},
        {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
        {"caf\xe9", "caf\xc3\xa9"},                    // Latin-1 byte
        {"\xc3", "\xc3\x83"},                          // cut short
        {"\xc0\xaf", "\xc3\x80\xc2\xaf"},              // overlong
        {"\xed\xa0\x80", "\xc3\xad\xc2\xa0\xc2\x80"},  // a surrogate
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(to_valid_utf8(in), out) << in;
}

TEST(X11Text, LegacyPropertiesGetLatin1) {
    EXPECT_EQ(to_latin1("Quorlin Example"), "Quorlin Example");
    EXPECT_EQ(to_latin1("Gr\xc3\xbc\xc3\x9f"
                        "e"),
              "Gr\xfc\xdf"
              "e");
    // The check mark's three bytes become a single question mark: the replacement is made per
    // character, not per byte.
    EXPECT_EQ(to_latin1("ok \xe2\x9c\x93"), "ok ?");
}

TEST(X11Icon, PropertyHoldsEachSizeInTurnWhateverThePieces) {
    // One long at a time, a piece that splits the sizes' rows, the back
    // end's, and all of it at once.
    for (std::size_t piece :
         {std::size_t{1}, std::size_t{1000}, std::size_t{2048}, std::size_t{1} << 20}) {
        std::vector<unsigned long> data;
        std::size_t pieces = 0;
        // The assertions in here leave only the callback, not the test; the checks after the call
        // still run on what was gathered.
        application_icon_property(piece, [&](const unsigned long* values, int count) {
            ASSERT_GT(count, 0);
            ASSERT_LE(static_cast<std::size_t>(count), piece);
            data.insert(data.end(), values, values + count);
            ++pieces;
        });
        // Rounded up, so every piece but the last has to be full. The four sizes take 258 + 1026 +
        // 2306 + 16386 = 19976 values, which makes 20 pieces of 1000 and 10 of 2048.
        EXPECT_EQ(pieces, (data.size() + piece - 1) / piece) << piece;
        std::vector<int> sizes;
        std::size_t i = 0;
        // Each icon is its width, its height and then width times height pixels. The bound is
        // asserted before the pixels are read, so a wrong size ends the test and not the buffer.
        while (i + 2 <= data.size()) {
            unsigned long w = data[i], h = data[i + 1];
            ASSERT_EQ(w, h);
            sizes.push_back(static_cast<int>(w));
            std::vector<std::uint32_t> expected = application_icon(static_cast<int>(w));
            ASSERT_LE(i + 2 + w * h, data.size());
            for (std::size_t k = 0; k < w * h; ++k) ASSERT_EQ(data[i + 2 + k], expected[k]) << k;
            i += 2 + w * h;
        }
        // The walk also stops with a single value left over, which this would show.
        EXPECT_EQ(i, data.size());
        EXPECT_EQ(sizes, (std::vector<int>{16, 32, 48, 128})) << piece;
    }
}

TEST(X11Font, DpiComesFromTheXftResource) {
    std::string error;
    ASSERT_TRUE(load_libraries(error)) << error;  // Xrm, as the back end opens it
    // A value counts only if it is a number and plausible as a DPI: both "lots" and 5 give
    // nothing, the same as no resource at all.
    const std::pair<const char*, std::optional<double>> cases[] = {
        {"Xft.dpi:\t144\n", 144.0},
        {"Xft.antialias:\t1\nXft.dpi:\t120\nXft.hinting:\t1\n", 120.0},
        {"*dpi:\t110\n", 110.0},  // resource wildcards apply
        {"Xft.antialias:\t1\n", std::nullopt},
        {"Xft.dpi:\tlots\n", std::nullopt},
        {"Xft.dpi:\t5\n", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt},
    };
    for (const auto& [resources, dpi] : cases)
        EXPECT_EQ(dpi_from_resources(resources), dpi) << (resources ? resources : "(none)");
}

}  // namespace
}  // namespace display::x11
