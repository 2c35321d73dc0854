// The Sign-in dialog shown in this process over a window of the test's own, driven from
// a second thread as a user would: a picked cookies.txt, a refused one, Firefox's profiles,
// sign out, the states it shows and the keyboard's way through it.
#include "desktop/signin_dialog_win.h"

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/fileio.h"
#include "common/texts.h"
#include "common/win/fs_win.h"
#include "common/win/strings_win.h"
#include "engine/cookie_store_win.h"
#include "engine/engine.h"
#include "tests/support/process_win.h"
#include "tests/support/window_driver_win.h"

namespace tw {
namespace {

using test::TempDir;
using win::narrow;
using win::widen;

// Upper limit on the wait for a window to appear; the waits for a state to change inside an open
// dialog use shorter limits.
constexpr DWORD kAppearMs = 20000;
// Control id of the box in the file picker where pick() enters the path.
constexpr int kFileNameEdit = 1152;

// Each service has its own block of kSignInIDsPerService ids, with the control as the offset
// inside it. A service of value 2 and a control of value 3 give kSignInFirstID + 2 *
// kSignInIDsPerService + 3. A control value must stay below the block size, or it would land on
// the next service's ids.
int idOf(SignInService s, SignInControl c) {
    return kSignInFirstID + static_cast<int>(s) * kSignInIDsPerService + c;
}

// Gives each test its own data folder, APPDATA folder, engine and owner window. The order of the
// members matters: tmp comes first because the paths below are built from it, and as members are
// destroyed in reverse, the engine goes before the environment is restored and the folder is
// released.
struct SignInDialogFixture : ::testing::Test {
    TempDir tmp;
    test::ScopedEnv home{L"USERPROFILE", L"C:\\Users\\Kim"};
    std::string data = narrow(tmp.file(L"data"));
    std::string appData = narrow(tmp.file(L"roaming"));
    test::ScopedEnv roaming{L"APPDATA", tmp.file(L"roaming").c_str()};
    std::unique_ptr<Engine> engine;
    HWND owner = nullptr;

    // Runs on the thread that later shows the dialog, which is the one that needs the COM
    // apartment. The engine is made here, after the members have already redirected the
    // environment variables.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        auto made = newEngine(data, narrow(tmp.path()));
        ASSERT_TRUE(made.ok()) << made.error().message();
        engine = std::move(made).value();
        // STATIC is a system window class, so the owner needs no class registration or window
        // procedure of its own.
        owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        // TearDown also runs when an assertion in SetUp has failed, so the owner may still be
        // null.
        if (owner) ::DestroyWindow(owner);
        ::CoUninitialize();
    }

    // Shows the dialog on this thread while `drive` works it from another, with the dialog's
    // window; the dialog is closed when `drive` returns.
    void withDialog(const std::function<void(HWND)>& drive) {
        std::thread driver([&] {
            HWND dialog = test::waitForOwnedDialog(owner, widen(uiText(TextId::kSignInTitle)).c_str(), kAppearMs);
            if (dialog) {
                drive(dialog);
                // A failed ASSERT in `drive` returns from that lambda only, so this press is still
                // reached and lets showSignInDialog return.
                test::pressDialogButton(dialog, IDCANCEL);
            } else {
                ADD_FAILURE() << "no Sign-in dialog";
            }
        });
        HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
        // Blocks here until the dialog closes, which is why the driver thread has to be running
        // first. The join afterwards keeps the captured locals alive until the driver is done with
        // them.
        showSignInDialog(owner, *engine, font, 96, 96);
        driver.join();
    }

