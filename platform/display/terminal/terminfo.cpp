#include "terminfo.h"

// term.h defines macros named after every capability (lines, columns, ...):
// it stays in this one file.
#include <term.h>

#include <cstdlib>
#include <string_view>

#include "display/keys.h"
#include "display/kit/library.h"

// terminfo's calls, found when the terminal back end first reads a
// description: no other back end maps the library.
#define QUORLIN_TINFO_CALLS(X) \
    X(del_curterm)             \
    X(set_curterm)             \
    X(setupterm)               \
    X(tigetflag)               \
    X(tigetnum)                \
    X(tigetstr)                \
    X(tiparm)

namespace display {
// The same list feeds these definitions and the table in load_tinfo, so a call added to it reaches
// both.
QUORLIN_TINFO_CALLS(QUORLIN_KIT_DEFINE)
}

namespace display::terminal {
namespace {

bool load_tinfo(std::string& error) {
    // Only success is remembered: after a failure the next call tries again and fills error
    // afresh.
    static bool loaded = false;
    if (loaded) return true;
    static const kit::Call calls[] = {QUORLIN_TINFO_CALLS(QUORLIN_KIT_ENTRY)};
    const kit::Library set[] = {{"libtinfo.so.6", "libtinfo6", calls}};
    loaded = kit::load("terminal", set, error);
    return loaded;
}

// Padding ($<5>) is for hardware terminals at low speeds; nothing here needs it.
std::string strip_padding(const char* s) {
    std::string out;
    for (std::string_view v = s; !v.empty();) {
        if (v.size() >= 2 && v[0] == '$' && v[1] == '<') {
            auto end = v.find('>');
            // A "$<" with no closing '>' is kept as ordinary text. With one, "a$<5>b" becomes
            // "ab".
            if (end != std::string_view::npos) {
                v.remove_prefix(end + 1);
                continue;
            }
        }
        out.push_back(v[0]);
        v.remove_prefix(1);
    }
    return out;
}

std::string string_capability(const char* name) {
    char* s = tigetstr(name);
    // tigetstr has two failure values: null for a capability the terminal lacks and -1 for a name
    // that is not a string capability. Both become an empty string, which callers here read as
    // absent.
    if (s == nullptr || s == reinterpret_cast<char*>(-1)) return {};
    return strip_padding(s);
}

std::string expand(const std::string& cap, int a, int b = 0) {
    // Templates left empty by a missing capability end here, before any library call.
    if (cap.empty()) return {};
    // The result lives in a buffer the library reuses, so it is copied before returning.
    char* s = tiparm(cap.c_str(), a, b);
    return s ? strip_padding(s) : std::string();
}

bool has_mouse(const std::string& name) {
    if (!string_capability("kmous").empty()) return true;
    // Descriptions of terminals that speak xterm's protocol do not all say so.
    for (std::string_view family : {"xterm", "screen", "tmux", "rxvt", "alacritty", "kitty", "foot",
                                    "st-", "vte", "gnome", "konsole", "wezterm"})
        if (name.compare(0, family.size(), family) == 0) return true;
    return false;
}

}  // namespace

std::string Capabilities::move_to(int column, int row) const {
    // cup takes the row first, the reverse of this method's order.
    return expand(cup_template, row, column);
}
std::string Capabilities::foreground(int index) const {
    return expand(setaf_template, index);
}
std::string Capabilities::background(int index) const {
    return expand(setab_template, index);
}
std::string Capabilities::erase_cells(int count) const {
    return back_colour_erase ? expand(ech_template, count) : std::string();
}

namespace {

// The description of `term` (TERM's when null) made current.
bool set_up_description(const char* term, int fd, std::string& error) {
    if (!load_tinfo(error)) return false;
    int status = 0;
    // Everything is copied out of it, so an earlier description can go.
    if (TERMINAL* earlier = set_curterm(nullptr)) del_curterm(earlier);
    if (setupterm(const_cast<char*>(term), fd, &status) != 0) {
        const char* name = term ? term : std::getenv("TERM");
        if (!name || !*name)
            error = "TERM is not set";
        else
            error = std::string("no terminfo description for '") + name + "'";
        return false;
    }
    return true;
}

// What the renderer writes and how the terminal takes it, from the current
// description.
void read_output(Capabilities& caps) {
    caps.alt_screen_on = string_capability("smcup");
    caps.alt_screen_off = string_capability("rmcup");
    caps.hide_cursor = string_capability("civis");
    caps.show_cursor = string_capability("cnorm");
    caps.keypad_on = string_capability("smkx");
    caps.keypad_off = string_capability("rmkx");
    caps.reset_attributes = string_capability("sgr0");
    caps.reverse_video = string_capability("rev");
    caps.clear = string_capability("clear");
    caps.setaf_template = string_capability("setaf");
    caps.setab_template = string_capability("setab");
    int n = tigetnum("colors");
    caps.colours = caps.setaf_template.empty() || caps.setab_template.empty() || n < 0 ? 0 : n;
    caps.auto_margin = tigetflag("am") > 0;
    caps.late_wrap = tigetflag("xenl") > 0;
    caps.ech_template = string_capability("ech");
    caps.back_colour_erase = tigetflag("bce") > 0;
    caps.mouse = has_mouse(caps.name);
}

// The sequences the terminal sends for keys, from the current description.
void read_keys(Capabilities& caps) {
    struct Named {
        const char* cap;
        unsigned key;
        unsigned modifiers;
    };
    static constexpr Named named[] = {
        {"kcuu1", key::Up, 0},
        {"kcud1", key::Down, 0},
        {"kcub1", key::Left, 0},
        {"kcuf1", key::Right, 0},
        {"khome", key::Home, 0},
        {"kend", key::End, 0},
        {"kpp", key::Prior, 0},
        {"knp", key::Next, 0},
        {"kich1", key::Insert, 0},
        {"kdch1", key::Delete, 0},
        {"kent", key::Return, 0},
        {"kcbt", key::Tab, modifier::Shift},
        {"kLFT", key::Left, modifier::Shift},
        {"kRIT", key::Right, modifier::Shift},
        {"kHOM", key::Home, modifier::Shift},
        {"kEND", key::End, modifier::Shift},
        {"kri", key::Up, modifier::Shift},
        {"kind", key::Down, modifier::Shift},
    };
    for (const Named& k : named) {
        std::string s = string_capability(k.cap);
        if (!s.empty()) caps.keys.push_back({s, k.key, k.modifiers});
    }
    // kf1..kf12 plain; kf13.. are the same keys with shift, control, both, alt.
    static constexpr unsigned groups[] = {0, modifier::Shift, modifier::Control,
                                          modifier::Control | modifier::Shift, modifier::Alt};
    for (int i = 1; i <= 60; ++i) {
        std::string cap = "kf" + std::to_string(i);
        std::string s = string_capability(cap.c_str());
        if (s.empty()) continue;
        caps.keys.push_back(
            {s, key::F1 + static_cast<unsigned>((i - 1) % 12), groups[(i - 1) / 12]});
    }
}

}  // namespace

bool load_capabilities(const char* term, int fd, Capabilities& caps, std::string& error) {
    if (!set_up_description(term, fd, error)) return false;
    caps = {};
    const char* name = term ? term : std::getenv("TERM");
    caps.name = name ? name : "";
    caps.cup_template = string_capability("cup");
    if (caps.cup_template.empty()) {
        error = "TERM '" + caps.name + "' cannot position the cursor";
        return false;
    }
    read_output(caps);
    read_keys(caps);
    return true;
}

}  // namespace display::terminal
