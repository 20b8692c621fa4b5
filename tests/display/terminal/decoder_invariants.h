/*
 * Runs one byte string through two decoders, once whole and once in three pieces, and requires the
 * same events from both. The first decoder then resolves whatever is still waiting, and its full
 * event list is checked for paired key presses and releases, positions in range and expected
 * kinds. The first broken rule ends the check and is returned as text.
 */
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "input_decoder.h"

namespace display::terminal {

// What must hold for any bytes at all: shared by the fuzz target and the
// bounded random test. Returns what broke, empty when nothing did.
inline std::string check_decoder_invariants(const std::uint8_t* data, std::size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    std::vector<Event> whole;
    InputDecoder a;
    a.feed(bytes, whole);
    if (a.pending_size() > InputDecoder::max_sequence) return "pending input grew past a sequence";

    // The same bytes in three pieces split where the input says.
    std::size_t cut1 = size ? data[0] % (size + 1) : 0;
    // Taking the remainder by size + 1 lets a cut fall at the very end, so pieces may be empty.
    // With 4 bytes, a first byte of 7 and a last byte of 9, the cuts are 2 and 11 % 5 = 1, swapped
    // to give pieces of 1, 1 and 2 bytes.
    std::size_t cut2 = size ? (cut1 + data[size - 1]) % (size + 1) : 0;
    if (cut2 < cut1) std::swap(cut1, cut2);
    std::vector<Event> pieces;
    InputDecoder b;
    b.feed(bytes.substr(0, cut1), pieces);
    b.feed(bytes.substr(cut1, cut2 - cut1), pieces);
    b.feed(bytes.substr(cut2), pieces);
    if (pieces.size() != whole.size()) return "splitting the input changed the events";
    for (std::size_t i = 0; i < whole.size(); ++i)
        if (pieces[i].kind != whole[i].kind || pieces[i].key != whole[i].key ||
            pieces[i].text != whole[i].text || pieces[i].modifiers != whole[i].modifiers ||
            pieces[i].screen_position != whole[i].screen_position)
            return "splitting the input changed event " + std::to_string(i);

    // Must come after the comparison, since resolving can append events to this list that the
    // split run does not have.
    a.resolve_pending(whole);
    if (a.has_pending()) return "input left pending after the wait ran out";

    for (std::size_t i = 0; i < whole.size(); ++i) {
        const Event& e = whole[i];
        switch (e.kind) {
            case EventKind::KeyPress:
                // The bounds test comes first, so a press at the very end of the list is reported
                // instead of reading past it.
                if (i + 1 >= whole.size() || whole[i + 1].kind != EventKind::KeyRelease ||
                    whole[i + 1].key != e.key)
                    return "a key press without its release";
                // Key 0 alone is legal, as for text without a key code, but then the text must be
                // present.
                if (e.key == 0 && e.text.empty()) return "a key press that carries nothing";
                break;
            case EventKind::KeyRelease:
                break;
            case EventKind::ButtonPress:
            case EventKind::ButtonRelease:
            case EventKind::PointerMotion:
                if (e.screen_position.x < 0 || e.screen_position.y < 0 ||
                    e.screen_position.x >= 65535 || e.screen_position.y >= 65535)
                    return "a pointer position out of range";
                break;
            default:
                return "an event kind the decoder never makes";
        }
    }
    return {};
}

}  // namespace display::terminal
