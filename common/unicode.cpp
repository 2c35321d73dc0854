#include "common/unicode.h"

#include <utf8proc.h>
#include <cstdlib>

namespace tw {

char32_t decodeRune(std::string_view s, size_t i, size_t* width) {
    utf8proc_int32_t cp = 0;
    auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                              static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n <= 0 || cp < 0) {
        *width = 1;
        return 0xFFFD;
    }
    *width = static_cast<size_t>(n);
    return static_cast<char32_t>(cp);
}

bool isValidUTF8(std::string_view s) {
    for (size_t i = 0; i < s.size();) {
        size_t w;
        // A real U+FFFD takes three bytes; the one-byte replacement marks a bad sequence.
        if (decodeRune(s, i, &w) == 0xFFFD && w == 1) return false;
        i += w;
    }
    return true;
}

void appendRune(std::string& out, char32_t r) {
    utf8proc_uint8_t buf[4];
    auto n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(r), buf);
    out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(n));
}

bool isUnicodeSpace(char32_t r) {
    switch (r) {
        case '\t':
        case '\n':
        case '\v':
        case '\f':
        case '\r':
        case ' ':
        case 0x85:
            return true;
        default:
            break;
    }
    if (r < 0x80) return false;
    auto cat = utf8proc_category(static_cast<utf8proc_int32_t>(r));
    return cat == UTF8PROC_CATEGORY_ZS || cat == UTF8PROC_CATEGORY_ZL || cat == UTF8PROC_CATEGORY_ZP;
}

std::string_view lastBytesAtCharacter(std::string_view s, size_t n) {
    if (s.size() <= n) return s;
    size_t start = s.size() - n;
    // Continuation bytes of UTF-8 are 10xxxxxx.
    while (start < s.size() && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) ++start;
    return s.substr(start);
}

std::string_view trimUnicodeSpace(std::string_view s) {
    size_t start = 0;
    while (start < s.size()) {
        size_t w;
        if (!isUnicodeSpace(decodeRune(s, start, &w))) break;
        start += w;
    }
    size_t end = s.size();
    while (end > start) {
        // Step back to the first byte of the last code point.
        size_t b = end - 1;
        while (b > start && (static_cast<unsigned char>(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
        size_t w;
        char32_t r = decodeRune(s, b, &w);
        if (b + w != end) {  // not a whole sequence: the last byte stands alone
            b = end - 1;
            r = 0xFFFD;
        }
        if (!isUnicodeSpace(r)) break;
        end = b;
    }
    return s.substr(start, end - start);
}

namespace {

std::string normalize(std::string_view s, int options) {
    // ASCII text is its own NFC and NFKC form; most labels and names are ASCII.
    bool ascii = true;
    for (unsigned char c : s) ascii &= c < 0x80;
    if (ascii) return std::string(s);
    utf8proc_uint8_t* out = nullptr;
    auto n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()), static_cast<utf8proc_ssize_t>(s.size()),
                          &out, static_cast<utf8proc_option_t>(options));
    if (n < 0) return std::string(s);
    std::string result(reinterpret_cast<const char*>(out), static_cast<size_t>(n));
    std::free(out);
    return result;
}

template <typename Map>
std::string mapRunes(std::string_view s, Map map) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        size_t w;
        char32_t r = decodeRune(s, i, &w);
        if (r == 0xFFFD && w == 1 && static_cast<unsigned char>(s[i]) >= 0x80) {
            out.push_back(s[i]);  // keep an invalid byte as it is
        } else {
            appendRune(out, map(r));
        }
        i += w;
    }
    return out;
}

}  // namespace

std::string toNFC(std::string_view s) {
    return normalize(s, UTF8PROC_STABLE | UTF8PROC_COMPOSE);
}

std::string toNFKC(std::string_view s) {
    return normalize(s, UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT);
}

std::string toLowerSimple(std::string_view s) {
    return mapRunes(
        s, [](char32_t r) { return static_cast<char32_t>(utf8proc_tolower(static_cast<utf8proc_int32_t>(r))); });
}

std::string toUpperSimple(std::string_view s) {
    return mapRunes(
        s, [](char32_t r) { return static_cast<char32_t>(utf8proc_toupper(static_cast<utf8proc_int32_t>(r))); });
}

std::string foldCaseSimple(std::string_view s) {
    return mapRunes(s, foldRuneSimple);
}

char32_t foldRuneSimple(char32_t r) {
    // Upper then lower maps every member of a simple case-fold orbit to one code point
    // (k, K and the Kelvin sign all end as k).
    auto u = utf8proc_toupper(static_cast<utf8proc_int32_t>(r));
    return static_cast<char32_t>(utf8proc_tolower(u));
}

}  // namespace tw
