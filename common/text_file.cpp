/*
 * Turns file bytes into UTF-8 by looking at the first two: a UTF-16 byte-order mark selects the
 * decoder and its byte order, and anything else passes through. The decoder walks the 16-bit
 * units, joins surrogate pairs into one code point and appends each as UTF-8. Malformed input
 * never stops it; a replacement character marks the spot.
 */
#include "common/text_file.h"

#include <string_view>

#include "common/unicode.h"

namespace tw {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isHighSurrogate(char32_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool isLowSurrogate(char32_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// Expects the bytes after the byte-order mark; a mark left in would be decoded as a character of
// the text.
std::string utf8FromUTF16(std::string_view bytes, bool bigEndian) {
    auto unitAt = [&](size_t i) -> char32_t {
        // The casts to unsigned char matter where char is signed: 0xE9 would otherwise widen to a
        // negative number and spoil the unit. Little-endian 41 00 gives 0x0041, and so does
        // big-endian 00 41.
        auto b0 = static_cast<unsigned char>(bytes[i]), b1 = static_cast<unsigned char>(bytes[i + 1]);
        return bigEndian ? (char32_t(b0) << 8 | b1) : (char32_t(b1) << 8 | b0);
    };
    std::string out;
    // Most text files of ours are ASCII: one byte out for every two in.
    out.reserve(bytes.size() / 2 + 3);
    size_t i = 0;
    while (i + 1 < bytes.size()) {
        char32_t u = unitAt(i);
        i += 2;
        if (isHighSurrogate(u) && i + 1 < bytes.size() && isLowSurrogate(unitAt(i))) {
            // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
            // 0x1F600.
            u = 0x10000 + ((u - 0xD800) << 10) + (unitAt(i) - 0xDC00);
            i += 2;
        } else if (isHighSurrogate(u) || isLowSurrogate(u)) {
            // Only the unpaired unit is used up. D83D 0041 gives U+FFFD and then "A", because the
            // second unit is read again on its own.
            u = kReplacement;
        }
        if (u < 0x80) {
            out.push_back(static_cast<char>(u));
        } else {
            appendRune(out, u);
        }
    }
    // Units are taken in twos, so `i` stops short of the end only when the byte count is odd.
    if (i < bytes.size()) appendRune(out, kReplacement);
    return out;
}

}  // namespace

std::string textFromFileBytes(std::string bytes) {
    std::string_view view(bytes);
    if (view.starts_with("\xFF\xFE")) return utf8FromUTF16(view.substr(2), false);
    if (view.starts_with("\xFE\xFF")) return utf8FromUTF16(view.substr(2), true);
    return bytes;
}

}  // namespace tw
