// A stand-in for yt-dlp.exe for scripts/bench-pass, with what a real run costs and nothing
// else: it takes the argument list of either build the benchmark compares, one link per
// run (the older build) or several, and saves every link.
//
// The links are the arguments that start with "http"; the working folder is the content
// folder. It sleeps TW_BENCH_STARTUP_MS once (yt-dlp importing itself and matching its
// extractors; 1500 by default), then for each link TW_BENCH_PAGE_MS (its page; 300), the
// --sleep-interval when one is given (or, given Tarrowind's pace plugin, what is left of its
// pause since the previous video's start), and TW_BENCH_VIDEO_MS (the video; 1000), and
// writes a small MP4 named ID.mp4, ID being the link's last path element without its query.
// What it prints is what the build that started it reads: with the per-video --print
// lines of a run over several links ("after_move:[tarrowind TAG] saved %(filepath)s", the
// tag left out by older builds), "[tarrowind TAG] start LINK", "[tarrowind TAG] format 0 "
// and "[tarrowind TAG] saved PATH" for each link; otherwise "[tarrowind] format 0 " and the
// saved path as the last line. Alone, --version prints a version, as the program may ask
// for it. A /photo/ link is a photo post of TW_BENCH_PICTURES pictures (5), each costing
// TW_BENCH_PICTURE_MS (200) after the page, saved as ID-01.jpg and on.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/mp4_sample.h"

namespace {

std::string utf8(std::wstring_view w) {
    if (w.empty()) return {};
    int n = ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), out.data(), n, nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view s) {
    if (s.empty()) return {};
    int n = ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
    return out;
}

DWORD costMs(const char* name, DWORD fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    return static_cast<DWORD>(std::strtoul(v, nullptr, 10));
}

std::string idOf(std::string_view link) {
    link = link.substr(0, link.find_first_of("?#"));
    size_t slash = link.rfind('/');
    return std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
}

bool writeVideo(const std::string& path, const std::string& bytes) {
    HANDLE h =
        ::CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool ok =
        ::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
    ::CloseHandle(h);
    return ok;
}

// Each line leaves at once, as yt-dlp's --print lines do: the program records a link the
// moment its saved line arrives.
void say(const std::string& line) {
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(utf8(argv[i]));
    if (args.size() == 1 && args[0] == "--version") {
        say("2026.10.26");
        return 0;
    }

    std::vector<std::string> links;
    bool perVideoLines = false;
    std::string own = "[tarrowind] ";  // what opens the program's lines, its run's tag in it
    DWORD pauseMs = 0, paceMs = 0;
    constexpr std::string_view kPace = "TarrowindPace:when=before_dl;seconds=";
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.starts_with("http")) links.push_back(a);
        if (a.starts_with("after_move:[tarrowind") && a.ends_with("] saved %(filepath)s")) {
            perVideoLines = true;
            own = a.substr(std::string_view("after_move:").size(), a.size() - std::string_view("after_move:").size() -
                                                                       std::string_view("saved %(filepath)s").size());
        }
        if ((a == "--sleep-interval" || a == "--output" || a == "--use-postprocessor") && i + 1 < args.size()) {
            if (a == "--sleep-interval") pauseMs = static_cast<DWORD>(std::strtod(args[i + 1].c_str(), nullptr) * 1000);
            if (a == "--use-postprocessor" && args[i + 1].starts_with(kPace)) {
                paceMs = static_cast<DWORD>(std::strtod(args[i + 1].c_str() + kPace.size(), nullptr) * 1000);
            }
            ++i;  // a value, never a link
        }
    }
    if (links.empty()) {
        std::fputs("Usage: yt-dlp [OPTIONS] URL [URL...]\n\nyt-dlp: error: You must provide at least one URL.\n",
                   stderr);
        return 2;
    }

    const DWORD startupMs = costMs("TW_BENCH_STARTUP_MS", 1500);
    const DWORD pageMs = costMs("TW_BENCH_PAGE_MS", 300);
    const DWORD videoMs = costMs("TW_BENCH_VIDEO_MS", 1000);
    wchar_t cwd[MAX_PATH];
    DWORD n = ::GetCurrentDirectoryW(MAX_PATH, cwd);
    std::string folder = utf8(std::wstring_view(cwd, n));
    if (!folder.empty() && folder.back() == '\\') folder.pop_back();
    const std::string video = tw::test::mp4File("avc1");

    ::Sleep(startupMs);
    int failed = 0;
    ULONGLONG lastStart = 0;
    const DWORD pictures = costMs("TW_BENCH_PICTURES", 5), pictureMs = costMs("TW_BENCH_PICTURE_MS", 200);
    for (const std::string& link : links) {
        ::Sleep(pageMs);
        // A photo post: its pictures, one after the other with no pause between them, each
        // costing what its bytes cost, then the post's end.
        if (perVideoLines && link.find("/photo/") != std::string::npos) {
            ::Sleep(pauseMs);
            if (paceMs > 0 && lastStart > 0) {
                const ULONGLONG due = lastStart + paceMs, now = ::GetTickCount64();
                if (now < due) ::Sleep(static_cast<DWORD>(due - now));
            }
            lastStart = ::GetTickCount64();
            for (DWORD p = 1; p <= pictures; ++p) {
                say(own + "start " + link);
                ::Sleep(pictureMs);
                const std::string part = (p < 10 ? "0" : "") + std::to_string(p);
                const std::string path = folder + "\\" + idOf(link) + "-" + part + ".jpg";
                if (!writeVideo(path, std::string("\xFF\xD8\xFF\xE0", 4) + std::string(60000, 'j'))) {
                    ++failed;
                    break;
                }
                say(own + "part " + part);
                say(own + "format image ");
                say(own + "saved " + path);
            }
            say(own + "post " + link);
            continue;
        }
        if (perVideoLines) say(own + "start " + link);
        ::Sleep(pauseMs);
        if (paceMs > 0 && lastStart > 0) {
            const ULONGLONG due = lastStart + paceMs, now = ::GetTickCount64();
            if (now < due) ::Sleep(static_cast<DWORD>(due - now));
        }
        lastStart = ::GetTickCount64();
        ::Sleep(videoMs);
        std::string path = folder + "\\" + idOf(link) + ".mp4";
        if (!writeVideo(path, video)) {
            std::fprintf(stderr, "ERROR: unable to write %s\n", path.c_str());
            std::fflush(stderr);
            ++failed;
            continue;
        }
        say(own + "format 0 ");
        if (perVideoLines)
            say(own + "saved " + path);
        else
            say(path);
    }
    return failed ? 1 : 0;
}