    static std::wstring stateOf(HWND dialog, SignInService s) {
        return test::textOf(::GetDlgItem(dialog, idOf(s, kSignInStateLabel)));
    }
    // Waits for the state line of `s` to read `want`.
    static bool stateBecomes(HWND dialog, SignInService s, const std::string& want) {
        // Polls, because the text is changed on the dialog's thread while this runs on the
        // driver's.
        return test::waitUntil([&] { return stateOf(dialog, s) == widen(want); }, 5000);
    }
    // Picks `path` in the file dialog titled `title` that the dialog opens.
    HWND pick(HWND dialog, const std::string& title, const std::string& path) {
        // Gives null if no picker appeared. The handle returned otherwise only shows that there
        // was one: after OK its window may already be gone.
        HWND picker = test::waitForOwnedDialog(dialog, widen(title).c_str(), kAppearMs);
        if (!picker) return nullptr;
        test::setTextOf(::GetDlgItem(picker, kFileNameEdit), widen(path));
        test::pressDialogButton(picker, IDOK);
        return picker;
    }
};

// Two lines belong to tiktok.com, one for the domain and one for its www host, and the third
// belongs to another site. All values contain SeCrEt, so a single search can tell whether any of
// them leaked into another file.
const char kCookiesFile[] =
    "# Netscape HTTP Cookie File\n"
    ".tiktok.com\tTRUE\t/\tTRUE\t4102444800\tsessionid\tSeCrEt-one\n"
    "www.tiktok.com\tFALSE\t/\tFALSE\t4102444000\ttt_csrf_token\tSeCrEt-two\n"
    ".google.com\tTRUE\t/\tTRUE\t0\tNID\tSeCrEt-google\n";

TEST_F(SignInDialogFixture, APickedCookiesFileSignsInWithItsServicesCookiesAndSignOutForgetsThem) {
    const std::string picked = narrow(tmp.file(L"cookies.txt"));
    test::writeFile(widen(picked), kCookiesFile);
    // A second store over the same data folder, used to read back what the dialog has kept on
    // disk.
    CookieStore store(data);
    withDialog([&](HWND dialog) {
        EXPECT_EQ(stateOf(dialog, SignInService::kTikTok), widen(uiText(TextId::kSignInNone)));
        EXPECT_FALSE(::IsWindowEnabled(::GetDlgItem(dialog, idOf(SignInService::kTikTok, kSignInSignOutButton))));
        // Choosing the file radio is what opens the picker that pick() then waits for.
        test::click(::GetDlgItem(dialog, idOf(SignInService::kTikTok, kSignInFileRadio)));
        ASSERT_TRUE(pick(dialog, uiText(TextId::kPickCookiesTitle, {"TikTok"}), picked));
        // Compares just the start of the line, since rfind with position 0 matches only there;
        // what follows includes a formatted expiry date.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                return stateOf(dialog, SignInService::kTikTok).rfind(L"Signed in with 2 cookies for tiktok.com", 0) ==
                       0;
            },
            5000))
            << narrow(stateOf(dialog, SignInService::kTikTok));
        EXPECT_TRUE(test::isChecked(::GetDlgItem(dialog, idOf(SignInService::kTikTok, kSignInFileRadio))));
        EXPECT_EQ(engine->configCopy().TikTokSignIn.Kind, kSignInKindFile);
        auto kept = store.load(SignInService::kTikTok);
        ASSERT_TRUE(kept.ok()) << kept.error().message();
        EXPECT_EQ(kept.value().size(), 2u) << "only TikTok's cookies are kept";
        EXPECT_EQ(test::readFileBytes(widen(picked)), kCookiesFile) << "the user's file was changed";
        // The settings record the kind of sign-in, while the cookie values must stay out of
        // config.json.
        EXPECT_EQ(test::readFileBytes(widen(data + "\\config.json")).find("SeCrEt"), std::string::npos);

        // Signing out has to undo all of it: the state line, the radio, the stored kind and the
        // kept cookie file, the last two checked once the dialog has closed.
        test::click(::GetDlgItem(dialog, idOf(SignInService::kTikTok, kSignInSignOutButton)));
        EXPECT_TRUE(stateBecomes(dialog, SignInService::kTikTok, std::string(uiText(TextId::kSignInNone))));
        EXPECT_TRUE(test::isChecked(::GetDlgItem(dialog, idOf(SignInService::kTikTok, kSignInNoneRadio))));
    });
    EXPECT_EQ(engine->configCopy().TikTokSignIn.Kind, kSignInKindNone);
    EXPECT_FALSE(test::fileExists(widen(store.pathOf(SignInService::kTikTok))));
}

// Feeds a JSON export where a Netscape cookies.txt is expected. The user must get a reason, and
// afterwards the radio, the stored kind and the cookie store must show no sign-in, as before the
// attempt.
TEST_F(SignInDialogFixture, ARefusedFileSaysWhyAndLeavesTheSignInAsItWas) {
    const std::string picked = narrow(tmp.file(L"export.json"));
    test::writeFile(widen(picked), "[{\"domain\": \".kwai.com\", \"value\": \"SeCrEt\"}]\n");
    withDialog([&](HWND dialog) {
        test::click(::GetDlgItem(dialog, idOf(SignInService::kKwai, kSignInFileRadio)));
        ASSERT_TRUE(pick(dialog, uiText(TextId::kPickCookiesTitle, {"Kwai"}), picked));
        HWND box = test::waitForOwnedDialog(dialog, L"Tarrowind", kAppearMs);
        ASSERT_NE(box, nullptr) << "no message about the refused file";
        // Under Wine a task dialog's instruction and content are two statics with id 0, in that order.
        std::vector<std::wstring> texts;
        // Passing the previous child back in continues the search after it, so the texts are
        // collected in window order, which the comparison below depends on.
        for (HWND c = ::FindWindowExW(box, nullptr, L"Static", nullptr); c;
             c = ::FindWindowExW(box, c, L"Static", nullptr)) {
            if (::GetDlgCtrlID(c) == 0 && !test::textOf(c).empty()) texts.push_back(test::textOf(c));
        }
        const std::vector<std::wstring> want = {widen(uiText(TextId::kCookiesNotTaken)),
                                                widen(asSentence(uiText(TextId::kCookiesJSON, {"1"})))};
        EXPECT_EQ(texts, want);
        test::pressDialogButton(box, IDOK);
        // The click had already moved the selection to the file radio, so the dialog has to move
        // it back to None once the message is dismissed.
        EXPECT_TRUE(test::waitUntil(
            [&] { return test::isChecked(::GetDlgItem(dialog, idOf(SignInService::kKwai, kSignInNoneRadio))); }, 5000));
    });
    EXPECT_EQ(engine->configCopy().KwaiSignIn.Kind, kSignInKindNone);
    EXPECT_FALSE(test::fileExists(widen(CookieStore(data).pathOf(SignInService::kKwai))));
}

