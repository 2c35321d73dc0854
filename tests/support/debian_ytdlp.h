#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

// The two Debian yt-dlps the native tests run: the current one (the unstable suite's,
// unpacked into the cache by scripts/lib/setup.sh and run on the machine's own Python,
// what users who get yt-dlp today have) and bookworm's installed 2023.03.04 (what users
// with an old yt-dlp.exe still see). Shell command prefixes; the caller appends arguments.
namespace tw::test {

#ifndef TW_YTDLP_CURRENT_DIR
#define TW_YTDLP_CURRENT_DIR ""
#endif
#ifndef TW_TEST_PYTHON
#define TW_TEST_PYTHON "/usr/bin/python3"
#endif

inline std::string shellQuoted(std::string_view s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

#ifndef TW_PLUGIN_DIRS
#define TW_PLUGIN_DIRS ""
#endif

inline std::string currentYtdlpCommand() {
    return "PYTHONPATH=" + shellQuoted(TW_YTDLP_CURRENT_DIR) + " " + shellQuoted(TW_TEST_PYTHON) + " -m yt_dlp";
}

// The current one with Tarrowind's plugins (the pace of a run, the extractors) on its
// path, as the yt-dlp-plugins folder beside yt-dlp.exe gives them to it.
inline std::string currentYtdlpWithPluginsCommand() {
    return "PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=" +
           shellQuoted(std::string(TW_YTDLP_CURRENT_DIR) + ":" + TW_PLUGIN_DIRS + "/tarrowind") + " " +
           shellQuoted(TW_TEST_PYTHON) + " -m yt_dlp";
}

inline std::string oldYtdlpCommand() {
    return "/usr/bin/yt-dlp";
}

inline std::string oldYtdlpWithPluginsCommand() {
    return "PYTHONDONTWRITEBYTECODE=1 PYTHONPATH=" + shellQuoted(std::string(TW_PLUGIN_DIRS) + "/tarrowind") +
           " /usr/bin/yt-dlp";
}

// Whether `command` runs: the current one is missing until the setup has fetched it.
inline bool ytdlpRuns(const std::string& command) {
    return std::system((command + " --version >/dev/null 2>&1").c_str()) == 0;
}

// What to tell when the current yt-dlp is missing.
inline constexpr const char* kFetchCurrentYtdlp =
    "Debian's current yt-dlp is not in " TW_YTDLP_CURRENT_DIR
    ": run `source scripts/lib/setup.sh && fetch_current_ytdlp`, then configure again";

}  // namespace tw::test

// First in a test that runs Debian's yt-dlp: skipped in the Windows build, which has no
// Debian yt-dlp to run, and a failure when the current one has not been fetched.
#ifdef _WIN32
#define TW_NEEDS_DEBIAN_YTDLP() GTEST_SKIP() << "Debian's yt-dlp runs in the native build"
#else
#define TW_NEEDS_DEBIAN_YTDLP() \
    ASSERT_TRUE(::tw::test::ytdlpRuns(::tw::test::currentYtdlpCommand())) << ::tw::test::kFetchCurrentYtdlp
#endif
