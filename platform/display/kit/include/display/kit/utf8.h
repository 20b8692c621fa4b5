#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The one UTF-8 codec of the back ends and the accessibility bridge. It
// includes nothing of the house, so any layer may use it.
namespace display::kit {

// One code point read at text[pos] and the bytes it took; length 0 when the
// bytes there are not the shortest form of a Unicode scalar value: a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate or a
// value past U+10FFFF. Then the byte at pos starts nothing, and reading goes
// on at pos + 1.
struct CodePoint {
    char32_t value = 0;
    std::size_t length = 0;
};
CodePoint next_code_point(std::string_view text, std::size_t pos);

// What a byte that starts nothing stands for, one code point a byte: the
// Latin-1 character of its value (text from an older program or a file
// reads as its author meant it), or U+FFFD where a reader must be told
// something is wrong.
enum class BadByte { Latin1, Replacement };

constexpr char32_t replacement_character = 0xFFFD;

std::vector<char32_t> decode(std::string_view text, BadByte rule);

// Appends c as UTF-8; a value that is no scalar value (a surrogate, past
// U+10FFFF) is written as U+FFFD, so what comes out is always valid.
void encode(std::string& out, char32_t c);

}  // namespace display::kit
