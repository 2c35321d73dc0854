// Turning a text file's bytes into UTF-8: UTF-16 by its byte-order mark, all else as it is.
#include "common/text_file.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Built from a range, not a C string, so zero bytes, which half of each ASCII character in UTF-16
// is, do not end it.
std::string bytes(std::initializer_list<unsigned char> list) {
    return std::string(list.begin(), list.end());
}

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    // The unsigned type matters: a byte such as 0xE9 held in a signed char would be negative and
    // index outside `digits`. Here it gives "E9 ".
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

TEST(TextFromFileBytes, DecodesUTF16ByItsMarkAndPassesEverythingElseThrough) {
    // U+FFFD in UTF-8, expected once for each unpaired surrogate and once for an odd byte left at
    // the end.
    const std::string kReplacement = "\xEF\xBF\xBD";
    struct Case {
        const char* what;
        std::string in;
        std::string want;
    };
    // The surrogate pair rows work out as D83C DFAC: 0x10000 + (0x3C << 10) + 0x3AC = 0x1F3AC, in
    // UTF-8 F0 9F 8E AC. A high surrogate without its partner must not swallow the unit after it:
    // in D83C D83C DFAC the first is replaced and the second still forms the pair. D83C and then a
    // single byte gives two replacements, one for the surrogate and one for the half unit. The NUL
    // row passes its length, 4, because a literal alone would end at the NUL.
    const std::vector<Case> cases = {
        {"LE ASCII with CRLF", bytes({0xFF, 0xFE, 'a', 0, '\r', 0, '\n', 0}), "a\r\n"},
        {"BE ASCII with CRLF", bytes({0xFE, 0xFF, 0, 'a', 0, '\r', 0, '\n'}), "a\r\n"},
        {"LE two- and three-byte UTF-8", bytes({0xFF, 0xFE, 0xE9, 0x00, 0xE5, 0x65}), "\xC3\xA9\xE6\x97\xA5"},
        {"BE two- and three-byte UTF-8", bytes({0xFE, 0xFF, 0x00, 0xE9, 0x65, 0xE5}), "\xC3\xA9\xE6\x97\xA5"},
        {"LE surrogate pair", bytes({0xFF, 0xFE, 0x3C, 0xD8, 0xAC, 0xDF}), "\xF0\x9F\x8E\xAC"},
        {"BE surrogate pair", bytes({0xFE, 0xFF, 0xD8, 0x3C, 0xDF, 0xAC}), "\xF0\x9F\x8E\xAC"},
        {"highest code point", bytes({0xFF, 0xFE, 0xFF, 0xDB, 0xFF, 0xDF}), "\xF4\x8F\xBF\xBF"},
        {"NUL and U+FFFF", bytes({0xFF, 0xFE, 0, 0, 0xFF, 0xFF}), std::string("\0\xEF\xBF\xBF", 4)},
        {"only the mark", bytes({0xFF, 0xFE}), ""},
        {"a second mark is text", bytes({0xFF, 0xFE, 0xFF, 0xFE, 'a', 0}),
         "\xEF\xBB\xBF"
         "a"},
        {"high surrogate then a letter", bytes({0xFF, 0xFE, 0x3C, 0xD8, 'a', 0}), kReplacement + "a"},
        {"high surrogate at the end", bytes({0xFE, 0xFF, 0, 'a', 0xD8, 0x3C}), "a" + kReplacement},
        {"two high surrogates then a low one", bytes({0xFF, 0xFE, 0x3C, 0xD8, 0x3C, 0xD8, 0xAC, 0xDF}),
         kReplacement + "\xF0\x9F\x8E\xAC"},
        {"low surrogate alone", bytes({0xFF, 0xFE, 0xAC, 0xDF, 'a', 0}), kReplacement + "a"},
        {"low surrogate then a high one", bytes({0xFE, 0xFF, 0xDF, 0xAC, 0xD8, 0x3C}), kReplacement + kReplacement},
        {"odd last byte, LE", bytes({0xFF, 0xFE, 'a', 0, 'b'}), "a" + kReplacement},
        {"odd last byte, BE", bytes({0xFE, 0xFF, 0, 'a', 0}), "a" + kReplacement},
        {"mark and one byte", bytes({0xFF, 0xFE, 'a'}), kReplacement},
        {"high surrogate and an odd byte", bytes({0xFF, 0xFE, 0x3C, 0xD8, 0xAC}), kReplacement + kReplacement},
        // Without a UTF-16 mark at the very start nothing changes, valid or not.
        {"empty", "", ""},
        {"plain ASCII", "a\r\nb", "a\r\nb"},
        {"UTF-8 with its mark", "\xEF\xBB\xBF# Topic: x", "\xEF\xBB\xBF# Topic: x"},
        {"UTF-16 LE without its mark", bytes({'a', 0, 'b', 0}), bytes({'a', 0, 'b', 0})},
        {"mark after the first byte", bytes({' ', 0xFF, 0xFE, 'a', 0}), bytes({' ', 0xFF, 0xFE, 'a', 0})},
        {"half a mark", bytes({0xFF}), bytes({0xFF})},
        {"half a mark, then text", bytes({0xFE, 'a'}), bytes({0xFE, 'a'})},
        {"invalid UTF-8", bytes({'a', 0xFF, 0xC3}), bytes({'a', 0xFF, 0xC3})},
    };
    for (const auto& c : cases) {
        std::string got = textFromFileBytes(c.in);
        // Both sides are printed in hex too, since NULs and invalid bytes would be unreadable in
        // the plain failure text.
        EXPECT_EQ(got, c.want) << c.what << ": got " << hex(got) << ", want " << hex(c.want);
    }
}

}  // namespace
}  // namespace tw
