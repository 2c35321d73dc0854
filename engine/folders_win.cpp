/*
 * Applies the lexical test of descendantPath to paths as the file system really resolves them.
 * ensureContentFolder tests the joined path, creates the folder, then has
 * validateResolvedDescendant resolve both ends and test again. The order matters: resolvePath
 * opens only what exists, so the folder must be there before the second test.
 */
#include <windows.h>

#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/folders.h"

namespace tw {

Result<std::string> resolvePath(const std::string& path) {
    // Backup semantics lets CreateFileW open folders; without FILE_FLAG_OPEN_REPARSE_POINT
    // every link and junction on the way is followed.
    win::FileHandle handle(::CreateFileW(win::widen(path).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return win::fileError("open", path, ::GetLastError());
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = ::GetFinalPathNameByHandleW(handle.get(), buffer.data(), static_cast<DWORD>(buffer.size()),
                                              FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
        if (n == 0) return win::fileError("resolve", path, ::GetLastError());
        // On success the count leaves out the terminating null; when the buffer is too small it is
        // the size needed, null included. A path of 299 characters first returns 300, the buffer
        // grows to 301, and the next call returns 299. It loops because the path may change
        // between two calls.
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n + 1);
    }
    // The answer comes as \\?\C:\... or \\?\UNC\server\share\...; compare ordinary paths.
    std::wstring_view p = buffer;
    // Tested before the shorter prefix, which also matches here and would leave
    // "UNC\server\share". Dropping 8 characters and putting two backslashes in front gives
    // \\server\share.
    if (p.rfind(L"\\\\?\\UNC\\", 0) == 0) {
        return "\\\\" + win::narrow(p.substr(8));
    }
    if (p.rfind(L"\\\\?\\", 0) == 0) p.remove_prefix(4);
    return win::narrow(p);
}

Error validateResolvedDescendant(const std::string& root, const std::string& target) {
    auto resolvedRoot = resolvePath(root);
    if (!resolvedRoot.ok()) return wrapError("resolve selected video folder", resolvedRoot.error());
    auto resolvedTarget = resolvePath(target);
    if (!resolvedTarget.ok()) return wrapError("resolve content folder", resolvedTarget.error());
    return descendantPath(resolvedRoot.value(), resolvedTarget.value()).error();
}

Result<std::string> ensureContentFolder(const std::string& videoFolder, const std::string& name) {
    // The name must be a single path element. Should "." or ".." get past this test,
    // descendantPath refuses it, since the joined path is then not below the video folder.
    if (name.empty() || baseName(name) != name || name.find_first_of("/\\") != std::string::npos) {
        return makeError("invalid content folder name");
    }
    auto path = descendantPath(videoFolder, joinPath(videoFolder, name));
    if (!path.ok()) return path.error();
    if (auto err = win::createDirectories(path.value())) return wrapError("create content folder", err);
    if (auto err = validateResolvedDescendant(videoFolder, path.value())) return err;
    return path;
}

}  // namespace tw
