#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/program_info.h"

namespace tw {

struct AppPaths {
    std::string dataFolder;  // LOCALAPPDATA\Tarrowind, else the home folder\Tarrowind
    std::string exeFolder;   // the folder of the running executable
};

// Resolves both folders without creating either.
Result<AppPaths> applicationPaths();

// Checks the link validator and that yt-dlp.exe stands in `exeFolder`, then prints the
// report and a line feed to standard output.
Error selfTest(const std::string& exeFolder);

// Writes text to standard output; when it is not redirected, to the console of the
// process that started us. With neither, nothing is written and an error returned.
Error writeStdout(std::string_view text);

// The modal error box of the entry point: no owner, caption "Tarrowind", error icon, OK.
void showErrorBox(const std::string& text);

// Builds the Engine, the controller and the window and runs the window until it closes;
// every failure ends in the error box. Returns when the program should end. `background`:
// started with Windows, so only the icon shows while the schedule is on.
void runWindowed(const AppPaths& paths, bool background = false);

// The whole entry point: takes the arguments after the program name, returns the exit
// status. --version and --self-test look at no data folder; a failed self-test prints
// "self-test failed: <why>" and returns 1 without showing anything.
int runEntryPoint(int argc, wchar_t** argv);

}  // namespace tw
