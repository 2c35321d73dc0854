// The Files dialog shown in this process over a window of the test's own, driven from a
// second thread as a user would: the choices it shows, Custom…'s template with its example
// and its refusals, OK and Cancel, the keyboard's way through it and its layout at two
// DPIs.
#include "desktop/files_dialog_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/texts.h"
#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "tests/support/process_win.h"
#include "tests/support/window_driver_win.h"

namespace tw {
namespace {

using test::TempDir;
using win::narrow;
using win::widen;

// Opens the real dialog and works it through window messages, checking both what it shows and what
// the engine holds afterwards. The dialog blocks the test's thread until it closes, so each test
// hands its steps to withDialog, which runs them on a second thread and returns whether OK saved.
// Messages posted to the dialog are handled later on its own thread, so steps wait for a visible
// effect before they rely on it. The fixture's engine, kept on a temporary folder, carries
// settings from one showing to the next within a test.
constexpr DWORD kAppearMs = 20000;

struct FilesDialogFixture : ::testing::Test {
    TempDir tmp;
    // Built from tmp, so tmp has to be declared first. The engine comes after both and is
    // therefore destroyed before the folder object.
    std::string data = narrow(tmp.file(L"data"));
    std::unique_ptr<Engine> engine;
    HWND owner = nullptr;

    void SetUp() override {
        auto made = newEngine(data, narrow(tmp.path()));
        ASSERT_TRUE(made.ok()) << made.error().message();
        engine = std::move(made).value();
        // Created on the test's thread, the one that later runs the dialog and destroys this
        // window in TearDown; Windows lets only the creating thread destroy a window.
        owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    // Runs even when SetUp stopped at a failed assertion, so owner may still be null. The language
    // is put back because other tests expect English text such as "Example: ".
    void TearDown() override {
        if (owner) ::DestroyWindow(owner);
        setTextLanguage(Language::kEnglish);
    }

    // Shows the dialog on this thread, in `font` at `dpi`, while `drive` works it from another;
    // `drive` closes it (Cancel when it returns with the dialog still open). The dialog's
    // own answer: whether OK saved.
    bool withDialog(const std::function<void(HWND)>& drive, HFONT font = nullptr, int dpi = 96) {
        // Started before the dialog is shown, because showFilesDialog does not return until the
        // dialog closes. The title searched for is in the current language, so a test must set its
        // language before calling withDialog.
        std::thread driver([&] {
            HWND dialog = test::waitForOwnedDialog(owner, widen(uiText(TextId::kFilesTitle)).c_str(), kAppearMs);
            if (!dialog) {
                ADD_FAILURE() << "no Files dialog";
                return;
            }
            drive(dialog);
            // A failed ASSERT in `drive` leaves only that function, with the dialog still open.
            // Without this press showFilesDialog would go on blocking and the test would hang.
            if (::IsWindow(dialog)) test::pressDialogButton(dialog, IDCANCEL);
        });
        const bool saved = showFilesDialog(
            owner, *engine, font ? font : static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT)), dpi, dpi);
        // The thread uses this call's locals by reference, so it must end before they go away.
        // Joining also means its checks are finished when the caller looks at the result.
        driver.join();
        return saved;
    }

