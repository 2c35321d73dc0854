#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

#include "common/fileio.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"

// Where a secret could have leaked to on disk: every file under a folder whose bytes hold it.
namespace tw::test {

// The files under `folder` (at any depth) whose bytes hold any of `secrets`.
inline std::vector<std::string> filesHolding(const std::string& folder, const std::vector<std::string>& secrets) {
    std::vector<std::string> found;
    WIN32_FIND_DATAW fd;
    win::FindHandle find(::FindFirstFileW(win::widen(folder + "\\*").c_str(), &fd));
    if (!find) return found;
    do {
        const std::string name = win::narrow(fd.cFileName);
        if (name == "." || name == "..") continue;
        const std::string path = folder + "\\" + name;
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            for (std::string& inner : filesHolding(path, secrets)) found.push_back(std::move(inner));
            continue;
        }
        auto bytes = readFile(path);
        if (!bytes.ok()) continue;
        for (const std::string& secret : secrets) {
            if (bytes.value().find(secret) != std::string::npos) {
                found.push_back(path);
                break;
            }
        }
    } while (::FindNextFileW(find.get(), &fd));
    return found;
}

}  // namespace tw::test
