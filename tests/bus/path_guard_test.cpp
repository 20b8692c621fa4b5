/*
 * Builds D-Bus byte streams by hand, feeds them to the path guard whole and in small pieces, and
 * compares the output byte for byte. Authentication lines come first, then messages that message()
 * lays out from a list of fields. The expected output goes through the same message() with the
 * path field replaced and moved to the end, so its lengths and padding are worked out anew.
 */
#include "bus/path_guard.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace {

// A message written field by field, as the protocol lays it out.
struct Field {
    std::uint8_t code;
    char type;  // 'o', 's', 'g' or 'u'
    // Holds the number for type 'u' and a string for every other type; std::get throws on a
    // mismatch.
    std::variant<std::string, std::uint32_t> value;
};

// Alignment counts from the start of out, so out must begin with the message itself, not with what
// precedes it in the stream. A zero alignment is not allowed.
void pad(std::string& out, std::size_t to) {
    while (out.size() % to) out += '\0';
}

void put32(std::string& out, std::uint32_t v, bool big) {
    // 7 is written as 7 0 0 0 little-endian and as 0 0 0 7 big-endian.
    for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * (big ? 3 - i : i)) & 0xff);
}

std::string message(std::uint8_t type, const std::vector<Field>& fields, const std::string& body,
                    bool big = false, std::uint32_t serial = 7) {
    std::string out;
    out += big ? 'B' : 'l';
    out += static_cast<char>(type);
    out += '\0';
    out += '\1';
    put32(out, static_cast<std::uint32_t>(body.size()), big);
    put32(out, serial, big);
    put32(out, 0, big);  // the fields' length, below
    for (const Field& f : fields) {
        // Padding goes before a field, not after it, so the length taken below leaves out the
        // padding behind the last field.
        pad(out, 8);
        out += static_cast<char>(f.code);
        out += '\1';
        out += f.type;
        out += '\0';
        if (f.type == 'u') {
            put32(out, std::get<std::uint32_t>(f.value), big);
            continue;
        }
        const std::string& text = std::get<std::string>(f.value);
        if (f.type == 'g') {
            // A signature's length is a single unaligned byte, so its text must stay below 256
            // bytes.
            out += static_cast<char>(text.size());
        } else {
            pad(out, 4);
            put32(out, static_cast<std::uint32_t>(text.size()), big);
        }
        out += text;
        out += '\0';
    }
    // The fixed header takes 16 bytes. With the one field {1, 'o', "/a"} the message grows to 27
    // bytes, so the length written at offset 12 is 11, and the body starts at 32 after padding.
    const auto fields_length = static_cast<std::uint32_t>(out.size() - 16);
    std::string length;
    put32(length, fields_length, big);
    out.replace(12, 4, length);
    pad(out, 8);
    return out + body;
}

constexpr std::size_t longest = 256;
const std::string stand_in = "/org/example/too_long";
const std::string authentication = "DATA\r\nOK 0123456789abcdef0123456789abcdef\r\n";

std::vector<Field> call_fields(const std::string& path) {
    return {{1, 'o', path},
            {3, 's', std::string("GetRole")},
            {2, 's', std::string("org.a11y.atspi.Accessible")},
            {6, 's', std::string(":1.5")},
            {8, 'g', std::string("i")},
            {7, 's', std::string(":1.9")}};
}
// The same call as the guard hands it on: the path last, with the stand-in.
std::vector<Field> moved_path(std::vector<Field> fields) {
    // Relies on call_fields() putting the path first.
    fields.erase(fields.begin());
    fields.push_back({1, 'o', stand_in});
    return fields;
}

std::string fed(const std::string& stream, std::size_t piece = std::string::npos) {
    sdbus::PathGuard guard(longest, stand_in);
    std::string out;
    // With npos as the piece the first turn takes the whole stream, and at is then past its end. A
    // piece of zero would never finish.
    for (std::size_t at = 0; at < stream.size(); at += piece)
        guard.feed(std::string_view(stream).substr(at, piece), out);
    return out;
}

