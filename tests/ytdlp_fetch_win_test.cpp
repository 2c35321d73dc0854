// Getting yt-dlp.exe through WinHTTP from a release the test serves on 127.0.0.1, into a
// folder of the test's own: what is kept, what is deleted, what each fault says.
#include "engine/ytdlp_fetch_win.h"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/fileio.h"
#include "common/sha256.h"
#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "tests/support/http_server_win.h"
#include "tests/support/process_win.h"

namespace tw {
namespace {

using namespace std::chrono_literals;
using test::HttpReply;
using test::LocalHttpServer;
using win::narrow;
using win::widen;

HttpReply ok(std::string body) {
    HttpReply reply;
    reply.body = std::move(body);
    return reply;
}

HttpReply redirect(int status, std::string location) {
    HttpReply reply;
    reply.status = status;
    reply.headers = {{"Location", std::move(location)}};
    return reply;
}

HttpReply notFound() {
    HttpReply reply;
    reply.status = 404;
    reply.body = "Not Found";
    return reply;
}

// The bytes served as yt-dlp.exe: the stand-in downloader itself, large enough to come in
// many pieces.
std::string downloaderBytes() {
    auto bytes = readFile(narrow(test::buildDir() + L"\\tests\\fake_ytdlp.exe"));
    return bytes.ok() ? bytes.value() : std::string();
}

// SHA2-256SUMS as the release writes it, yt-dlp.exe's line among the others.
std::string sumsFor(const std::string& exe) {
    return std::string(64, '0') + "  yt-dlp\n" + sha256Hex(exe) + "  yt-dlp.exe\n" + std::string(64, '1') +
           "  yt-dlp_x86.exe\n";
}

// A release on 127.0.0.1 whose files the test routes, and a folder to fetch into.
struct Fetch : ::testing::Test {
    test::TempDir dir;
    std::string folder = narrow(dir.file(L"app"));
    std::string target = folder + "\\yt-dlp.exe";
    const std::string exe = downloaderBytes();
    std::map<std::string, std::function<HttpReply()>> routes;  // set before a fetch, read by the server
    LocalHttpServer server{[this](const std::string& target) {
        auto route = routes.find(target);
        return route == routes.end() ? notFound() : route->second();
    }};
    std::vector<FetchProgress> progress;

    void SetUp() override {
        ASSERT_TRUE(server.started());
        ASSERT_GT(exe.size(), 256u * 1024) << "the stand-in downloader was not built";
        ::CreateDirectoryW(widen(folder).c_str(), nullptr);
    }

    DownloaderRelease release() const { return DownloaderRelease{server.url("/dl/"), 5s}; }

    FetchReport fetch(const CancelToken& token = CancelToken::make()) {
        progress.clear();
        return fetchReleasedDownloader(token, release(), target,
                                       [this](const FetchProgress& p) { progress.push_back(p); });
    }

    std::vector<std::string> targets() const {
        std::vector<std::string> out;
        for (const auto& request : server.requests()) out.push_back(request.target);
        return out;
    }

    // Every file in the folder, by name.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        WIN32_FIND_DATAW fd;
        HANDLE find = ::FindFirstFileW(widen(folder + "\\*").c_str(), &fd);
        if (find == INVALID_HANDLE_VALUE) return names;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(narrow(fd.cFileName));
        } while (::FindNextFileW(find, &fd));
        ::FindClose(find);
        return names;
    }
};

