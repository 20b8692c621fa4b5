// The kit's UTF-8: what one sequence reads as, what a whole text decodes to
// under each rule for bad bytes, and that encoding writes back what decoding
// reads, for every value.
#include "display/kit/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using display::kit::BadByte;
using display::kit::decode;
using display::kit::encode;
using display::kit::next_code_point;

// The bytes are a std::string so that a row can hold a NUL; that row is built from a count,
// because a plain literal would end at it.
struct SequenceCase {
    const char* name;
    std::string bytes;
    char32_t value;      // when length > 0
    std::size_t length;  // 0: the first byte starts nothing
};

// The rows sit on both sides of each limit. E2 82 AC carries the bits 2, 02 and 2C, which make
// 0x2000 + 0x80 + 0x2C = 0x20AC. E0 9F BF would make 0x7FF, which fits in two bytes, so it is
// refused, and ED A0 80 would make the surrogate 0xD800.
const SequenceCase sequence_cases[] = {
    {"ASCII", "A", 'A', 1},
    {"NUL is a character", std::string(1, '\0'), 0, 1},
    {"the last one-byte value", "\x7F", 0x7F, 1},
    {"the first two-byte value", "\xC2\x80", 0x80, 2},
    {"e acute", "\xC3\xA9", 0xE9, 2},
    {"the last two-byte value", "\xDF\xBF", 0x7FF, 2},
    {"the first three-byte value", "\xE0\xA0\x80", 0x800, 3},
    {"the euro sign", "\xE2\x82\xAC", 0x20AC, 3},
    {"the last value before the surrogates", "\xED\x9F\xBF", 0xD7FF, 3},
    {"the first value after the surrogates", "\xEE\x80\x80", 0xE000, 3},
    {"U+FFFD itself", "\xEF\xBF\xBD", 0xFFFD, 3},
    {"the last three-byte value", "\xEF\xBF\xBF", 0xFFFF, 3},
    {"the first four-byte value", "\xF0\x90\x80\x80", 0x10000, 4},
    {"an emoji", "\xF0\x9F\x98\x80", 0x1F600, 4},
    {"the last value", "\xF4\x8F\xBF\xBF", 0x10FFFF, 4},
    {"only the first sequence is read", "\xC3\xA9z", 0xE9, 2},
    // Not text.
    {"a stray continuation byte", "\x80", 0, 0},
    {"the last continuation byte", "\xBF", 0, 0},
    {"overlong NUL", "\xC0\x80", 0, 0},
    {"overlong slash", "\xC0\xAF", 0, 0},
    {"overlong in two bytes", "\xC1\xBF", 0, 0},
    {"overlong in three bytes", "\xE0\x9F\xBF", 0, 0},
    {"overlong in four bytes", "\xF0\x8F\xBF\xBF", 0, 0},
    {"the first surrogate", "\xED\xA0\x80", 0, 0},
    {"the last surrogate", "\xED\xBF\xBF", 0, 0},
    {"one past U+10FFFF", "\xF4\x90\x80\x80", 0, 0},
    {"a lead past U+10FFFF", "\xF5\x80\x80\x80", 0, 0},
    {"a five-byte lead", "\xF8\x88\x80\x80\x80", 0, 0},
    {"FE", "\xFE", 0, 0},
    {"FF", "\xFF", 0, 0},
    {"cut short after its lead", "\xC3", 0, 0},
    {"cut short by one of three", "\xE2\x82", 0, 0},
    {"cut short by one of four", "\xF0\x9F\x98", 0, 0},
    {"a lead followed by ASCII", "\xC3z", 0, 0},
    {"a lead followed by another lead", "\xE2\xC3\xA9", 0, 0},
};

TEST(KitUtf8, EachSequenceReadsAsItsValueOrStartsNothing) {
    for (const SequenceCase& c : sequence_cases) {
        SCOPED_TRACE(c.name);
        const auto got = next_code_point(c.bytes, 0);
        EXPECT_EQ(got.length, c.length);
        // For a refused sequence only the length is held to anything; the value is left open.
        if (c.length) {
            EXPECT_EQ(static_cast<unsigned>(got.value), static_cast<unsigned>(c.value));
        }
    }
    // Empty text and a position equal to the size are both allowed and read as length 0, which a
    // loop over a text can take as its end.
    EXPECT_EQ(next_code_point("", 0).length, 0u);
    EXPECT_EQ(next_code_point("ab", 2).length, 0u) << "past the end";
    EXPECT_EQ(next_code_point("a\xC3\xA9", 1).value, 0xE9u) << "read from the middle";
}

