// The downloader runner, driven against the stand-in yt-dlp.exe: argument quoting, what
// reaches the child, captured output, exit status, and killing the whole process tree.
#include "engine/process_win.h"
#include "engine/ytdlp_args.h"

#include <windows.h>

#include <psapi.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/win/command_line_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "tests/support/process_win.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using win::narrow;
using win::widen;

std::vector<std::wstring> parseCommandLine(const std::wstring& line) {
    int argc = 0;
    wchar_t** argv = ::CommandLineToArgvW(line.c_str(), &argc);
    std::vector<std::wstring> args(argv, argv + argc);
    ::LocalFree(argv);
    return args;
}

std::string readWhole(const std::wstring& path) {
    win::FileHandle h(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
    std::string text;
    char buf[4096];
    DWORD n = 0;
    while (h && ::ReadFile(h.get(), buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
    return text;
}

int64_t fileSize(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return -1;
    return (int64_t(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The run's error, or a stand-in error when it has not returned within `limit`.
Error await(std::future<Error>& running, Clock::duration limit) {
    if (running.wait_for(limit) != std::future_status::ready) return makeError("still running after the limit");
    return running.get();
}

bool waitUntil(const std::function<bool()>& condition, Clock::duration limit = 10s) {
    for (auto end = Clock::now() + limit; Clock::now() < end; std::this_thread::sleep_for(20ms)) {
        if (condition()) return true;
    }
    return condition();
}

std::string floodLines(const char* prefix, int count) {
    std::string text;
    char line[32];
    for (int i = 0; i < count; ++i) text.append(line, std::snprintf(line, sizeof line, "%s %d\n", prefix, i));
    return text;
}

CancelToken cancelledToken() {
    auto token = CancelToken::make();
    token.cancel();
    return token;
}

TEST(QuoteWindowsArgument, QuotesOnlyWhenNeededAndTheSystemParserGivesEveryArgumentBack) {
    const struct {
        std::wstring arg;
        std::wstring quoted;
    } cases[] = {
        {L"plain", L"plain"},
        {L"best[ext=mp4]/best", L"best[ext=mp4]/best"},
        {L"C:\\dir\\a\\", L"C:\\dir\\a\\"},  // bare: its trailing backslash stays single
        {L"\\\\server\\share", L"\\\\server\\share"},
        {L"", L"\"\""},
        {L"a b", L"\"a b\""},
        {L"a\tb", L"\"a\tb\""},
        {L"a\nb", L"\"a\nb\""},
        {L"a\vb", L"\"a\vb\""},
        {L"\"", L"\"\\\"\""},
        {L"say \"hi\"", L"\"say \\\"hi\\\"\""},
        {L"C:\\My Videos\\", L"\"C:\\My Videos\\\\\""},        // doubled before the closing quote
        {L"C:\\My Videos\\\\", L"\"C:\\My Videos\\\\\\\\\""},  // two become four
        {L"a\\\"b", L"\"a\\\\\\\"b\""},                        // one before a quote becomes three
        {L"a\\\\ b", L"\"a\\\\ b\""},                          // not before a quote: kept as they are
        {L"C:\\Vid\u00e9os \u65e5\u672c\\\U0001F3AC.mp4", L"\"C:\\Vid\u00e9os \u65e5\u672c\\\U0001F3AC.mp4\""},
    };
    std::wstring line = L"C:\\app\\yt-dlp.exe";
    for (const auto& c : cases) {
        EXPECT_EQ(win::quoteWindowsArgument(c.arg), c.quoted) << narrow(c.arg);
        line += L" " + win::quoteWindowsArgument(c.arg);
    }
    auto argv = parseCommandLine(line);
    ASSERT_EQ(argv.size(), std::size(cases) + 1) << narrow(line);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(argv[i + 1], cases[i].arg) << "argument " << i + 1;
}

// The stand-in downloader alone in a temporary folder, and a content folder whose path
// has spaces and letters outside ASCII.
class RunHiddenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(::CopyFileW((test::buildDir() + L"\\tests\\fake_ytdlp.exe").c_str(), exe_.c_str(), FALSE));
        ASSERT_TRUE(::CreateDirectoryW(folder_.c_str(), nullptr));
    }

    static std::string link(const std::string& scenario) {
        return "https://www.tiktok.com/@" + scenario + "/video/7301";
    }

    // The list a download gives yt-dlp, for `scenario`'s link.
    std::vector<std::string> argsFor(const std::string& scenario) const {
        return downloadArguments(link(scenario), outputNameFor(folder(), link(scenario)), kVideoFormatBest);
    }

    Error run(const std::string& scenario, const CancelToken& token, ProcessOutput* output) const {
        return runHidden(narrow(exe_), argsFor(scenario), token, output, folder());
    }

    // Runs on a detached thread that owns all it touches, so that a run which never
    // returns fails its test instead of hanging the whole program.
    std::future<Error> start(const std::string& scenario, const CancelToken& token,
                             std::shared_ptr<ProcessOutput> output = nullptr) const {
        std::promise<Error> promise;
        auto result = promise.get_future();
        std::thread([exe = exe(), args = argsFor(scenario), folder = folder(), token, output,
                     promise = std::move(promise)]() mutable {
            promise.set_value(runHidden(exe, args, token, output.get(), folder));
        }).detach();
        return result;
    }

    std::string folder() const { return narrow(folder_); }
    std::string video(const std::string& scenario) const { return folder() + "\\" + scenario + "-7301-clip.mp4"; }
    std::wstring childWrites() const { return folder_ + L"\\child-writes.bin"; }
    std::string calls() const { return readWhole(dir_.file(L"yt-dlp.calls")); }
    // One line for every start, whatever its arguments.
    std::string starts() const { return readWhole(dir_.file(L"yt-dlp.starts")); }
    std::string exe() const { return narrow(exe_); }

  private:
    test::TempDir dir_;
    std::wstring exe_ = dir_.file(L"yt-dlp.exe");
    std::wstring folder_ = dir_.file(L"My Vid\u00e9os \u65e5\u672c");
};

// The template is relative: the video lands in the working folder the run was given.
TEST_F(RunHiddenTest, TheArgumentsReachTheDownloaderIntactInItsWorkingFolder) {
    ProcessOutput out;
    Error err = run("ok", CancelToken::make(), &out);
    ASSERT_FALSE(err) << err.message() << "\n" << out.err;
    // The fake writes the video where the --output template points and prints that path.
    std::string lastLines = "\n[tarrowind] saved " + video("ok") + "\n";
    EXPECT_TRUE(out.out.ends_with(lastLines)) << out.out;
    EXPECT_TRUE(test::fileExists(widen(video("ok"))));
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(calls(), link("ok") + "\n");
}

// Keeps the test above honest: the stand-in refuses any other list, as yt-dlp refuses bad options.
TEST_F(RunHiddenTest, FakeDownloaderRejectsAnyOtherArgumentListWithExitStatusTwo) {
    const struct {
        const char* fault;
        std::function<void(std::vector<std::string>&)> change;
    } cases[] = {
        {"an argument dropped", [](auto& a) { a.erase(a.begin() + 4); }},
        {"an argument added", [](auto& a) { a.push_back("--verbose"); }},
        {"two arguments swapped", [](auto& a) { std::swap(a[0], a[1]); }},
        {"another file name template", [](auto& a) { a[12] = "%(title)s.%(ext)s"; }},
        {"another encoding", [](auto& a) { a[10] = "cp1252"; }},
        {"the encoding left out", [](auto& a) { a.erase(a.begin() + 9, a.begin() + 11); }},
        {"no pause between videos", [](auto& a) { a.erase(a.begin() + 7, a.begin() + 9); }},
        {"a folder in front of the template", [](auto& a) { a[12] = "C:\\Videos\\" + a[12]; }},
        {"more in front of the template", [](auto& a) { a[12] = "x" + a[12]; }},
        {"no link", [](auto& a) { a.pop_back(); }},
    };
    for (const auto& c : cases) {
        auto args = argsFor("ok");
        c.change(args);
        ProcessOutput out;
        Error err = runHidden(exe(), args, CancelToken::make(), &out, folder());
        EXPECT_EQ(err ? err.message() : "", "exit status 2") << c.fault;
        EXPECT_EQ(out.err.rfind("Usage: yt-dlp [OPTIONS] URL", 0), 0u) << c.fault << ": " << out.err;
    }
    EXPECT_FALSE(test::fileExists(widen(video("ok"))));
}

TEST_F(RunHiddenTest, StandardOutputAndErrorAreCapturedWholeAndApart) {
    // Both far beyond a pipe's buffer, written alternately: reading one pipe to its end
    // before the other hangs, and the deadline shows it.
    auto out = std::make_shared<ProcessOutput>();
    auto running = start("flood", CancelToken::make().withTimeout(20s), out);
    Error err = await(running, 30s);
    ASSERT_FALSE(err) << err.message();
    EXPECT_TRUE(out->out == floodLines("out", 40000)) << out->out.size() << " bytes on stdout";
    EXPECT_TRUE(out->err == floodLines("err", 40000)) << out->err.size() << " bytes on stderr";
}

// Lines cross the reads' buffer boundaries everywhere in a flood; a line split in two, lost,
// or taken from the other stream mid-line shows here.
TEST_F(RunHiddenTest, EveryOutputLineReachesTheLineCallbackWholeOnce) {
    std::vector<std::string> got;
    ProcessOutput out;
    Error err = runHidden(exe(), argsFor("flood"), CancelToken::make().withTimeout(20s), &out, folder(),
                          [&got](std::string_view line) { got.emplace_back(line); });
    ASSERT_FALSE(err) << err.message();
    EXPECT_TRUE(out.out == floodLines("out", 40000)) << "the callback took output from the capture";
    std::string outs, errs;
    for (const auto& line : got) (line.rfind("out ", 0) == 0 ? outs : errs) += line + "\n";
    EXPECT_EQ(got.size(), 80000u);
    EXPECT_TRUE(outs == floodLines("out", 40000));
    EXPECT_TRUE(errs == floodLines("err", 40000));
}

// A line ends at a line feed only: a carriage return inside a line (a page's field can
// hold one) does not start a new line, and one before the line feed is no part of it.
TEST_F(RunHiddenTest, ALineEndsAtALineFeedOnly) {
    std::vector<std::string> got;
    Error err = runHidden(exe(), argsFor("crline"), CancelToken::make().withTimeout(20s), nullptr, folder(),
                          [&got](std::string_view line) { got.emplace_back(line); });
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(got, (std::vector<std::string>{"one\rtwo", "three"}));
}

// A caller that reads the lines as they come and asks for no copy of the output gets
// none: 256 MiB of output leave the memory in use (the working set) as it was.
TEST_F(RunHiddenTest, OutputIsNotKeptWhenTheCallerAsksForNone) {
    auto residentBytes = [] {
        PROCESS_MEMORY_COUNTERS_EX counters{};
        ::GetProcessMemoryInfo(::GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                               sizeof counters);
        return static_cast<size_t>(counters.WorkingSetSize);
    };
    const size_t before = residentBytes();
    size_t most = before, bytes = 0;
    Error err = runHidden(exe(), argsFor("bigflood"), CancelToken::make().withTimeout(120s), nullptr, folder(),
                          [&](std::string_view line) {
                              bytes += line.size() + 1;
                              most = std::max(most, residentBytes());
                          });
    ASSERT_FALSE(err) << err.message();
    EXPECT_EQ(bytes, 256u << 20);
    EXPECT_LT(most - before, size_t{64} << 20) << "the run's output was kept";
}

TEST_F(RunHiddenTest, NonZeroExitIsExitStatusWithBothStreamsKept) {
    const struct {
        const char* scenario;
        std::string out;
        size_t errSize;
    } cases[] = {
        {"fail", "[tarrowind] start " + link("fail") + "\n", 5003},
        {"stdoutfail",
         "[tarrowind] start " + link("stdoutfail") + "\nERROR: [tiktok] stdoutfail: reported on standard output\n", 0},
        {"silentfail", "", 0},
    };
    for (const auto& c : cases) {
        ProcessOutput out;
        Error err = run(c.scenario, CancelToken::make(), &out);
        EXPECT_EQ(err ? err.message() : "", "exit status 1") << c.scenario;
        EXPECT_EQ(out.out, c.out) << c.scenario;
        EXPECT_EQ(out.err.size(), c.errSize) << c.scenario;
    }
}

TEST_F(RunHiddenTest, TokenEndedBeforeTheCallStartsNothing) {
    const struct {
        const char* why;
        CancelToken token;
        const Error& expected;
    } cases[] = {
        {"cancelled", cancelledToken(), errCancelled()},
        {"deadline passed", CancelToken::make().withDeadline(Clock::now() - 1s), errDeadlineExceeded()},
    };
    for (const auto& c : cases) {
        ProcessOutput out;
        Error err = run("ok", c.token, &out);
        EXPECT_TRUE(err.is(c.expected)) << c.why << ": " << (err ? err.message() : "no error");
    }
    EXPECT_EQ(calls(), "") << "the downloader was started";
}

TEST_F(RunHiddenTest, CancellingTheTokenKillsTheRunningDownloaderPromptly) {
    auto token = CancelToken::make();
    auto out = std::make_shared<ProcessOutput>();
    auto running = start("sleep", token, out);
    ASSERT_TRUE(waitUntil([&] { return !calls().empty(); })) << "the downloader never started";
    std::this_thread::sleep_for(200ms);  // lets it print its line before it dies

    token.cancel();
    Error err = await(running, 3s);
    EXPECT_TRUE(err.is(errCancelled())) << (err ? err.message() : "no error");
    EXPECT_EQ(out->out, "[tarrowind] start " + link("sleep") + "\n[download] waiting to be killed\n");
}

TEST_F(RunHiddenTest, CancellingAlsoKillsWhatTheDownloaderStarted) {
    auto token = CancelToken::make();
    auto running = start("child", token);
    ASSERT_TRUE(waitUntil([&] { return fileSize(childWrites()) >= 16; })) << "the grandchild never wrote";

    token.cancel();
    // The grandchild holds the downloader's pipes too: while it lives, the run cannot end.
    Error err = await(running, 3s);
    EXPECT_TRUE(err.is(errCancelled())) << (err ? err.message() : "no error");
    int64_t size = fileSize(childWrites());
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(fileSize(childWrites()), size) << "the grandchild still writes after the run returned";
}

TEST_F(RunHiddenTest, ShortDeadlineEndsASleepingDownloaderWithDeadlineExceeded) {
    auto began = Clock::now();
    auto running = start("sleep", CancelToken::make().withTimeout(300ms));
    Error err = await(running, 5s);
    auto took = Clock::now() - began;
    EXPECT_TRUE(err.is(errDeadlineExceeded())) << (err ? err.message() : "no error");
    EXPECT_GE(took, 300ms);
    EXPECT_LT(took, 3s);
}

TEST_F(RunHiddenTest, DownloaderInheritsNoHandleButItsOwn) {
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    win::FileHandle readEnd, writeEnd;
    ASSERT_TRUE(::CreatePipe(readEnd.put(), writeEnd.put(), &inheritable, 0));
    auto token = CancelToken::make();
    auto running = start("sleep", token);
    ASSERT_TRUE(waitUntil([&] { return !calls().empty(); })) << "the downloader never started";

    // With the only write end closed, the pipe is broken unless the child holds a copy.
    writeEnd.reset();
    DWORD available = 0;
    BOOL open = ::PeekNamedPipe(readEnd.get(), nullptr, 0, nullptr, &available, nullptr);
    DWORD code = ::GetLastError();
    token.cancel();
    EXPECT_TRUE(await(running, 3s).is(errCancelled()));
    EXPECT_FALSE(open) << "the downloader inherited an unrelated handle";
    EXPECT_EQ(code, DWORD(ERROR_BROKEN_PIPE));
}

TEST_F(RunHiddenTest, DownloaderInheritsTheEnvironment) {
    ASSERT_TRUE(::SetEnvironmentVariableW(L"TW_FAKE_PRINT", L"C:\\Videos\\through a link.mp4"));
    ProcessOutput out;
    Error err = run("printenv", CancelToken::make(), &out);
    ::SetEnvironmentVariableW(L"TW_FAKE_PRINT", nullptr);
    EXPECT_FALSE(err) << err.message();
    EXPECT_EQ(out.out,
              "[tarrowind] start " + link("printenv") + "\n[tarrowind] saved C:\\Videos\\through a link.mp4\n");
}

// The downloaders (processes named yt-dlp.exe) that process `parent` started and that
// still run, opened so that the caller can end them.
std::vector<win::KernelHandle> runningDownloadersOf(DWORD parent) {
    std::vector<win::KernelHandle> found;
    for (DWORD pid : test::childProcessIds(parent, L"yt-dlp.exe")) {
        win::KernelHandle process(
            ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
        if (process && ::WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT) found.push_back(std::move(process));
    }
    return found;
}

TEST_F(RunHiddenTest, NoDownloaderOutlivesItsRunnerKilledAtAnyMoment) {
    // Each kill lands somewhere in the runner's cycle of starting, watching and ending a
    // downloader; a downloader it has created but not yet put into the job would live on.
    constexpr int kKills = 40;
    const std::wstring runLoop = test::buildDir() + L"\\tests\\run_loop.exe";
    const std::wstring commandLine =
        win::quoteWindowsArgument(runLoop) + L" " + win::quoteWindowsArgument(widen(exe()));
    // A downloader killed while Wine was still setting it up can linger as a bare Unix
    // process holding our standard error, and the test runner would wait for it for ever.
    struct Sweep {
        std::wstring exe;
        ~Sweep() { test::killUnixLeftoversOf(exe); }
    } sweep{widen(exe())};
    int left = 0;
    for (int i = 0; i < kKills; ++i) {
        size_t startsBefore = starts().size();
        auto runner = test::Child::start(commandLine, L"");
        ASSERT_TRUE(waitUntil([&] { return starts().size() > startsBefore; })) << "the runner started no downloader";
        std::this_thread::sleep_for(std::chrono::milliseconds(i * 17 % 200));
        runner.kill();
        ASSERT_TRUE(runner.wait(0)) << "the runner outlived TerminateProcess";

        // What the job holds dies with the runner's last handle to it. A downloader outside
        // the job stays, suspended, for ever; it is ended here so the next round starts clean.
        waitUntil([&] { return runningDownloadersOf(runner.pid()).empty(); }, 2s);
        for (auto& survivor : runningDownloadersOf(runner.pid())) {
            ++left;
            ::TerminateProcess(survivor.get(), 1);
            ::WaitForSingleObject(survivor.get(), 5000);
        }
    }
    EXPECT_EQ(left, 0) << "downloaders still running after " << kKills << " kills of their runner";
}

// A system may accept the job at the start without applying it: ending the tree must then
// still end the process itself, and never wait without end for one it did not kill.
TEST_F(RunHiddenTest, EndingTheTreeKillsTheProcessEvenOutsideItsJob) {
    std::wstring command = win::quoteWindowsArgument(widen(exe()));
    for (const auto& arg : argsFor("sleep")) command += L" " + win::quoteWindowsArgument(widen(arg));
    auto child = test::Child::start(command, widen(folder()));
    ASSERT_TRUE(child.started());
    win::KernelHandle process(
        ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child.pid()));
    ASSERT_TRUE(process);
    win::KernelHandle job(::CreateJobObjectW(nullptr, nullptr));  // the process is not in it
    ASSERT_TRUE(job);
    auto ended = std::async(std::launch::async,
                            [&job, process = std::move(process)]() mutable { endTree(job.get(), std::move(process)); });
    bool returned = ended.wait_for(20s) == std::future_status::ready;
    if (!returned) child.kill();
    EXPECT_TRUE(returned) << "ending the tree waited for a process it never killed";
    EXPECT_TRUE(child.wait(5000)) << "the process outside the job lives on";
}

TEST_F(RunHiddenTest, MissingExecutableFailsToStartWithTheSystemMessage) {
    std::string missing = folder() + "\\absent.exe";
    ProcessOutput out;
    Error err = runHidden(missing, argsFor("ok"), CancelToken::make(), &out);
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("start " + missing + ": ", 0), 0u) << err.message();
    EXPECT_EQ(err.rootCode(), kErrorFileNotFound);
    EXPECT_EQ(calls(), "");
}

// A test program's standard output is the pipe CTest reads to its end. Under Wine it is
// inheritable, so a process the test starts with inheritance (and anything that process
// leaves running) kept CTest waiting after the test program itself had ended. Here the
// test's standard output is a pipe of the test's own while a child runs for seconds: once
// the test closes its end, the pipe must have no writer left.
TEST(ChildProcess, NeverGetsTheTestProgramsOwnStandardHandles) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &sa, 0));
    win::KernelHandle reader(readEnd);
    const HANDLE saved = ::GetStdHandle(STD_OUTPUT_HANDLE);
    ASSERT_TRUE(::SetStdHandle(STD_OUTPUT_HANDLE, writeEnd));
    wchar_t system[MAX_PATH] = {};
    ::GetSystemDirectoryW(system, MAX_PATH);
    test::Child child = test::Child::start(L"\"" + std::wstring(system) + L"\\ping.exe\" -n 8 127.0.0.1", L"");
    ::SetStdHandle(STD_OUTPUT_HANDLE, saved);
    ::CloseHandle(writeEnd);
    ASSERT_TRUE(child.started());

    DWORD error = 0;
    for (int i = 0; i < 40 && error == 0; ++i) {
        DWORD available = 0;
        if (!::PeekNamedPipe(reader.get(), nullptr, 0, nullptr, &available, nullptr)) error = ::GetLastError();
        if (error == 0) ::Sleep(50);
    }
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_BROKEN_PIPE)) << "the child holds the test program's standard output";
    EXPECT_FALSE(child.wait(0)) << "the child ended before it could show anything";
    child.kill();
}

}  // namespace
}  // namespace tw