TEST_F(Fetch, AGoodReleaseIsCheckedAndPutInPlaceWithProgressToTheEnd) {
    routes["/dl/SHA2-256SUMS"] = [&] { return ok(sumsFor(exe)); };
    routes["/dl/yt-dlp.exe"] = [&] { return ok(exe); };
    FetchReport report = fetch();
    EXPECT_EQ(report.outcome, FetchOutcome::kFetched) << report.reason;
    EXPECT_EQ(report.folder, folder);
    EXPECT_EQ(report.source, server.url("/dl/yt-dlp.exe"));
    auto kept = readFile(target);
    ASSERT_TRUE(kept.ok()) << kept.error().message();
    EXPECT_TRUE(kept.value() == exe) << "yt-dlp.exe differs from what was served";
    EXPECT_EQ(files(), std::vector<std::string>{"yt-dlp.exe"});
    EXPECT_EQ(targets(), (std::vector<std::string>{"/dl/SHA2-256SUMS", "/dl/yt-dlp.exe"}));

    // Every request names the program, and none carries anything of the user's.
    for (const auto& request : server.requests()) {
        EXPECT_EQ(request.header("User-Agent").value_or(""), "Tarrowind/1.2.0");
        EXPECT_FALSE(request.header("Cookie")) << request.head;
        EXPECT_FALSE(request.header("Authorization")) << request.head;
    }
    // The size first, then piece after piece up to the whole file.
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.front(), (FetchProgress{0, exe.size()}));
    EXPECT_EQ(progress.back(), (FetchProgress{exe.size(), exe.size()}));
    for (size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i].received, progress[i - 1].received);
}

