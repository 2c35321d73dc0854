/*
 * Turns what a finished `yt-dlp -U` left behind into an outcome and log text, and tells
 * site-changed download errors from others. Text flows one way: raw output is normalised by
 * looseText, searched for known phrases, and the resulting outcome later picks the sentence. The
 * functions share no state beyond constants, so they can be called in any order.
 */
#include "engine/ytdlp_update.h"

#include "common/texts.h"
#include "common/unicode.h"

namespace tw {

namespace {

// These may keep yt-dlp's own capitals because updateOutcome passes them through looseText before
// comparing.
constexpr std::string_view kReadOnlyMarks[] = {"Unable to write to", "Insufficient permissions to write to"};
constexpr std::string_view kFolderBuildMark = "Auto-update is not supported for unpackaged";
// This and kReportEnd are compared as they stand with loosened text, so they must stay lower case
// and single-spaced or they never match.
constexpr std::string_view kReportRequest = "please report this issue";
constexpr std::string_view kReportEnd = "yt-dlp -u";

// ASCII letters lowered and every run of white space made one space, for matching
// yt-dlp's messages, whose spacing has varied between releases.
std::string looseText(std::string_view text) {
    std::string out;
    bool space = false;
    for (char ch : text) {
        if (ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n') {
            space = true;
            continue;
        }
        // A space is written only once another character follows, so leading and trailing runs
        // vanish: "  Unable \r\n to " becomes "unable to".
        if (space && !out.empty()) out.push_back(' ');
        space = false;
        out.push_back(ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch);
    }
    return out;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

UpdateOutcome updateOutcome(int exitStatus, std::string_view output, std::string_view before, std::string_view after) {
    std::string loose = looseText(output);
    for (std::string_view mark : kReadOnlyMarks) {
        if (contains(loose, looseText(mark))) return UpdateOutcome::kReadOnlyFolder;
    }
    if (contains(loose, looseText(kFolderBuildMark))) return UpdateOutcome::kFolderBuild;
    if (exitStatus != 0) return UpdateOutcome::kFailed;
    // With status 0, an empty `after` counts as kNewest, while an empty `before` with a known
    // `after` counts as kUpdated.
    if (!after.empty() && after != before) return UpdateOutcome::kUpdated;
    return UpdateOutcome::kNewest;
}

std::string updateLogLine(const UpdateReport& r) {
    switch (r.outcome) {
        case UpdateOutcome::kUpdated:
            return uiText(TextId::kUpdatedFromTo,
                          {r.before.empty() ? uiText(TextId::kUnknownVersion) : std::string_view(r.before), r.after});
        case UpdateOutcome::kNewest:
            return uiText(TextId::kAlreadyNewest, {r.after.empty() ? r.before : r.after});
        case UpdateOutcome::kReadOnlyFolder:
            return uiText(TextId::kCannotWriteFolder, {r.folder});
        case UpdateOutcome::kFolderBuild:
            return uiText(TextId::kFolderBuild, {r.folder});
        case UpdateOutcome::kNotFound:
            return uiText(TextId::kNothingToUpdate, {r.folder});
        case UpdateOutcome::kCancelled:
            return std::string(uiText(TextId::kUpdateStopped));
        case UpdateOutcome::kFailed:
            break;
    }
    // A negative status is no exit code of yt-dlp's, so the sentence leaves the number out.
    if (r.exitStatus < 0) return uiText(TextId::kUpdateFailed, {r.lastLine});
    const std::string status = std::to_string(r.exitStatus);
    if (r.lastLine.empty()) return uiText(TextId::kUpdateFailedStatus, {status});
    return uiText(TextId::kUpdateFailedStatusLine, {status, r.lastLine});
}

std::string updateOutputLine(std::string_view line) {
    // Trimming comes first so that trailing blanks don't use up the bytes kept from the end.
    return std::string(lastBytesAtCharacter(trimUnicodeSpace(line), kMaxUpdateLogLine));
}

std::string lastNonEmptyLine(std::string_view text) {
    std::string_view last;
    while (!text.empty()) {
        size_t nl = text.find('\n');
        // On a final line without a newline, `nl` is npos and substr takes all that remains.
        if (auto t = trimUnicodeSpace(text.substr(0, nl)); !t.empty()) last = t;
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    return std::string(last);
}

bool isSiteChangedError(std::string_view errorText) {
    // Closing full stops are dropped next, so "... yt-dlp -U." still ends with kReportEnd.
    std::string loose = looseText(errorText);
    while (!loose.empty() && (loose.back() == '.' || loose.back() == ' ')) loose.pop_back();
    // The length test must come first: on a shorter text the subtraction would wrap round and
    // compare would throw.
    if (loose.size() < kReportEnd.size() ||
        loose.compare(loose.size() - kReportEnd.size(), kReportEnd.size(), kReportEnd) != 0) {
        return false;
    }
    return contains(loose, kReportRequest);
}

std::string siteChangedHint(int64_t count) {
    if (count <= 0) return {};
    return uiCountText(count, TextId::kSiteChangedOne, TextId::kSiteChangedMany);
}

}  // namespace tw
