#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// Which codec the video of an MP4 (ISO base media) file is in, read from the file itself:
// the sample description of its first video track. yt-dlp's own codec labels are wrong for
// some formats, the file never is. Pure reading through a callable, any thread.
namespace tw {

enum class VideoCodec {
    kUnknown,  // not an MP4 file, no video track found, or a file cut short
    kH264,     // avc1 / avc3: every Windows PC plays it
    kH265,     // hvc1 / hev1: Windows' own players need the HEVC Video Extensions
    kOther,    // any other sample entry (AV1, VP9, an encrypted one...)
};

// Reads up to `n` bytes at `offset` into `into`; returns how many it read (0 at the end
// or on an error).
using ReadAt = std::function<size_t(uint64_t offset, void* into, size_t n)>;

// The codec of the first video track of the `size`-byte file read through `read`. Reads
// only box headers, the handler types and the sample descriptions, wherever the movie
// box stands (before or after the media data); a hostile or truncated file gives
// kUnknown after a bounded number of reads.
VideoCodec mp4VideoCodec(const ReadAt& read, uint64_t size);

}  // namespace tw
