#pragma once

#include <string>
#include <string_view>

// Unicode helpers over UTF-8 text, backed by utf8proc. None of them fails: invalid
// UTF-8 is passed through or treated as a non-space, non-letter code point.
namespace tw {

// Decodes one code point at s[i]; an invalid or truncated sequence yields U+FFFD with
// a width of one byte, so callers always make progress.
char32_t decodeRune(std::string_view s, size_t i, size_t* width);

// Whether `s` is well-formed UTF-8 throughout.
bool isValidUTF8(std::string_view s);

// Appends the UTF-8 form of `r` to `out`.
void appendRune(std::string& out, char32_t r);

// White space: ASCII tab, LF, VT, FF, CR, space, U+0085, and the Unicode space,
// line and paragraph separators (Zs, Zl, Zp).
bool isUnicodeSpace(char32_t r);

// `s` without leading and trailing Unicode white space (a view into `s`).
std::string_view trimUnicodeSpace(std::string_view s);

// The last `n` bytes of UTF-8 `s`, or fewer: the cut moves forward to the next
// character's start rather than into a character.
std::string_view lastBytesAtCharacter(std::string_view s, size_t n);

// `s` without the characters of `set` at either end, byte by byte (a view into `s`).
inline std::string_view trimSet(std::string_view s, std::string_view set) {
    size_t start = s.find_first_not_of(set);
    if (start == std::string_view::npos) return {};
    size_t end = s.find_last_not_of(set);
    return s.substr(start, end - start + 1);
}

// Normalisation forms C and KC. Invalid UTF-8 is returned unchanged.
std::string toNFC(std::string_view s);
std::string toNFKC(std::string_view s);

// Simple (one-to-one) case mappings, code point by code point.
std::string toLowerSimple(std::string_view s);
std::string toUpperSimple(std::string_view s);

// Simple case folding for comparisons that ignore letter case.
std::string foldCaseSimple(std::string_view s);

// The simple case folding of one code point, as foldCaseSimple maps each.
char32_t foldRuneSimple(char32_t r);

}  // namespace tw
