// Records downloads into the history of the data folder given as its first argument, one
// after the other for ever, folding the journal whenever it passes the size given second
// (bytes), until it is killed. A test kills it at chosen moments, as a crash would, and
// then reads what it left. Its records are "https://www.tiktok.com/@w/video/N", N going on
// from the highest one the history holds.
#include <windows.h>

#include <cstdlib>
#include <string>

#include "common/win/strings_win.h"
#include "engine/engine.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const std::string data = tw::win::narrow(argv[1]);
    auto engine = tw::newEngine(data, data);
    if (!engine.ok()) return 3;
    tw::Engine& e = *engine.value();
    e.setJournalFoldBytes(std::wcstoull(argv[2], nullptr, 10));
    const std::string prefix = "https://www.tiktok.com/@w/video/";
    long long next = 0;
    for (const auto& [link, record] : e.stateCopy().first) {
        if (link.starts_with(prefix)) next = std::max(next, std::atoll(link.c_str() + prefix.size()) + 1);
    }
    for (;; ++next) {
        const std::string n = std::to_string(next);
        if (e.setRecord(prefix + n, "COMPLETED", "C:\\Videos\\w\\w-" + n + "-a title.mp4", "",
                        "2026-12-19T10:00:00Z")) {
            return 4;
        }
    }
}
