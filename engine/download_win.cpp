// One download: running yt-dlp for a link and checking the file it says it saved.
#include <windows.h>

#include "common/texts.h"
#include "common/unicode.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/folders.h"
#include "engine/process_win.h"
#include "engine/settings.h"
#include "engine/ytdlp_args.h"
#include "engine/ytdlp_failure.h"

namespace tw {

namespace {

constexpr size_t kMaxOutputLine = 64 * 1024 - 1;  // bytes before the line feed, a CR counted

// The last non-empty, trimmed line of the downloader's standard output.
Result<std::string> lastOutputLine(std::string_view out) {
    std::string_view last;
    while (!out.empty()) {
        size_t nl = out.find('\n');
        std::string_view line = out.substr(0, nl);
        if (line.size() > kMaxOutputLine) return wrapError("read downloader output", makeError("line too long"));
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (auto t = trimUnicodeSpace(line); !t.empty()) last = t;
        if (nl == std::string_view::npos) break;
        out.remove_prefix(nl + 1);
    }
    return std::string(last);
}

struct FileFacts {
    bool directory = false;
    uint64_t size = 0;
};

// Facts about the file at `path`, links followed.
Result<FileFacts> statFollowingLinks(const std::string& path) {
    win::FileHandle file(::CreateFileW(win::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return win::fileError("stat", path, ::GetLastError());
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(file.get(), &info)) return win::fileError("stat", path, ::GetLastError());
    FileFacts facts;
    facts.directory = (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    facts.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    return facts;
}

// The note of the format yt-dlp chose, from the line it printed before the path.
std::string formatNote(std::string_view out) {
    std::string_view note;
    while (!out.empty()) {
        size_t nl = out.find('\n');
        std::string_view line = trimUnicodeSpace(out.substr(0, nl));
        if (line.rfind(kFormatLinePrefix, 0) == 0) {
            line.remove_prefix(kFormatLinePrefix.size());
            size_t space = line.find(' ');
            note = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
        }
        if (nl == std::string_view::npos) break;
        out.remove_prefix(nl + 1);
    }
    return std::string(note);
}

// The codec of a saved MP4, read from the file; kUnknown when it cannot be read.
VideoCodec videoCodecOfFile(const std::string& path) {
    win::FileHandle file(::CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_RANDOM_ACCESS, nullptr));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size)) return VideoCodec::kUnknown;
    return mp4VideoCodec(
        [&](uint64_t offset, void* into, size_t n) -> size_t {
            OVERLAPPED at{};
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD read = 0;
            if (!::ReadFile(file.get(), into, static_cast<DWORD>(n), &read, &at)) return 0;
            return read;
        },
        static_cast<uint64_t>(size.QuadPart));
}

}  // namespace

Result<SavedVideo> Engine::downloadOne(const CancelToken& token, const std::string& link,
                                       const std::string& contentFolder, std::string_view videoFormat) const {
    if (::GetFileAttributesW(win::widen(ytdlpPath).c_str()) == INVALID_FILE_ATTRIBUTES) {
        // Kept in the history in English, as every stored error is.
        return makeError(englishText(TextId::kDownloaderMissing));
    }
    // yt-dlp reads the whole --output value as a template: it fills %(...)s fields, turns
    // %% into % and expands environment variables ($NAME, ${NAME}, %NAME%) anywhere in it.
    // A folder path given there could therefore send the video elsewhere; run in the
    // content folder instead, with a template that is only the file name. yt-dlp prints
    // the absolute path all the same. Its printed output is in the ANSI code page unless
    // asked for UTF-8, and characters that code page lacks would be dropped from the path.
    const std::vector<std::string> args = downloadArguments(link, outputNameFor(contentFolder, link), videoFormat);

    ProcessOutput output;
    if (auto runErr = runHidden(ytdlpPath, args, token, &output, contentFolder)) {
        // Killed by the token: what yt-dlp said last is a progress line or a warning, not
        // why it stopped.
        if (Error ended = token.err()) return ended;
        std::string text = downloaderErrorText(downloaderText(output.err), downloaderText(output.out));
        if (text.empty()) return runErr;
        return makeError(std::move(text));
    }

    auto line = lastOutputLine(output.out);
    if (!line.ok()) return line.error();
    if (line.value().empty()) return makeError("downloader completed without reporting a saved video");
    std::string path = cleanPath(downloaderText(line.value()));
    if (!isAbsoluteWindowsPath(path)) return makeError("downloader reported an invalid relative video path");
    if (!descendantPath(contentFolder, path).ok()) {
        return makeError("downloader reported a video outside the assigned content folder");
    }
    auto facts = statFollowingLinks(path);
    if (!facts.ok()) return wrapError("verify downloaded video", facts.error());
    if (facts.value().directory) return makeError("downloader output is not a regular video file");
    if (facts.value().size < 1) return makeError("downloader saved an empty video file");
    if (auto err = validateResolvedDescendant(contentFolder, path))
        return wrapError("verify downloaded video location", err);
    SavedVideo saved;
    saved.path = std::move(path);
    saved.watermarked = isWatermarkedNote(formatNote(output.out));
    saved.codec = videoCodecOfFile(saved.path);
    return saved;
}

}  // namespace tw
