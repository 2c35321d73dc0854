// The entry point, driven through the real tarrowind.exe: command-line modes, the
// self-test's report and its failure, and the application paths.
#include <windows.h>

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "app/app.h"
#include "tests/support/process_win.h"

namespace tw {
namespace {

using test::Child;
using test::TempDir;

// A copy of tarrowind.exe alone in a temporary folder, with a private data folder.
struct Installed {
    TempDir dir;
    std::wstring exe = dir.file(L"tarrowind.exe");
    std::wstring appData = dir.file(L"appdata");

    Installed() {
        ::CopyFileW((test::buildDir() + L"\\tarrowind.exe").c_str(), exe.c_str(), FALSE);
        ::CreateDirectoryW(appData.c_str(), nullptr);
    }
    // `env` adds to or replaces the private data folder's variable; an empty value unsets one.
    Child start(const std::wstring& args, std::map<std::wstring, std::wstring> env = {}) {
        env.emplace(L"LOCALAPPDATA", appData);
        return Child::start(L"\"" + exe + L"\" " + args, dir.path(), env);
    }
};

TEST(EntryPoint, ModesAreMatchedOnTheFirstArgumentOnlyAndExactly) {
    struct Case {
        const wchar_t* args;
        const char* output;  // nullptr: the window starts
    } cases[] = {
        {L"--version", "1.2.0\n"}, {L"--version --self-test extra", "1.2.0\n"},
        {L"--Version", nullptr},   {L"--version2", nullptr},
        {L"-version", nullptr},    {L"other --version", nullptr},
    };
    Installed app;
    for (const auto& c : cases) {
        auto child = app.start(c.args);
        if (!c.output) {
            HWND window = test::waitForWindow(child.pid(), L"TarrowindWindow", L"Tarrowind", 20000);
            EXPECT_NE(window, nullptr) << c.args;
            if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
        }
        ASSERT_TRUE(child.wait(20000)) << c.args;
        EXPECT_EQ(child.exitCode(), 0u) << c.args;
        EXPECT_EQ(child.output(), c.output ? c.output : "") << c.args;
        if (c.output) {
            // Neither mode touches the data folder.
            EXPECT_FALSE(test::fileExists(app.appData + L"\\Tarrowind")) << c.args;
        }
    }
}

// The self-test is a check that scripts run unattended: it needs no data folder, and its
// failure is printed with status 1, never shown in a box that waits for a click.
TEST(EntryPoint, SelfTestRunsWithoutADataFolderAndFailsWithoutABox) {
    const std::string report = R"({"architecture":"amd64","ok":true,"platform":"windows","version":"1.2.0"})"
                               "\n";
    struct Case {
        const char* name;
        bool ytdlp;
        bool noDataFolder;  // LOCALAPPDATA and USERPROFILE unset
        DWORD exitCode;
        std::string output;
    } cases[] = {
        {"yt-dlp beside the exe", true, false, 0, report},
        {"yt-dlp beside the exe, no data folder", true, true, 0, report},
        {"no yt-dlp", false, false, 1, "self-test failed: yt-dlp.exe is missing\n"},
        {"no yt-dlp, no data folder", false, true, 1, "self-test failed: yt-dlp.exe is missing\n"},
    };
    for (const auto& c : cases) {
        Installed app;
        // Existence is all that is checked.
        if (c.ytdlp) test::writeFile(app.dir.file(L"yt-dlp.exe"), "");
        std::map<std::wstring, std::wstring> env;
        if (c.noDataFolder) env = {{L"LOCALAPPDATA", L""}, {L"USERPROFILE", L""}};
        auto child = app.start(L"--self-test", env);
        bool ended = child.wait(20000);
        HWND box = test::waitForWindow(child.pid(), nullptr, nullptr, 0);
        if (!ended) {
            if (box) ::PostMessageW(box, WM_COMMAND, IDOK, 0);
            child.wait(5000);
        }
        EXPECT_TRUE(ended) << c.name << ": the self-test waited (for a box?)";
        EXPECT_EQ(box, nullptr) << c.name << ": a window opened";
        EXPECT_EQ(child.exitCode(), c.exitCode) << c.name;
        EXPECT_EQ(child.output(), c.output) << c.name;
        EXPECT_FALSE(test::fileExists(app.appData + L"\\Tarrowind")) << c.name;
    }
}

// A report that reaches nobody must not pass for a successful self-test.
TEST(EntryPoint, WritingWithNoStandardOutputAndNoConsoleFails) {
    // No standard output; attaching to a console then fails too, as for a program started
    // from Explorer (this test process may already have one, which makes the attach fail).
    HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ::SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
    Error err = writeStdout("report\n");
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message(), "write standard output: there is no standard output and no console");
}

using test::ScopedEnv;

TEST(ApplicationPaths, DataFolderComesFromLocalAppDataElseTheHomeFolder) {
    {
        ScopedEnv local(L"LOCALAPPDATA", L"C:\\Data\\Local\\");
        auto paths = applicationPaths();
        ASSERT_TRUE(paths.ok()) << paths.error().message();
        EXPECT_EQ(paths.value().dataFolder, "C:\\Data\\Local\\Tarrowind");
        EXPECT_FALSE(paths.value().exeFolder.empty());
        EXPECT_NE(paths.value().exeFolder.back(), '\\');
    }
    {
        ScopedEnv local(L"LOCALAPPDATA", L"");
        ScopedEnv home(L"USERPROFILE", L"C:\\Users\\Kim");
        auto paths = applicationPaths();
        ASSERT_TRUE(paths.ok()) << paths.error().message();
        EXPECT_EQ(paths.value().dataFolder, "C:\\Users\\Kim\\Tarrowind");
    }
    {
        ScopedEnv local(L"LOCALAPPDATA", nullptr);
        ScopedEnv home(L"USERPROFILE", nullptr);
        EXPECT_FALSE(applicationPaths().ok());
    }
}

TEST(ErrAlreadyRunning, IsOneValueRecognisedThroughWrapping) {
    Error wrapped = wrapError("start", errAlreadyRunning());
    EXPECT_TRUE(wrapped.is(errAlreadyRunning()));
    EXPECT_EQ(errAlreadyRunning().message(), "Tarrowind is already running");
    EXPECT_FALSE(makeError("Tarrowind is already running").is(errAlreadyRunning()));
}

}  // namespace
}  // namespace tw
