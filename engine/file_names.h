#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "common/error.h"

// How the videos' files are named and what is saved beside them: the Files dialog's
// settings, the rules a name template must meet, the yt-dlp --output template a name
// becomes and an example of it. Pure text functions, any thread.
namespace tw {

// The "file_names" setting: a preset, or the user's own template ("custom").
inline constexpr std::string_view kFileNamesUploaderTitle = "uploader_title";
inline constexpr std::string_view kFileNamesDateUploaderTitle = "date_uploader_title";
inline constexpr std::string_view kFileNamesDateTitle = "date_title";
inline constexpr std::string_view kFileNamesUploaderDateTitle = "uploader_date_title";
inline constexpr std::string_view kFileNamesCustom = "custom";
// The presets in the order the Files dialog lists them, "custom" last.
inline constexpr std::string_view kFileNameChoices[] = {kFileNamesUploaderTitle, kFileNamesDateUploaderTitle,
                                                        kFileNamesDateTitle, kFileNamesUploaderDateTitle,
                                                        kFileNamesCustom};

// The "file_time" setting: a file keeps the time it was downloaded, or takes the post's.
inline constexpr std::string_view kFileTimeDownload = "download";
inline constexpr std::string_view kFileTimePublish = "publish";

// The Files dialog's settings, kept in config.json under the keys named beside them.
struct FileSettings {
    std::string Names = std::string(kFileNamesUploaderTitle);  // "file_names"
    std::string NameTemplate;                                  // "file_name_template", for "custom"
    std::string Time = std::string(kFileTimeDownload);         // "file_time"
    bool SaveCaption = false;                                  // "save_caption": NAME.txt
    bool SaveCover = false;                                    // "save_cover": NAME.jpg (or its own type)
    bool SaveSubtitles = false;                                // "save_subtitles": NAME.LANG.vtt
    bool PhotoPostSound = false;                               // "photo_post_sound"

    bool operator==(const FileSettings&) const = default;
};

// The value of "file_names" or "file_time" read from a file: one this version knows, else
// the default.
std::string knownFileNames(std::string_view value);
std::string knownFileTime(std::string_view value);

// The template a "file_names" value stands for: a preset's own, `custom` for "custom",
// and today's preset for a value this version does not know. Templates name fields
// {date} (YYYY-MM-DD), {time} (HHMM), {uploader}, {title}, {id} and {service} amid text
// of the user's own.
std::string nameTemplateOf(const FileSettings& s);

// Why `tmpl` cannot name videos (a text for the window, in its language), or an empty
// error: it must name {id} (two videos would otherwise get one name), hold only those
// fields and no path separator or character Windows forbids in a file name, and at most
// kMaxTemplateUnits UTF-16 units.
Error checkNameTemplate(std::string_view tmpl);
inline constexpr size_t kMaxTemplateUnits = 120;

// The rules of the Files dialog's settings: a custom template passes checkNameTemplate.
Error validateFileSettings(const FileSettings& s);

// What a template names: dates and times are the post's in UTC, so that a name is the
// same on every computer and sorts by time; a missing field is left out together with
// the separator on its side toward {id} and the brackets around it.
struct NameFacts {
    std::string date;      // "2026-03-14", or "" when the site gives none
    std::string time;      // "0930"
    std::string uploader;  // the handle, or the name
    std::string title;
    std::string id;
    std::string ext;  // "mp4"
};

// The file name `tmpl` (checked by checkNameTemplate) gives a video with `facts` of the
// service named `service`; for the window's example. Nothing is cut to a path's limit.
std::string exampleFileName(std::string_view tmpl, std::string_view service, const NameFacts& facts);

// How long the fields of a yt-dlp template may be.
struct NameBudget {
    size_t units = 0;    // the name without its extension and its picture part, in UTF-16 units
    size_t idUnits = 0;  // what the id takes at most
};

// yt-dlp's --output template for `tmpl` (checked by checkNameTemplate), or "" when it does
// not fit `budget` with a title of at least a few characters (a template without a title:
// when its fixed parts do not fit). The uploader is "uploader,uploader_id", or "uploader"
// alone for a Xiaohongshu note (`xiaohongshu`), whose uploader_id is a hex id that reads
// as noise. Titles and uploaders are cut in whole characters to what the budget leaves:
// the uploader a third of it (48 bytes at most), the title the rest (120 bytes at most).
// Nothing in `tmpl`'s own text is read by yt-dlp as template syntax or an environment
// variable. Every template ends in kPartTemplate and ".%(ext)s".
std::string ytdlpNameTemplate(std::string_view tmpl, std::string_view service, bool xiaohongshu,
                              const NameBudget& budget);

// What names each picture of a photo post after its post (NAME-01.jpg, NAME-audio.m4a)
// and leaves a video's name as it is: Tarrowind's extractor gives each entry of a post
// its part. kPartUnits is the longest it can add, "-audio".
inline constexpr std::string_view kPartTemplate = "%(tarrowind_part&-|)s%(tarrowind_part|)s";
inline constexpr size_t kPartUnits = 6;

}  // namespace tw
