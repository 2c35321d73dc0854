// A stand-in for yt-dlp.exe. Tests copy it beside the program under test as yt-dlp.exe.
//
// It accepts exactly the argument list Tarrowind passes for a run of downloads, several
// links last (and, alone, --version or -U, see below); anything else: a usage message on
// standard error and exit status 2, as yt-dlp does for bad options. Like yt-dlp it takes
// the links in order, goes on after a failed one and ends with status 1 when any failed.
// Each start appends a line to yt-dlp.starts beside itself, each run "LINKS START_MS" to yt-dlp.runs, each link its
// line to yt-dlp.calls and "LINK START_MS END_MS" to yt-dlp.times (milliseconds since 1970), and each link given
// cookies (--cookies FILE) the file's content to yt-dlp.cookies; with TW_FAKE_REFRESH_COOKIE set it also writes a
// refreshed cookie back into that file, as yt-dlp does at its end. Each link appends "LINK --proxy VALUE" (the
// value as given, in double quotes) or "LINK no --proxy" to yt-dlp.proxies; a --proxy whose host is
// dead.proxy.test, refusing.proxy.test or password.proxy.test (unless its user information is kim:right) fails the
// link with the words of Debian's current yt-dlp for a proxy on a dead port, one that refuses the tunnel, and one that
// wants a password. Otherwise each link acts out the scenario named by its
// account: https://www.tiktok.com/@SCENARIO/video/ID (a link without an @account acts as "ok"), ID being the link's
// last path element without its query. A link on www.xiaohongshu.com that carries no xsec_token parameter acts as
// "notoken", as the site serves no note without it; with TW_FAKE_NOTE_SCENARIO set, every Xiaohongshu link acts out
// that scenario instead, with or without its token.
//
// What a real run costs can be set: TW_FAKE_STARTUP_MS once a run (yt-dlp importing
// itself and matching its extractors), TW_FAKE_PAGE_MS for each link's page and
// TW_FAKE_VIDEO_MS for each video; with TW_FAKE_REAL_PACE set it also pauses for the
// --sleep-interval before each video. Its texts are those of Debian's current yt-dlp
// (2026.10.26), or with TW_FAKE_YTDLP_2023 set those of bookworm's 2023.03.04 where they
// differ (a gone, a private video, a changed site).
//
// Like yt-dlp it treats the whole --output value as a template: %(...)s fields are filled
// (uploader with SCENARIO, uploader_id with "u" and SCENARIO, id with ID, title with
// TW_FAKE_TITLE or "clip", ext with "mp4", timestamp with the publish time below, formatted
// in UTC by "timestamp>%Y-%m-%d" and the like; a Xiaohongshu note has no uploader, a hex
// uploader_id and no time, as yt-dlp's extractor gives it), with yt-dlp's alternatives "a,b",
// replacement "&text", default "|text" and byte precision ".NB" (cut at a character), a
// missing field without a default written "NA", and the characters Windows forbids in a
// title turned into their full-width twins; "%%" becomes "%", $NAME, ${NAME} and %NAME% of
// defined variables are expanded, a relative result is taken against the working folder,
// and missing folders are made. The folder of the result is the content folder. Like
// yt-dlp it prints in the ANSI code page, dropping the characters that code page lacks,
// unless it is given --encoding utf-8. It prints what the program's --print arguments ask
// for: "[tarrowind] start LINK" once a link's page is read (not for a page that fails),
// progress lines, then "[tarrowind] format ID NOTE" and "[tarrowind] saved PATH". The
// video it writes is a small MP4 whose sample description names its codec: H.264 unless a
// scenario says otherwise. The template is one of the shapes the program writes: a file
// names preset or the id alone, each ending in the picture part.
//
// Beside a video an "ok" link saves (photo posts aside) it writes what the program asks
// for between --output and its prints, each exactly as the program gives it: with
// --write-thumbnail the cover (NAME.image, or NAME.jpg as Tarrowind's files plugin names
// it), with --write-subs --sub-langs all the subtitles NAME.eng-US.vtt, with
// --print-to-file the caption file NAME.txt (appended to, as yt-dlp does: its title, the
// link and the publish time); with --use-postprocessor TarrowindFiles:...;time=publish
// it then dates these files (not the video) by the publish time.
//
//   ok           writes the video, prints progress lines, its format and its path
//   hevc         offers H.264 at 540p and H.265 at 1080p, as TikTok does: saves the H.265
//                one, or the H.264 one when asked to sort by "vcodec:h264,acodec:aac"
//   watermarked  offers only the site's watermarked copy (format note "watermarked")
//   cleanhevc    the only H.264 copy is watermarked: saves the clean H.265 one, also for H.264
//   gone         fails; TikTok's "Video not available, status code 100004"
//   private      fails; TikTok's "You do not have permission to view this post. Log into ..."
//   loginwall    fails; TikTok's "TikTok is requiring login for access to this content ..."
//   ratelimit    fails; "HTTP Error 429: Too Many Requests" on the page
//   unsupported  fails; the generic extractor's "Unsupported URL" (a Kwai page without video)
//   nokwaivideo  fails; Tarrowind's Kwai extractor's "this Kwai page has no video"
//   imagenote    fails; Xiaohongshu's "No video formats found!" with yt-dlp's report request
//   loginpage    fails; Xiaohongshu's "Unable to extract initial state" with the request
//   slow         waits 1.5 s, then acts as ok
//   slow3s       waits 3 s, then acts as ok (a download that takes a while)
//   fail         the page is read, then the video file is refused: a 4000-byte WARNING line,
//                a line of 1000 '#' less kFailTail's length, and kFailTail ("ERROR: ... 403")
//   notoken      acts as imagenote: what Xiaohongshu serves for a note without its token
//   stdoutfail   fails; an error line on stdout only
//   silentfail   fails and prints nothing
//   relative     writes the video, prints its bare file name
//   outside      writes the video into the content folder's parent, prints that path
//   folderitself prints the content folder's own path
//   dir          makes a folder named like the video, prints its path
//   empty        writes a 0-byte video, prints its path
//   missing      prints the video's path without writing it
//   nothing      prints nothing, and counts as no failure
//   printenv     prints the value of TW_FAKE_PRINT as the last line
//   grow         appends the text of TW_FAKE_APPEND to the file TW_FAKE_APPEND_TO (a TXT
//                file that gains a link while its first link downloads), then acts as "ok"
//   ansi         writes the video, prints its path in the ANSI code page even when asked
//                for UTF-8, as a build that ignores --encoding would
//   sleep        prints one line, then sleeps until killed
//   quiet        prints nothing at all after its start line and sleeps until killed (a stall)
//   crash        prints a Python traceback and dies with an access violation's status
//   child        starts a copy of itself that appends to <content folder>\child-writes.bin
//                every 50 ms (holding our stdout and stderr, as ffmpeg would), then sleeps
//   longline     a 70 KiB line on stdout, then writes the video and prints its path
//   crline       exit 0; "one\rtwo\r\nthree\n" on stdout (a bare carriage return inside a line)
//   bigflood     exit 0; kBigFloodMiB MiB on stdout, in lines of 4 KiB
//   forge        its format note holds a carriage return, a line feed and saved lines of its
//                own for TW_FAKE_PRINT, as a page can make yt-dlp print; then its video is refused
//   A /photo/ link of "ok" or "cut" acts out a photo post: three pictures (JPEG, WebP bytes
//   under a .jpg name, PNG) named like the video with -01, -02, -03, each appended to
//   yt-dlp.pictures when written; "cut" fails at the third unless TW_FAKE_POST_WHOLE is set.
//   flood        exit 0; kFloodLines numbered lines on each of stdout ("out N") and stderr
//                ("err N"), written in large blocks that alternate between the two
//
//   sitechanged  fails; yt-dlp's extractor error asking for a report ("... yt-dlp -U")
//
// `yt-dlp.exe --version` alone (not recorded in yt-dlp.calls) prints a version as yt-dlp
// does, a date: the content of yt-dlp.version beside itself when that file exists (an
// update wrote it), else TW_FAKE_VERSION when set, otherwise today's date (2025.01.31), so
// the stand-in is never outdated unless a test makes it so. With TW_FAKE_VERSION_HANG set
// it prints nothing and sleeps until killed, as a yt-dlp that never answers.
//
// `yt-dlp.exe -U` alone (not recorded either) acts out TW_FAKE_UPDATE, with yt-dlp's words:
//   newest       (also when unset) says it is up to date; exit 0
//   updated      writes kUpdatedVersion into yt-dlp.version, leaves yt-dlp.exe.old beside
//                itself as the Windows build does (its own clean-up of it never runs
//                here), says it updated; exit 0
//   readonly     "ERROR: Unable to write to ...yt-dlp.exe.new; try running as administrator"; exit 100
//   readonlynew  "ERROR: Insufficient permissions to write to ...yt-dlp.exe"; exit 100
//   folderbuild  "ERROR: Auto-update is not supported for unpackaged executables; ..."; exit 100
//   hang         prints its current version, then sleeps until killed
//   other        "ERROR: Unable to obtain version info (...)"; exit 100
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/mp4_sample.h"

