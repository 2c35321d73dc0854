// A stand-in for yt-dlp.exe. Tests copy it beside the program under test as yt-dlp.exe.
//
// It accepts exactly the argument list Tarrowind passes (anything else: a usage message
// on standard error and exit status 2, as yt-dlp does for bad options), appends the link
// as one line to yt-dlp.calls beside itself, and then acts out the scenario named by the
// link's account: https://www.tiktok.com/@SCENARIO/video/ID (a link without an @account
// acts as "ok"). The video it "saves" is <content folder>\<SCENARIO>-<ID>-clip.mp4, the
// content folder being the folder of the --output template.
//
//   ok           writes the video, prints progress lines, a blank line, its path, a blank line
//   slow         waits 3 s, then acts as ok (a download that takes a while)
//   fail         exit 1; exactly 5000 bytes on stderr, no white space at either end: 4000
//                bytes starting "WARNING:" padded with '.', then 1000 bytes that are '#'
//                padding followed by kFailTail ("ERROR: ... 403: Forbidden")
//   stdoutfail   exit 1; an error line on stdout only
//   silentfail   exit 1; prints nothing
//   relative     writes the video, prints its bare file name
//   outside      writes the video into the content folder's parent, prints that path
//   folderitself prints the content folder's own path
//   dir          makes a folder named like the video, prints its path
//   empty        writes a 0-byte video, prints its path
//   missing      prints the video's path without writing it
//   nothing      exit 0; prints nothing
//   printenv     prints the value of TW_FAKE_PRINT as the last line
//   ansi         writes the video, prints its path in the ANSI code page
//   sleep        prints one line, then sleeps until killed
//   child        starts a copy of itself that appends to <content folder>\child-writes.bin
//                every 50 ms (holding our stdout and stderr, as ffmpeg would), then sleeps
//   longline     a 70 KiB line on stdout, then writes the video and prints its path
//   flood        exit 0; kFloodLines numbered lines on each of stdout ("out N") and stderr
//                ("err N"), written in large blocks that alternate between the two
#include <windows.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

const wchar_t kTemplateTail[] = L"%(uploader_id,uploader)s-%(id)s-%(title).120B.%(ext)s";
const char kFailTail[] = "ERROR: [tiktok] fail: unable to download video data: HTTP Error 403: Forbidden";
const int kFloodLines = 40000;
const wchar_t kWriterMode[] = L"--tw-fake-writer";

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

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && std::wstring_view(argv[1]) == kWriterMode) writeForever(argv[2]);

    append(folderOf(selfPath()) + L"\\yt-dlp.calls", utf8(argc > 1 ? argv[argc - 1] : L"") + "\n");

    const wchar_t* expected[] = {L"--ignore-config",
                                 L"--no-playlist",
                                 L"--restrict-filenames",
                                 L"--no-overwrites",
                                 L"--continue",
                                 L"--format",
                                 L"best[ext=mp4]/best",
                                 L"--output",
                                 nullptr,
                                 L"--print",
                                 L"after_move:filepath",
                                 nullptr};
    if (argc != 13) return usage("expected 12 arguments, got " + std::to_string(argc - 1));
    for (int i = 0; i < 12; ++i) {
        if (expected[i] && std::wstring_view(argv[i + 1]) != expected[i]) {
            return usage("argument " + std::to_string(i + 1) + " is " + utf8(argv[i + 1]));
        }
    }
    std::wstring outputTemplate = argv[9];
    std::wstring tail = std::wstring(L"\\") + kTemplateTail;
    if (outputTemplate.size() <= tail.size() || !outputTemplate.ends_with(tail)) {
        return usage("unexpected output template " + utf8(outputTemplate));
    }
    std::wstring link = argv[12];
    if (link.empty()) return usage("you must provide at least one URL");

    std::wstring scenario = L"ok";
    if (size_t at = link.find(L"/@"); at != std::wstring::npos) {
        scenario = link.substr(at + 2, link.find(L'/', at + 2) - (at + 2));
    }
    std::wstring id = link.substr(link.find_last_of(L'/') + 1);
    std::wstring folder = outputTemplate.substr(0, outputTemplate.size() - tail.size());
    std::wstring name = scenario + L"-" + (id.empty() ? L"0" : id) + L"-clip.mp4";
    std::wstring video = folder + L"\\" + name;
    const std::string videoData = "not really an mp4\n";
    auto printPath = [](const std::wstring& path) { put(STD_OUTPUT_HANDLE, utf8(path) + "\n"); };

    if (scenario == L"slow") {
        ::Sleep(3000);
        scenario = L"ok";
    }
    if (scenario == L"ok") {
        writeVideo(video, videoData);
        put(STD_OUTPUT_HANDLE, "[tiktok] Extracting URL: " + utf8(link) + "\n[download] Destination: " + utf8(video) +
                                   "\n[download] 100% of 18.00B in 00:00:00\n\n");
        printPath(video);
        put(STD_OUTPUT_HANDLE, "\n");
    } else if (scenario == L"fail") {
        std::string head = "WARNING: [tiktok] retrying request";
        head.resize(4000, '.');
        std::string tail(1000 - (sizeof kFailTail - 1), '#');
        put(STD_ERROR_HANDLE, head + tail + kFailTail);
        return 1;
    } else if (scenario == L"stdoutfail") {
        put(STD_OUTPUT_HANDLE, "ERROR: [tiktok] stdoutfail: reported on standard output\n");
        return 1;
    } else if (scenario == L"silentfail") {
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
        put(STD_OUTPUT_HANDLE, ansi + "\n");
    } else if (scenario == L"nothing") {
    } else if (scenario == L"printenv") {
        wchar_t value[32768];
        DWORD n = ::GetEnvironmentVariableW(L"TW_FAKE_PRINT", value, 32768);
        printPath(std::wstring(value, n < 32768 ? n : 0));
    } else if (scenario == L"sleep") {
        put(STD_OUTPUT_HANDLE, "[download] waiting to be killed\n");
        sleepForever();
    } else if (scenario == L"child") {
        startWriter(folder + L"\\child-writes.bin");
        sleepForever();
    } else if (scenario == L"longline") {
        put(STD_OUTPUT_HANDLE, std::string(70 * 1024, 'x') + "\n");
        writeVideo(video, videoData);
        printPath(video);
    } else if (scenario == L"flood") {
        // A reader that drains one pipe to its end before the other blocks us for good.
        put(STD_ERROR_HANDLE, floodLines("err", 0, kFloodLines / 2));
        put(STD_OUTPUT_HANDLE, floodLines("out", 0, kFloodLines));
        put(STD_ERROR_HANDLE, floodLines("err", kFloodLines / 2, kFloodLines));
    } else {
        put(STD_ERROR_HANDLE, "ERROR: fake yt-dlp has no scenario " + utf8(scenario) + "\n");
        return 1;
    }
    return 0;
}