    static std::wstring text(HWND dialog, int id) { return test::textOf(::GetDlgItem(dialog, id)); }
    static bool enabled(HWND dialog, int id) { return ::IsWindowEnabled(::GetDlgItem(dialog, id)) != FALSE; }
    // CB_SETCURSEL does not notify the parent as a user's choice would, so CBN_SELCHANGE is sent
    // by hand. It is posted, so the dialog may not have reacted when this returns and callers wait
    // for the effect.
    static void choose(HWND dialog, int index) {
        HWND choice = ::GetDlgItem(dialog, kFilesNamesChoice);
        ::SendMessageW(choice, CB_SETCURSEL, index, 0);
        ::PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(kFilesNamesChoice, CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(choice));
    }
    // Types `tmpl` into the template box and waits for the line under it to read `shown`.
    static bool typed(HWND dialog, const std::string& tmpl, const std::string& shown) {
        test::setTextOf(::GetDlgItem(dialog, kFilesTemplateEdit), widen(tmpl));
        // False after five seconds without a match; the callers then print what the line does
        // read.
        return test::waitUntil([&] { return text(dialog, kFilesExampleLabel) == widen(shown); }, 5000);
    }
};

// The id in the dialog's built-in example, which stays the same in each language tested.
const std::string kId = "7312345678901234567";

TEST_F(FilesDialogFixture, CustomShowsItsExampleOrWhyNotAndOKSavesEveryChoice) {
    const bool saved = withDialog([&](HWND dialog) {
        // Today's names, dated by the download, nothing beside.
        EXPECT_EQ(text(dialog, kFilesNamesChoice), widen(uiText(TextId::kFileNamesUploaderTitle)));
        EXPECT_EQ(text(dialog, kFilesTemplateEdit), L"{uploader}-{id}-{title}");
        EXPECT_FALSE(enabled(dialog, kFilesTemplateEdit));
        EXPECT_EQ(text(dialog, kFilesExampleLabel), widen("Example: cook-" + kId + "-Dumplings.mp4"));
        EXPECT_TRUE(test::isChecked(::GetDlgItem(dialog, kFilesDownloadTimeRadio)));
        for (int id : {kFilesCaptionCheck, kFilesCoverCheck, kFilesSubtitlesCheck, kFilesSoundCheck}) {
            EXPECT_FALSE(test::isChecked(::GetDlgItem(dialog, id))) << id;
        }

        // Index 2 is the date and title preset; index 4, used below, is Custom….
        choose(dialog, 2);
        EXPECT_TRUE(test::waitUntil(
            [&] { return text(dialog, kFilesExampleLabel) == widen("Example: 2026-03-14-" + kId + "-Dumplings.mp4"); },
            5000))
            << narrow(text(dialog, kFilesExampleLabel));
        // Custom… starts from the preset chosen before it.
        choose(dialog, 4);
        // The box is enabled only for Custom…, so this shows that the posted choice has been
        // handled.
        ASSERT_TRUE(test::waitUntil([&] { return enabled(dialog, kFilesTemplateEdit); }, 5000));
        EXPECT_EQ(text(dialog, kFilesTemplateEdit), L"{date}-{id}-{title}");
        // Neighbouring rows expect different lines, so a wait cannot be satisfied by the line left
        // from the row before. The last row must be a valid template, because OK is pressed with
        // it in the box.
        struct Typed {
            std::string tmpl, shown;
            bool ok;
        } steps[] = {
            {"{date} {title}", asSentence(uiText(TextId::kFileNameNeedsId)), false},
            {"{date} {title} [{id}]/", asSentence(uiText(TextId::kFileNameSeparator)), false},
            {"{date} {name} [{id}]", uiText(TextId::kFileNameUnknownField, {"{name}"}), false},
            {"{date} {time} ({uploader}) {title} [{id}]", "Example: 2026-03-14 0930 (cook) Dumplings [" + kId + "].mp4",
             true},
        };
        for (const auto& s : steps) {
            EXPECT_TRUE(typed(dialog, s.tmpl, s.shown)) << s.tmpl << ": " << narrow(text(dialog, kFilesExampleLabel));
            EXPECT_EQ(enabled(dialog, IDOK), s.ok) << s.tmpl;
        }
        test::click(::GetDlgItem(dialog, kFilesPublishTimeRadio));
        test::click(::GetDlgItem(dialog, kFilesCaptionCheck));
        test::click(::GetDlgItem(dialog, kFilesSubtitlesCheck));
        test::click(::GetDlgItem(dialog, kFilesSoundCheck));
        // The sound box is clicked last, so its tick is the sign to go on to OK.
        ASSERT_TRUE(test::waitUntil([&] { return test::isChecked(::GetDlgItem(dialog, kFilesSoundCheck)); }, 5000));
        test::pressDialogButton(dialog, IDOK);
        EXPECT_TRUE(test::waitUntil([&] { return !::IsWindow(dialog); }, 5000)) << "OK closes the dialog";
    });
    EXPECT_TRUE(saved);
    // The four flags are caption, cover, subtitles and sound, in that order; cover is the one left
    // unticked above.
    const FileSettings want{"custom", "{date} {time} ({uploader}) {title} [{id}]", "publish", true, false, true, true};
    EXPECT_EQ(engine->configCopy().Files, want);
    // Kept in config.json: the next start reads them back, and shows them.
    auto again = newEngine(data, narrow(tmp.path()));
    // A second engine on the same data folder, so its settings can only come from what the first
    // one stored. The dialog shown next still belongs to the fixture's engine.
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(again.value()->configCopy().Files, want);
    withDialog([&](HWND dialog) {
        EXPECT_EQ(text(dialog, kFilesNamesChoice), widen(uiText(TextId::kFileNamesCustom)));
        EXPECT_EQ(text(dialog, kFilesTemplateEdit), widen(want.NameTemplate));
        EXPECT_TRUE(test::isChecked(::GetDlgItem(dialog, kFilesPublishTimeRadio)));
        EXPECT_TRUE(test::isChecked(::GetDlgItem(dialog, kFilesCaptionCheck)));
        EXPECT_FALSE(test::isChecked(::GetDlgItem(dialog, kFilesCoverCheck)));
    });
}

TEST_F(FilesDialogFixture, CancelAndEscLeaveTheSettingsAsTheyWere) {
    // Holds a preset together with a valid custom template, so the test can tell the kept template
    // from one derived from the preset.
    const FileSettings before{"date_uploader_title", "{title} {id}", "publish", false, true, false, false};
    ASSERT_FALSE(engine->setFileSettings(before));
    // The second round opens on what the first left behind, so its opening checks also cover the
    // Cancel before it.
    for (bool esc : {false, true}) {
        const bool saved = withDialog([&](HWND dialog) {
            EXPECT_EQ(text(dialog, kFilesNamesChoice), widen(uiText(TextId::kFileNamesDateUploaderTitle)));
            EXPECT_TRUE(test::isChecked(::GetDlgItem(dialog, kFilesCoverCheck)));
            choose(dialog, 4);
            // The custom template kept while a preset was chosen comes back.
            EXPECT_TRUE(test::waitUntil([&] { return text(dialog, kFilesTemplateEdit) == L"{title} {id}"; }, 5000));
            test::click(::GetDlgItem(dialog, kFilesCaptionCheck));
            test::click(::GetDlgItem(dialog, kFilesDownloadTimeRadio));
            // Lets the changes reach the dialog before it is closed; otherwise there might be
            // nothing to discard and the test would prove little.
            test::waitUntil([&] { return test::isChecked(::GetDlgItem(dialog, kFilesDownloadTimeRadio)); }, 5000);
            if (esc) {
                // Posted to a control, as real keys go to the focused one, and left to the
                // dialog's message loop to turn into Cancel. The key-up value sets the two top
                // bits, which mark a key that was down and is being released, with a repeat count
                // of one.
                HWND focus = ::GetDlgItem(dialog, kFilesCaptionCheck);
                ::PostMessageW(focus, WM_KEYDOWN, VK_ESCAPE, 1);
                ::PostMessageW(focus, WM_KEYUP, VK_ESCAPE, 0xC0000001);
            } else {
                test::pressDialogButton(dialog, IDCANCEL);
            }
            EXPECT_TRUE(test::waitUntil([&] { return !::IsWindow(dialog); }, 5000));
        });
        EXPECT_FALSE(saved);
        EXPECT_EQ(engine->configCopy().Files, before) << (esc ? "Esc" : "Cancel");
    }
}

// The example is in the window's language.
TEST_F(FilesDialogFixture, TheExampleSpeaksTheWindowsLanguage) {
    setTextLanguage(Language::kChineseSimplified);
    // Only the preset is given; the remaining settings keep their defaults.
    ASSERT_FALSE(engine->setFileSettings({"date_uploader_title"}));
    withDialog([&](HWND dialog) {
        EXPECT_EQ(text(dialog, kFilesExampleLabel),
                  widen("\xE7\xA4\xBA\xE4\xBE\x8B\xEF\xBC\x9A"    // 示例：
                        "2026-03-14-\xE5\xB0\x8F\xE5\x8E\xA8-" +  // 小厨
                        kId +
                        "-\xE9\xA5\xBA\xE5\xAD\x90.mp4"));  // 饺子
        EXPECT_EQ(text(dialog, IDOK), widen(uiText(TextId::kFilesOKButton)));
    });
}

// Tab goes from the File names choice through the template box (only while Custom… is
// chosen), the file time, each check box, OK and Cancel and back; Space ticks a box and
// Enter is OK. Keys are posted to the focused control, as the keyboard would send them.
TEST_F(FilesDialogFixture, TheKeyboardReachesEveryChoiceAndEnterSaves) {
    // Taken here because the dialog runs on this thread, while the lambda given to withDialog runs
    // on the driver's.
    const DWORD thread = ::GetCurrentThreadId();
    // GetFocus would report the calling thread's own focus, so the dialog's thread is asked by its
    // id. The structure's size must be set or the call fails.
    auto focused = [thread] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    };
    // Returns the id of the control focused after the key. Space and Enter pass false, since they
    // are not expected to move the focus to another control and waiting for that could use up the
    // full two seconds.
    auto press = [&](WPARAM key, bool movesFocus = true) {
        HWND from = focused();
        ::PostMessageW(from, WM_KEYDOWN, key, 1);
        ::PostMessageW(from, WM_KEYUP, key, 0xC0000001);
        if (movesFocus) test::waitUntil([&] { return focused() != from; }, 2000);
        return ::GetDlgCtrlID(focused());
    };
    const bool saved = withDialog([&](HWND dialog) {
        // The dialog can be found before it has set its first focus, and a key posted too early
        // would go to no control.
        ASSERT_TRUE(test::waitUntil([&] { return focused() == ::GetDlgItem(dialog, kFilesNamesChoice); }, 5000))
            << "the dialog opens with File names focused";
        // Both rounds use one open dialog. The first ends with the focus back on File names, and
        // choosing Custom… by message does not move it, so the second starts from the same place.
        for (bool custom : {false, true}) {
            if (custom) {
                choose(dialog, 4);
                ASSERT_TRUE(test::waitUntil([&] { return enabled(dialog, kFilesTemplateEdit); }, 5000));
            }
            std::vector<int> order;
            // A full round takes eight presses with a preset and nine with Custom…; the limit of
            // twelve ends the loop if the focus never returns.
            for (int i = 0; i < 12; ++i) {
                const int id = press(VK_TAB);
                if (id == kFilesNamesChoice) break;
                order.push_back(id);
            }
            // The two file time buttons count as one Tab stop, at the checked one, so the publish
            // button does not appear here.
            std::vector<int> want = {kFilesDownloadTimeRadio,
                                     kFilesCaptionCheck,
                                     kFilesCoverCheck,
                                     kFilesSubtitlesCheck,
                                     kFilesSoundCheck,
                                     IDOK,
                                     IDCANCEL};
            if (custom) want.insert(want.begin(), kFilesTemplateEdit);
            EXPECT_EQ(order, want) << (custom ? "with Custom" : "with a preset");
        }
        while (::GetDlgCtrlID(focused()) != kFilesCoverCheck) press(VK_TAB);
        press(VK_SPACE, false);
        ASSERT_TRUE(test::waitUntil([&] { return test::isChecked(::GetDlgItem(dialog, kFilesCoverCheck)); }, 5000));
        // The focus is still on the cover check box, so this tests Enter as the dialog's default
        // action and not as a press of a focused OK button.
        press(VK_RETURN, false);
        EXPECT_TRUE(test::waitUntil([&] { return !::IsWindow(dialog); }, 5000)) << "Enter is OK";
    });
    EXPECT_TRUE(saved);
    EXPECT_TRUE(engine->configCopy().Files.SaveCover);
    // Custom… was left chosen by the second round above, so saving keeps it along with the ticked
    // cover.
    EXPECT_EQ(engine->configCopy().Files.Names, "custom");
}

