#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/fileio.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "tests/support/process_win.h"

namespace tw::test {

// Holds downloads.json (when there is one) and its journal open so that neither can be
// written: every history write fails until reset. Holding the journal makes an empty one.
struct HeldHistory {
    win::FileHandle state, journal;
    HeldHistory() = default;
    explicit HeldHistory(const std::string& dataFolder)
        : state(::CreateFileW(win::widen(dataFolder + "\\downloads.json").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr)),
          journal(::CreateFileW(win::widen(dataFolder + "\\downloads.journal").c_str(), GENERIC_READ, FILE_SHARE_READ,
                                nullptr, OPEN_ALWAYS, 0, nullptr)) {}
    explicit operator bool() const { return static_cast<bool>(journal); }
    void reset() {
        state.reset();
        journal.reset();
    }
};

// Holds the Engine's lock as a history write holds it, for its whole encode, flush and rename.
struct EngineAccess {
    static std::mutex& lock(Engine& e) { return e.mu; }
};

// A private installation for Engine tests: an exe folder holding the stand-in
// downloader as yt-dlp.exe, a data folder, and saved settings whose inbox and video
// folder live in the same temporary folder.
struct EngineFixture : ::testing::Test {
    TempDir tmp;
    ScopedEnv home{L"USERPROFILE", L"C:\\Users\\Kim"};
    std::string exeFolder = win::narrow(tmp.file(L"app"));
    std::string dataFolder = win::narrow(tmp.file(L"data"));
    std::string inbox = win::narrow(tmp.file(L"inbox"));
    std::string videos = win::narrow(tmp.file(L"videos"));
    std::unique_ptr<Engine> engine;
    std::vector<std::string> lines;

    void SetUp() override {
        ::CreateDirectoryW(win::widen(exeFolder).c_str(), nullptr);
        ASSERT_TRUE(::CopyFileW((buildDir() + L"\\tests\\fake_ytdlp.exe").c_str(),
                                win::widen(exeFolder + "\\yt-dlp.exe").c_str(), FALSE));
        auto e = newEngine(dataFolder, exeFolder);
        ASSERT_TRUE(e.ok()) << e.error().message();
        engine = std::move(e).value();
        Config c = Engine::defaultConfig();
        c.WatchFolder = inbox;
        c.VideoFolder = videos;
        ASSERT_FALSE(engine->saveConfig(c));
    }

    // Links the stand-in downloader acts on: the account names its scenario.
    static std::string link(const std::string& scenario, int id) {
        return "https://www.tiktok.com/@" + scenario + "/video/" + std::to_string(id);
    }
    // How many times the downloader was started.
    int calls() {
        auto r = readFile(exeFolder + "\\yt-dlp.calls");
        if (!r.ok()) return 0;
        int n = 0;
        for (char ch : r.value()) n += ch == '\n';
        return n;
    }
    void putTXT(const std::string& name, const std::string& content) {
        ::CreateDirectoryW(win::widen(inbox).c_str(), nullptr);
        writeFile(win::widen(inbox + "\\" + name), content);
    }
    bool exists(const std::string& path) { return fileExists(win::widen(path)); }
    PassResult pass(const CancelToken& token = CancelToken::make()) {
        lines.clear();
        return engine->processOnce(token, [this](const std::string& line) { lines.push_back(line); });
    }
};

}  // namespace tw::test
