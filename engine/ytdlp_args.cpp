#include "engine/ytdlp_args.h"

#include <algorithm>

#include <chrono>
#include <cstdio>

#include "common/unicode.h"
#include "engine/links.h"
#include "engine/share_sites.h"
#include "engine/ytdlp_batch.h"

namespace tw {

namespace {

constexpr size_t kPartSuffixUnits = 5;    // ".part"
constexpr size_t kExtensionUnits = 5;     // ".mp4", ".webm"
constexpr size_t kMaxUploaderBytes = 48;  // a handle, or a nickname of 16 CJK characters
constexpr size_t kMinIdUnits = 24;        // TikTok's ids have 19 digits, Xiaohongshu's 24 hex digits
constexpr size_t kMaxTitleBytes = 120;
constexpr size_t kMinTitleBytes = 12;  // less reads as a stray fragment; the id alone then

size_t utf16Units(std::string_view s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        size_t width = 1;
        char32_t r = decodeRune(s, i, &width);
        units += r >= 0x10000 ? 2 : 1;
        i += width;
    }
    return units;
}

// The length of the link's last path element: the id yt-dlp names the file with is
// taken from it for every service, the generic extractor's pages included.
size_t lastSegmentLength(std::string_view link) {
    link = link.substr(0, link.find_first_of("?#"));
    size_t slash = link.rfind('/');
    return slash == std::string_view::npos ? link.size() : link.size() - slash - 1;
}

// Never a copy with the site's watermark while another is offered; a format without a note
// is a clean one ("?").
constexpr std::string_view kFormat =
    "best[ext=mp4][format_note!*=?watermarked]/best[format_note!*=?watermarked]/best[ext=mp4]/best";
// The codecs Windows plays without an extension first, whatever the resolution.
constexpr std::string_view kCompatibleSort = "vcodec:h264,acodec:aac";

}  // namespace

OutputName outputNameFor(std::string_view contentFolder, std::string_view link) {
    const size_t used = utf16Units(contentFolder) + 1 + kPartSuffixUnits + kExtensionUnits;
    const size_t budget = used < kMaxPathUnits ? kMaxPathUnits - used : 0;
    const size_t idUnits = std::max(kMinIdUnits, lastSegmentLength(link));
    // What the id and its two hyphens leave is shared by the uploader (a third at most)
    // and the title.
    const size_t rest = budget > idUnits + 2 ? budget - idUnits - 2 : 0;
    const size_t uploaderBytes = std::min(kMaxUploaderBytes, rest / 3);
    const size_t titleBytes = std::min(kMaxTitleBytes, rest - uploaderBytes);

    OutputName name;
    if (titleBytes < kMinTitleBytes) {
        name.tmpl = "%(id)s.%(ext)s";
        name.titled = false;
        name.fits = budget >= idUnits;
        return name;
    }
    // Xiaohongshu's uploader_id is a 24-digit hex id that reads as noise; its note then
    // goes by its own id. Elsewhere the id names the uploader when no handle or name does
    // (the handle in a Kwai link, from Tarrowind's extractor).
    const std::string uploader = isXiaohongshuLink(link) ? "uploader" : "uploader,uploader_id";
    name.tmpl = "%(" + uploader + "|)." + std::to_string(uploaderBytes) + "B%(" + uploader +
                "&-|)s%(id)s%(title&-|)s%(title|)." + std::to_string(titleBytes) + "B.%(ext)s";
    return name;
}

std::vector<std::string> downloadArguments(std::span<const std::string> links, const OutputName& name,
                                           std::string_view videoFormat, std::string_view tag, PaceBy pace) {
    // --no-update: yt-dlp's own "older than 90 days" warning would otherwise stand in front
    // of every error; the program tells of an old yt-dlp itself.
    std::vector<std::string> args = {
        "--ignore-config", "--no-playlist", "--no-update",        "--no-overwrites",
        "--continue",      "--format",      std::string(kFormat),
    };
    if (videoFormat == kVideoFormatCompatible) {
        args.push_back("--format-sort");
        args.push_back(std::string(kCompatibleSort));
    }
    char pause[16];
    std::snprintf(pause, sizeof pause, "%.1f", std::chrono::duration<double>(kServicePause).count());
    if (pace == PaceBy::kPlugin) {
        args.push_back("--use-postprocessor");
        args.push_back(std::string("TarrowindPace:when=before_dl;seconds=") + pause);
    } else {
        args.push_back("--sleep-interval");
        args.push_back(pause);
    }
    const std::string own = programLinePrefix(tag);
    // The progress lines only say that yt-dlp is alive: --print keeps it quiet otherwise,
    // and a run that says nothing for minutes is taken for a hung one.
    args.insert(args.end(), {
                                "--encoding",
                                "utf-8",
                                "--output",
                                name.tmpl,
                                "--print",
                                "pre_process:" + own + std::string(kStartWord) + "%(original_url)s",
                                "--print",
                                "after_move:" + own + std::string(kPartWord) + "%(tarrowind_part)s",
                                "--print",
                                "after_move:" + own + std::string(kPostedWord) + "%(timestamp)s",
                                "--print",
                                "after_move:" + own + std::string(kFormatWord) + "%(format_id)s %(format_note|)s",
                                "--print",
                                "after_move:" + own + std::string(kSavedWord) + "%(filepath)s",
                                "--print",
                                "playlist:" + own + std::string(kPostWord) + "%(original_url)s",
                                "--progress",
                                "--newline",
                                "--progress-template",
                                "download:" + own + std::string(kProgressWord) + "%(progress._percent_str)s",
                            });
    args.insert(args.end(), links.begin(), links.end());
    return args;
}

std::vector<std::string> downloadArguments(std::string_view link, const OutputName& name, std::string_view videoFormat,
                                           std::string_view tag, PaceBy pace) {
    const std::string one(link);
    return downloadArguments(std::span(&one, 1), name, videoFormat, tag, pace);
}

bool isWatermarkedNote(std::string_view formatNote) {
    return toLowerSimple(formatNote).find("watermark") != std::string::npos;
}

}  // namespace tw
