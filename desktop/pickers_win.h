#pragma once

#include <windows.h>

#include <shobjidl.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/error.h"

// The system's file-open dialog as a folder picker and a multi-select TXT picker, and
// opening folders in Explorer. Window thread only (a COM single-threaded apartment).
namespace tw {

// What a picker returns: `chosen` is true only when the user confirmed and every path
// could be read; a cancel gives chosen false and an empty error.
struct FolderChoice {
    std::string path;
    bool chosen = false;
    Error err;
};
struct FilesChoice {
    std::vector<std::string> paths;
    bool chosen = false;
    Error err;
};

// Adds `options` to the dialog's, sets its title and, when `startFolder` is not blank,
// the folder it opens in (a start folder that cannot be used is ignored). Every COM
// object it obtains is released before it returns.
Error configureFileDialog(IFileDialog* dialog, FILEOPENDIALOGOPTIONS options, const std::string& title,
                          const std::string& startFolder);

FolderChoice chooseNativeFolder(HWND owner, const std::string& startFolder, const std::string& title);

// Title "Add TXT link files", the filters "Text files" / "*.txt" and TikTok's data export,
// "*.txt;*.json".
FilesChoice chooseNativeTXTFiles(HWND owner, const std::string& startFolder);

// The save dialog for an exported list: title "Export downloads", one filter "*.csv", the
// name "Tarrowind downloads.csv" offered; asks before replacing a file.
FolderChoice chooseNativeCSVFile(HWND owner, const std::string& startFolder);

// One cookies.txt, titled `title`, one filter "Cookie files (cookies.txt)" / "*.txt",
// then every file ("*.*"), since exporters name them as they like.
FolderChoice chooseNativeCookiesFile(HWND owner, const std::string& title);

// A task dialog owned by `owner` with an OK button: `instruction` above, `content` (made
// a sentence) below, `icon` one of the TD_*_ICON values. Blocks until it is closed.
void showTaskBox(HWND owner, PCWSTR icon, std::string_view instruction, std::string_view content);

// Creates the folder with its parents and starts Explorer on it, hidden, without waiting.
Error openLocalFolder(const std::string& folder);

// Starts Windows' own Explorer with `commandLine` ("explorer.exe ..."), hidden, without
// waiting.
Error startExplorer(std::wstring commandLine);

// The typed text trimmed and cleaned as a Windows path, or "" when it is not absolute.
std::string cleanAbsolutePathOrEmpty(const std::string& text);

}  // namespace tw
