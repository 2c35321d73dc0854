#include "engine/ytdlp_args.h"

#include <algorithm>

#include <chrono>
#include <cstdio>
#include <optional>

#include "common/unicode.h"
#include "engine/cookies.h"
#include "engine/links.h"
#include "engine/share_sites.h"
#include "engine/ytdlp_batch.h"

namespace tw {

namespace {

constexpr size_t kPartSuffixUnits = 5;  // ".part"
constexpr size_t kExtensionUnits = 5;   // ".mp4", ".webm"
// What subtitles add to a name in place of the extension: ".", their language (TikTok's are
// up to 11 units: "cmn-Hans-CN") and ".vtt".
constexpr size_t kSubtitleSuffixUnits = 1 + 16 + 4;
constexpr size_t kMinIdUnits = 24;  // TikTok's ids have 19 digits, Xiaohongshu's 24 hex digits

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

// The caption's text file: the post's full caption (its title where it has none), the link
// and the publish time in UTC, each on a line of its own. yt-dlp writes it in UTF-8 and
// appends its own line break (CRLF on Windows), so CRLF separates the rest too.
constexpr std::string_view kCaptionText =
    "after_move:%(description,title|)s\r\n\r\n%(original_url,webpage_url|)s"
    "%(timestamp>\r\n%Y-%m-%d %H:%M UTC,upload_date>\r\n%Y-%m-%d|)s";

// What is saved beside each video, named after it: its caption in NAME.txt, written once
// the video is in place (--print-to-file appends: a video downloaded again into the same
// folder adds its caption to the file once more); its cover as yt-dlp finds it on the
// page (the site's own format: converting it would need ffmpeg); its subtitles in every
// language the post has, NAME.LANG.vtt. Tarrowind's files plugin names the cover by its
// bytes and dates the files beside the video, when it stands beside yt-dlp.
void appendSidecarArguments(std::vector<std::string>& args, const OutputName& name, const FileSettings& files,
                            bool filesPlugin) {
    if (files.SaveCover) args.push_back("--write-thumbnail");
    if (files.SaveSubtitles) args.insert(args.end(), {"--write-subs", "--sub-langs", "all"});
    if (files.SaveCaption) {
        constexpr std::string_view kExt = ".%(ext)s";
        std::string textFile = name.tmpl;
        if (textFile.ends_with(kExt)) textFile.replace(textFile.size() - kExt.size(), kExt.size(), ".txt");
        args.insert(args.end(), {"--print-to-file", std::string(kCaptionText), textFile});
    }
    const bool publishTime = files.Time == kFileTimePublish;
    if (filesPlugin && (files.SaveCover || publishTime)) {
        args.push_back("--use-postprocessor");
        args.push_back(std::string("TarrowindFiles:when=after_move;cover=") + (files.SaveCover ? "1" : "0") +
                       ";time=" + (publishTime ? "publish" : "download"));
    }
}

}  // namespace

OutputName outputNameFor(std::string_view contentFolder, std::string_view link, const FileSettings& files) {
    const size_t suffix = std::max(kExtensionUnits, files.SaveSubtitles ? kSubtitleSuffixUnits : 0);
    const size_t used = utf16Units(contentFolder) + 1 + kPartSuffixUnits + suffix + kPartUnits;
    const size_t budget = used < kMaxPathUnits ? kMaxPathUnits - used : 0;
    const size_t idUnits = std::max(kMinIdUnits, lastSegmentLength(link));
    // Xiaohongshu's uploader_id is a 24-digit hex id that reads as noise; its note then
    // goes by its own id. Elsewhere the id names the uploader when no handle or name does
    // (the handle in a Kwai link, from Tarrowind's extractor).
    const bool xiaohongshu = isXiaohongshuLink(link);
    const std::optional<SignInService> service = signInServiceOfLink(link);
    OutputName name;
    std::string tmpl = nameTemplateOf(files);
    if (checkNameTemplate(tmpl)) tmpl = nameTemplateOf(FileSettings{});
    name.tmpl =
        ytdlpNameTemplate(tmpl, serviceTitle(service.value_or(SignInService::kTikTok)), xiaohongshu, {budget, idUnits});
    if (name.tmpl.empty()) {
        name.tmpl = "%(id)s" + std::string(kPartTemplate) + ".%(ext)s";
        name.titled = false;
        // A video's name has no part: the id alone fits when the part's room would take it.
        name.fits = budget + kPartUnits >= idUnits;
    }
    return name;
}

std::vector<std::string> downloadArguments(std::span<const std::string> links, const OutputName& name,
                                           std::string_view videoFormat, std::string_view tag, PaceBy pace,
                                           const FileSettings& files, bool filesPlugin) {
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
                            });
    appendSidecarArguments(args, name, files, filesPlugin);
    args.insert(args.end(), {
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
                                           std::string_view tag, PaceBy pace, const FileSettings& files,
                                           bool filesPlugin) {
    const std::string one(link);
    return downloadArguments(std::span(&one, 1), name, videoFormat, tag, pace, files, filesPlugin);
}

bool isWatermarkedNote(std::string_view formatNote) {
    return toLowerSimple(formatNote).find("watermark") != std::string::npos;
}

}  // namespace tw
