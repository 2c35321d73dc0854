// Lexical Windows path rules shared by the settings, the folder checks and the pass.
#include "common/winpath.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// A ".." cannot climb above a root, so C:\..\x becomes C:\x. A path relative to a drive has no
// root to stop at: in C:a\..\..\b the first ".." cancels a and the second stays, giving C:..\b.
// The server and share together act as the root of a network path. The result .\c: keeps its dot
// so that it does not turn into a drive.
TEST(CleanPath, Table) {
    struct Case {
        const char* in;
        const char* want;
    } cases[] = {
        {"C:\\Inbox", "C:\\Inbox"},
        {"C:\\Inbox\\", "C:\\Inbox"},
        {"C:/Inbox", "C:\\Inbox"},
        {"C:\\a\\\\b\\.\\c\\..", "C:\\a\\b"},
        {"C:\\..\\x", "C:\\x"},
        {"C:", "C:."},
        {"C:\\", "C:\\"},
        {"C:a\\..\\..\\b", "C:..\\b"},
        {"\\\\server\\share", "\\\\server\\share"},
        {"\\\\server\\share\\", "\\\\server\\share\\"},
        {"//server/share/dir/../x", "\\\\server\\share\\x"},
        {"\\\\server\\share\\..\\..", "\\\\server\\share\\"},
        {"", "."},
        {"a\\..", "."},
        {"..\\a", "..\\a"},
        {"a\\..\\c:", ".\\c:"},
        {"\\x\\..\\..", "\\"},
        {"Downloads\\Tarrowind TXT", "Downloads\\Tarrowind TXT"},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanPath(c.in), c.want) << c.in;
}

TEST(PathParts, JoinParentAndBase) {
    EXPECT_EQ(joinPath("C:\\Users\\Kim\\", "Tarrowind"), "C:\\Users\\Kim\\Tarrowind");
    EXPECT_EQ(joinPath("", "Downloads", "Tarrowind TXT"), "Downloads\\Tarrowind TXT");
    // The joined path is cleaned as a whole, so a ".." in a later part can remove an earlier one.
    EXPECT_EQ(joinPath("C:\\a", "..\\b"), "C:\\b");
    EXPECT_EQ(parentDir("C:\\Program Files\\Tarrowind\\tarrowind.exe"), "C:\\Program Files\\Tarrowind");
    EXPECT_EQ(parentDir("C:\\tarrowind.exe"), "C:\\");
    EXPECT_EQ(parentDir("\\\\srv\\share\\t.exe"), "\\\\srv\\share\\");
    EXPECT_EQ(baseName("C:\\inbox\\cats.txt"), "cats.txt");
    EXPECT_EQ(baseName("C:/inbox/cats.txt//"), "cats.txt");
    // A root has no last element, so a single backslash stands for it.
    EXPECT_EQ(baseName("C:\\"), "\\");
    EXPECT_EQ(baseName("\\\\srv\\share"), "\\");
}

}  // namespace
}  // namespace tw
