// libFuzzer target: what a hostile settings manager can put in
// _XSETTINGS_SETTINGS, and a hostile client in RESOURCE_MANAGER.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "x11_calls.h"
#include "x11_settings.h"

namespace {

using display::x11::XSettings;

void put32(std::string& out, std::uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (big ? 24 - 8 * i : 8 * i));
}

void put16(std::string& out, std::uint32_t v, bool big) {
    out += static_cast<char>(big ? v >> 8 : v);
    out += static_cast<char>(big ? v : v >> 8);
}

void pad(std::string& out) {
    while (out.size() % 4) out += '\0';
}

// The settings as a manager would write them again, in either byte order.
std::string serialise(const XSettings& settings, bool big) {
    std::string out(1, big ? '\1' : '\0');
    out.append(3, '\0');
    put32(out, 7, big);  // serial
    put32(out, static_cast<std::uint32_t>(settings.size()), big);
    for (const auto& [name, value] : settings) {
        const bool text = std::holds_alternative<std::string>(value);
        out += static_cast<char>(text ? 1 : 0);
        out += '\0';
        put16(out, static_cast<std::uint32_t>(name.size()), big);
        out += name;
        pad(out);
        put32(out, 0, big);  // last change
        if (text) {
            const std::string& s = std::get<std::string>(value);
            put32(out, static_cast<std::uint32_t>(s.size()), big);
            out += s;
            pad(out);
        } else {
            put32(out, static_cast<std::uint32_t>(std::get<int>(value)), big);
        }
    }
    return out;
}

[[noreturn]] void broken(const char* what) {
    std::fprintf(stderr, "xsettings: %s\n", what);
    std::abort();
}

}  // namespace

// Xlib's quark table compares a name with memcmp over the name's length,
// which can pass the end of the shorter string stored before it; the bytes
// it compares stop at the first difference, and only those are checked.
extern "C" const char* __asan_default_options() {
    return "strict_memcmp=0";
}

// Xlib is loaded when the back end is chosen; the parser's resource reading
// takes it from there.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    std::string error;
    if (!display::x11::load_libraries(error)) {
        std::fprintf(stderr, "fuzz_xsettings: %s\n", error.c_str());
        std::exit(1);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto settings = display::x11::parse_xsettings(bytes)) {
        (void)display::x11::font_settings_from_xsettings(*settings);
        // What was read is what the data said: written again and read back,
        // in both byte orders, it is the same.
        for (bool big : {false, true}) {
            auto again = display::x11::parse_xsettings(serialise(*settings, big));
            if (!again) broken("settings written again do not parse");
            if (*again != *settings) broken("settings written again read differently");
        }
    }
    // The same bytes as a resource database, which ends at its first NUL.
    const std::string resources(bytes.substr(0, bytes.find('\0')));
    (void)display::x11::font_settings_from_resources(resources.c_str());
    display::x11::FontSettings font;
    display::x11::parse_font_name(bytes, font);
    return 0;
}
