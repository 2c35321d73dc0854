// What a saved picture or clip really is, by its first bytes, and the extension it wants.
#include "engine/media_type.h"

#include <string>

#include <gtest/gtest.h>

namespace tw {
namespace {

using namespace std::string_literals;

// Feeds mediaTypeOf the opening bytes of files in a table and checks the type it finds, then
// checks that extensionOf turns that type into the file extension. Unrecognised, empty or cut-off
// heads must give kUnknown and an empty extension. The second test goes the other way, from an
// extension to a known type.
TEST(MediaTypeOf, ReadsThePicturesAndClipsSitesServeByTheirBytes) {
    const struct {
        const char* what;
        // The s suffix keeps zero bytes that a plain char pointer would end at, so the HEIC head
        // is 16 bytes long. Its literal is split after \x18 because the f of ftyp would otherwise
        // be read as another hex digit.
        std::string head;
        MediaType want;
        const char* extension;
    } cases[] = {
        {"JPEG", "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00"s, MediaType::kJpeg, "jpg"},
        {"PNG", "\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR"s, MediaType::kPng, "png"},
        {"WebP", "RIFF\x44\x00\x00\x00WEBPVP8 "s, MediaType::kWebp, "webp"},
        {"a RIFF that is no WebP (a WAV)", "RIFF\x44\x00\x00\x00WAVEfmt "s, MediaType::kUnknown, ""},
        {"GIF", "GIF89a\x01\x00"s, MediaType::kGif, "gif"},
        {"HEIC", "\x00\x00\x00\x18" "ftypheic\x00\x00\x00\x00"s, MediaType::kHeic, "heic"},
        {"HEIF by its general brand", "\x00\x00\x00\x18" "ftypmif1\x00\x00\x00\x00"s, MediaType::kHeic, "heic"},
        {"AVIF", "\x00\x00\x00\x1C" "ftypavif\x00\x00\x00\x00"s, MediaType::kAvif, "avif"},
        {"MP4", "\x00\x00\x00\x20" "ftypisom\x00\x00\x02\x00"s, MediaType::kMp4, "mp4"},
        {"M4A", "\x00\x00\x00\x20" "ftypM4A \x00\x00\x02\x00"s, MediaType::kM4a, "m4a"},
        {"MP3 with a tag", "ID3\x04\x00\x00"s, MediaType::kMp3, "mp3"},
        {"an HTML error page", "<!DOCTYPE html><html>"s, MediaType::kUnknown, ""},
        {"nothing", ""s, MediaType::kUnknown, ""},
        {"a JPEG cut after two bytes", "\xFF\xD8"s, MediaType::kUnknown, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(mediaTypeOf(c.head), c.want) << c.what;
        EXPECT_EQ(extensionOf(mediaTypeOf(c.head)), c.extension) << c.what;
    }
}

TEST(ExtensionNames, TakesEachTypesUsualSpellingsInAnyCase) {
    EXPECT_TRUE(extensionNames("JPEG", MediaType::kJpeg));
    EXPECT_TRUE(extensionNames("jpg", MediaType::kJpeg));
    EXPECT_TRUE(extensionNames("heif", MediaType::kHeic));
    EXPECT_FALSE(extensionNames("jpg", MediaType::kWebp));
    // An empty extension doesn't count as a name even for kUnknown, whose own extension is empty.
    EXPECT_FALSE(extensionNames("", MediaType::kUnknown));
}

}  // namespace
}  // namespace tw