// Every string of one, two and three bytes, and every four-byte string with
// a lead from F0 to F7: a string reads as one code point of its whole length
// exactly when it is how encode writes that value.
TEST(KitUtf8, ExactlyTheShortestFormsOfScalarValuesAreRead) {
    // Shows one direction only: whatever is read whole must be what encode writes. Strings not
    // read whole are passed over, and the counts further down show that none was wrongly refused.
    // A failed ASSERT leaves just this lambda, so the loops go on.
    auto check = [](const std::string& s) {
        const auto c = next_code_point(s, 0);
        if (c.length != s.size()) return;
        std::string again;
        encode(again, c.value);
        ASSERT_EQ(again, s) << std::hex << static_cast<unsigned>(c.value);
    };
    std::size_t accepted_whole = 0;
    std::string s;
    for (unsigned a = 0; a < 0x100; ++a) {
        s.assign(1, static_cast<char>(a));
        check(s);
        for (unsigned b = 0; b < 0x100; ++b) {
            s.assign({static_cast<char>(a), static_cast<char>(b)});
            check(s);
            // Three-byte strings are tried only under a lead from E0 to EF with a second byte from
            // 80 to BF; the third byte then takes all 256 values.
            if (a < 0xE0 || a > 0xEF || (b & 0xC0) != 0x80) continue;
            for (unsigned c = 0; c < 0x100; ++c) {
                s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c)});
                check(s);
                accepted_whole += next_code_point(s, 0).length == 3;
            }
        }
    }
    // 0x800..0xFFFF less the 2048 surrogates.
    EXPECT_EQ(accepted_whole, 0x10000u - 0x800u - 0x800u);
    std::size_t four = 0;
    // Second and third bytes stay within the continuation range, while the last runs from 7F to
    // C0, one step outside it at either end. That makes 8 * 64 * 64 * 66 = 2162688 strings.
    for (unsigned a = 0xF0; a < 0xF8; ++a)
        for (unsigned b = 0x80; b < 0xC0; ++b)
            for (unsigned c = 0x80; c < 0xC0; ++c)
                for (unsigned d = 0x7F; d < 0xC1; ++d) {
                    s.assign({static_cast<char>(a), static_cast<char>(b), static_cast<char>(c),
                              static_cast<char>(d)});
                    check(s);
                    four += next_code_point(s, 0).length == 4;
                }
    // 0x100000 values need four bytes. Each accepted string passed check, so no two of them share
    // a value, and reaching this count means that every one of those values was read.
    EXPECT_EQ(four, 0x110000u - 0x10000u);
}

TEST(KitUtf8, EveryScalarValueRoundTripsAndOthersEncodeAsTheReplacement) {
    for (char32_t v = 0; v <= 0x10FFFF; ++v) {
        // Surrogates are not scalar values: encode writes U+FFFD for them, so they could not come
        // back as themselves.
        if (v >= 0xD800 && v <= 0xDFFF) continue;
        std::string s;
        encode(s, v);
        const auto c = next_code_point(s, 0);
        ASSERT_EQ(c.length, s.size()) << std::hex << static_cast<unsigned>(v);
        ASSERT_EQ(c.value, v);
        // Pins the shortest form: 0x7F takes one byte and 0x80 two, 0x7FF two and 0x800 three,
        // 0xFFFF three and 0x10000 four.
        ASSERT_EQ(s.size(), v < 0x80 ? 1u : v < 0x800 ? 2u : v < 0x10000 ? 3u : 4u);
    }
    // The first and last surrogate, the first value past the end of Unicode, and the largest a
    // char32_t holds.
    for (char32_t v :
         {char32_t{0xD800}, char32_t{0xDFFF}, char32_t{0x110000}, char32_t{0xFFFFFFFF}}) {
        std::string s;
        encode(s, v);
        EXPECT_EQ(s, "\xEF\xBF\xBD") << std::hex << static_cast<unsigned>(v);
    }
}

// One text with its result under each rule. In E2 82 'z' the lead needs two continuation bytes and
// finds one, so E2 is bad by itself; reading resumes at 82, which starts nothing either, and then
// 'z' is read. Latin1 gives E2, 82, 'z' and Replacement gives FFFD, FFFD, 'z'.
struct DecodeCase {
    const char* name;
    std::string text;
    std::vector<char32_t> latin1;       // BadByte::Latin1
    std::vector<char32_t> replacement;  // BadByte::Replacement
};

// Each bad byte is one code point and reading goes on at the next byte, so a
// bad lead never swallows the valid text after it.
const DecodeCase decode_cases[] = {
    {"plain text", "Exit", {'E', 'x', 'i', 't'}, {'E', 'x', 'i', 't'}},
    {"mixed widths",
     "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
     {0xE9, 0x20AC, 0x1F600},
     {0xE9, 0x20AC, 0x1F600}},
    {"a Latin-1 file's byte", "caf\xE9", {'c', 'a', 'f', 0xE9}, {'c', 'a', 'f', 0xFFFD}},
    {"cut short at the end", "a\xC3", {'a', 0xC3}, {'a', 0xFFFD}},
    {"cut short before ASCII", "\xE2\x82z", {0xE2, 0x82, 'z'}, {0xFFFD, 0xFFFD, 'z'}},
    {"a bad lead before a good sequence", "\xE2\xC3\xA9", {0xE2, 0xE9}, {0xFFFD, 0xE9}},
    {"overlong", "\xC0\xAF", {0xC0, 0xAF}, {0xFFFD, 0xFFFD}},
    {"a surrogate", "\xED\xA0\x80", {0xED, 0xA0, 0x80}, {0xFFFD, 0xFFFD, 0xFFFD}},
    {"past U+10FFFF",
     "\xF4\x90\x80\x80",
     {0xF4, 0x90, 0x80, 0x80},
     {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
    {"FF", "\xFF", {0xFF}, {0xFFFD}},
    {"empty", "", {}, {}},
};

TEST(KitUtf8, BadBytesAreOneCodePointEachUnderEitherRule) {
    for (const DecodeCase& c : decode_cases) {
        SCOPED_TRACE(c.name);
        // Both rules run on the same text, so their results may differ only where a byte is bad
        // and must have the same length.
        EXPECT_EQ(decode(c.text, BadByte::Latin1), c.latin1);
        EXPECT_EQ(decode(c.text, BadByte::Replacement), c.replacement);
    }
}

}  // namespace
