/*
 * Reads a whole file into a string through C stdio, 64 KiB at a time, and turns an open or read
 * failure into an error that names the path.
 */
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/fileio.h"

namespace tw {

Result<std::string> readFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        // errno is saved first because building the message makes other calls, which may overwrite
        // it before the ENOENT test.
        int e = errno;
        return makeError("open " + path + ": " + std::strerror(e), e == ENOENT ? kErrorFileNotFound : 0);
    }
    std::string data;
    char buffer[64 * 1024];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.append(buffer, n);
    // fread returns 0 both at end of file and on an error; ferror tells them apart and must be
    // asked before fclose.
    bool failed = std::ferror(f);
    std::fclose(f);
    if (failed) return makeError("read " + path + ": input/output error");
    return data;
}

}  // namespace tw
