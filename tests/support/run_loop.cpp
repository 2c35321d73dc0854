// Runs the downloader given as its one argument through runHidden, over and over on two
// threads, until it is killed. A test kills it at chosen moments, as a crash or a forced
// end would, and then looks for downloaders it left behind.
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "common/cancel.h"
#include "common/win/strings_win.h"
#include "engine/process_win.h"

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) return 2;
    const std::string exe = tw::win::narrow(argv[1]);
    auto loop = [&exe] {
        // No arguments: the stand-in refuses them at once, so almost all the time goes to starting it.
        for (;;) (void)tw::runHidden(exe, {}, tw::CancelToken::make(), nullptr);
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back(loop);
    for (auto& t : threads) t.join();
    return 0;
}
