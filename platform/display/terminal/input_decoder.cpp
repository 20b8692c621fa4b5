/*
 * Turns the raw byte stream of a terminal into key and mouse events. feed appends bytes to
 * m_pending and decode consumes them step by step, sending escape sequences and plain characters
 * down separate paths that end in key or mouse. A step that lacks bytes reports Incomplete and its
 * input waits for the next feed; resolve_pending settles what is left when no more is expected.
 * The buttons held and the skipping of an overlong sequence are remembered between calls.
 */
#include "input_decoder.h"

#include <array>
#include <utility>

#include "display/keys.h"
#include "display/kit/utf8.h"

namespace display::terminal {
namespace {

constexpr char esc = '\x1b';

// n counts from 1, and the key codes are taken to run on without gaps from F1.
unsigned function_key(int n) {
    return key::F1 + static_cast<unsigned>(n - 1);
}

// xterm's modifier parameter: 1 + (shift 1, alt 2, control 4, meta 8).
unsigned modifiers_from_parameter(unsigned p) {
    // 0 (parameter absent) and 1 both mean no modifiers. For 6 the bits are 5, which gives Shift
    // and Control.
    if (p < 2) return 0;
    unsigned bits = p - 1;
    unsigned m = 0;
    if (bits & 1) m |= modifier::Shift;
    if (bits & (2 | 8)) m |= modifier::Alt;
    if (bits & 4) m |= modifier::Control;
    return m;
}

// The numbers of a CSI's parameter string; sub-parameters after ':' are skipped.
struct Parameters {
    std::array<unsigned, 4> value{};
    std::size_t count = 0;
    bool valid = true;
};

// Splits on ';' and reads decimal numbers: "97:65;5" gives 97 and 5 with a count of 2, and ";5"
// gives 0 and 5.
Parameters parse_parameters(std::string_view text) {
    Parameters p;
    if (text.empty()) return p;
    p.count = 1;
    bool in_sub = false;
    for (char c : text) {
        if (c == ';') {
            // A fifth parameter has no slot, so the whole string is refused.
            if (p.count == p.value.size()) {
                p.valid = false;
                return p;
            }
            ++p.count;
            in_sub = false;
        } else if (c == ':') {
            in_sub = true;
        } else if (c >= '0' && c <= '9') {
            if (in_sub) continue;
            unsigned& v = p.value[p.count - 1];
            // Stops growth before the multiplication: the largest value that can result is 999999,
            // far from overflow.
            if (v > 99999) {
                p.valid = false;
                return p;
            }
            v = v * 10 + static_cast<unsigned>(c - '0');
        } else {
            p.valid = false;  // private markers and the like: not a key
            return p;
        }
    }
    return p;
}

// The numbering has gaps at 16 and 22, hence the three offsets: 15 is F5, 17 is F6, 21 is F10 and
// 23 is F11. 0 means no known key.
unsigned tilde_key(unsigned code) {
    switch (code) {
        case 1:
        case 7:
            return key::Home;
        case 2:
            return key::Insert;
        case 3:
            return key::Delete;
        case 4:
        case 8:
            return key::End;
        case 5:
            return key::Prior;
        case 6:
            return key::Next;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            return function_key(static_cast<int>(code) - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return function_key(static_cast<int>(code) - 11);
        case 23:
        case 24:
            return function_key(static_cast<int>(code) - 12);
        default:
            return 0;
    }
}

// Shared by the CSI and SS3 forms, which use the same final letters; 0 means no key.
unsigned letter_key(char final) {
    switch (final) {
        case 'A':
            return key::Up;
        case 'B':
            return key::Down;
        case 'C':
            return key::Right;
        case 'D':
            return key::Left;
        case 'H':
            return key::Home;
        case 'F':
            return key::End;
        case 'P':
            return key::F1;
        case 'Q':
            return function_key(2);
        case 'R':
            return function_key(3);
        case 'S':
            return key::F4;
        default:
            return 0;
    }
}

// Without these, decode_csi would take the second '[' as the final byte and the letter after it
// would arrive as typed text.
std::vector<KeyString> built_in_key_strings() {
    // The Linux console's function keys, which no generic form covers.
    return {
        {"\x1b[[A", key::F1, 0}, {"\x1b[[B", function_key(2), 0}, {"\x1b[[C", function_key(3), 0},
        {"\x1b[[D", key::F4, 0}, {"\x1b[[E", function_key(5), 0},
    };
}

}  // namespace

InputDecoder::InputDecoder() : InputDecoder(std::vector<KeyString>{}) {}

// The built-in strings come first, and match_key_string replaces a match only with a longer one,
// so a duplicate from the caller does not override them.
InputDecoder::InputDecoder(std::vector<KeyString> key_strings)
    : m_key_strings(built_in_key_strings()) {
    for (auto& k : key_strings) {
        // Only escape sequences: single bytes are decoded the same everywhere,
        // and a string no longer than its prefix would hide the Escape key.
        if (k.bytes.size() >= 2 && k.bytes[0] == esc && k.key != 0 &&
            k.bytes.size() <= max_sequence)
            m_key_strings.push_back(std::move(k));
    }
}

void InputDecoder::feed(std::string_view bytes, std::vector<Event>& out) {
    m_pending.append(bytes);
    decode(false, out);
}

void InputDecoder::resolve_pending(std::vector<Event>& out) {
    decode(true, out);
}

void InputDecoder::decode(bool final, std::vector<Event>& out) {
    // This view points into m_pending, so the buffer must not change until the erase at the end.
    std::string_view in = m_pending;
    std::size_t pos = 0;
    while (pos < in.size()) {
        // Swallows the remainder of a sequence that exceeded max_sequence, across several feeds if
        // needed. A byte that cannot belong to it, such as Escape, ends the skipping and is
        // decoded normally.
        if (m_skipping) {
            const char c = in[pos];
            if (c >= 0x20 && c <= 0x3F) {
                ++pos;
                continue;
            }
            m_skipping = false;
            if (c >= 0x40 && c <= 0x7E) ++pos;  // its final byte goes with it
            continue;
        }
        Step s = decode_at(in.substr(pos), final, out);
        // Incomplete steps have produced no events, so decoding the same bytes again later
        // duplicates nothing. With final set, the steps do not return Incomplete.
        if (s.status == Status::Incomplete) break;
        // At least one byte is consumed per step, which guarantees that the loop ends.
        pos += s.length == 0 ? 1 : s.length;
    }
    m_pending.erase(0, pos);
}

// Emits a press and its release together, since the input handled here carries no key releases.
// Text goes with the press only, and the held mouse buttons are added to the modifiers of both.
void InputDecoder::key(unsigned code, unsigned modifiers, std::string text,
                       std::vector<Event>& out) {
    // Characters without a key code still pass, as code 0 with text; only a call with neither is
    // dropped.
    if (code == 0 && text.empty()) return;
    Event e;
    e.kind = EventKind::KeyPress;
    e.key = code;
    e.modifiers = modifiers | m_buttons;
    e.text = std::move(text);
    out.push_back(std::move(e));
    Event r;
    r.kind = EventKind::KeyRelease;
    r.key = code;
    r.modifiers = modifiers | m_buttons;
    out.push_back(std::move(r));
}

InputDecoder::Step InputDecoder::decode_at(std::string_view in, bool final,
                                           std::vector<Event>& out) {
    if (in[0] == esc) return decode_escape(in, final, 0, out);
    return decode_plain(in, final, 0, out);
}

// Decodes one character that is not an escape sequence. extra holds modifiers already known, such
// as Alt from a preceding Escape.
InputDecoder::Step InputDecoder::decode_plain(std::string_view in, bool final, unsigned extra,
                                              std::vector<Event>& out) {
    unsigned char c = static_cast<unsigned char>(in[0]);
    // Alt keeps the character (menu mnemonics come from it); control keys have none.
    auto text = [](std::string_view t) { return std::string(t); };
    if (c == '\r' || c == '\n') {
        key(key::Return, extra, {}, out);
    } else if (c == '\t') {
        key(key::Tab, extra, {}, out);
    } else if (c == 0x08 || c == 0x7F) {
        key(key::Back, extra, {}, out);
    } else if (c == 0) {
        key(key::Space, extra | modifier::Control, {}, out);
    } else if (c < 0x1B) {
        // Byte 3 becomes the key C with Control.
        key('A' + c - 1u, extra | modifier::Control, {}, out);
    } else if (c < 0x20) {
        // Control with a symbol: nothing a menu or a box needs.
    } else if (c == ' ') {
        key(key::Space, extra, text(" "), out);
    } else if (c >= 'a' && c <= 'z') {
        // The key code is the capital letter for both cases, while the text keeps the letter as
        // typed.
        key(c - 'a' + 'A', extra, text(in.substr(0, 1)), out);
    } else if (c >= 'A' && c <= 'Z') {
        key(c, extra | modifier::Shift, text(in.substr(0, 1)), out);
    } else if (c >= '0' && c <= '9') {
        key(c, extra, text(in.substr(0, 1)), out);
    } else if (c < 0x80) {
        key(0, extra, std::string(in.substr(0, 1)), out);
    } else {
        const std::size_t len = kit::next_code_point(in, 0).length;
        if (len == 0) {
            // A lead byte whose sequence has not all arrived yet may still be valid.
            std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 0;
            // E2 82 can still become a three-byte character, so it waits. E2 41 cannot: E2 is
            // dropped and 41 is then read as A.
            bool could_be = need > in.size() && c <= 0xF4;
            for (std::size_t i = 1; could_be && i < in.size(); ++i)
                could_be = (static_cast<unsigned char>(in[i]) & 0xC0) == 0x80;
            if (could_be && !final) return {Status::Incomplete, 0};
            // Drops one byte without an event, and decoding resumes at the next.
            return {Status::Done, 1};
        }
        key(0, extra, std::string(in.substr(0, len)), out);
        return {Status::Done, len};
    }
    return {Status::Done, 1};
}

// Finds the longest listed string that in begins with. prefix reports separately that in is the
// start of a longer one, so the caller can decide whether to wait.
std::size_t InputDecoder::match_key_string(std::string_view in, const KeyString*& match,
                                           bool& prefix) const {
    std::size_t best = 0;
    match = nullptr;
    prefix = false;
    for (const KeyString& k : m_key_strings) {
        std::string_view s = k.bytes;
        if (in.size() >= s.size()) {
            if (in.substr(0, s.size()) == s && s.size() > best) {
                best = s.size();
                match = &k;
            }
        } else if (s.substr(0, in.size()) == in) {
            prefix = true;
        }
    }
    return best;
}

InputDecoder::Step InputDecoder::decode_escape(std::string_view in, bool final, unsigned extra,
                                               std::vector<Event>& out) {
    // A lone Escape may be the key or the start of a sequence; only the final pass decides for the
    // key.
    if (in.size() == 1) {
        if (!final) return {Status::Incomplete, 0};
        key(key::Escape, extra, {}, out);
        return {Status::Done, 1};
    }
    const KeyString* match = nullptr;
    bool prefix = false;
    std::size_t matched = match_key_string(in, match, prefix);
    // Waiting wins even over a match already found, because a longer string may be on its way; the
    // final pass takes the match.
    if (prefix && !final) return {Status::Incomplete, 0};
    if (match) {
        key(match->key, match->modifiers | extra, {}, out);
        return {Status::Done, matched};
    }

    Step s;
    const char next = in[1];
    if (next == '[') {
        s = decode_csi(in, extra, out);
    } else if (next == 'O') {
        s = decode_ss3(in, extra, out);
    } else if (next == esc) {
        // Escape before a sequence is how many terminals send Alt with a
        // special key; before anything else it is an Escape of its own.
        if (in.size() == 2 && !final) return {Status::Incomplete, 0};
        bool sequence_follows = in.size() > 2 && (in[2] == '[' || in[2] == 'O');
        if (in.size() > 2 && !sequence_follows) {
            // Looks past the first Escape for listed strings, which need not begin with '[' or 'O'
            // after their Escape.
            match_key_string(in.substr(1), match, prefix);
            sequence_follows = match || prefix;
        }
        // extra is already set when this is the inner call, so a run of Escapes is not nested
        // further. In ESC ESC ESC [ A, the first is an Escape key and the rest is Alt+Up.
        if (!sequence_follows || extra != 0) {
            key(key::Escape, extra, {}, out);
            return {Status::Done, 1};
        }
        Step inner = decode_escape(in.substr(1), final, modifier::Alt, out);
        if (inner.status == Status::Incomplete) return inner;
        // The added byte is the leading Escape that substr removed.
        return {Status::Done, inner.length + 1};
    } else {
        // Escape then a key: Alt with that key.
        Step inner = decode_plain(in.substr(1), final, extra | modifier::Alt, out);
        if (inner.status == Status::Incomplete) return inner;
        return {Status::Done, inner.length + 1};
    }
    if (s.status == Status::Done || !final) return s;
    // The wait is over and the sequence never finished.
    // Alt+Shift+O looks the same as the start of a cut-off sequence; '[' has
    // no key code to carry, so Alt+[ is dropped with the rest.
    if (in.size() == 2 && next == 'O') key('O', extra | modifier::Alt | modifier::Shift, {}, out);
    // Everything that arrived of the unfinished sequence is dropped, so its parameters do not turn
    // into typed digits.
    return {Status::Done, in.size()};
}

InputDecoder::Step InputDecoder::decode_ss3(std::string_view in, unsigned extra,
                                            std::vector<Event>& out) {
    if (in.size() < 3) return {Status::Incomplete, 0};
    std::size_t at = 2;
    unsigned mods = extra;
    // A digit before the letter is a modifier parameter: ESC O 5 P is Control+F1.
    if (in[2] >= '1' && in[2] <= '9') {
        if (in.size() < 4) return {Status::Incomplete, 0};
        mods |= modifiers_from_parameter(static_cast<unsigned>(in[2] - '0'));
        at = 3;
    }
    const char c = in[at];
    const std::size_t length = at + 1;
    // A control byte is not part of the sequence. It is left in place, so an Escape here starts a
    // new sequence.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {Status::Done, at};
    if (unsigned k = letter_key(c)) {
        key(k, mods, {}, out);
    } else if (c == 'M') {
        key(key::Return, mods, {}, out);
    } else if (c >= 'a' && c <= 'd') {
        // Lower-case a to d are the arrows with Control, in the same order as A to D.
        static constexpr unsigned arrows[] = {key::Up, key::Down, key::Right, key::Left};
        key(arrows[c - 'a'], mods | modifier::Control, {}, out);
    }
    return {Status::Done, length};
}

InputDecoder::Step InputDecoder::decode_csi(std::string_view in, unsigned extra,
                                            std::vector<Event>& out) {
    if (in.size() < 3) return {Status::Incomplete, 0};
    // Both mouse forms must be picked out before the general scan: 'M' would count as a final
    // byte, and '<' as a parameter.
    if (in[2] == 'M') return decode_x10_mouse(in, out);
    if (in[2] == '<') return decode_sgr_mouse(in, out);
    std::size_t i = 2;
    auto in_range = [&](char lo, char hi) { return i < in.size() && in[i] >= lo && in[i] <= hi; };
    while (in_range(0x30, 0x3F) && i < max_sequence) ++i;
    std::size_t parameters_end = i;
    while (in_range(0x20, 0x2F) && i < max_sequence) ++i;
    // No final byte within the limit: the part read so far is discarded and decode skips the rest,
    // however many feeds it takes.
    if (i >= max_sequence) {
        m_skipping = true;
        return {Status::Done, i};
    }
    if (i == in.size()) return {Status::Incomplete, 0};
    const char final = in[i];
    if (final < 0x40 || final > 0x7E) return {Status::Done, i};  // broken off: resume there
    const std::size_t length = i + 1;
    if (parameters_end != i) return {Status::Done, length};  // intermediates: not a key
    Parameters p = parse_parameters(in.substr(2, parameters_end - 2));
    if (!p.valid) return {Status::Done, length};
    // The second parameter carries the modifiers: ESC [ 1 ; 5 C is Control+Right.
    const unsigned mods = extra | modifiers_from_parameter(p.count >= 2 ? p.value[1] : 0);

    unsigned k = 0;
    if (final == '~') {
        k = tilde_key(p.value[0]);
    } else if (final == 'Z') {
        k = key::Tab;
        key(k, mods | modifier::Shift, {}, out);
        return {Status::Done, length};
    } else if (final >= 'a' && final <= 'd' && p.count == 0) {
        static constexpr unsigned arrows[] = {key::Up, key::Down, key::Right, key::Left};
        // Without parameters, lower-case a to d are the arrows with Shift.
        key(arrows[final - 'a'], extra | modifier::Shift, {}, out);
        return {Status::Done, length};
    } else if (final == 'u') {
        // The first parameter is a character code: ESC [ 97 ; 5 u gives key A with Control and no
        // text. Codes not listed here produce no event.
        unsigned code = p.value[0];
        if (code == 13)
            k = key::Return;
        else if (code == 9)
            k = key::Tab;
        else if (code == 27)
            k = key::Escape;
        else if (code == 127 || code == 8)
            k = key::Back;
        else if (code == 32)
            k = key::Space;
        else if (code >= 'a' && code <= 'z')
            k = code - 'a' + 'A';
        else if (code >= '0' && code <= '9')
            k = code;
    } else if (p.count <= 2 && (p.count == 0 || p.value[0] <= 1)) {
        // The condition above turns away a first parameter over 1, so a cursor position report
        // such as ESC [ 12 ; 40 R is not read as F3.
        k = letter_key(final);
    }
    if (k) key(k, mods, {}, out);
    return {Status::Done, length};
}

InputDecoder::Step InputDecoder::decode_x10_mouse(std::string_view in, std::vector<Event>& out) {
    // ESC [ M and three bytes, each a value plus 32. An Escape among them is
    // the next sequence starting early: the report was cut short, and what
    // arrived of it goes.
    for (std::size_t i = 3; i < in.size() && i < 6; ++i)
        if (in[i] == esc) return {Status::Done, i};
    if (in.size() < 6) return {Status::Incomplete, 0};
    auto value = [&](std::size_t i) {
        return static_cast<int>(static_cast<unsigned char>(in[i])) - 32;
    };
    int code = value(3), column = value(4), row = value(5);
    // Columns or rows past 223 cannot be encoded; terminals send 0 or junk there.
    if (code < 0 || column < 1 || row < 1) return {Status::Done, 6};
    // Low bits 3 mean a release only without the motion (32) and wheel (64) bits; 35 is motion
    // with no button held.
    bool release = (code & 3) == 3 && !(code & (32 | 64));
    mouse(static_cast<unsigned>(code), column - 1, row - 1, release, out);
    return {Status::Done, 6};
}

// ESC [ < 0 ; 5 ; 3 M is a left press at column 4, row 2, counted from zero; a final 'm' makes it
// a release.
InputDecoder::Step InputDecoder::decode_sgr_mouse(std::string_view in, std::vector<Event>& out) {
    std::size_t i = 3;
    while (i < in.size() && i < max_sequence && ((in[i] >= '0' && in[i] <= '9') || in[i] == ';'))
        ++i;
    if (i >= max_sequence) {
        m_skipping = true;
        return {Status::Done, i};
    }
    if (i == in.size()) return {Status::Incomplete, 0};
    const char final = in[i];
    // A foreign byte ends the report without being consumed, and decoding resumes with it.
    if (final != 'M' && final != 'm') return {Status::Done, i};
    Parameters p = parse_parameters(in.substr(3, i - 3));
    // Three numbers are required, positions count from 1, and the upper limit keeps the casts to
    // int in range.
    if (!p.valid || p.count != 3 || p.value[1] < 1 || p.value[2] < 1 || p.value[1] > 65535 ||
        p.value[2] > 65535)
        return {Status::Done, i + 1};
    mouse(p.value[0], static_cast<int>(p.value[1]) - 1, static_cast<int>(p.value[2]) - 1,
          final == 'm', out);
    return {Status::Done, i + 1};
}

void InputDecoder::mouse(unsigned code, int column, int row, bool release,
                         std::vector<Event>& out) {
    // Tested first because the low bits of a wheel code would otherwise pass for a button: 64 has
    // low bits 0, the same as Left.
    if (code & (64 | 128)) return;  // wheel and extra buttons: nothing uses them
    unsigned mods = 0;
    if (code & 4) mods |= modifier::Shift;
    if (code & 8) mods |= modifier::Alt;
    if (code & 16) mods |= modifier::Control;
    static constexpr Button buttons[] = {Button::Left, Button::Middle, Button::Right};
    static constexpr unsigned bits[] = {modifier::LeftButton, modifier::MiddleButton,
                                        modifier::RightButton};
    Event e;
    e.screen_position = {column, row};
    // Taken before m_buttons changes, so a press does not list its own button as held, while a
    // release still does.
    e.modifiers = mods | m_buttons;
    unsigned b = code & 3;
    if (code & 32) {
        e.kind = EventKind::PointerMotion;
    } else if (release) {
        if (b == 3) {
            // The old form does not say which button went up: the one held.
            b = 0;
            for (unsigned j = 0; j < 3; ++j)
                if (m_buttons & bits[j]) {
                    b = j;
                    break;
                }
        }
        e.kind = EventKind::ButtonRelease;
        e.button = buttons[b];
        m_buttons &= ~bits[b];
    } else {
        // 3 names no button here and would index past the end of the tables.
        if (b == 3) return;
        e.kind = EventKind::ButtonPress;
        e.button = buttons[b];
        // Remembered until the release, so key and motion events in between report the button as
        // held.
        m_buttons |= bits[b];
    }
    out.push_back(std::move(e));
}

}  // namespace display::terminal
