// The Network dialog shown in this process over a window of the test's own, driven from a
// second thread as a user would: a service's choice saved without touching the others, a
// proxy with its password kept encrypted and shown nowhere, an address refused with its
// reason, and a Test that says what happened and ends when the dialog closes.
#include "desktop/network_dialog_win.h"

#include <windows.h>

#include <objbase.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/fileio.h"
#include "common/texts.h"
#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "engine/proxy.h"
#include "engine/proxy_store_win.h"
#include "tests/support/http_server_win.h"
#include "tests/support/process_win.h"
#include "tests/support/secret_scan_win.h"
#include "tests/support/window_driver_win.h"

namespace tw {
namespace {

using test::TempDir;
using win::narrow;
using win::widen;

// Runs the Network dialog on the test's thread while a second thread finds it, clicks its controls
// and waits for their texts to change. The fixture gives each test its own engine over a temporary
// data folder, and withDialog ties the two threads together and closes the dialog at the end. What
// the clicks did is then checked in the dialog's labels, in the engine's config and in the files
// or password store under the data folder. Since the dialog reacts on another thread, a step waits
// for a visible sign before reading its result.
constexpr DWORD kAppearMs = 20000;
const std::string kPassword = "Pr0xy-SeCrEt-9d1e";

// Each service owns a block of kNetworkIDsPerService ids, and the control is the offset in it: the
// service with value 2 starts at kNetworkFirstID + 2 * kNetworkIDsPerService. Offsets must stay
// below the block size, or two services would share an id.
int idOf(SignInService s, NetworkControl c) {
    return kNetworkFirstID + static_cast<int>(s) * kNetworkIDsPerService + c;
}

struct NetworkDialogFixture : ::testing::Test {
    TempDir tmp;
    test::ScopedEnv home{L"USERPROFILE", L"C:\\Users\\Kim"};
    std::string data = narrow(tmp.file(L"data"));
    std::unique_ptr<Engine> engine;
    HWND owner = nullptr;

