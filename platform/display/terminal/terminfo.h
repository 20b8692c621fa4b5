#pragma once

#include <string>
#include <vector>

#include "input_decoder.h"

namespace display::terminal {

// What the terminal's description says it can do, read once at start. The
// parameterised strings are kept as templates and expanded by the methods.
struct Capabilities {
    std::string name;
    std::string alt_screen_on, alt_screen_off;  // alternate screen
    std::string hide_cursor, show_cursor;
    std::string keypad_on, keypad_off;
    std::string reset_attributes, reverse_video;
    std::string clear;
    std::string cup_template;                    // cup
    std::string setaf_template, setab_template;  // setaf/setab
    std::string ech_template;                    // ech: erase characters in place
    int colours = 0;
    bool auto_margin = false;
    bool late_wrap = false;          // xenl: writing the last column does not wrap yet
    bool back_colour_erase = false;  // bce: erased cells take the current background
    bool mouse = false;              // the terminal speaks xterm's mouse protocol
    std::vector<KeyString> keys;

    std::string move_to(int column, int row) const;
    std::string foreground(int index) const;
    std::string background(int index) const;
    // Empty when the terminal cannot erase in the current background.
    std::string erase_cells(int count) const;
};

// Reads the description of term (null: $TERM) for the terminal on fd. Returns
// false with a one-line error when there is none or it cannot position the
// cursor.
bool load_capabilities(const char* term, int fd, Capabilities& caps, std::string& error);

}  // namespace display::terminal