// Each way a release can be wrong: the fetch says why, and nothing stays in the folder.
TEST_F(Fetch, EachFaultDeletesWhatCameAndSaysWhy) {
    const std::string wrong = std::string(64, 'a') + "  yt-dlp.exe\n";
    struct Case {
        const char* what;
        std::function<HttpReply()> sums;
        std::function<HttpReply()> file;  // null: never asked for
        std::string reason;
        std::vector<std::string> wantTargets;
    };
    const std::vector<Case> cases = {
        {"sums without the exe's line",
         [&] { return ok(std::string(64, '0') + "  yt-dlp_x86.exe\n"); },
         nullptr,
         "the release's SHA2-256SUMS lists no SHA-256 for yt-dlp.exe, so it could not be checked",
         {"/dl/SHA2-256SUMS"}},
        {"a wrong SHA-256",
         [&] { return ok(wrong); },
         [&] { return ok(exe); },
         "the yt-dlp.exe received does not have the SHA-256 that the release's SHA2-256SUMS lists for it",
         {"/dl/SHA2-256SUMS", "/dl/yt-dlp.exe"}},
        {"a truncated body",
         [&] { return ok(sumsFor(exe)); },
         [&] {
             HttpReply reply = ok(exe.substr(0, exe.size() / 2));
             reply.contentLength = exe.size();
             return reply;
         },
         "the download ended after " + std::to_string(exe.size() / 2) + " of " + std::to_string(exe.size()) + " bytes",
         {"/dl/SHA2-256SUMS", "/dl/yt-dlp.exe"}},
        {"the exe not found",
         [&] { return ok(sumsFor(exe)); },
         [] { return notFound(); },
         "127.0.0.1 answered HTTP 404",
         {"/dl/SHA2-256SUMS", "/dl/yt-dlp.exe"}},
        {"the sums not found", [] { return notFound(); }, nullptr, "127.0.0.1 answered HTTP 404", {"/dl/SHA2-256SUMS"}},
        {"a redirect to another host",
         [&] { return ok(sumsFor(exe)); },
         [&] { return redirect(302, "http://localhost:" + std::to_string(server.port()) + "/dl/yt-dlp.exe"); },
         "the release was sent on to http://localhost:" + std::to_string(server.port()) + ", which is not GitHub",
         {"/dl/SHA2-256SUMS", "/dl/yt-dlp.exe"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        routes.clear();
        routes["/dl/SHA2-256SUMS"] = c.sums;
        if (c.file) routes["/dl/yt-dlp.exe"] = c.file;
        size_t before = server.requests().size();
        FetchReport report = fetch();
        EXPECT_EQ(report.outcome, FetchOutcome::kFailed);
        EXPECT_EQ(report.reason, c.reason);
        EXPECT_EQ(files(), std::vector<std::string>{}) << "something was left in the folder";
        std::vector<std::string> seen = targets();
        seen.erase(seen.begin(), seen.begin() + static_cast<std::ptrdiff_t>(before));
        EXPECT_EQ(seen, c.wantTargets);
    }
}

TEST_F(Fetch, FollowsARedirectChainOfTheReleasesOwnAndNoMoreThanFive) {
    routes["/dl/SHA2-256SUMS"] = [&] { return redirect(302, "/assets/1/SHA2-256SUMS"); };
    routes["/assets/1/SHA2-256SUMS"] = [&] { return redirect(307, server.url("/storage/sums?sig=abc#part")); };
    routes["/storage/sums?sig=abc"] = [&] { return ok(sumsFor(exe)); };
    routes["/dl/yt-dlp.exe"] = [&] { return redirect(301, "../assets/2/yt-dlp.exe"); };
    routes["/assets/2/yt-dlp.exe"] = [&] { return redirect(308, "/storage/exe"); };
    routes["/storage/exe"] = [&] { return ok(exe); };
    FetchReport report = fetch();
    EXPECT_EQ(report.outcome, FetchOutcome::kFetched) << report.reason;
    EXPECT_EQ(targets(),
              (std::vector<std::string>{"/dl/SHA2-256SUMS", "/assets/1/SHA2-256SUMS", "/storage/sums?sig=abc",
                                        "/dl/yt-dlp.exe", "/assets/2/yt-dlp.exe", "/storage/exe"}));
    ASSERT_TRUE(test::fileExists(widen(target)));

    // Five redirects are followed; a sixth is not.
    ASSERT_TRUE(::DeleteFileW(widen(target).c_str()));
    routes.clear();
    routes["/dl/SHA2-256SUMS"] = [&] { return ok(sumsFor(exe)); };
    routes["/dl/yt-dlp.exe"] = [&] { return redirect(302, "/hop/1"); };
    for (int i = 1; i <= 6; ++i) {
        routes["/hop/" + std::to_string(i)] = [&, i] { return redirect(302, "/hop/" + std::to_string(i + 1)); };
    }
    size_t before = server.requests().size();
    report = fetch();
    EXPECT_EQ(report.outcome, FetchOutcome::kFailed);
    EXPECT_EQ(report.reason, "too many redirects");
    EXPECT_EQ(server.requests().size() - before, 1u + 6u) << "the sums, yt-dlp.exe and five redirects";
    EXPECT_EQ(files(), std::vector<std::string>{});
}

// A release link whose host WinHTTP reads otherwise than the release's rule ("?@" makes
// what precedes it user information to WinHTTP) is refused before any connection.
TEST_F(Fetch, ALinkThatParsersReadApartIsNotRequested) {
    routes["/dl/SHA2-256SUMS"] = [&] { return ok(sumsFor(exe)); };
    routes["/dl/yt-dlp.exe"] = [&] { return ok(exe); };
    const std::string local = "127.0.0.1:" + std::to_string(server.port());
    for (const std::string& base : {"http://github.com?@" + local + "/dl/", "http://github.com\\@" + local + "/dl/"}) {
        SCOPED_TRACE(base);
        FetchReport report = fetchReleasedDownloader(CancelToken::make(), DownloaderRelease{base, 5s}, target,
                                                     [](const FetchProgress&) {});
        EXPECT_EQ(report.outcome, FetchOutcome::kFailed);
        EXPECT_EQ(files(), std::vector<std::string>{});
    }
    EXPECT_EQ(targets(), std::vector<std::string>{});
}

// Closing the window during a fetch must not wait for the network: a server that never
// answers, or stops in the middle of the file, is let go at once.
TEST_F(Fetch, AHangIsCancelledPromptlyAndLeavesNothing) {
    struct Case {
        const char* what;
        std::function<HttpReply()> sums;
        std::function<HttpReply()> file;
        std::string waitFor;  // the request under way when the token is cancelled
    };
    const std::vector<Case> cases = {
        {"before the answer",
         [] {
             HttpReply reply;
             reply.neverAnswer = true;
             return reply;
         },
         nullptr, "/dl/SHA2-256SUMS"},
        {"in the middle of the file", [&] { return ok(sumsFor(exe)); },
         [&] {
             HttpReply reply = ok(exe.substr(0, exe.size() / 3));
             reply.contentLength = exe.size();
             reply.stallAfterBody = true;
             return reply;
         },
         "/dl/yt-dlp.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        routes.clear();
        routes["/dl/SHA2-256SUMS"] = c.sums;
        if (c.file) routes["/dl/yt-dlp.exe"] = c.file;
        auto token = CancelToken::make();
        size_t before = server.requests().size();
        std::atomic<bool> asked{false};
        std::thread closer([&] {
            for (int i = 0; i < 500 && !asked; ++i) {
                auto requests = server.requests();
                for (size_t r = before; r < requests.size(); ++r) asked = asked || requests[r].target == c.waitFor;
                std::this_thread::sleep_for(10ms);
            }
            // Long enough for the answer to be under way, well within the 5 s wait.
            std::this_thread::sleep_for(300ms);
            token.cancel();
        });
        auto start = std::chrono::steady_clock::now();
        FetchReport report = fetch(token);
        auto took = std::chrono::steady_clock::now() - start;
        closer.join();
        EXPECT_TRUE(asked) << c.waitFor << " was never asked for";
        EXPECT_EQ(report.outcome, FetchOutcome::kCancelled) << report.reason;
        EXPECT_LT(took, 3s) << "the fetch waited for the server";
        EXPECT_EQ(files(), std::vector<std::string>{}) << "something was left in the folder";
    }
}

TEST_F(Fetch, AYtDlpThatAppearedMeanwhileStaysUntouched) {
    const std::string theirs = "the user's own yt-dlp.exe";
    routes["/dl/SHA2-256SUMS"] = [&] { return ok(sumsFor(exe)); };
    routes["/dl/yt-dlp.exe"] = [&] {
        // Put there while the fetch runs, as a user unzipping a download would.
        test::writeFile(widen(target), theirs);
        return ok(exe);
    };
    FetchReport report = fetch();
    EXPECT_EQ(report.outcome, FetchOutcome::kAppeared) << report.reason;
    auto kept = readFile(target);
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept.value(), theirs);
    EXPECT_EQ(files(), std::vector<std::string>{"yt-dlp.exe"});
}

TEST_F(Fetch, AFolderThatCannotBeWrittenIsToldBeforeAnyRequest) {
    routes["/dl/SHA2-256SUMS"] = [&] { return ok(sumsFor(exe)); };
    routes["/dl/yt-dlp.exe"] = [&] { return ok(exe); };
    // The folder under Program Files that a standard account may not write, made here
    // with Linux's own immutable flag (Wine's ACLs do not stop root).
    if (!test::setUnixImmutable(widen(folder), true)) GTEST_SKIP() << "cannot make a folder unwritable here";
    FetchReport report = fetch();
    ASSERT_TRUE(test::setUnixImmutable(widen(folder), false));
    EXPECT_EQ(report.outcome, FetchOutcome::kReadOnlyFolder) << report.reason;
    EXPECT_EQ(report.folder, folder);
    EXPECT_EQ(targets(), std::vector<std::string>{}) << "it downloaded what it could not keep";
    EXPECT_EQ(files(), std::vector<std::string>{});
}

TEST_F(Fetch, TheEngineFetchesOnlyWhenNothingIsThereAndSweepsACrashesLeftovers) {
    const std::string data = narrow(dir.file(L"data"));
    auto made = newEngine(data, folder);
    ASSERT_TRUE(made.ok()) << made.error().message();
    auto engine = std::move(made).value();
    engine->setDownloaderRelease(release());
    routes["/dl/SHA2-256SUMS"] = [&] { return ok(sumsFor(exe)); };
    routes["/dl/yt-dlp.exe"] = [&] { return ok(exe); };

    // A fetch killed with the program leaves its partial file; the next start removes it.
    test::writeFile(widen(target + ".tmp-0123456789abcdef"), "partial");
    engine->removeTempLeftovers();
    EXPECT_EQ(files(), std::vector<std::string>{});

    FetchReport report = engine->fetchDownloader(CancelToken::make(), {});
    EXPECT_EQ(report.outcome, FetchOutcome::kFetched) << report.reason;
    // The stand-in answers --version with today's date.
    EXPECT_EQ(report.version.size(), 10u) << report.version;

    size_t before = server.requests().size();
    report = engine->fetchDownloader(CancelToken::make(), {});
    EXPECT_EQ(report.outcome, FetchOutcome::kAlreadyThere);
    EXPECT_EQ(report.version.size(), 10u) << report.version;
    EXPECT_EQ(server.requests().size(), before) << "it asked the network with yt-dlp.exe in place";
}

}  // namespace
}  // namespace tw
