/*
 * Compares the head with fixed signatures at fixed offsets, the first match deciding, and relates
 * the resulting type to file extensions. An extension that extensionOf returns must also pass
 * extensionNames for that type, so the two change together.
 */
#include "engine/media_type.h"

#include <string>

namespace tw {

namespace {

// The size test comes first because substr throws once the offset lies past the end; a short or
// empty head simply does not match.
bool at(std::string_view head, size_t offset, std::string_view bytes) {
    return head.size() >= offset + bytes.size() && head.substr(offset, bytes.size()) == bytes;
}

// Changes ASCII letters only, whatever the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return out;
}

}  // namespace

MediaType mediaTypeOf(std::string_view head) {
    using namespace std::string_view_literals;
    if (at(head, 0, "\xFF\xD8\xFF"sv)) return MediaType::kJpeg;
    if (at(head, 0, "\x89PNG\r\n\x1A\n"sv)) return MediaType::kPng;
    if (at(head, 0, "RIFF"sv) && at(head, 8, "WEBP"sv)) return MediaType::kWebp;
    if (at(head, 0, "GIF87a"sv) || at(head, 0, "GIF89a"sv)) return MediaType::kGif;
    // An MP3 without a tag starts with a frame sync of eleven set bits: a second byte of 0xFB
    // masks to 0xE0 and passes. The casts matter where char is signed, as 0xFF would compare as
    // -1.
    if (at(head, 0, "ID3"sv) || (head.size() >= 2 && static_cast<unsigned char>(head[0]) == 0xFF &&
                                 (static_cast<unsigned char>(head[1]) & 0xE0) == 0xE0)) {
        return MediaType::kMp3;
    }
    // ISO base media files (MP4, M4A, HEIC, AVIF) open with an ftyp box naming their brand.
    if (at(head, 4, "ftyp"sv) && head.size() >= 12) {
        const std::string_view brand = head.substr(8, 4);
        if (brand == "avif" || brand == "avis") return MediaType::kAvif;
        if (brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "mif1" ||
            brand == "msf1") {
            return MediaType::kHeic;
        }
        if (brand == "M4A " || brand == "M4B ") return MediaType::kM4a;
        // Any other brand lands here, "qt  " and "isom" alike.
        return MediaType::kMp4;
    }
    return MediaType::kUnknown;
}

std::string_view extensionOf(MediaType type) {
    switch (type) {
        case MediaType::kJpeg:
            return "jpg";
        case MediaType::kPng:
            return "png";
        case MediaType::kWebp:
            return "webp";
        case MediaType::kGif:
            return "gif";
        case MediaType::kHeic:
            return "heic";
        case MediaType::kAvif:
            return "avif";
        case MediaType::kMp4:
            return "mp4";
        case MediaType::kMp3:
            return "mp3";
        case MediaType::kM4a:
            return "m4a";
        case MediaType::kUnknown:
            break;
    }
    return {};
}

bool extensionNames(std::string_view extension, MediaType type) {
    const std::string ext = lower(extension);
    if (type == MediaType::kJpeg) return ext == "jpg" || ext == "jpeg" || ext == "jfif";
    if (type == MediaType::kHeic) return ext == "heic" || ext == "heif";
    if (type == MediaType::kMp4) return ext == "mp4" || ext == "m4v" || ext == "mov";
    // kUnknown is ruled out first, since its empty extension would otherwise equal an empty
    // argument.
    return type != MediaType::kUnknown && ext == extensionOf(type);
}

}  // namespace tw
