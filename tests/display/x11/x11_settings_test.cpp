// The desktop's font settings as the XSETTINGS manager and the resource
// database give them, read without a server.
#include "x11_settings.h"

#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "display/x11/x11_backend.h"

namespace display::x11 {
namespace {

// Builds _XSETTINGS_SETTINGS data the way a manager writes it.
class Blob {
  public:
    // Writes the 12-byte header: the byte order, three bytes of padding, the serial and the count.
    // The first setting therefore starts at byte 12, which the tests that damage single bytes rely
    // on.
    explicit Blob(bool big_endian) : m_big(big_endian) {
        m_data += static_cast<char>(big_endian ? 1 : 0);
        m_data.append(3, '\0');
        u32(7);  // serial
        u32(0);  // count, filled in by data()
    }
    // The cast keeps the bit pattern, so -1 is written as four FF bytes. Like the other adders it
    // returns the object for chaining.
    Blob& integer(const std::string& name, std::int32_t value) {
        head(0, name);
        u32(static_cast<std::uint32_t>(value));
        return *this;
    }
    // The length written is that of the text without its padding: "bgr" gets length 3, three
    // characters and one zero byte.
    Blob& string(const std::string& name, const std::string& value) {
        head(1, name);
        u32(static_cast<std::uint32_t>(value.size()));
        m_data += value;
        pad(value.size());
        return *this;
    }
    // The value is eight bytes whose content does not matter, since the parser has to step over
    // it.
    Blob& colour(const std::string& name) {
        head(2, name);
        m_data.append(8, '\x7f');
        return *this;
    }
    // Works on a copy, so the builder can still be added to afterwards. The count goes through a
    // second Blob only to be encoded in the same byte order; its own header is cleared first,
    // which leaves four bytes to put over the placeholder at offset 8.
    std::string data() const {
        std::string out = m_data;
        Blob count(m_big);
        count.m_data.clear();
        count.u32(m_count);
        out.replace(8, 4, count.m_data);
        return out;
    }

  private:
    // The part each setting begins with: type, a zero byte, a 16-bit name length, the padded name
    // and a serial. "Xft/DPI" takes 4 + 7 + 1 + 4 = 16 bytes. Counting here keeps m_count right
    // whichever adder is used.
    void head(char type, const std::string& name) {
        ++m_count;
        m_data += type;
        m_data += '\0';
        u16(static_cast<std::uint16_t>(name.size()));
        m_data += name;
        pad(name.size());
        u32(1);  // last-change serial
    }
    // Fills up to a multiple of four: 7 needs 1 byte and 14 needs 2. The outer % 4 makes 12 need 0
    // and not 4. Passing the length of the field alone is enough, as each field starts on a
    // multiple of four.
    void pad(std::size_t n) { m_data.append((4 - n % 4) % 4, '\0'); }
    void u16(std::uint16_t v) { bytes(v, 2); }
    void u32(std::uint32_t v) { bytes(v, 4); }
    // Writes the low n bytes of v in the chosen order. The DPI value 144 * 1024 is 0x00024000, so
    // it goes out as 00 02 40 00 with the high byte first and as 00 40 02 00 with the low byte
    // first.
    void bytes(std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) {
            int shift = m_big ? 8 * (n - 1 - i) : 8 * i;
            m_data += static_cast<char>((v >> shift) & 0xFF);
        }
    }
    bool m_big;
    std::uint32_t m_count = 0;
    std::string m_data;
};

// The colour stands in the middle on purpose of the test: if the parser skipped it by a wrong
// length, the settings after it would be misread. DPI is given in 1024ths, so 144 * 1024 has to
// come back as 144.0.
Blob desktop(bool big_endian) {
    Blob b(big_endian);
    b.string("Gtk/FontName", "DejaVu Serif Bold 14")
        .integer("Xft/DPI", 144 * 1024)
        .colour("Gtk/Color")
        .integer("Xft/Antialias", 0)
        .integer("Xft/Hinting", 1)
        .string("Xft/HintStyle", "hintmedium")
        .string("Xft/RGBA", "bgr");
    return b;
}

TEST(XSettings, BothByteOrdersGiveTheSameSettings) {
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "MSB first" : "LSB first");
        auto parsed = parse_xsettings(desktop(big).data());
        // Has to stop the test here, because the lines below dereference the result.
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->count("Gtk/Color"), 0u) << "colours are left out";
        FontSettings f = font_settings_from_xsettings(*parsed);
        EXPECT_EQ(f.family, "DejaVu Serif");
        EXPECT_EQ(f.size, 14.0);
        EXPECT_FALSE(f.size_in_pixels);
        EXPECT_EQ(f.weight, FC_WEIGHT_BOLD);
        EXPECT_EQ(f.dpi, 144.0);
        EXPECT_EQ(f.antialias, false);
        EXPECT_EQ(f.hinting, true);
        EXPECT_EQ(f.hint_style, FC_HINT_MEDIUM);
        EXPECT_EQ(f.rgba, FC_RGBA_BGR);
    }
}