namespace {

const char kFailTail[] = "ERROR: unable to download video data: HTTP Error 403: Forbidden";
const int kFloodLines = 40000;
const int kBigFloodMiB = 256;
const wchar_t kWriterMode[] = L"--tw-fake-writer";
const char kUpdatedVersion[] = "2099.12.31";
const char kReportRequest[] =
    "; please report this issue on  https://github.com/yt-dlp/yt-dlp/issues?q= , filling out the appropriate issue "
    "template. Confirm you are on the latest version using  yt-dlp -U";
const wchar_t kCompatibleSort[] = L"vcodec:h264,acodec:aac";

std::string utf8(std::wstring_view text) {
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(n, '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n, nullptr, nullptr);
    return out;
}

void put(DWORD stream, std::string_view text) {
    DWORD n = 0;
    ::WriteFile(::GetStdHandle(stream), text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
}

void append(const std::wstring& path, std::string_view text) {
    HANDLE h = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    ::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &n, nullptr);
    ::CloseHandle(h);
}

void writeVideo(const std::wstring& path, std::string_view content) {
    HANDLE h = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return;
    DWORD n = 0;
    ::WriteFile(h, content.data(), static_cast<DWORD>(content.size()), &n, nullptr);
    ::CloseHandle(h);
}

std::wstring folderOf(const std::wstring& path) {
    return path.substr(0, path.find_last_of(L'\\'));
}

// How yt-dlp encodes what it prints: UTF-8 when asked with --encoding utf-8, otherwise
// the ANSI code page, dropping every character that code page lacks.
bool printUTF8 = false;

std::string printed(std::wstring_view text) {
    if (printUTF8) return utf8(text);
    std::string out;
    for (size_t i = 0; i < text.size();) {
        int units = (IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1])) ? 2 : 1;
        char buf[8];
        BOOL lossy = FALSE;
        int n = ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, text.data() + i, units, buf, sizeof buf, nullptr,
                                      &lossy);
        if (n > 0 && !lossy) out.append(buf, n);
        i += units;
    }
    return out;
}

std::wstring wide(std::string_view text) {
    int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(n, L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
    return out;
}

// At most `bytes` bytes of `text` in UTF-8, cut at a character, as yt-dlp's ".NB" does.
std::wstring cutBytes(const std::wstring& text, size_t bytes) {
    std::string u = utf8(text);
    if (u.size() <= bytes) return text;
    size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(u[end]) & 0xC0) == 0x80) --end;
    return wide(std::string_view(u).substr(0, end));
}

// What yt-dlp puts in a file name for a field's value: the characters Windows forbids
// become their full-width twins.
std::wstring sanitized(std::wstring value) {
    const std::wstring_view from = L"\\/:*?\"<>|";
    const std::wstring_view to = L"\u29F9\u29F8\uFF1A\uFF0A\uFF1F\uFF02\uFF1C\uFF1E\uFF5C";
    for (auto& c : value) {
        if (size_t at = from.find(c); at != std::wstring_view::npos) c = to[at];
    }
    return value;
}

struct Video {
    std::wstring uploader, uploaderId, id, title;
    long long timestamp = 0;  // seconds since 1970; 0 for none
};

