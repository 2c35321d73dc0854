// Creating content folders on a real file system, including the escapes a hostile label,
// a hand-edited history or a link on disk could attempt.
#include <windows.h>

#include <gtest/gtest.h>

#include "common/win/strings_win.h"
#include "engine/folders.h"
#include "tests/support/process_win.h"

namespace tw {
namespace {

using test::TempDir;
using win::narrow;
using win::widen;

// The Videos folder does not exist at the start, so the call has to create the missing parent as
// well.
TEST(EnsureContentFolder, CreatesInsideAndIsRepeatable) {
    TempDir tmp;
    std::string videos = narrow(tmp.file(L"Videos"));
    auto got = ensureContentFolder(videos, "cats");
    ASSERT_TRUE(got.ok()) << got.error().message();
    EXPECT_EQ(got.value(), videos + "\\cats");
    DWORD attrs = ::GetFileAttributesW(widen(got.value()).c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass as a directory.
    EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY));
    // An existing folder is a success, and a trailing backslash on the root does not end up
    // doubled in the result.
    auto again = ensureContentFolder(videos + "\\", "cats");
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(again.value(), videos + "\\cats");
}

// Separators, drive prefixes and share paths fail the check for a single element. "." and ".." are
// single elements and pass it, so the containment check has to stop them, hence the other message.
TEST(EnsureContentFolder, RejectsNamesThatAreNotOneElement) {
    TempDir tmp;
    std::string videos = narrow(tmp.file(L"Videos"));
    struct Case {
        const char* name;
        const char* want;
    } cases[] = {
        {"", "invalid content folder name"},
        {"a\\b", "invalid content folder name"},
        {"a/b", "invalid content folder name"},
        {"cats\\", "invalid content folder name"},
        {"C:cats", "invalid content folder name"},
        {"C:\\Windows", "invalid content folder name"},
        {"\\\\srv\\share", "invalid content folder name"},
        {".", "content folder must stay inside the selected video folder"},
        {"..", "content folder must stay inside the selected video folder"},
    };
    for (const auto& c : cases) {
        auto got = ensureContentFolder(videos, c.name);
        EXPECT_EQ(got.error().message(), c.want) << c.name;
        EXPECT_EQ(got.value(), "");
    }
    EXPECT_FALSE(test::fileExists(widen(videos))) << "nothing is created for a rejected name";
}

TEST(EnsureContentFolder, AFileInTheWayIsACreateError) {
    TempDir tmp;
    std::string videos = narrow(tmp.file(L"Videos"));
    ::CreateDirectoryW(widen(videos).c_str(), nullptr);
    test::writeFile(widen(videos + "\\cats"), "not a folder");
    auto got = ensureContentFolder(videos, "cats");
    ASSERT_FALSE(got.ok());
    // rfind with position 0 tests for a prefix; the rest of the message is left open.
    EXPECT_EQ(got.error().message().rfind("create content folder: ", 0), 0u) << got.error().message();
}

// "Videos\cats" is inside by its text, so only resolving the link shows that it leads to
// "Outside".
TEST(EnsureContentFolder, ALinkLeadingOutsideIsRejectedAfterTheLexicalCheck) {
    TempDir tmp;
    std::string videos = narrow(tmp.file(L"Videos"));
    std::string outside = narrow(tmp.file(L"Outside"));
    ::CreateDirectoryW(widen(videos).c_str(), nullptr);
    ::CreateDirectoryW(widen(outside).c_str(), nullptr);
    // Without the link, the call below would simply create a plain "cats" folder and succeed, so
    // the test stops here if linking fails.
    ASSERT_TRUE(test::makeUnixSymlink(widen(outside), widen(videos + "\\cats")));
    auto got = ensureContentFolder(videos, "cats");
    EXPECT_EQ(got.error().message(), "content folder must stay inside the selected video folder");

    // A link that stays inside is fine.
    ::CreateDirectoryW(widen(videos + "\\real").c_str(), nullptr);
    // Both ends resolve below Videos: "alias" leads to "Videos\real".
    ASSERT_TRUE(test::makeUnixSymlink(widen(videos + "\\real"), widen(videos + "\\alias")));
    EXPECT_TRUE(ensureContentFolder(videos, "alias").ok());
}

// The root has to be resolved as well as the target. If only the target were, "dogs" would resolve
// under RealVideos and seem to lie outside Videos.
TEST(EnsureContentFolder, AVideoFolderThatIsItselfALinkIsAllowed) {
    TempDir tmp;
    std::string real = narrow(tmp.file(L"RealVideos"));
    std::string videos = narrow(tmp.file(L"Videos"));
    ::CreateDirectoryW(widen(real).c_str(), nullptr);
    ASSERT_TRUE(test::makeUnixSymlink(widen(real), widen(videos)));
    auto got = ensureContentFolder(videos, "dogs");
    ASSERT_TRUE(got.ok()) << got.error().message();
    // The returned path keeps the spelling through the link, although the folder itself is made in
    // RealVideos.
    EXPECT_EQ(got.value(), videos + "\\dogs");
    EXPECT_TRUE(test::fileExists(widen(real + "\\dogs")));
}

TEST(ValidateResolvedDescendant, MissingPathsNameWhichSideFailed) {
    TempDir tmp;
    std::string videos = narrow(tmp.file(L"Videos"));
    ::CreateDirectoryW(widen(videos).c_str(), nullptr);
    // The target exists here, so the failure can only come from the root. The next call swaps the
    // roles, and the message prefix tells the two apart.
    auto noRoot = validateResolvedDescendant(videos + "\\nope", videos);
    EXPECT_EQ(noRoot.message().rfind("resolve selected video folder: ", 0), 0u) << noRoot.message();
    auto noTarget = validateResolvedDescendant(videos, videos + "\\nope");
    EXPECT_EQ(noTarget.message().rfind("resolve content folder: ", 0), 0u) << noTarget.message();
    // The underlying error stays attached as the cause, beside the text that names the failing
    // side.
    EXPECT_TRUE(noTarget.cause());
}

}  // namespace
}  // namespace tw
