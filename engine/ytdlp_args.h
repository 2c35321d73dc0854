#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "engine/file_names.h"

// What yt-dlp is told for one download: the file name template, sized for Windows' path
// limit, the format choice and the rest of its arguments. Pure text functions, any thread.
namespace tw {

// The "video_format" setting: the best copy yt-dlp finds, or one that Windows' own
// players open (H.264 video, AAC audio) even at a lower resolution.
inline constexpr std::string_view kVideoFormatBest = "best";
inline constexpr std::string_view kVideoFormatCompatible = "compatible";

// The longest path Windows opens with its default settings (MAX_PATH less the final NUL),
// in UTF-16 units.
inline constexpr size_t kMaxPathUnits = 259;

// How a video's file is named in its content folder. yt-dlp fills the template and names
// the file it writes first like the final one with ".part" after it.
struct OutputName {
    std::string tmpl;    // yt-dlp's --output value: a file name only, no folder
    bool titled = true;  // named as the settings say; otherwise the id alone
    bool fits = true;    // whether even the name chosen keeps a video's path within kMaxPathUnits
};

// The name for a video of `link` saved into `contentFolder`, as `files` names it (today's
// "UPLOADER-ID-TITLE.EXT" by default; see ytdlpNameTemplate): a field yt-dlp lacks left
// out with its separator, never written "NA", the uploader never a Xiaohongshu user's hex
// id (such a note is "ID-TITLE.EXT"). The title is cut so that the whole path, ".part" and
// a photo post's picture part ("-01") included, stays within kMaxPathUnits UTF-16 units,
// also for the subtitles' NAME.LANG.vtt when they are saved; a folder too deep for any
// title, or a custom template that does not fit, gets "ID.EXT".
OutputName outputNameFor(std::string_view contentFolder, std::string_view link, const FileSettings& files = {});

// How yt-dlp keeps a service's pace: kServicePause between the starts of two downloads,
// by Tarrowind's postprocessor in the plugin folder beside yt-dlp (the pause then overlaps
// the work), or, where that folder is missing, yt-dlp's own --sleep-interval, a pause of
// that length before each download.
enum class PaceBy { kPlugin, kSleepInterval };

// The whole argument list for one run of yt-dlp over `links`, in that order, last (each
// given as it is: see ytdlpLinkForm), all saved into one content folder under `name` (sized
// for the link with the longest id). `videoFormat` is a "video_format" value; anything but
// "compatible" means the best copy. No format with the site's watermark is taken while one
// without it exists. yt-dlp prints what BatchReader reads (ytdlp_batch.h), each line
// opened by programLinePrefix(`tag`) and any field a page controls last: a line when a
// link's page is read, progress lines, the chosen format and the saved path. `files` adds
// what is saved beside each video: NAME.txt with its caption, link and publish time (UTF-8;
// written once the video is in place, and again, appended, when the video is downloaded
// again into the same folder), its cover as NAME.EXT and its subtitles as NAME.LANG.vtt.
// With `filesPlugin` (kFilesPluginFile stands beside yt-dlp) the cover is named by its true
// type and, when asked, the files beside the video are dated by the post's publish time.
std::vector<std::string> downloadArguments(std::span<const std::string> links, const OutputName& name,
                                           std::string_view videoFormat, std::string_view tag = {},
                                           PaceBy pace = PaceBy::kPlugin, const FileSettings& files = {},
                                           bool filesPlugin = false);
// The same for one link.
std::vector<std::string> downloadArguments(std::string_view link, const OutputName& name, std::string_view videoFormat,
                                           std::string_view tag = {}, PaceBy pace = PaceBy::kPlugin,
                                           const FileSettings& files = {}, bool filesPlugin = false);

// The plugin file whose postprocessor keeps the pace, relative to the folder of yt-dlp.exe.
inline constexpr std::string_view kPacePluginFile =
    "yt-dlp-plugins\\tarrowind\\yt_dlp_plugins\\postprocessor\\tarrowind_pace.py";
// The plugin file whose postprocessor finishes the files beside a video (its cover's type,
// the publish time), relative to the folder of yt-dlp.exe.
inline constexpr std::string_view kFilesPluginFile =
    "yt-dlp-plugins\\tarrowind\\yt_dlp_plugins\\postprocessor\\tarrowind_files.py";

// Whether a format note says the copy carries the site's watermark.
bool isWatermarkedNote(std::string_view formatNote);

}  // namespace tw