TEST_F(SignInDialogFixture, KeptCookiesThatExpiredAskToBeExportedAgain) {
    CookieStore store(data);
    // The expiry, 1000000000, is a Unix time in 2001, so the cookie is long out of date. keep and
    // setSignIn return an error that tests true on failure, hence ASSERT_FALSE. Both calls are
    // needed: one stores the cookies, the other records that this service uses them.
    ASSERT_FALSE(store.keep(SignInService::kXiaohongshu,
                            std::vector<Cookie>{{".xiaohongshu.com", true, "/", true, 1000000000, "a", "b", false}}));
    ASSERT_FALSE(engine->setSignIn(SignInService::kXiaohongshu, kSignInKindFile));
    withDialog([&](HWND dialog) {
        // Read once without waiting: the state must already be there when the dialog opens. The
        // checks go around the date, whose format is not fixed here.
        const std::wstring state = stateOf(dialog, SignInService::kXiaohongshu);
        EXPECT_EQ(state.rfind(L"The cookies for xiaohongshu.com expired on ", 0), 0u) << narrow(state);
        EXPECT_NE(state.find(L": export them again"), std::wstring::npos) << narrow(state);
        // Expired cookies still count as a sign-in, so the user can sign out of them.
        EXPECT_TRUE(::IsWindowEnabled(::GetDlgItem(dialog, idOf(SignInService::kXiaohongshu, kSignInSignOutButton))));
    });
}

// The dialog names each service as the language's other texts do: Xiaohongshu is 小红书 in
// Chinese, in its group and in the file picker's title.
TEST_F(SignInDialogFixture, ChineseNamesXiaohongshuFromItsTableInTheGroupAndThePicker) {
    setTextLanguage(Language::kChineseSimplified);
    withDialog([&](HWND dialog) {
        EXPECT_EQ(test::textOf(::GetDlgItem(dialog, idOf(SignInService::kXiaohongshu, kSignInGroup))), L"小红书");
        EXPECT_EQ(test::textOf(::GetDlgItem(dialog, idOf(SignInService::kTikTok, kSignInGroup))), L"TikTok");
        test::click(::GetDlgItem(dialog, idOf(SignInService::kXiaohongshu, kSignInFileRadio)));
        HWND picker = test::waitForOwnedDialog(dialog, nullptr, kAppearMs);
        ASSERT_NE(picker, nullptr) << "no file picker";
        EXPECT_EQ(test::textOf(picker), L"选择小红书的 cookies.txt");
        test::pressDialogButton(picker, IDCANCEL);
        EXPECT_TRUE(test::waitUntil(
            [&] { return test::isChecked(::GetDlgItem(dialog, idOf(SignInService::kXiaohongshu, kSignInNoneRadio))); },
            5000));
    });
    setTextLanguage(Language::kEnglish);
    EXPECT_EQ(engine->configCopy().XiaohongshuSignIn.Kind, kSignInKindNone);
}

