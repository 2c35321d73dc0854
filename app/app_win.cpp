#include "app/app.h"

#include <windows.h>

#include <string>
#include <vector>

#include "common/language.h"
#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/handles.h"
#include "common/win/module_win.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "controller/autostart_win.h"
#include "engine/links.h"
#include "engine/patterns.h"

namespace tw {

Result<AppPaths> applicationPaths() {
    auto exe = win::executablePath();
    if (!exe.ok()) return exe.error();
    AppPaths paths;
    paths.exeFolder = parentDir(win::narrow(exe.value()));

    std::wstring base = win::environmentVariable(L"LOCALAPPDATA");
    if (base.empty()) {
        base = win::environmentVariable(L"USERPROFILE");
        if (base.empty()) return makeError("%USERPROFILE% is not defined");
    }
    paths.dataFolder = joinPath(win::narrow(base), "Tarrowind");
    return paths;
}

Error writeStdout(std::string_view text) {
    HANDLE out = ::GetStdHandle(STD_OUTPUT_HANDLE);
    win::FileHandle console;
    if (out == nullptr || out == INVALID_HANDLE_VALUE) {
        // A GUI program started from a terminal has no standard output of its own.
        if (!::AttachConsole(ATTACH_PARENT_PROCESS)) {
            return wrapError("write standard output", makeError("there is no standard output and no console"));
        }
        console.reset(::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
        if (!console) return win::fileError("open", "CONOUT$", ::GetLastError());
        out = console.get();
    }
    while (!text.empty()) {
        DWORD written = 0;
        if (!::WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
            return win::fileError("write", "standard output", ::GetLastError());
        }
        text.remove_prefix(written);
    }
    return Error();
}

Error selfTest(const std::string& exeFolder) {
    std::string sample = "https://" + std::string(tiktokHost) + "/@owner/video/123";
    if (validVideoURL(sample + "?tracking=yes") != sample) return makeError("TikTok URL validation failed");

    std::wstring ytdlp = win::widen(joinPath(exeFolder, "yt-dlp.exe"));
    if (::GetFileAttributesW(ytdlp.c_str()) == INVALID_FILE_ATTRIBUTES) return makeError("yt-dlp.exe is missing");

    std::string line(kSelfTestReport);
    line.push_back('\n');
    return writeStdout(line);
}

void showErrorBox(const std::string& text) {
    ::MessageBoxW(nullptr, win::widen(text).c_str(), L"Tarrowind", MB_OK | MB_ICONERROR);
}

namespace {

// The self-test needs neither the data folder nor anybody at the screen: scripts run it
// unattended, so a failure is printed, never shown in a box that would wait for a click.
int runSelfTest() {
    auto exe = win::executablePath();
    Error err = exe.ok() ? selfTest(parentDir(win::narrow(exe.value()))) : exe.error();
    if (!err) return 0;
    (void)writeStdout("self-test failed: " + err.message() + "\n");
    return 1;
}

}  // namespace

int runEntryPoint(int argc, wchar_t** argv) {
    compilePatterns();  // before any other work, so every thread finds them ready
    std::wstring_view mode = argc >= 2 ? argv[1] : L"";
    if (mode == L"--version") {
        std::string line(kVersion);
        line.push_back('\n');
        (void)writeStdout(line);
        return 0;
    }
    if (mode == L"--self-test") return runSelfTest();
    // Before any text is read and before any other thread starts.
    setTextLanguage(chooseLanguage(win::preferredUILanguages()));
    auto paths = applicationPaths();
    if (!paths.ok()) {
        showErrorBox(paths.error().message());
        return 0;
    }
    runWindowed(paths.value(), mode == kBackgroundArgument);
    return 0;
}

}  // namespace tw