// `seconds` since 1970 in UTC as strftime's %Y, %m, %d, %H and %M write it in `format`.
std::wstring utcTime(long long seconds, std::wstring_view format) {
    ULARGE_INTEGER ticks;
    ticks.QuadPart = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME ft{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME st{};
    ::FileTimeToSystemTime(&ft, &st);
    std::wstring out;
    for (size_t i = 0; i < format.size(); ++i) {
        const wchar_t c = i + 1 < format.size() && format[i] == L'%' ? format[++i] : 0;
        const int value = c == L'Y'   ? st.wYear
                          : c == L'm' ? st.wMonth
                          : c == L'd' ? st.wDay
                          : c == L'H' ? st.wHour
                          : c == L'M' ? st.wMinute
                                      : -1;
        if (value < 0) {
            out += c ? format.substr(i - 1, 2) : format.substr(i, 1);
            continue;
        }
        wchar_t digits[8];
        std::swprintf(digits, 8, c == L'Y' ? L"%04d" : L"%02d", value);
        out += digits;
    }
    return out;
}

// The template filled in as yt-dlp fills it: %(a,b&replacement|default).NB fields, other
// precisions and conversions ignored, "%%" turned into "%".
std::wstring fillTemplate(std::wstring_view tmpl, const Video& v) {
    auto field = [&](std::wstring_view name, std::wstring* out) {
        if (const size_t strf = name.find(L'>'); strf != std::wstring_view::npos) {
            if (name.substr(0, strf) != L"timestamp" || v.timestamp == 0) return false;
            *out = utcTime(v.timestamp, name.substr(strf + 1));
            return true;
        }
        if (name == L"uploader")
            *out = v.uploader;
        else if (name == L"uploader_id")
            *out = v.uploaderId;
        else if (name == L"id")
            *out = v.id;
        else if (name == L"title")
            *out = v.title;
        else if (name == L"ext")
            *out = L"mp4";
        else
            return false;
        return !out->empty();
    };
    std::wstring out;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        if (tmpl[i] != L'%' || i + 1 >= tmpl.size()) {
            out.push_back(tmpl[i]);
            continue;
        }
        if (tmpl[i + 1] == L'%') {
            out.push_back(L'%');
            ++i;
            continue;
        }
        size_t close = tmpl[i + 1] == L'(' ? tmpl.find(L')', i + 2) : std::wstring_view::npos;
        size_t conv = close == std::wstring_view::npos ? close : tmpl.find_first_of(L"diouxXeEfFgGcrsaBjlqDSU", close);
        if (conv == std::wstring_view::npos) {
            out.push_back(tmpl[i]);
            continue;
        }
        std::wstring_view expr = tmpl.substr(i + 2, close - (i + 2));
        std::wstring_view spec = tmpl.substr(close + 1, conv - close - 1);
        size_t bar = expr.find(L'|');
        std::wstring_view fallback = bar == std::wstring_view::npos ? L"NA" : expr.substr(bar + 1);
        expr = expr.substr(0, bar);
        size_t amp = expr.find(L'&');
        std::wstring value;
        bool found = false;
        for (std::wstring_view names = expr.substr(0, amp); !found && !names.empty();) {
            size_t comma = names.find(L',');
            found = field(names.substr(0, comma), &value);
            names = comma == std::wstring_view::npos ? std::wstring_view() : names.substr(comma + 1);
        }
        if (found && amp != std::wstring_view::npos) value = std::wstring(expr.substr(amp + 1));
        if (!found) value = std::wstring(fallback);
        if (found && amp == std::wstring_view::npos) value = sanitized(value);
        if (tmpl[conv] == L'B' && !spec.empty() && spec[0] == L'.') {
            value = cutBytes(value, std::wcstoul(std::wstring(spec.substr(1)).c_str(), nullptr, 10));
        }
        out += value;
        i = conv;
    }
    return out;
}