TEST(PathGuard, ACallOnAPathPastTheLimitGoesOnWithTheStandInAndAllElseAsItCame) {
    const std::string body("\x05\0\0\0", 4);
    const std::string long_path = "/a" + std::string(100'000, 'x');
    struct Case {
        const char* name;
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"a path past the limit", message(1, call_fields(long_path), body),
         message(1, moved_path(call_fields(long_path)), body)},
        {"just past it", message(1, call_fields("/" + std::string(longest, 'p')), body),
         message(1, moved_path(call_fields("/" + std::string(longest, 'p'))), body)},
        {"big-endian", message(1, call_fields(long_path), body, true),
         message(1, moved_path(call_fields(long_path)), body, true)},
        {"no body", message(1, call_fields(long_path), ""),
         message(1, moved_path(call_fields(long_path)), "")},
        {"a path at the limit", message(1, call_fields("/" + std::string(longest - 1, 'p')), body),
         message(1, call_fields("/" + std::string(longest - 1, 'p')), body)},
        {"a signal", message(4, call_fields(long_path), body),
         message(4, call_fields(long_path), body)},
        {"a reply", message(2, {{5, 'u', 3u}, {6, 's', std::string(":1.2")}}, body),
         message(2, {{5, 'u', 3u}, {6, 's', std::string(":1.2")}}, body)},
        {"a field of a kind not read here",
         message(1, {{1, 'o', long_path}, {9, 'x', std::string("?")}}, body),
         message(1, {{1, 'o', long_path}, {9, 'x', std::string("?")}}, body)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The whole stream at once, and in pieces down to single bytes.
        for (std::size_t piece :
             {std::string::npos, std::size_t(4096), std::size_t(7), std::size_t(1)}) {
            SCOPED_TRACE(piece);
            // The message comes twice so that a wrong idea of where the first one ends, after its
            // path was shortened, spoils the second.
            const std::string stream = authentication + c.in + c.in;
            const std::string out = fed(stream, piece);
            EXPECT_TRUE(out == authentication + c.out + c.out)
                << out.size() << " bytes out for " << authentication.size() + 2 * c.out.size();
        }
    }
}

// What is not the protocol is passed on untouched, for libsystemd to judge.
TEST(PathGuard, WhatCannotBeReadPassesUnchanged) {
    const std::string long_call = message(1, call_fields("/a" + std::string(5000, 'x')), "");
    struct Case {
        const char* name;
        std::string stream;
    };
    std::string bad_version = long_call;
    bad_version[3] = '\2';
    std::string too_big = long_call;
    // Bytes 4 to 7 are the body's length, here 0x7fffffff in little-endian, far above the
    // protocol's limit of 128 MiB.
    too_big.replace(4, 4, std::string("\xff\xff\xff\x7f", 4));
    const std::vector<Case> cases = {
        {"lines only", "REJECTED EXTERNAL\r\nDATA\r\n"},
        {"a stranger after OK", authentication + "\x01" + long_call},
        {"another version", authentication + bad_version + long_call},
        {"a body past the largest message", authentication + too_big + long_call},
        {"a line without end", std::string(20000, 'D') + long_call},
    };
    // Equality also means that nothing is held back at the end. The long call behind the
    // unreadable part must keep its path, as the guard may not pick up the protocol again.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(fed(c.stream) == c.stream);
        EXPECT_TRUE(fed(c.stream, 3) == c.stream);
    }
}

// The server's answer to the file-descriptor question sits between its OK
// and the first message.
TEST(PathGuard, TheAnswerAfterOkIsALineAndTheMessagesFollowIt) {
    const std::string long_path = "/a" + std::string(70'000, 'x');
    // Both answers start with a letter other than 'l' or 'B', the two bytes a message can start
    // with.
    for (const char* answer : {"AGREE_UNIX_FD\r\n", "ERROR no\r\n"}) {
        SCOPED_TRACE(answer);
        const std::string in = authentication + answer + message(1, call_fields(long_path), "");
        const std::string out =
            authentication + answer + message(1, moved_path(call_fields(long_path)), "");
        EXPECT_TRUE(fed(in) == out);
        EXPECT_TRUE(fed(in, 1) == out);
    }
}

}  // namespace
