/*
 * Reads font and theme preferences from two sources, the binary XSETTINGS data and the X resource
 * string. The first goes through a bounds-checked reader into a map of names to values, which the
 * font and dark-theme functions query; the second is looked up through Xrm. Both font paths share
 * the small text parsers at the top. A malformed binary block is rejected whole, while a single
 * unusable value leaves its field unset, so merge can take that field from another source.
 */
#include "x11_settings.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "display/text/fontconfig_calls.h"
#include "x11_calls.h"
#include "x11_xlib.h"

namespace display::x11 {

namespace {

bool plausible_dpi(double dpi) {
    return dpi >= 36.0 && dpi <= 960.0;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower is undefined for negative values other than EOF, so bytes above 0x7F must go through
    // unsigned char.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns a view into the caller's text, not a copy; parse_font_name relies on that when it joins
// words by their addresses.
std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

std::optional<double> number(std::string_view text) {
    // strtod needs a terminated string, which a view does not promise, hence the copy.
    std::string s(trim(text));
    if (s.empty()) return std::nullopt;
    char* end = nullptr;
    double d = std::strtod(s.c_str(), &end);
    // The whole text must be the number: "10.5" passes, "10pt" does not. Writing the test as !(d >
    // 0.0) also turns NaN away.
    if (end != s.c_str() + s.size() || !(d > 0.0) || d > 1e4) return std::nullopt;
    return d;
}

// As Xft reads its boolean resources.
std::optional<bool> boolean(std::string_view text) {
    std::string s = lower(trim(text));
    // "on" and "off" share their first letter, so they are compared whole before the first letter
    // decides the rest, as in "yes" or "False".
    if (s == "on") return true;
    if (s == "off") return false;
    if (s.empty()) return std::nullopt;
    switch (s[0]) {
        case 't':
        case 'y':
        case '1':
            return true;
        case 'f':
        case 'n':
        case '0':
            return false;
    }
    return std::nullopt;
}

std::optional<int> hint_style(std::string_view text) {
    // Both the names and the bare digits are accepted, so "hintslight" and "1" give the same
    // style.
    static constexpr std::pair<const char*, int> names[] = {
        {"hintnone", FC_HINT_NONE},
        {"hintslight", FC_HINT_SLIGHT},
        {"hintmedium", FC_HINT_MEDIUM},
        {"hintfull", FC_HINT_FULL},
        {"0", FC_HINT_NONE},
        {"1", FC_HINT_SLIGHT},
        {"2", FC_HINT_MEDIUM},
        {"3", FC_HINT_FULL},
    };
    std::string s = lower(trim(text));
    for (const auto& [name, value] : names)
        if (s == name) return value;
    return std::nullopt;
}

std::optional<int> rgba(std::string_view text) {
    // "unknown" is a value in its own right and sets the field; a word not listed here gives
    // nullopt and leaves it open.
    static constexpr std::pair<const char*, int> names[] = {
        {"none", FC_RGBA_NONE}, {"rgb", FC_RGBA_RGB},   {"bgr", FC_RGBA_BGR},
        {"vrgb", FC_RGBA_VRGB}, {"vbgr", FC_RGBA_VBGR}, {"unknown", FC_RGBA_UNKNOWN},
    };
    std::string s = lower(trim(text));
    for (const auto& [name, value] : names)
        if (s == name) return value;
    return std::nullopt;
}

// Style words of a font description; the ones that mean nothing here only
// stop being part of the family.
struct StyleWord {
    const char* word;
    // Either field may be empty, and words such as "condensed" leave both so: they are taken off
    // the family without changing the request.
    std::optional<int> weight;
    std::optional<int> slant;
};
// Entries must be lower case, since style_word lowers its input and then compares exactly.
const StyleWord style_words[] = {
    {"thin", FC_WEIGHT_THIN, {}},
    {"ultra-light", FC_WEIGHT_ULTRALIGHT, {}},
    {"extra-light", FC_WEIGHT_EXTRALIGHT, {}},
    {"light", FC_WEIGHT_LIGHT, {}},
    {"semi-light", FC_WEIGHT_DEMILIGHT, {}},
    {"book", FC_WEIGHT_BOOK, {}},
    {"regular", FC_WEIGHT_REGULAR, {}},
    {"normal", {}, {}},
    {"medium", FC_WEIGHT_MEDIUM, {}},
    {"semi-bold", FC_WEIGHT_DEMIBOLD, {}},
    {"demi-bold", FC_WEIGHT_DEMIBOLD, {}},
    {"bold", FC_WEIGHT_BOLD, {}},
    {"ultra-bold", FC_WEIGHT_ULTRABOLD, {}},
    {"extra-bold", FC_WEIGHT_EXTRABOLD, {}},
    {"heavy", FC_WEIGHT_HEAVY, {}},
    {"black", FC_WEIGHT_BLACK, {}},
    {"italic", {}, FC_SLANT_ITALIC},
    {"oblique", {}, FC_SLANT_OBLIQUE},
    {"roman", {}, FC_SLANT_ROMAN},
    {"condensed", {}, {}},
    {"expanded", {}, {}},
    {"small-caps", {}, {}},
};

const StyleWord* style_word(std::string_view word) {
    std::string w = lower(word);
    for (const StyleWord& s : style_words)
        if (w == s.word) return &s;
    return nullptr;
}

// A little-endian or big-endian reader that refuses to pass the end.
class Reader {
  public:
    // Keeps a view of the data, so the buffer must outlive the reader.
    Reader(std::string_view data, bool big_endian) : m_data(data), m_big(big_endian) {}
    bool skip(std::size_t n) {
        // Compares with what is left instead of adding n to the position, which could wrap for a
        // huge length. m_at never passes the size, so the subtraction cannot wrap either. A
        // refused call leaves the position where it was.
        if (n > m_data.size() - m_at) return false;
        m_at += n;
        return true;
    }
    bool u16(std::uint32_t& v) { return read(2, v); }
    bool u32(std::uint32_t& v) { return read(4, v); }
    bool bytes(std::size_t n, std::string& out) {
        if (n > m_data.size() - m_at) return false;
        out.assign(m_data.substr(m_at, n));
        m_at += n;
        return true;
    }
    // n is the length just read: 5 skips 3 bytes, and 8 skips none thanks to the outer modulo.
    bool pad_to_4(std::size_t n) { return skip((4 - n % 4) % 4); }

  private:
    bool read(std::size_t n, std::uint32_t& v) {
        if (n > m_data.size() - m_at) return false;
        v = 0;
        for (std::size_t i = 0; i < n; ++i) {
            // Takes the most significant byte first in either order: little-endian bytes 34 12 are
            // read as 12, then 34, giving 0x1234.
            std::uint32_t b = static_cast<unsigned char>(m_data[m_at + (m_big ? i : n - 1 - i)]);
            v = (v << 8) | b;
        }
        m_at += n;
        return true;
    }
    std::string_view m_data;
    std::size_t m_at = 0;
    bool m_big;
};

}  // namespace

// Fields set in first win, and a set false counts as set: antialiasing turned off there is not
// turned on again by second.
FontSettings merge(const FontSettings& first, const FontSettings& second) {
    FontSettings out = first;
    if (!out.family) out.family = second.family;
    // The size and its unit travel together; otherwise a size in points could be taken for pixels.
    if (!out.size) {
        out.size = second.size;
        out.size_in_pixels = second.size_in_pixels;
    }
    if (!out.weight) out.weight = second.weight;
    if (!out.slant) out.slant = second.slant;
    if (!out.dpi) out.dpi = second.dpi;
    if (!out.antialias) out.antialias = second.antialias;
    if (!out.hinting) out.hinting = second.hinting;
    if (!out.hint_style) out.hint_style = second.hint_style;
    if (!out.rgba) out.rgba = second.rgba;
    return out;
}

std::optional<XSettings> parse_xsettings(std::string_view data) {
    if (data.empty()) return std::nullopt;
    const char order = data[0];
    if (order != 0 && order != 1) return std::nullopt;  // LSBFirst, MSBFirst
    Reader r(data, order == 1);
    std::uint32_t serial = 0, count = 0;
    // The header is 12 bytes: the order byte with three of padding, the serial and the count. The
    // serial is read only to step past it.
    if (!r.skip(4) || !r.u32(serial) || !r.u32(count)) return std::nullopt;
    XSettings out;
    // Nothing is allocated from count, so one larger than the data holds simply ends in nullopt at
    // the first read past the end.
    for (std::uint32_t i = 0; i < count; ++i) {
        std::string type_and_pad;
        std::uint32_t name_length = 0, last_change = 0;
        std::string name;
        // Names are padded to a multiple of four: the 7 bytes of "Xft/DPI" are followed by 1 byte
        // of padding.
        if (!r.bytes(2, type_and_pad) || !r.u16(name_length) || !r.bytes(name_length, name) ||
            !r.pad_to_4(name_length) || !r.u32(last_change))
            return std::nullopt;
        switch (type_and_pad[0]) {
            case 0: {  // integer
                std::uint32_t v = 0;
                if (!r.u32(v)) return std::nullopt;
                // Going through int32_t keeps the sign, so 0xFFFFFFFF becomes -1. If a name comes
                // twice, the later value replaces the earlier one.
                out[name] = static_cast<int>(static_cast<std::int32_t>(v));
                break;
            }
            case 1: {  // string
                std::uint32_t length = 0;
                std::string value;
                if (!r.u32(length) || !r.bytes(length, value) || !r.pad_to_4(length))
                    return std::nullopt;
                out[name] = std::move(value);
                break;
            }
            case 2:  // colour: red, blue, green, alpha
                // Four 16-bit channels, stepped over and not stored, so a colour setting is absent
                // from the map.
                if (!r.skip(8)) return std::nullopt;
                break;
            // The length of an unknown type is unknown too, so the start of the next setting
            // cannot be found.
            default:
                return std::nullopt;
        }
    }
    return out;
}

FontSettings font_settings_from_xsettings(const XSettings& settings) {
    // A setting of the wrong type counts as absent; std::get alone would throw.
    auto integer = [&](const char* name) -> std::optional<int> {
        auto it = settings.find(name);
        if (it == settings.end() || !std::holds_alternative<int>(it->second)) return std::nullopt;
        return std::get<int>(it->second);
    };
    auto text = [&](const char* name) -> std::optional<std::string> {
        auto it = settings.find(name);
        if (it == settings.end() || !std::holds_alternative<std::string>(it->second))
            return std::nullopt;
        return std::get<std::string>(it->second);
    };
    // Xft/DPI comes in 1024ths: 98304 means 96 DPI. The resource of the same purpose holds plain
    // DPI.
    FontSettings out;
    if (auto name = text("Gtk/FontName")) parse_font_name(*name, out);
    // -1 is "the default" for each of these.
    if (auto dpi = integer("Xft/DPI"); dpi && *dpi > 0 && plausible_dpi(*dpi / 1024.0))
        out.dpi = *dpi / 1024.0;
    if (auto v = integer("Xft/Antialias"); v && (*v == 0 || *v == 1)) out.antialias = *v == 1;
    if (auto v = integer("Xft/Hinting"); v && (*v == 0 || *v == 1)) out.hinting = *v == 1;
    if (auto v = text("Xft/HintStyle")) out.hint_style = hint_style(*v);
    if (auto v = text("Xft/RGBA")) out.rgba = rgba(*v);
    return out;
}

FontSettings font_settings_from_resources(const char* resources) {
    FontSettings out;
    if (!resources || !*resources) return out;
    XrmInitialize();
    XrmDatabase db = XrmGetStringDatabase(resources);
    if (!db) return out;
    auto get = [&](const char* name, const char* class_name) -> std::optional<std::string> {
        char* type = nullptr;
        XrmValue value{};
        if (!XrmGetResource(db, name, class_name, &type, &value) || !value.addr) return {};
        // Stops at a terminator or at the stated size, whichever comes first. The copy is needed
        // because the value belongs to the database, which is destroyed before the function
        // returns.
        return std::string(value.addr, strnlen(value.addr, value.size));
    };
    if (auto v = get("Xft.dpi", "Xft.Dpi"))
        if (auto d = number(*v); d && plausible_dpi(*d)) out.dpi = d;
    if (auto v = get("Xft.antialias", "Xft.Antialias")) out.antialias = boolean(*v);
    if (auto v = get("Xft.hinting", "Xft.Hinting")) out.hinting = boolean(*v);
    if (auto v = get("Xft.hintstyle", "Xft.Hintstyle")) out.hint_style = hint_style(*v);
    if (auto v = get("Xft.rgba", "Xft.Rgba")) out.rgba = rgba(*v);
    XrmDestroyDatabase(db);
    return out;
}

// Works from the back: size, then style words, then the rest as the family. "Sans, Semi-Bold
// Italic 10" gives size 10 in points, italic slant, demi-bold weight and the family "Sans". Fields
// the name does not mention keep the value they had in out.
void parse_font_name(std::string_view name, FontSettings& out) {
    std::vector<std::string_view> words;
    std::string_view rest = trim(name);
    for (std::size_t i = 0; i < rest.size();) {
        while (i < rest.size() && std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
        std::size_t start = i;
        while (i < rest.size() && !std::isspace(static_cast<unsigned char>(rest[i]))) ++i;
        if (i > start) words.push_back(rest.substr(start, i - start));
    }
    std::optional<double> size;
    bool pixels = false;
    if (!words.empty()) {
        std::string_view last = words.back();
        // A bare "px" is too short to count as a size and stays a word. The suffix is cut from a
        // copy of the view, so a last word that proves not to be a number goes into the family
        // unshortened.
        if (last.size() > 2 && last.substr(last.size() - 2) == "px") {
            last.remove_suffix(2);
            pixels = true;
        }
        size = number(last);
        if (size)
            words.pop_back();
        else
            pixels = false;
    }
    std::optional<int> weight, slant;
    // Style words follow the family; a family of style words alone stays one.
    while (words.size() > 1) {
        const StyleWord* s = style_word(words.back());
        if (!s) break;
        // The word nearest the end wins: "Sans Light Bold" is bold, and "Light" is still removed
        // from the family.
        if (s->weight && !weight) weight = s->weight;
        if (s->slant && !slant) slant = s->slant;
        words.pop_back();
    }
    if (!words.empty()) {
        // The words are views into one buffer, so spanning from the first to the last keeps the
        // spacing between them as written.
        const char* begin = words.front().data();
        const char* end = words.back().data() + words.back().size();
        std::string_view family =
            trim(std::string_view(begin, static_cast<std::size_t>(end - begin)));
        // Only trailing commas go; those inside stay, as Font::open splits the family list at
        // them.
        while (!family.empty() && family.back() == ',')
            family = trim(family.substr(0, family.size() - 1));
        if (!family.empty()) out.family = std::string(family);
    }
    if (size) {
        out.size = size;
        out.size_in_pixels = pixels;
    }
    if (weight) out.weight = weight;
    if (slant) out.slant = slant;
}

std::optional<bool> dark_from_xsettings(const XSettings& settings) {
    auto it = settings.find("Net/ThemeName");
    if (it == settings.end()) return std::nullopt;
    const std::string* name = std::get_if<std::string>(&it->second);
    if (!name || name->empty()) return std::nullopt;
    constexpr std::string_view suffix = "-dark";
    std::string theme = lower(*name);
    // The name must be longer than the suffix, so "-dark" alone is not dark. A theme named without
    // the suffix gives false, while nullopt means no theme name was found.
    return theme.size() > suffix.size() &&
           std::string_view(theme).substr(theme.size() - suffix.size()) == suffix;
}

}  // namespace display::x11