TEST(XSettings, DataCutShortOrMalformedIsRefusedWithoutReadingPastIt) {
    const std::string whole = desktop(false).data();
    // Tries each shorter length, down to none. The last setting ends in a padding byte, so even
    // data that lacks only that byte must be refused.
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(parse_xsettings(whole.substr(0, n))) << "cut to " << n << " bytes";
    std::string bad_order = whole;
    // The byte order mark may be 0 or 1; 2 is neither.
    bad_order[0] = 2;
    EXPECT_FALSE(parse_xsettings(bad_order));
    std::string bad_type = whole;
    bad_type[12] = 3;  // the first setting's type
    EXPECT_FALSE(parse_xsettings(bad_type));
    std::string huge_name = whole;
    // Bytes 14 and 15 are the first setting's name length, after its type and a zero byte. Both
    // set to FF make 65535, far more than the data holds.
    huge_name[14] = huge_name[15] = '\xff';  // a name longer than the data
    EXPECT_FALSE(parse_xsettings(huge_name));
    EXPECT_TRUE(parse_xsettings(Blob(false).data())) << "no settings at all is fine";
}

// Here the data is well formed, so parsing succeeds, and it is the single values that make no
// sense. Each leaves its own field unset instead of spoiling the whole, so the outcome equals a
// default FontSettings.
TEST(XSettings, DefaultsAndNonsenseLeaveTheFieldUnset) {
    Blob b(false);
    b.integer("Xft/DPI", -1)
        .integer("Xft/Antialias", -1)
        .integer("Xft/Hinting", 7)
        .string("Xft/HintStyle", "hintwild")
        .string("Xft/RGBA", "diagonal")
        .integer("Gtk/FontName", 3);  // of the wrong type
    auto parsed = parse_xsettings(b.data());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(font_settings_from_xsettings(*parsed), FontSettings{});
}

// An empty optional means the name says nothing about that field. pixels is a plain bool, so it is
// false both for a size in points and for no size.
struct FontNameCase {
    const char* name;
    std::optional<std::string> family;
    std::optional<double> size;
    bool pixels;
    std::optional<int> weight;
    std::optional<int> slant;
};

TEST(FontName, FamilyStyleAndSizeAsDesktopsWriteThem) {
    // The name is read from its end: first a size, with px for pixels, then style words, and the
    // rest is the family. In "Inter, Noto Sans, Semi-Bold 9" the comma before the style goes,
    // while the one inside the family list stays. A last word that gives no usable size, such as 0
    // or a bare px, remains part of the family.
    const FontNameCase cases[] = {
        {"Cantarell 11", "Cantarell", 11.0, false, {}, {}},
        {"DejaVu Sans 10.5", "DejaVu Sans", 10.5, false, {}, {}},
        {"DejaVu Serif Bold Italic 14", "DejaVu Serif", 14.0, false, FC_WEIGHT_BOLD,
         FC_SLANT_ITALIC},
        {"Noto Sans, 12", "Noto Sans", 12.0, false, {}, {}},
        {"Inter, Noto Sans, Semi-Bold 9", "Inter, Noto Sans", 9.0, false, FC_WEIGHT_DEMIBOLD, {}},
        {"Sans 13px", "Sans", 13.0, true, {}, {}},
        {"  Monospace  ", "Monospace", {}, false, {}, {}},
        {"Bold", "Bold", {}, false, {}, {}},  // a family of one style word stays a family
        {"12", {}, 12.0, false, {}, {}},
        {"Sans px", "Sans px", {}, false, {}, {}},
        {"Sans 0", "Sans 0", {}, false, {}, {}},
        {"", {}, {}, false, {}, {}},
    };
    for (const FontNameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh one for each case, since parse_font_name fills in its argument and a leftover
        // value would hide a field it did not set.
        FontSettings f;
        parse_font_name(c.name, f);
        EXPECT_EQ(f.family, c.family);
        EXPECT_EQ(f.size, c.size);
        EXPECT_EQ(f.size_in_pixels, c.pixels);
        EXPECT_EQ(f.weight, c.weight);
        EXPECT_EQ(f.slant, c.slant);
    }
}

