#pragma once

#include <string_view>

// What a saved file really holds, read from its first bytes rather than its name: sites
// serve WebP under a .jpg address, and Windows opens a picture by its extension. Pure
// functions, any thread.
namespace tw {

enum class MediaType { kUnknown, kJpeg, kPng, kWebp, kGif, kHeic, kAvif, kMp4, kMp3, kM4a };

// The type of a file whose first bytes are `head` (32 are enough); kUnknown for anything
// else (an HTML error page saved in place of a picture, say).
MediaType mediaTypeOf(std::string_view head);

// The extension Windows opens the type by, without its dot ("jpg", "webp", "mp4"); "" for
// kUnknown.
std::string_view extensionOf(MediaType type);

// Whether `extension` (without its dot, any letter case) names `type`: "jpeg" and "jpg"
// both name a JPEG.
bool extensionNames(std::string_view extension, MediaType type);

}  // namespace tw