// $NAME, ${NAME} and %NAME% replaced by the values of defined variables, as Python's
// os.path.expandvars does on Windows; an undefined one stays as written.
std::wstring expandVariables(std::wstring_view text) {
    auto value = [](std::wstring_view name, std::wstring* out) {
        if (name.empty()) return false;
        std::wstring n(name);
        wchar_t buf[32768];
        DWORD len = ::GetEnvironmentVariableW(n.c_str(), buf, 32768);
        if (len == 0 || len >= 32768) return false;
        out->assign(buf, len);
        return true;
    };
    auto isNameChar = [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'_' ||
               c == L'-';
    };
    std::wstring out;
    for (size_t i = 0; i < text.size();) {
        wchar_t c = text[i];
        std::wstring v;
        if (c == L'%') {
            size_t end = text.find(L'%', i + 1);
            if (end != std::wstring_view::npos && value(text.substr(i + 1, end - i - 1), &v)) {
                out += v;
                i = end + 1;
                continue;
            }
        } else if (c == L'$' && i + 1 < text.size() && text[i + 1] == L'{') {
            size_t end = text.find(L'}', i + 2);
            if (end != std::wstring_view::npos && value(text.substr(i + 2, end - i - 2), &v)) {
                out += v;
                i = end + 1;
                continue;
            }
        } else if (c == L'$') {
            size_t end = i + 1;
            while (end < text.size() && isNameChar(text[end])) ++end;
            if (value(text.substr(i + 1, end - i - 1), &v)) {
                out += v;
                i = end;
                continue;
            }
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

std::wstring fullPath(const std::wstring& path) {
    wchar_t buf[32768];
    DWORD n = ::GetFullPathNameW(path.c_str(), 32768, buf, nullptr);
    return n > 0 && n < 32768 ? std::wstring(buf, n) : path;
}

void makeFolders(const std::wstring& folder) {
    if (folder.size() <= 3 || ::GetFileAttributesW(folder.c_str()) != INVALID_FILE_ATTRIBUTES) return;
    makeFolders(folderOf(folder));
    ::CreateDirectoryW(folder.c_str(), nullptr);
}

std::wstring selfPath() {
    wchar_t buf[32768];
    DWORD n = ::GetModuleFileNameW(nullptr, buf, 32768);
    return std::wstring(buf, n);
}

int usage(const std::string& why) {
    put(STD_ERROR_HANDLE, "Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: " + why + "\n");
    return 2;
}

[[noreturn]] void sleepForever() {
    for (;;) ::Sleep(INFINITE);
}

// The child scenario's grandchild: keeps the content folder changing until it is killed.
[[noreturn]] void writeForever(const std::wstring& file) {
    for (;;) {
        append(file, "12345678");
        ::Sleep(50);
    }
}

void startWriter(const std::wstring& file) {
    std::wstring self = selfPath();
    std::wstring cmd = L"\"" + self + L"\" " + kWriterMode + L" \"" + file + L"\"";
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    si.hStdOutput = ::GetStdHandle(STD_OUTPUT_HANDLE);
    si.hStdError = ::GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi{};
    if (::CreateProcessW(self.c_str(), cmd.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                         &pi)) {
        ::CloseHandle(pi.hThread);
        ::CloseHandle(pi.hProcess);
    }
}

std::string floodLines(const char* prefix, int from, int to) {
    std::string out;
    char line[32];
    for (int i = from; i < to; ++i) out.append(line, std::snprintf(line, sizeof line, "%s %d\n", prefix, i));
    return out;
}

bool hasEnv(const wchar_t* name) {
    return ::GetEnvironmentVariableW(name, nullptr, 0) > 0;
}

std::wstring versionFile() {
    return folderOf(selfPath()) + L"\\yt-dlp.version";
}

std::string currentVersion() {
    HANDLE h = ::CreateFileW(versionFile().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        char buf[64];
        DWORD n = 0;
        BOOL read = ::ReadFile(h, buf, sizeof buf, &n, nullptr);
        ::CloseHandle(h);
        if (read && n > 0) return std::string(buf, n);
    }
    wchar_t value[256];
    DWORD n = ::GetEnvironmentVariableW(L"TW_FAKE_VERSION", value, 256);
    if (n > 0 && n < 256) return utf8(std::wstring_view(value, n));
    SYSTEMTIME today;
    ::GetLocalTime(&today);
    char line[32];
    std::snprintf(line, sizeof line, "%04u.%02u.%02u", today.wYear, today.wMonth, today.wDay);
    return line;
}

int printVersion() {
    if (hasEnv(L"TW_FAKE_VERSION_HANG")) sleepForever();
    put(STD_OUTPUT_HANDLE, currentVersion() + "\n");
    return 0;
}

int update() {
    wchar_t value[64] = {};
    DWORD n = ::GetEnvironmentVariableW(L"TW_FAKE_UPDATE", value, 64);
    std::wstring how = n > 0 && n < 64 ? std::wstring(value, n) : L"newest";
    std::string current = currentVersion();
    std::string self = utf8(selfPath());
    put(STD_OUTPUT_HANDLE, "Current version: stable@" + current + " from yt-dlp/yt-dlp\n");
    if (how == L"newest") {
        put(STD_OUTPUT_HANDLE, "Latest version: stable@" + current +
                                   " from yt-dlp/yt-dlp\nyt-dlp is up to date (stable@" + current +
                                   " from yt-dlp/yt-dlp)\n");
        return 0;
    }
    if (how == L"updated") {
        put(STD_OUTPUT_HANDLE, std::string("Latest version: stable@") + kUpdatedVersion +
                                   " from yt-dlp/yt-dlp\nUpdating to stable@" + kUpdatedVersion +
                                   " from yt-dlp/yt-dlp ...\n");
        HANDLE h = ::CreateFileW(versionFile().c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 100;
        DWORD written = 0;
        ::WriteFile(h, kUpdatedVersion, sizeof kUpdatedVersion - 1, &written, nullptr);
        ::CloseHandle(h);
        writeVideo(selfPath() + L".old", "the replaced yt-dlp.exe");
        put(STD_OUTPUT_HANDLE, std::string("Updated yt-dlp to stable@") + kUpdatedVersion + " from yt-dlp/yt-dlp\n");
        return 0;
    }
    if (how == L"hang") sleepForever();
    if (how == L"readonly") {
        put(STD_ERROR_HANDLE, "ERROR: Unable to write to " + self + ".new; try running as administrator\n");
    } else if (how == L"readonlynew") {
        put(STD_ERROR_HANDLE, "ERROR: Insufficient permissions to write to " + self + "\n");
    } else if (how == L"folderbuild") {
        put(STD_ERROR_HANDLE,
            "ERROR: Auto-update is not supported for unpackaged executables; Re-download the latest release\n");
    } else if (how == L"other") {
        put(STD_ERROR_HANDLE,
            "ERROR: Unable to obtain version info (<urlopen error [Errno 11001] getaddrinfo failed>); Please try again "
            "later or visit  https://github.com/yt-dlp/yt-dlp/releases/latest\n");
    } else {
        put(STD_ERROR_HANDLE, "ERROR: fake yt-dlp has no update scenario " + utf8(how) + "\n");
    }
    return 100;
}

}  // namespace

// Milliseconds since 1970, comparable between processes.
long long nowMs() {
    FILETIME ft;
    ::GetSystemTimeAsFileTime(&ft);
    ULARGE_INTEGER t{{ft.dwLowDateTime, ft.dwHighDateTime}};
    return static_cast<long long>(t.QuadPart / 10000 - 11644473600000LL);
}

DWORD envMs(const wchar_t* name) {
    wchar_t value[32] = {};
    DWORD n = ::GetEnvironmentVariableW(name, value, 32);
    return n > 0 && n < 32 ? static_cast<DWORD>(std::wcstoul(value, nullptr, 10)) : 0;
}

// What the argument list asked for, besides the links.
struct Run {
    std::wstring outputTemplate;
    std::wstring own = L"[tarrowind] ";  // what opens the lines the program asks for, its run's tag in it
    bool preferH264 = false;
    DWORD pauseMs = 0;            // --sleep-interval, before each download
    DWORD paceMs = 0;             // Tarrowind's pace plugin: between the starts of two downloads
    std::wstring cookies;         // --cookies FILE
    std::wstring browserCookies;  // --cookies-from-browser BROWSER[:PROFILE]
    bool proxied = false;         // --proxy given
    std::wstring proxy;           // its value
    bool old = false;             // TW_FAKE_YTDLP_2023: the texts of Debian's 2023 yt-dlp
    bool cover = false;           // --write-thumbnail
    bool subtitles = false;       // --write-subs --sub-langs all
    std::wstring captionFile;     // --print-to-file's file template
    bool coverByType = false;     // the files plugin's cover=1
    bool publishTime = false;     // the files plugin's time=publish
    bool sound = false;           // --extractor-args tiktok:tarrowind_sound=1: a photo post's sound too
};

// What Debian's current yt-dlp says for a proxy that lets nothing through (tests/proxy_ytdlp_test.cpp
// runs it), by the proxy's host; "" for any other proxy.
std::string proxyFailureWords(const std::wstring& proxy, const std::string& extractor) {
    const std::string url = utf8(proxy);
    if (url.find("://") == std::string::npos) return "";  // "": no proxy at all
    const std::string host = url.substr(url.rfind('@') == std::string::npos ? url.find("://") + 3 : url.rfind('@') + 1);
    const std::string head = "ERROR: " + extractor + "Unable to download webpage: ";
    if (host.rfind("dead.proxy.test", 0) == 0) {
        return head +
               "('Unable to connect to proxy', NewConnectionError(\"HTTPSConnection(host='dead.proxy.test', port=8080): "
               "Failed to establish a new connection: [WinError 10061] No connection could be made because the target "
               "machine actively refused it\")) (caused by ProxyError('...'))" + std::string(kReportRequest);
    }
    if (host.rfind("refusing.proxy.test", 0) == 0) {
        return head +
               "('Unable to connect to proxy', OSError('Tunnel connection failed: 403 Forbidden')) (caused by "
               "ProxyError(\"('Unable to connect to proxy', OSError('Tunnel connection failed: 403 Forbidden'))\"))" +
               std::string(kReportRequest);
    }
    if (host.rfind("password.proxy.test", 0) == 0 && url.find("://kim:right@") == std::string::npos) {
        return head +
               "('Unable to connect to proxy', OSError('Tunnel connection failed: 407 Proxy Authentication Required')) "
               "(caused by ProxyError(\"('Unable to connect to proxy', OSError('Tunnel connection failed: 407 Proxy "
               "Authentication Required'))\"))" + std::string(kReportRequest);
    }
    return "";
}

// One link of the run acted out as yt-dlp would: 0 when it was saved, 1 when it failed.
int actOut(const std::wstring& link, const Run& run) {
    const long long started = nowMs();
    struct Timed {
        const std::wstring& link;
        long long started;
        ~Timed() {
            append(folderOf(selfPath()) + L"\\yt-dlp.times",
                   utf8(link) + " " + std::to_string(started) + " " + std::to_string(nowMs()) + "\n");
        }
    } timed{link, started};
    append(folderOf(selfPath()) + L"\\yt-dlp.calls", utf8(link) + "\n");
    append(folderOf(selfPath()) + L"\\yt-dlp.proxies",
           utf8(link) + (run.proxied ? " --proxy \"" + utf8(run.proxy) + "\"\n" : " no --proxy\n"));
    if (run.proxied) {
        const bool onNote = link.find(L"://www.xiaohongshu.com/") != std::wstring::npos;
        const std::string extractor = onNote ? "[XiaoHongShu] " : "[TikTok] ";
        const std::wstring bare = link.substr(0, link.find(L'?'));
        const std::string words = proxyFailureWords(run.proxy, extractor + utf8(bare.substr(bare.rfind(L'/') + 1)) + ": ");
        if (!words.empty()) {
            put(STD_ERROR_HANDLE, words + "\n");
            return 1;
        }
    }
    if (!run.cookies.empty()) {
        // What the run was given as the user's cookies, for the tests to read back.
        HANDLE h =
            ::CreateFileW(run.cookies.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        std::string content;
        if (h != INVALID_HANDLE_VALUE) {
            char buf[65536];
            DWORD n = 0;
            if (::ReadFile(h, buf, sizeof buf, &n, nullptr)) content.assign(buf, n);
            ::CloseHandle(h);
        }
        append(folderOf(selfPath()) + L"\\yt-dlp.cookies", utf8(link) + "\n" + content + "\n--\n");
        if (hasEnv(L"TW_FAKE_REFRESH_COOKIE")) {
            append(run.cookies, ".tiktok.com\tTRUE\t/\tTRUE\t0\trefreshed\tnew-session-value\n");
        }
    }
    if (!run.browserCookies.empty()) {
        append(folderOf(selfPath()) + L"\\yt-dlp.cookies",
               utf8(link) + "\nbrowser " + utf8(run.browserCookies) + "\n--\n");
    }

    std::wstring scenario = L"ok";
    if (size_t account = link.find(L"/@"); account != std::wstring::npos) {
        scenario = link.substr(account + 2, link.find(L'/', account + 2) - (account + 2));
        if (scenario == L"_") scenario = L"ok";  // TikTok's link for a video without its account
    }
    std::wstring path = link.substr(0, link.find(L'?'));
    std::wstring id = path.substr(path.find_last_of(L'/') + 1);
    if (id.empty()) id = L"0";
    const bool note = path.find(L"://www.xiaohongshu.com/") != std::wstring::npos;
    if (note) {
        wchar_t forced[64] = {};
        DWORD n = ::GetEnvironmentVariableW(L"TW_FAKE_NOTE_SCENARIO", forced, 64);
        if (n > 0 && n < 64) {
            scenario = forced;
        } else if (link.find(L"xsec_token=", path.size()) == std::wstring::npos) {
            scenario = L"notoken";
        }
    }
    // The page itself: what reading it costs on a real site.
    if (DWORD page = envMs(L"TW_FAKE_PAGE_MS")) ::Sleep(page);

    wchar_t title[1024];
    DWORD titleLength = ::GetEnvironmentVariableW(L"TW_FAKE_TITLE", title, 1024);
    // yt-dlp's Xiaohongshu extractor gives a note no uploader, only the user's hex id.
    Video facts{note ? L"" : scenario, note ? L"5c31698d0000000007018a31" : L"u" + scenario, id,
                titleLength > 0 && titleLength < 1024 ? std::wstring(title, titleLength) : L"clip"};
    facts.timestamp = note ? 0 : 1773477000;  // the publish time "posted" prints
    // As yt-dlp does: the whole template is filled and its variables expanded, and a
    // relative result is taken against the working folder; missing folders are made.
    std::wstring video = fullPath(expandVariables(fillTemplate(run.outputTemplate, facts)));
    std::wstring folder = folderOf(video);
    std::wstring name = video.substr(folder.size() + 1);
    makeFolders(folder);
    std::string videoData = tw::test::mp4File("avc1");
    std::wstring format = L"play_addr-0 ";
    const std::string said = utf8(id);
    // The page was read: yt-dlp's pre_process print.
    auto startLine = [&] { put(STD_OUTPUT_HANDLE, printed(run.own + L"start " + link + L"\n")); };
    // The publish time yt-dlp gives: TikTok's (a fixed day, 2026-03-14 08:30 UTC); none for a note.
    const std::wstring posted = note ? L"NA" : L"1773477000";
    auto printPath = [&](const std::wstring& path) {
        put(STD_OUTPUT_HANDLE, printed(run.own + L"part NA\n" + run.own + L"posted " + posted + L"\n" + run.own +
                                       L"format " + format + L"\n" + run.own + L"saved " + path + L"\n"));
    };
    auto fail = [&](std::string_view warning, std::string_view error) {
        put(STD_ERROR_HANDLE, std::string(warning) + std::string(error) + "\n");
        return 1;
    };
    auto download = [&] {
        if (run.pauseMs > 0 && hasEnv(L"TW_FAKE_REAL_PACE")) ::Sleep(run.pauseMs);
        // As the pace plugin does: no sooner than its pause after the previous download's start.
        static long long lastDownloadStart = 0;
        if (run.paceMs > 0 && hasEnv(L"TW_FAKE_REAL_PACE") && lastDownloadStart > 0) {
            const long long due = lastDownloadStart + run.paceMs;
            if (const long long now = nowMs(); now < due) ::Sleep(static_cast<DWORD>(due - now));
        }
        lastDownloadStart = nowMs();
        if (DWORD media = envMs(L"TW_FAKE_VIDEO_MS")) ::Sleep(media);
    };
    const std::string feedWarning =
        run.old ? "WARNING: [TikTok] Unable to download video feed: HTTP Error 404: Not Found; trying with webpage\n"
                : "";
    const std::string login =
        ". Log into an account that has access. Use --cookies-from-browser or --cookies for the authentication. See  "
        "https://github.com/yt-dlp/yt-dlp/wiki/FAQ#how-do-i-pass-cookies-to-yt-dlp  for how to manually pass cookies";

    if (scenario == L"hevc") {
        if (!run.preferH264) {
            videoData = tw::test::mp4File("hvc1", false);
            format = L"bytevc1_1080p_1406058-0 ";
        }
        scenario = L"ok";
    } else if (scenario == L"cleanhevc") {
        // The only H.264 copy carries the watermark: the clean copy is H.265, even under
        // "compatible", as the format choice never takes a watermarked copy over a clean one.
        videoData = tw::test::mp4File("hvc1", false);
        format = L"bytevc1_1080p_1406058-0 ";
        scenario = L"ok";
    } else if (scenario == L"watermarked") {
        format = L"download_addr-0 watermarked";
        scenario = L"ok";
    } else if (scenario == L"gone") {
        return fail(feedWarning, "ERROR: [TikTok] " + said + ": Video not available" +
                                     (run.old ? "" : ", status code 100004") + kReportRequest);
    } else if (scenario == L"private") {
        if (run.old) return fail(feedWarning, "ERROR: [TikTok] " + said + ": This video is private");
        return fail("", "ERROR: [TikTok] " + said + ": You do not have permission to view this post" + login);
    } else if (scenario == L"loginwall") {
        return fail("", "ERROR: [TikTok] " + said + ": TikTok is requiring login for access to this content" + login);
    } else if (scenario == L"ratelimit") {
        return fail("", "ERROR: [TikTok] " + said +
                            ": Unable to download webpage: HTTP Error 429: Too Many Requests (caused by "
                            "<HTTPError 429: Too Many Requests>)");
    } else if (scenario == L"unsupported") {
        return fail("WARNING: [generic] Falling back on generic information extractor\n",
                    "ERROR: Unsupported URL: " + utf8(link));
    } else if (scenario == L"nokwaivideo") {
        return fail("", "ERROR: [kwai] " + said + ": this Kwai page has no video");
    } else if (scenario == L"imagenote" || scenario == L"notoken") {
        return fail("", "ERROR: [XiaoHongShu] " + said + ": No video formats found!" + kReportRequest);
    } else if (scenario == L"loginpage") {
        return fail("", "ERROR: [XiaoHongShu] " + said + ": Unable to extract initial state" + kReportRequest);
    } else if (scenario == L"sitechanged") {
        if (run.old) return fail("", "ERROR: the JSON object must be str, bytes or bytearray, not NoneType");
        return fail("", "ERROR: [TikTok] " + said + ": Unexpected response from webpage request" + kReportRequest);
    } else if (scenario == L"silentfail") {
        return 1;
    } else if (scenario == L"nothing") {
        return 0;
    } else if (scenario == L"crline") {
        // A bare carriage return inside a line, as a page's field can put there.
        put(STD_OUTPUT_HANDLE, "one\rtwo\r\nthree\n");
        return 0;
    } else if (scenario == L"bigflood") {
        // kBigFloodMiB of output in lines of 4 KiB: more than a reader should ever keep.
        std::string line(4095, 'x');
        line.push_back('\n');
        std::string block;
        for (int i = 0; i < 256; ++i) block += line;
        for (int i = 0; i < kBigFloodMiB; ++i) put(STD_OUTPUT_HANDLE, block);
        return 0;
    } else if (scenario == L"flood") {
        // A reader that drains one pipe to its end before the other blocks us for good.
        put(STD_ERROR_HANDLE, floodLines("err", 0, kFloodLines / 2));
        put(STD_OUTPUT_HANDLE, floodLines("out", 0, kFloodLines));
        put(STD_ERROR_HANDLE, floodLines("err", kFloodLines / 2, kFloodLines));
        return 0;
    }
    // A photo post, as Tarrowind's TikTok extractor gives it: a playlist of its pictures in
    // post order, each with its part and its own lines, then the post's end. A picture
    // already on disk is not fetched again (--no-overwrites), only named.
    if (link.find(L"/photo/") != std::wstring::npos && (scenario == L"ok" || scenario == L"cut")) {
        const std::string jpeg = std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + std::string(64, 'j');
        const std::string webp = std::string("RIFF\x44\x00\x00\x00WEBPVP8 ", 16) + std::string(64, 'w');
        const std::string png = std::string("\x89PNG\r\n\x1A\n\x00\x00\x00\x0DIHDR", 16) + std::string(64, 'p');
        // The second picture's bytes are WebP under a .jpg name, as a site's address can say.
        const struct {
            const wchar_t* ext;
            const std::string& bytes;
        } pictures[] = {{L"jpg", jpeg}, {L"jpg", webp}, {L"png", png}};
        const std::wstring stem = video.substr(0, video.size() - 4);  // the name without ".mp4"
        for (int i = 0; i < 3; ++i) {
            startLine();
            if (scenario == L"cut" && i == 2 && !hasEnv(L"TW_FAKE_POST_WHOLE")) {
                return fail("", "ERROR: [TikTok] " + said + ": Unable to download image: HTTP Error 404: Not Found");
            }
            const std::wstring part = L"0" + std::to_wstring(i + 1);
            const std::wstring picture = stem + L"-" + part + L"." + pictures[i].ext;
            if (::GetFileAttributesW(picture.c_str()) == INVALID_FILE_ATTRIBUTES) {
                writeVideo(picture, pictures[i].bytes);
                append(folderOf(selfPath()) + L"\\yt-dlp.pictures", utf8(picture) + "\n");
            }
            put(STD_OUTPUT_HANDLE, printed(run.own + L"part " + part + L"\n" + run.own + L"posted " + posted + L"\n" +
                                           run.own + L"format image \n" + run.own + L"saved " + picture + L"\n"));
        }
        if (run.sound) {
            // The post's sound, last: an M4A file.
            const std::wstring sound = stem + L"-audio.m4a";
            writeVideo(sound, std::string("\x00\x00\x00\x20" "ftypM4A \x00\x00\x02\x00", 16) + std::string(64, 'a'));
            startLine();
            put(STD_OUTPUT_HANDLE, printed(run.own + L"part audio\n" + run.own + L"posted " + posted + L"\n" + run.own +
                                           L"format audio \n" + run.own + L"saved " + sound + L"\n"));
        }
        put(STD_OUTPUT_HANDLE, printed(run.own + L"post " + link + L"\n"));
        return 0;
    }
    startLine();
    if (scenario == L"grow") {
        wchar_t target[32768], text[32768];
        DWORD t = ::GetEnvironmentVariableW(L"TW_FAKE_APPEND_TO", target, 32768);
        DWORD n = ::GetEnvironmentVariableW(L"TW_FAKE_APPEND", text, 32768);
        if (t > 0 && t < 32768 && n < 32768) append(std::wstring(target, t), utf8(std::wstring_view(text, n)));
        scenario = L"ok";
    }
    if (scenario == L"slow" || scenario == L"slow3s") {
        ::Sleep(scenario == L"slow" ? 1500 : 3000);
        scenario = L"ok";
    }
    if (scenario == L"ok") {
        // What is saved beside the video: the cover and the subtitles before it, the caption
        // once it is in place, then the plugin's times.
        const std::wstring stem = video.substr(0, video.size() - 4);  // without ".mp4"
        const std::wstring coverFile = stem + (run.coverByType ? L".jpg" : L".image");
        if (run.cover) writeVideo(coverFile, std::string("\xFF\xD8\xFF\xE0\x00\x10JFIF\x00", 11) + "cover");
        if (run.subtitles) writeVideo(stem + L".eng-US.vtt", "WEBVTT\n\n00:00.000 --> 00:01.000\nclip\n");
        download();
        writeVideo(video, videoData);
        put(STD_OUTPUT_HANDLE, printed(run.own + L"progress  50.0%\n" + run.own + L"progress 100.0%\n"));
        printPath(video);
        std::vector<std::wstring> beside;
        if (!run.captionFile.empty()) {
            beside.push_back(fullPath(expandVariables(fillTemplate(run.captionFile, facts))));
            append(beside.back(), utf8(facts.title) + "\r\n\r\n" + utf8(link) +
                                      (facts.timestamp ? utf8(L"\r\n" + utcTime(facts.timestamp, L"%Y-%m-%d %H:%M UTC")) : "") +
                                      "\r\n");
        }
        if (run.cover) beside.push_back(coverFile);
        if (run.subtitles) beside.push_back(stem + L".eng-US.vtt");
        if (run.publishTime && facts.timestamp) {
            ULARGE_INTEGER ticks;
            ticks.QuadPart = static_cast<ULONGLONG>(facts.timestamp + 11644473600LL) * 10000000ULL;
            const FILETIME when{ticks.LowPart, ticks.HighPart};
            for (const auto& file : beside) {
                HANDLE h = ::CreateFileW(file.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                         OPEN_EXISTING, 0, nullptr);
                if (h == INVALID_HANDLE_VALUE) continue;
                ::SetFileTime(h, nullptr, &when, &when);
                ::CloseHandle(h);
            }
        }
    } else if (scenario == L"fail") {
        // The video file refused mid-download, after a long stretch of warnings.
        std::string head = "WARNING: [tiktok] retrying request";
        head.resize(4000, '.');
        std::string tail(1000 - (sizeof kFailTail - 1), '#');
        put(STD_ERROR_HANDLE, head + "\n" + tail + "\n" + kFailTail + "\n");
        return 1;
    } else if (scenario == L"stdoutfail") {
        put(STD_OUTPUT_HANDLE, "ERROR: [tiktok] stdoutfail: reported on standard output\n");
        return 1;
    } else if (scenario == L"relative") {
        writeVideo(video, videoData);
        printPath(name);
    } else if (scenario == L"outside") {
        std::wstring outside = folderOf(folder) + L"\\" + name;
        writeVideo(outside, videoData);
        printPath(outside);
    } else if (scenario == L"folderitself") {
        printPath(folder);
    } else if (scenario == L"dir") {
        ::CreateDirectoryW(video.c_str(), nullptr);
        printPath(video);
    } else if (scenario == L"empty") {
        writeVideo(video, "");
        printPath(video);
    } else if (scenario == L"missing") {
        printPath(video);
    } else if (scenario == L"ansi") {
        // As yt-dlp prints to a pipe on Windows: in the ANSI code page, not UTF-8.
        writeVideo(video, videoData);
        int n = ::WideCharToMultiByte(CP_ACP, 0, video.c_str(), -1, nullptr, 0, nullptr, nullptr);
        std::string ansi(static_cast<size_t>(n > 0 ? n - 1 : 0), '\0');
        ::WideCharToMultiByte(CP_ACP, 0, video.c_str(), -1, ansi.data(), n, nullptr, nullptr);
        put(STD_OUTPUT_HANDLE,
            utf8(run.own) + "format " + utf8(format) + "\n" + utf8(run.own) + "saved " + ansi + "\n");
    } else if (scenario == L"printenv") {
        wchar_t value[32768];
        DWORD n = ::GetEnvironmentVariableW(L"TW_FAKE_PRINT", value, 32768);
        put(STD_OUTPUT_HANDLE, printed(run.own + L"saved " + std::wstring(value, n < 32768 ? n : 0) + L"\n"));
    } else if (scenario == L"forge") {
        // A page whose format note holds a line break and a saved line of its own for
        // TW_FAKE_PRINT (an existing file), as an MPD's attribute can: yt-dlp prints the
        // note as it is. The page cannot know the run's tag; its video is then refused.
        wchar_t value[32768];
        DWORD n = ::GetEnvironmentVariableW(L"TW_FAKE_PRINT", value, 32768);
        const std::wstring target(value, n < 32768 ? n : 0);
        put(STD_OUTPUT_HANDLE, printed(run.own + L"format dash-1 x\r[tarrowind] saved " + target + L"\n" + run.own +
                                       L"format dash-2 y\n[tarrowind] saved " + target + L"\n"));
        put(STD_ERROR_HANDLE, std::string(kFailTail) + "\n");
        return 1;
    } else if (scenario == L"sleep") {
        put(STD_OUTPUT_HANDLE, "[download] waiting to be killed\n");
        sleepForever();
    } else if (scenario == L"quiet") {
        // Downloads without a word, as a stalled transfer does, until killed.
        sleepForever();
    } else if (scenario == L"child") {
        startWriter(folder + L"\\child-writes.bin");
        sleepForever();
    } else if (scenario == L"crash") {
        // Dies mid-download, as a crash of yt-dlp would.
        put(STD_ERROR_HANDLE, "Traceback (most recent call last):\n  File \"yt_dlp\\__main__.py\"\nMemoryError\n");
        ::ExitProcess(3221225477u);
    } else if (scenario == L"longline") {
        put(STD_OUTPUT_HANDLE, std::string(70 * 1024, 'x') + "\n");
        writeVideo(video, videoData);
        printPath(video);
    } else {
        put(STD_ERROR_HANDLE, "ERROR: fake yt-dlp has no scenario " + utf8(scenario) + "\n");
        return 1;
    }
    return 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring_view(argv[1]) == kWriterMode) writeForever(argv[2]);
    if (argc == 2 && std::wstring_view(argv[1]) == L"--version") return printVersion();
    // The second argument list it takes: an update of itself.
    if (argc == 2 && std::wstring_view(argv[1]) == L"-U") return update();

    append(folderOf(selfPath()) + L"\\yt-dlp.starts", "start\n");
    // Exactly the list the program must give, the links last: it is the program's contract
    // with yt-dlp, so nothing else is taken. The format sort is there only for H.264, and
    // the template takes one of the shapes the program writes, its limits sized for the
    // folder.
    std::vector<std::wstring_view> args(argv + 1, argv + argc);
    size_t at = 0;
    auto expect = [&](std::wstring_view want) {
        if (at < args.size() && args[at] == want) {
            ++at;
            return true;
        }
        return false;
    };
    auto bad = [&] {
        return usage("argument " + std::to_string(at + 1) + " is " + (at < args.size() ? utf8(args[at]) : "missing"));
    };
    for (std::wstring_view want :
         {L"--ignore-config", L"--no-playlist", L"--no-update", L"--no-overwrites", L"--continue", L"--format"}) {
        if (!expect(want)) return bad();
    }
    if (!expect(L"best[ext=mp4][format_note!*=?watermarked]/best[format_note!*=?watermarked]/best[ext=mp4]/best")) {
        return bad();
    }
    Run run;
    run.old = hasEnv(L"TW_FAKE_YTDLP_2023");
    run.preferH264 = expect(L"--format-sort");
    if (run.preferH264 && !expect(kCompatibleSort)) return bad();
    // The pace: Tarrowind's postprocessor when its plugin folder is beside yt-dlp, else
    // yt-dlp's own pause before each download.
    constexpr std::wstring_view kPace = L"TarrowindPace:when=before_dl;seconds=";
    if (expect(L"--use-postprocessor")) {
        if (at >= args.size() || args[at].rfind(kPace, 0) != 0) return bad();
        run.paceMs =
            static_cast<DWORD>(std::wcstod(std::wstring(args[at++].substr(kPace.size())).c_str(), nullptr) * 1000);
    } else {
        if (!expect(L"--sleep-interval") || at >= args.size()) return bad();
        run.pauseMs = static_cast<DWORD>(std::wcstod(std::wstring(args[at++]).c_str(), nullptr) * 1000);
    }
    if (!expect(L"--encoding") || !expect(L"utf-8") || !expect(L"--output")) return bad();
    if (at >= args.size()) return bad();
    run.outputTemplate = std::wstring(args[at]);
    const std::wstring& tmpl = run.outputTemplate;
    // The template with its byte limits written "#": one of the presets' shapes (UPLOADER-ID-
    // TITLE, DATE-UPLOADER-ID-TITLE, DATE-ID-TITLE, UPLOADER-DATE-ID-TITLE), the uploader
    // named as for a note or for the other services, or the id alone; each ends in the part
    // that names a photo post's pictures.
    std::wstring shape;
    for (size_t i = 0; i < tmpl.size(); ++i) {
        shape += tmpl[i];
        if (tmpl.compare(i, 3, L"|).") != 0) continue;
        size_t digits = i + 3;
        while (digits < tmpl.size() && std::iswdigit(tmpl[digits])) ++digits;
        if (digits > i + 3 && digits < tmpl.size() && tmpl[digits] == L'B') {
            shape += L").#";
            i = digits - 1;
        }
    }
    const std::wstring date = L"%(timestamp>%Y-%m-%d,upload_date>%Y-%m-%d|)s%(timestamp>%Y-%m-%d,upload_date>%Y-%m-%d&-|)s";
    const std::wstring titled = L"%(id)s%(title&-|)s%(title|).#B", tail = L"%(tarrowind_part&-|)s%(tarrowind_part|)s.%(ext)s";
    auto namedBy = [&](const std::wstring& uploader) {
        const std::wstring by = L"%(" + uploader + L"|).#B%(" + uploader + L"&-|)s";
        return shape == by + titled + tail || shape == date + by + titled + tail || shape == by + date + titled + tail;
    };
    const bool idAlone = shape == L"%(id)s" + tail, byDate = shape == date + titled + tail;
    const bool byUploaderOrId = namedBy(L"uploader,uploader_id"), byUploader = namedBy(L"uploader");
    if (!idAlone && !byDate && !byUploaderOrId && !byUploader) return bad();
    ++at;
    // What is saved beside each video, in the program's order.
    run.cover = expect(L"--write-thumbnail");
    if (expect(L"--write-subs")) {
        if (!expect(L"--sub-langs") || !expect(L"all")) return bad();
        run.subtitles = true;
    }
    if (expect(L"--print-to-file")) {
        const std::wstring text = L"after_move:%(description,title|)s\r\n\r\n%(original_url,webpage_url|)s"
                                  L"%(timestamp>\r\n%Y-%m-%d %H:%M UTC,upload_date>\r\n%Y-%m-%d|)s";
        run.captionFile = tmpl.substr(0, tmpl.size() - std::wstring_view(L".%(ext)s").size()) + L".txt";
        if (!expect(text) || !expect(run.captionFile)) return bad();
    }
    if (expect(L"--use-postprocessor")) {
        if (at >= args.size()) return bad();
        const std::wstring_view plugin = args[at++];
        for (const wchar_t* cover : {L"0", L"1"}) {
            for (const wchar_t* time : {L"download", L"publish"}) {
                if (plugin != std::wstring(L"TarrowindFiles:when=after_move;cover=") + cover + L";time=" + time) continue;
                run.coverByType = cover[0] == L'1';
                run.publishTime = time[0] == L'p';
            }
        }
        if (!run.coverByType && !run.publishTime) return bad();
    }
    // The program's lines carry its run's tag: "[tarrowind TAG] ", or none ("[tarrowind] ").
    if (!expect(L"--print") || at >= args.size()) return bad();
    {
        constexpr std::wstring_view kHead = L"pre_process:[tarrowind", kStart = L"] start %(original_url)s";
        const std::wstring_view start = args[at];
        const size_t close = start.find(kStart);
        if (start.rfind(kHead, 0) != 0 || close == std::wstring_view::npos || close + kStart.size() != start.size()) {
            return bad();
        }
        const std::wstring_view tag = start.substr(kHead.size(), close - kHead.size());
        if (!tag.empty() &&
            (tag.size() < 2 || tag[0] != L' ' || tag.find_first_of(L" ]", 1) != std::wstring_view::npos)) {
            return bad();
        }
        run.own = L"[tarrowind" + std::wstring(tag) + L"] ";
        ++at;
    }
    if (!expect(L"--print") || !expect(L"after_move:" + run.own + L"part %(tarrowind_part)s") || !expect(L"--print") ||
        !expect(L"after_move:" + run.own + L"posted %(timestamp)s") || !expect(L"--print") ||
        !expect(L"after_move:" + run.own + L"format %(format_id)s %(format_note|)s") || !expect(L"--print") ||
        !expect(L"after_move:" + run.own + L"saved %(filepath)s") || !expect(L"--print") ||
        !expect(L"playlist:" + run.own + L"post %(original_url)s") || !expect(L"--progress") ||
        !expect(L"--newline") || !expect(L"--progress-template") ||
        !expect(L"download:" + run.own + L"progress %(progress._percent_str)s")) {
        return bad();
    }
    // A sign-in, for its service only.
    if (expect(L"--cookies")) {
        if (at >= args.size()) return bad();
        run.cookies = std::wstring(args[at++]);
    } else if (expect(L"--cookies-from-browser")) {
        if (at >= args.size()) return bad();
        run.browserCookies = std::wstring(args[at++]);
    }
    // The service's proxy, for its service only; an empty one means none at all.
    if (expect(L"--proxy")) {
        if (at >= args.size()) return bad();
        run.proxied = true;
        run.proxy = std::wstring(args[at++]);
    }
    // A photo post's sound, asked of Tarrowind's TikTok extractor.
    if (expect(L"--extractor-args")) {
        if (at >= args.size() || args[at] != L"tiktok:tarrowind_sound=1") return bad();
        run.sound = true;
        ++at;
    }
    if (at >= args.size()) return usage("you must provide at least one URL");
    std::vector<std::wstring> links(args.begin() + static_cast<ptrdiff_t>(at), args.end());
    for (const auto& link : links) {
        if (link.empty() || link.rfind(L"http", 0) != 0) return usage("unexpected argument " + utf8(link));
        const bool note = link.find(L"://www.xiaohongshu.com/") != std::wstring::npos;
        // Xiaohongshu's names leave out the user's hex id; every other service's take it.
        if (!idAlone && !byDate && (note ? !byUploader : !byUploaderOrId)) return bad();
    }
    printUTF8 = true;

    append(folderOf(selfPath()) + L"\\yt-dlp.runs",
           std::to_string(links.size()) + " " + std::to_string(nowMs()) + "\n");
    // What importing itself and matching its extractors costs a real yt-dlp on each start.
    if (DWORD startup = envMs(L"TW_FAKE_STARTUP_MS")) ::Sleep(startup);
    // As yt-dlp does by default: it goes on after a failed link, and ends with status 1
    // when any failed.
    int status = 0;
    for (const auto& link : links) status |= actOut(link, run);
    return status;
}
