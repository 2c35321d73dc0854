// The Paste links dialog shown in this process over a window of the test's own, driven from
// a second thread as a user would: the counts and the topic it shows, the topic it returns,
// and a text without links, which it will not add.
#include "desktop/paste_dialog_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "common/texts.h"
#include "common/win/strings_win.h"
#include "tests/support/window_driver_win.h"

namespace tw {
namespace {

using win::narrow;
using win::widen;

constexpr DWORD kAppearMs = 20000;

struct PasteDialogTest : ::testing::Test {
    HWND owner = nullptr;

    void SetUp() override {
        owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        if (owner) ::DestroyWindow(owner);
    }

    // Shows the dialog for `text` on this thread while `drive` works it from another, and
    // returns what the dialog returned; `drive` closes it.
    std::optional<std::string> withDialog(const std::string& text, const std::function<void(HWND)>& drive) {
        std::thread driver([&] {
            HWND dialog = test::waitForOwnedDialog(owner, widen(uiText(TextId::kPasteTitle)).c_str(), kAppearMs);
            if (dialog) {
                drive(dialog);
            } else {
                ADD_FAILURE() << "no Paste links dialog";
            }
        });
        HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
        std::optional<std::string> topic = showPasteDialog(owner, text, font, 96, 96);
        driver.join();
        return topic;
    }

    static std::string textOf(HWND dialog, int id) { return narrow(test::textOf(::GetDlgItem(dialog, id))); }
    // The counts as shown, row by row: TikTok, Xiaohongshu, Kwai; video links, share links.
    static std::string countsOf(HWND dialog) {
        std::string shown;
        for (int i = 0; i < 6; ++i) shown += (i ? " " : "") + textOf(dialog, kPasteCountsFirstID + i);
        return shown;
    }
};

TEST_F(PasteDialogTest, ShowsEachServicesLinksAndTheTextsTopicAndReturnsTheTopicTyped) {
    const std::string text =
        "# Topic: Street food\nhttps://www.tiktok.com/@a/video/1 https://vm.tiktok.com/ZMabc123/\n"
        "https://www.xiaohongshu.com/explore/64a1b2?xsec_token=AB https://www.tiktok.com/@chef.li\n";
    const auto topic = withDialog(text, [&](HWND dialog) {
        EXPECT_EQ(countsOf(dialog), "1 1 1 0 0 0");
        EXPECT_EQ(textOf(dialog, kPasteNoteID),
                  "Left out: 1 profile (Tarrowind downloads single videos and photo posts only)");
        EXPECT_EQ(textOf(dialog, kPasteTopicID), "Street food");
        EXPECT_EQ(textOf(dialog, kPasteTextID),
                  "# Topic: Street food\r\nhttps://www.tiktok.com/@a/video/1 https://vm.tiktok.com/ZMabc123/\r\n"
                  "https://www.xiaohongshu.com/explore/64a1b2?xsec_token=AB https://www.tiktok.com/@chef.li\r\n");
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, IDOK)));
        EXPECT_TRUE(test::setTextOf(::GetDlgItem(dialog, kPasteTopicID), L"夜市 Night market"));
        test::pressDialogButton(dialog, IDOK);
    });
    EXPECT_EQ(topic, std::optional<std::string>("夜市 Night market"));

    const auto cancelled = withDialog(text, [](HWND dialog) { test::pressDialogButton(dialog, IDCANCEL); });
    EXPECT_EQ(cancelled, std::nullopt);
}

TEST_F(PasteDialogTest, ATextWithoutLinksSaysSoAndCannotBeAdded) {
    const auto topic = withDialog("only words, and https://www.youtube.com/watch?v=x\n", [](HWND dialog) {
        EXPECT_EQ(countsOf(dialog), "0 0 0 0 0 0");
        EXPECT_EQ(textOf(dialog, kPasteNoteID),
                  "Left out: 1 other link (Tarrowind downloads single videos and photo posts only)\nThis text holds no "
                  "links to download.");
        EXPECT_EQ(textOf(dialog, kPasteTopicID), "");
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, IDOK)));
        // Enter, or a command sent past the disabled button, adds nothing either.
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        ::Sleep(300);
        EXPECT_TRUE(::IsWindow(dialog)) << "a text without links was added";
        test::pressDialogButton(dialog, IDCANCEL);
    });
    EXPECT_EQ(topic, std::nullopt);
}

}  // namespace
}  // namespace tw
