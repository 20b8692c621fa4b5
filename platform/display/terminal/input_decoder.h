#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "display/event.h"

namespace display::terminal {

// A key string the terminal's description names (kf10, kcuu1, ...).
struct KeyString {
    std::string bytes;
    unsigned key = 0;
    unsigned modifiers = 0;
};

// Turns bytes from the terminal into key and pointer events. Pure: no I/O, no
// clock. A sequence cut off at the end of the input waits for more bytes until
// the caller says the wait is over (resolve_pending); then a lone Escape is
// the Escape key and a partial sequence is dropped. Bytes it does not
// understand are dropped, and it never looks past what it was given.
//
// Events are KeyPress/KeyRelease pairs (terminals report no releases) and
// ButtonPress/ButtonRelease/PointerMotion with screen_position set (0-based
// cells); surface and position are the caller's to fill in.
class InputDecoder {
  public:
    InputDecoder();
    // Strings from terminfo; they win over the built-in xterm forms.
    explicit InputDecoder(std::vector<KeyString> key_strings);

    void feed(std::string_view bytes, std::vector<Event>& out);
    bool has_pending() const { return !m_pending.empty(); }
    std::size_t pending_size() const { return m_pending.size(); }
    void resolve_pending(std::vector<Event>& out);
    unsigned buttons() const { return m_buttons; }

    static constexpr std::size_t max_sequence = 48;

  private:
    enum class Status { Done, Incomplete };
    struct Step {
        Status status = Status::Done;
        std::size_t length = 0;  // bytes consumed when Done
    };
    void decode(bool final, std::vector<Event>& out);
    Step decode_at(std::string_view in, bool final, std::vector<Event>& out);
    Step decode_escape(std::string_view in, bool final, unsigned extra_modifiers,
                       std::vector<Event>& out);
    Step decode_plain(std::string_view in, bool final, unsigned extra_modifiers,
                      std::vector<Event>& out);
    Step decode_csi(std::string_view in, unsigned extra_modifiers, std::vector<Event>& out);
    Step decode_ss3(std::string_view in, unsigned extra_modifiers, std::vector<Event>& out);
    Step decode_x10_mouse(std::string_view in, std::vector<Event>& out);
    Step decode_sgr_mouse(std::string_view in, std::vector<Event>& out);
    // Returns the length of the longest key string in in, 0 for none; sets
    // prefix when in is the start of a longer one.
    std::size_t match_key_string(std::string_view in, const KeyString*& match, bool& prefix) const;
    void mouse(unsigned code, int column, int row, bool release, std::vector<Event>& out);
    void key(unsigned code, unsigned modifiers, std::string text, std::vector<Event>& out);

    std::vector<KeyString> m_key_strings;
    std::string m_pending;
    unsigned m_buttons = 0;
    bool m_skipping = false;  // inside an overlong sequence, dropping it to its end
};

}  // namespace display::terminal