TEST(XftResources, EachSettingInTheFormsXftReads) {
    std::string error;
    ASSERT_TRUE(load_libraries(error)) << error;  // Xrm, as the back end opens it
    FontSettings f = font_settings_from_resources(
        "Xft.dpi:\t120\nXft.antialias:\tfalse\nXft.hinting:\ton\n"
        "Xft.hintstyle:\thintslight\nXft.rgba:\tvrgb\n");
    EXPECT_EQ(f.dpi, 120.0);
    EXPECT_EQ(f.antialias, false);
    EXPECT_EQ(f.hinting, true);
    EXPECT_EQ(f.hint_style, FC_HINT_SLIGHT);
    EXPECT_EQ(f.rgba, FC_RGBA_VRGB);

    // Numbers and words are both accepted, and "True" shows that a capital does no harm. An
    // unknown word or an empty value leaves the field unset, which is not the same as false.
    const std::pair<const char*, std::optional<bool>> booleans[] = {
        {"0", false},   {"1", true},  {"yes", true}, {"no", false}, {"True", true},
        {"off", false}, {"on", true}, {"maybe", {}}, {"", {}},
    };
    for (const auto& [text, value] : booleans) {
        std::string db = std::string("Xft.antialias: ") + text + "\n";
        EXPECT_EQ(font_settings_from_resources(db.c_str()).antialias, value) << text;
    }
    // The style may also be given as fontconfig's number, where 3 is FC_HINT_FULL.
    EXPECT_EQ(font_settings_from_resources("Xft.hintstyle: 3\n").hint_style, FC_HINT_FULL);
    EXPECT_EQ(font_settings_from_resources(nullptr), FontSettings{});
    EXPECT_EQ(font_settings_from_resources("garbage without a colon\n"), FontSettings{});
}

TEST(XSettingsTheme, ADarkThemeIsOneWhoseNameEndsInDark) {
    // theme is empty when the setting is absent and holds an int when it has the wrong type. dark
    // has three outcomes: true, false, and no value when there is no usable name to judge by.
    struct Case {
        const char* name;
        std::optional<std::variant<int, std::string>> theme;
        std::optional<bool> dark;
    };
    const Case cases[] = {
        {"Adwaita-dark", std::string("Adwaita-dark"), true},
        {"any case", std::string("Arc-Dark"), true},
        {"a light theme", std::string("Adwaita"), false},
        {"dark elsewhere in the name", std::string("Darkness-blue"), false},
        {"the suffix alone is no theme's name", std::string("-dark"), false},
        {"empty", std::string(""), std::nullopt},
        {"a number where a name belongs", 1, std::nullopt},
        {"no theme named", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // An unrelated setting is there in each case, so the ones without a theme test a missing
        // key and not an empty map.
        XSettings settings{{"Gtk/FontName", std::string("Cantarell 11")}};
        if (c.theme) settings["Net/ThemeName"] = *c.theme;
        EXPECT_EQ(dark_from_xsettings(settings), c.dark) << c.name;
    }
}

// Merging goes field by field: dpi comes from the second because the first has none, and antialias
// stays true. Size is the exception, as it brings its unit along: 13 pixels wins over 10 as a
// pair, for a 13 read in points would be another size.
TEST(FontSettingsMerge, TheFirstWinsWhereItHasAValue) {
    FontSettings xsettings;
    xsettings.antialias = true;
    xsettings.size = 13.0;
    xsettings.size_in_pixels = true;
    FontSettings resources;
    resources.antialias = false;
    resources.dpi = 120.0;
    resources.size = 10.0;
    FontSettings m = merge(xsettings, resources);
    EXPECT_EQ(m.antialias, true);
    EXPECT_EQ(m.dpi, 120.0);
    EXPECT_EQ(m.size, 13.0);
    EXPECT_TRUE(m.size_in_pixels) << "size and its unit go together";
    // With nothing set in the first, the second comes through unchanged, its unit included.
    EXPECT_EQ(merge(FontSettings{}, resources), resources);
}

}  // namespace
}  // namespace display::x11
