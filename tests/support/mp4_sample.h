#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Small MP4 files built box by box, as a downloader saves them: enough structure for a
// reader of the sample description, no real media. Shared by the tests and the stand-in
// downloader.
namespace tw::test {

inline std::string mp4Box(std::string_view type, std::string_view body) {
    uint32_t n = static_cast<uint32_t>(8 + body.size());
    std::string out = {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
                       static_cast<char>(n)};
    out += type;
    out += body;
    return out;
}

// A track whose handler is `handler` ("vide", "soun") and whose first sample entry is `entry`.
inline std::string mp4Track(std::string_view handler, std::string_view entry) {
    std::string hdlr = mp4Box("hdlr", std::string(8, '\0') + std::string(handler) + std::string(12, '\0') + "h");
    std::string stsd = mp4Box("stsd", std::string(7, '\0') + "\x01" + mp4Box(entry, std::string(78, '\0')));
    std::string stbl = mp4Box("stbl", stsd + mp4Box("stts", std::string(8, '\0')));
    std::string minf = mp4Box("minf", mp4Box("vmhd", std::string(12, '\0')) + stbl);
    return mp4Box("trak", mp4Box("tkhd", std::string(84, '\0')) +
                              mp4Box("mdia", mp4Box("mdhd", std::string(24, '\0')) + hdlr + minf));
}

// A whole file: an audio track, then a video track in `videoEntry` ("avc1", "hvc1"...),
// the movie box before the media data or after it.
inline std::string mp4File(std::string_view videoEntry, bool movieFirst = true) {
    std::string ftyp = mp4Box("ftyp", std::string("isom") + std::string(4, '\0') + "isomiso2avc1mp41");
    std::string moov = mp4Box(
        "moov", mp4Box("mvhd", std::string(100, '\0')) + mp4Track("soun", "mp4a") + mp4Track("vide", videoEntry));
    std::string mdat = mp4Box("mdat", std::string(64, '\x5a'));
    return movieFirst ? ftyp + moov + mdat : ftyp + mdat + moov;
}

}  // namespace tw::test