    // A failed ASSERT here skips the test body, but TearDown still runs, which is why it checks
    // owner before destroying it.
    void SetUp() override {
        ASSERT_TRUE(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
        auto made = newEngine(data, narrow(tmp.path()));
        ASSERT_TRUE(made.ok()) << made.error().message();
        engine = std::move(made).value();
        // STATIC is a class Windows registers itself, so no window class is needed. The window
        // belongs to the thread that makes it, and only that thread can destroy it.
        owner = ::CreateWindowExW(0, L"STATIC", L"owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 800, 600, nullptr,
                                  nullptr, nullptr, nullptr);
        ASSERT_NE(owner, nullptr);
    }
    void TearDown() override {
        if (owner) ::DestroyWindow(owner);
        ::CoUninitialize();
    }

    // Shows the dialog on this thread while `drive` works it from another; the dialog is
    // closed when `drive` returns. How long the dialog took to go once asked to close.
    std::chrono::steady_clock::duration withDialog(const std::function<void(HWND)>& drive) {
        // Written by the driver and read only after join, so it needs no lock. If no dialog is
        // found it stays at zero, and the duration returned is then far too long to pass a time
        // limit.
        std::chrono::steady_clock::time_point closedAt{};
        std::thread driver([&] {
            HWND dialog = test::waitForOwnedDialog(owner, widen(uiText(TextId::kNetworkTitle)).c_str(), kAppearMs);
            if (dialog) {
                // An ASSERT that fails inside drive leaves only drive, so Cancel is still pressed
                // below and the test's thread isn't left waiting in the dialog.
                drive(dialog);
                closedAt = std::chrono::steady_clock::now();
                test::pressDialogButton(dialog, IDCANCEL);
            } else {
                ADD_FAILURE() << "no Network dialog";
            }
        });
        HFONT font = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
        showNetworkDialog(owner, *engine, font, 96, 96);
        // Taken before join, so that whatever the driver still has to finish isn't counted as
        // closing time.
        const auto gone = std::chrono::steady_clock::now();
        driver.join();
        return gone - closedAt;
    }

    static HWND at(HWND dialog, SignInService s, NetworkControl c) { return ::GetDlgItem(dialog, idOf(s, c)); }
    static std::string textAt(HWND dialog, SignInService s, NetworkControl c) {
        return narrow(test::textOf(at(dialog, s, c)));
    }
    // Polls for up to 10 seconds until the label holds exactly the wanted text, and returns false
    // if it never does.
    static bool becomes(HWND dialog, SignInService s, NetworkControl c, const std::string& want) {
        return test::waitUntil([&] { return textAt(dialog, s, c) == want; }, 10000);
    }
    // The texts of the task dialog the Network dialog opened: instruction and content.
    static std::vector<std::string> boxTexts(HWND box) {
        std::vector<std::string> texts;
        for (HWND c = ::FindWindowExW(box, nullptr, L"Static", nullptr); c;
             c = ::FindWindowExW(box, c, L"Static", nullptr)) {
            // Only non-empty texts whose control id is 0 are kept, in the order the windows are
            // found, because the caller compares the whole list.
            if (::GetDlgCtrlID(c) == 0 && !test::textOf(c).empty()) texts.push_back(narrow(test::textOf(c)));
        }
        return texts;
    }
    // Every text the dialog shows, its boxes' included.
    static std::string shownTexts(HWND dialog) {
        std::string all;
        // Visits direct children only, hidden ones too. The line break after each text keeps two
        // neighbours from joining into a match that neither holds.
        for (HWND c = ::GetWindow(dialog, GW_CHILD); c; c = ::GetWindow(c, GW_HWNDNEXT)) {
            all += narrow(test::textOf(c)) + "\n";
        }
        return all;
    }
};

TEST_F(NetworkDialogFixture, WindowsSettingsOrNoProxyIsSavedAtOnceForItsServiceAlone) {
    withDialog([&](HWND dialog) {
        // The engine is new and nothing has been chosen, so each service must start on Windows'
        // settings with its address box disabled.
        for (SignInService s : kSignInServices) {
            EXPECT_TRUE(test::isChecked(at(dialog, s, kNetworkSystemRadio)));
            EXPECT_EQ(textAt(dialog, s, kNetworkStateLabel), uiText(TextId::kProxyInUseSystem));
            EXPECT_FALSE(::IsWindowEnabled(at(dialog, s, kNetworkAddressEdit)));
        }
        test::click(at(dialog, SignInService::kKwai, kNetworkNoneRadio));
        // Waiting for the label first gives the dialog's thread time to handle the click before
        // the config is read below.
        EXPECT_TRUE(becomes(dialog, SignInService::kKwai, kNetworkStateLabel, std::string(uiText(TextId::kProxyInUseNone))));
        EXPECT_TRUE(test::isChecked(at(dialog, SignInService::kKwai, kNetworkNoneRadio)));
        EXPECT_EQ(engine->configCopy().KwaiProxy.Kind, kProxyKindNone);
        EXPECT_EQ(engine->configCopy().TikTokProxy, ProxySetting{});
        EXPECT_EQ(engine->configCopy().XiaohongshuProxy, ProxySetting{});
    });
    // Reads the file itself, since configCopy shows only what the engine holds in memory. The
    // match is exact, down to the single space after the colon.
    EXPECT_NE(readFile(data + "\\config.json").value().find("\"kwai_proxy\": \"none\""), std::string::npos);
}

TEST_F(NetworkDialogFixture, AProxysPasswordIsKeptEncryptedAndShownNowhere) {
    // Opened on the same data folder as the engine, so it reads back what the dialog stored.
    ProxyPasswordStore store(data);
    withDialog([&](HWND dialog) {
        const SignInService s = SignInService::kXiaohongshu;
        test::click(at(dialog, s, kNetworkProxyRadio));
        // Unlike the other two choices, picking the proxy only opens its boxes and says it is
        // unsaved; the config must still hold the old kind until Save.
        EXPECT_TRUE(becomes(dialog, s, kNetworkResultLabel, std::string(uiText(TextId::kProxyUnsaved))));
        EXPECT_TRUE(::IsWindowEnabled(at(dialog, s, kNetworkAddressEdit)));
        EXPECT_EQ(engine->configCopy().XiaohongshuProxy.Kind, kProxyKindSystem) << "saved before Save";
        test::setTextOf(at(dialog, s, kNetworkAddressEdit), L"socks5h://127.0.0.1:1080");
        test::setTextOf(at(dialog, s, kNetworkUserEdit), L"kim");
        test::setTextOf(at(dialog, s, kNetworkPasswordEdit), widen(kPassword));
        test::click(at(dialog, s, kNetworkSaveButton));
        const std::string want = uiText(TextId::kProxyInUseWithPassword, {"socks5h://kim@127.0.0.1:1080"}) + "\n" +
                                 std::string(uiText(TextId::kProxyNotForShareLinks));
        EXPECT_TRUE(becomes(dialog, s, kNetworkStateLabel, want)) << textAt(dialog, s, kNetworkStateLabel);
        EXPECT_EQ(textAt(dialog, s, kNetworkPasswordEdit), "") << "the typed password stays in its box";
        EXPECT_EQ(shownTexts(dialog).find(kPassword), std::string::npos);
    });
    EXPECT_EQ(engine->configCopy().XiaohongshuProxy.Kind, kProxyKindProxy);
    EXPECT_EQ(engine->configCopy().XiaohongshuProxy.Address, "socks5h://kim@127.0.0.1:1080");
    EXPECT_EQ(store.load(SignInService::kXiaohongshu).value(), kPassword);
    EXPECT_TRUE(test::filesHolding(data, {kPassword}).empty()) << "a password is in the clear";

    // Shown again as saved; Save with the Password box left empty keeps the password.
    withDialog([&](HWND dialog) {
        const SignInService s = SignInService::kXiaohongshu;
        EXPECT_TRUE(test::isChecked(at(dialog, s, kNetworkProxyRadio)));
        // The saved address is taken apart again, so kim returns to the user box and the address
        // box shows none of it.
        EXPECT_EQ(textAt(dialog, s, kNetworkAddressEdit), "socks5h://127.0.0.1:1080");
        EXPECT_EQ(textAt(dialog, s, kNetworkUserEdit), "kim");
        EXPECT_EQ(textAt(dialog, s, kNetworkPasswordEdit), "");
        test::setTextOf(at(dialog, s, kNetworkAddressEdit), L"socks5h://127.0.0.1:1081");
        test::click(at(dialog, s, kNetworkSaveButton));
        // The save has to land before the next click, or the test couldn't tell that the new port,
        // 1081, was ever stored.
        EXPECT_TRUE(test::waitUntil(
            [&] { return engine->configCopy().XiaohongshuProxy.Address == "socks5h://kim@127.0.0.1:1081"; }, 5000));
        // Choosing Windows' settings forgets the proxy and its password.
        test::click(at(dialog, s, kNetworkSystemRadio));
        EXPECT_TRUE(becomes(dialog, s, kNetworkStateLabel, std::string(uiText(TextId::kProxyInUseSystem))));
    });
    // With no password kept, load succeeds and gives an empty string, not an error.
    EXPECT_EQ(store.load(SignInService::kXiaohongshu).value(), "");
    EXPECT_EQ(engine->configCopy().XiaohongshuProxy.Kind, kProxyKindSystem);
}

TEST_F(NetworkDialogFixture, AnAddressThatIsNoProxysURLIsRefusedWithItsReason) {
    withDialog([&](HWND dialog) {
        const SignInService s = SignInService::kTikTok;
        test::click(at(dialog, s, kNetworkProxyRadio));
        // A host and port with no scheme in front, which is what the expected reason,
        // kProxyBadScheme, is about.
        test::setTextOf(at(dialog, s, kNetworkAddressEdit), L"127.0.0.1:7890");
        test::click(at(dialog, s, kNetworkSaveButton));
        // The message is owned by the Network dialog, not by the test's window, so the search
        // starts from dialog.
        HWND box = test::waitForOwnedDialog(dialog, L"Tarrowind", kAppearMs);
        ASSERT_NE(box, nullptr) << "no message about the refused address";
        EXPECT_EQ(boxTexts(box), (std::vector<std::string>{std::string(uiText(TextId::kProxyRefusedTitle)),
                                                           asSentence(uiText(TextId::kProxyBadScheme))}));
        // The message has to go before the Test button below is used, as it stands in front of the
        // dialog that owns it.
        test::pressDialogButton(box, IDOK);
        // The Test says the same, in its line.
        test::click(at(dialog, s, kNetworkTestButton));
        EXPECT_TRUE(becomes(dialog, s, kNetworkResultLabel, asSentence(uiText(TextId::kProxyBadScheme))));
    });
    EXPECT_EQ(engine->configCopy().TikTokProxy, ProxySetting{});
}

// The Test asks through the boxes' proxy and says what came back; a Test still waiting
// for its proxy ends with the dialog, which closes at once.
TEST_F(NetworkDialogFixture, TheTestSaysWhatHappenedAndClosingTheDialogEndsIt) {
    // Plays a proxy that asks for a password on each request, so the Test gets an answer without
    // leaving this machine.
    test::LocalHttpServer asking407([](const std::string&) {
        return test::HttpReply{407, {{"Proxy-Authenticate", "Basic realm=\"proxy\""}}, "", false};
    });
    test::LocalHttpServer silent([](const std::string&) { return test::HttpReply{0, {}, "", true}; });
    ASSERT_TRUE(asking407.started() && silent.started());
    const std::string asking = "127.0.0.1:" + std::to_string(asking407.port());
    withDialog([&](HWND dialog) {
        const SignInService s = SignInService::kKwai;
        test::click(at(dialog, s, kNetworkProxyRadio));
        test::setTextOf(at(dialog, s, kNetworkAddressEdit), widen("http://" + asking));
        test::click(at(dialog, s, kNetworkTestButton));
        // Windows' WinHTTP hands over the proxy's 407 to its tunnel; Wine's only that the
        // tunnel failed.
        const std::string wantsPassword = asSentence(uiText(TextId::kProxyWantsPassword, {asking})) + ".";
        const std::string refused = uiText(TextId::kProxyTestTunnelRefused, {asking, "www.kwai.com:443"});
        // Either of two texts is right here, so becomes(), which takes just one, can't be used.
        EXPECT_TRUE(test::waitUntil(
            [&] {
                const std::string said = textAt(dialog, s, kNetworkResultLabel);
                return said == wantsPassword || said == refused;
            },
            10000))
            << textAt(dialog, s, kNetworkResultLabel);
        EXPECT_TRUE(::IsWindowEnabled(at(dialog, s, kNetworkTestButton)));
        ASSERT_FALSE(asking407.requests().empty());
        // The Test must ask the proxy for a tunnel to the service's own host. The space after 443
        // ends the port, so 4430 wouldn't match.
        EXPECT_TRUE(asking407.requests().front().head.starts_with("CONNECT www.kwai.com:443 "))
            << asking407.requests().front().head;
    });
    EXPECT_EQ(engine->configCopy().KwaiProxy, ProxySetting{}) << "a Test saves nothing";

    const auto took = withDialog([&](HWND dialog) {
        const SignInService s = SignInService::kTikTok;
        test::click(at(dialog, s, kNetworkProxyRadio));
        test::setTextOf(at(dialog, s, kNetworkAddressEdit), widen("http://127.0.0.1:" + std::to_string(silent.port())));
        test::click(at(dialog, s, kNetworkTestButton));
        EXPECT_TRUE(becomes(dialog, s, kNetworkResultLabel, uiText(TextId::kProxyTesting, {"TikTok"})));
        EXPECT_FALSE(::IsWindowEnabled(at(dialog, s, kNetworkTestButton))) << "one Test at a time";
        // Holds the close back until the proxy has the request, so the dialog is closed while its
        // Test is really waiting. Without this the time measured could belong to a Test that
        // hadn't begun.
        EXPECT_TRUE(test::waitUntil([&] { return !silent.requests().empty(); }, 5000));
    });
    // The time runs from just before Cancel is pressed until showNetworkDialog returns.
    EXPECT_LT(took, std::chrono::seconds(5)) << "the dialog waited for its Test";
}

}  // namespace
}  // namespace tw