TEST_F(SignInDialogFixture, FirefoxTakesTheDefaultOfSeveralProfilesAndAnotherCanBeChosen) {
    // Lies under the folder that the fixture has put in APPDATA, so the dialog lists these
    // profiles and not those of the person running the test.
    const std::string firefox = appData + "\\Mozilla\\Firefox";
    ASSERT_FALSE(win::createDirectories(firefox));
    test::writeFile(widen(firefox + "\\profiles.ini"),
                    "[Profile1]\r\nName=work\r\nIsRelative=1\r\nPath=Profiles/w.work\r\n\r\n"
                    "[Profile0]\r\nName=default-release\r\nIsRelative=1\r\nPath=Profiles/d.default-release\r\n"
                    "Default=1\r\n");
    withDialog([&](HWND dialog) {
        HWND choice = ::GetDlgItem(dialog, idOf(SignInService::kTikTok, kSignInProfileChoice));
        // The profile list stays disabled until Firefox is the chosen source.
        EXPECT_FALSE(::IsWindowEnabled(choice));
        test::click(::GetDlgItem(dialog, idOf(SignInService::kTikTok, kSignInFirefoxRadio)));
        EXPECT_TRUE(
            stateBecomes(dialog, SignInService::kTikTok, uiText(TextId::kSignedInFirefoxProfile, {"default-release"})));
        // The state line shows the profile's name, but the settings keep its folder, without the
        // Profiles/ prefix. The default is taken although it is second in the file.
        EXPECT_EQ(engine->configCopy().TikTokSignIn.FirefoxProfile, "d.default-release");
        EXPECT_TRUE(::IsWindowEnabled(choice));
        // Index 0 is work, the first profile in the file. CB_SETCURSEL does not send CBN_SELCHANGE
        // to the parent, so the notification is posted by hand; without it the dialog would not
        // learn of the new choice.
        test::sendWithDeadline(choice, CB_SETCURSEL, 0, 0);
        ::PostMessageW(dialog, WM_COMMAND,
                       MAKEWPARAM(idOf(SignInService::kTikTok, kSignInProfileChoice), CBN_SELCHANGE),
                       reinterpret_cast<LPARAM>(choice));
        EXPECT_TRUE(stateBecomes(dialog, SignInService::kTikTok, uiText(TextId::kSignedInFirefoxProfile, {"work"})));
    });
    // ChangedAt is copied from the actual value, so the comparison covers the kind and the profile
    // but not the time.
    EXPECT_EQ(engine->configCopy().TikTokSignIn,
              (SignIn{"firefox", "w.work", engine->configCopy().TikTokSignIn.ChangedAt}));
}

// Tab from Close goes round each service's choices and its Sign out button while it is
// signed in, and back. Keys are posted to the focused control, as the keyboard would send
// them, and go through the dialog's own loop.
TEST_F(SignInDialogFixture, TheKeyboardReachesEveryServicesChoiceAndSignOut) {
    // Signs in one service of the three, so that a single Sign out button is enabled and Tab
    // should skip the other two.
    ASSERT_FALSE(engine->setSignIn(SignInService::kKwai, kSignInKindFirefox));
    // Taken here, on the thread that will run the dialog; inside the driver the same call would
    // give the driver's own id.
    const DWORD thread = ::GetCurrentThreadId();
    // GetFocus sees only the calling thread's windows, so the driver asks for the dialog thread's
    // focus through GetGUIThreadInfo. That call fails unless cbSize is set first.
    auto focused = [thread] {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        return ::GetGUIThreadInfo(thread, &info) ? info.hwndFocus : nullptr;
    };
    auto press = [&](WPARAM key) {
        HWND from = focused();
        ::PostMessageW(from, WM_KEYDOWN, key, 1);
        ::PostMessageW(from, WM_KEYUP, key, 0xC0000001);
        // The posted key is handled later on the dialog's thread, so wait for the focus to move
        // before reading it. If it does not move in time, the old control's id is returned and
        // shows up as a repeat in the order.
        test::waitUntil([&] { return focused() != from; }, 2000);
        return ::GetDlgCtrlID(focused());
    };
    withDialog([&](HWND dialog) {
        ASSERT_TRUE(test::waitUntil([&] { return focused() == ::GetDlgItem(dialog, IDCANCEL); }, 5000))
            << "the dialog opens with Close focused";
        std::vector<int> order;
        // Four stops and the return to Close take five presses; the limit of eight ends the loop
        // if Tab never comes back to Close.
        for (int i = 0; i < 8; ++i) {
            const int id = press(VK_TAB);
            if (id == IDCANCEL) break;
            order.push_back(id);
        }
        // A radio group is one Tab stop, at its checked button: None for the two services not
        // signed in, Firefox for Kwai, followed by Kwai's Sign out.
        const std::vector<int> want = {
            idOf(SignInService::kTikTok, kSignInNoneRadio),
            idOf(SignInService::kXiaohongshu, kSignInNoneRadio),
            idOf(SignInService::kKwai, kSignInFirefoxRadio),
            idOf(SignInService::kKwai, kSignInSignOutButton),
        };
        // Wine's dialog manager lands on a radio group's first stop rather than its checked radio.
        std::vector<int> wantUnderWine = want;
        // Index 2 is Kwai's radio stop, the one place where the checked radio is not the first in
        // its group, so the two orders differ only there.
        wantUnderWine[2] = idOf(SignInService::kKwai, kSignInNoneRadio);
        EXPECT_TRUE(order == want || order == wantUnderWine) << ::testing::PrintToString(order);
    });
}

}  // namespace
}  // namespace tw