// At 96 and 144 DPI, in the longest language, every text fits its control, no two controls
// overlap and all stand inside the dialog.
TEST_F(FilesDialogFixture, EveryTextFitsItsControlAtEitherDpi) {
    setTextLanguage(Language::kPortugueseBrazil);
    for (int dpi : {96, 144}) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        ::SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        // A negative height asks for the size of the characters themselves. Nine points come to
        // -12 at 96 DPI and -18 at 144.
        metrics.lfMessageFont.lfHeight = -MulDiv(9, dpi, 72);
        // The dialog draws with this font and the driver measures with it, so it is deleted only
        // after withDialog has returned and both are done.
        HFONT font = ::CreateFontIndirectW(&metrics.lfMessageFont);
        withDialog(
            [&](HWND dialog) {
                // A trace belongs to the thread that sets it, so it is set here on the driver's
                // thread, where the checks fail.
                SCOPED_TRACE(dpi);
                HDC dc = ::GetDC(dialog);
                // A fresh device context has the system's default font; measuring without this
                // would give widths unrelated to what the dialog draws.
                HGDIOBJ previous = ::SelectObject(dc, font);
                RECT client{};
                ::GetClientRect(dialog, &client);
                // Holds the controls already visited. Comparing each new one with these tests each
                // pair once.
                std::vector<std::pair<int, RECT>> placed;
                for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
                    // GetWindowRect answers in screen coordinates, so the rectangle is mapped, as
                    // two points, into the dialog's client area before it is compared.
                    RECT r{};
                    ::GetWindowRect(c, &r);
                    ::MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
                    const int id = ::GetDlgCtrlID(c);
                    EXPECT_TRUE(r.left >= 0 && r.top >= 0 && r.right <= client.right && r.bottom <= client.bottom)
                        << id << " stands outside the dialog";
                    wchar_t cls[32] = {};
                    ::GetClassNameW(c, cls, 32);
                    const std::wstring shown = test::textOf(c);
                    // The width measured is that of the whole text on one line. Typed or chosen
                    // values and the fields and example lines are left out of that check, but
                    // still have to stay inside the dialog and clear of other controls.
                    if (std::wstring(cls) != L"Edit" && std::wstring(cls) != L"ComboBox" && id != kFilesFieldsLabel &&
                        id != kFilesExampleLabel && !shown.empty()) {
                        SIZE extent{};
                        ::GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &extent);
                        EXPECT_LE(extent.cx, r.right - r.left) << narrow(shown) << " is wider than its control";
                    }
                    for (const auto& [other, o] : placed) {
                        RECT both{};
                        // Controls that merely touch pass: one ending at 20 and one starting at 20
                        // have no area in common.
                        EXPECT_FALSE(::IntersectRect(&both, &r, &o)) << id << " overlaps " << other;
                    }
                    placed.emplace_back(id, r);
                }
                ::SelectObject(dc, previous);
                ::ReleaseDC(dialog, dc);
            },
            font, dpi);
        ::DeleteObject(font);
    }
}

}  // namespace
}  // namespace tw
