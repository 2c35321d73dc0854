// A proxy's password kept secret on a real file system, encrypted for the user as the
// cookies are, and each service's network choice in config.json without it.
#include "engine/proxy_store_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <ctime>

#include "common/fileio.h"
#include "common/win/strings_win.h"
#include "engine/engine.h"
#include "engine/proxy.h"
#include "tests/support/process_win.h"
#include "tests/support/secret_scan_win.h"

namespace tw {
namespace {

using test::TempDir;
using win::narrow;
using win::widen;

// A password no other text in these files holds, so finding it means a leak.
const std::string kPassword = "Pr0xy-SeCrEt-\xE5\xAF\x86\xE7\xA0\x81-%@:";

struct ProxyStoreFixture : ::testing::Test {
    TempDir tmp;
    std::string data = narrow(tmp.file(L"data"));
    ProxyPasswordStore store{data};

    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(widen(data).c_str(), nullptr)); }
};

TEST_F(ProxyStoreFixture, KeepsEachServicesPasswordEncryptedForTheUserAndForgetsIt) {
    auto none = store.load(SignInService::kTikTok);
    ASSERT_TRUE(none.ok()) << none.error().message();
    EXPECT_EQ(none.value(), "") << "none kept is an empty password";

    ASSERT_FALSE(store.keep(SignInService::kTikTok, kPassword));
    ASSERT_FALSE(store.keep(SignInService::kXiaohongshu, "another"));
    auto back = store.load(SignInService::kTikTok);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back.value(), kPassword);
    EXPECT_EQ(store.load(SignInService::kXiaohongshu).value(), "another");
    EXPECT_EQ(narrow(widen(store.pathOf(SignInService::kTikTok))), data + "\\proxy-tiktok.dat");
    EXPECT_TRUE(test::filesHolding(data, {kPassword, "another"}).empty()) << "a password is in the clear";

    // One service's file does not pass for another's.
    ASSERT_TRUE(::CopyFileW(widen(store.pathOf(SignInService::kTikTok)).c_str(),
                            widen(store.pathOf(SignInService::kKwai)).c_str(), FALSE));
    auto swapped = store.load(SignInService::kKwai);
    EXPECT_FALSE(swapped.ok());
    EXPECT_EQ(swapped.error().message().find(kPassword), std::string::npos);

    // An empty password forgets it; forgetting none is no error.
    ASSERT_FALSE(store.keep(SignInService::kTikTok, ""));
    EXPECT_FALSE(test::fileExists(widen(store.pathOf(SignInService::kTikTok))));
    EXPECT_FALSE(store.forget(SignInService::kTikTok));
    EXPECT_FALSE(store.forget(SignInService::kKwai));
    EXPECT_FALSE(test::fileExists(widen(store.pathOf(SignInService::kKwai))));
}

TEST_F(ProxyStoreFixture, AKilledKeepsHalfWrittenFileIsSweptAndTheKeptOneStays) {
    ASSERT_FALSE(store.keep(SignInService::kKwai, kPassword));
    const std::string leftover = store.pathOf(SignInService::kKwai) + ".tmp-0123456789abcdef";
    test::writeFile(widen(leftover), "half");
    removeProxyLeftovers(data);
    EXPECT_FALSE(test::fileExists(widen(leftover)));
    EXPECT_EQ(store.load(SignInService::kKwai).value(), kPassword);
}

// Each service's choice in config.json, stamped when it changes, never its password, and
// left as it is by the settings form's Save.
TEST_F(ProxyStoreFixture, SetProxyKeepsEachServicesChoiceApartAndSaveConfigLeavesIt) {
    TempDir folders;
    test::ScopedEnv home{L"USERPROFILE", L"C:\\Users\\Kim"};
    auto made = newEngine(data, narrow(tmp.path()));
    ASSERT_TRUE(made.ok()) << made.error().message();
    std::unique_ptr<Engine> engine = std::move(made).value();
    const int64_t before = static_cast<int64_t>(std::time(nullptr));
    ASSERT_FALSE(engine->setProxy(SignInService::kXiaohongshu, kProxyKindProxy, "socks5h://kim@127.0.0.1:1080"));
    ASSERT_FALSE(engine->setProxy(SignInService::kKwai, kProxyKindNone, "http://ignored:1"));
    ASSERT_FALSE(store.keep(SignInService::kXiaohongshu, kPassword));
    Config c = engine->configCopy();
    EXPECT_EQ(c.TikTokProxy, ProxySetting{});
    EXPECT_EQ(c.XiaohongshuProxy.Kind, kProxyKindProxy);
    EXPECT_EQ(c.XiaohongshuProxy.Address, "socks5h://kim@127.0.0.1:1080");
    EXPECT_GE(c.XiaohongshuProxy.ChangedAt, before);
    EXPECT_EQ(c.KwaiProxy.Kind, kProxyKindNone);
    EXPECT_EQ(c.KwaiProxy.Address, "") << "no proxy keeps no address";

    c.WatchFolder = narrow(folders.file(L"in"));
    c.VideoFolder = narrow(folders.file(L"out"));
    c.XiaohongshuProxy = ProxySetting{};
    ASSERT_FALSE(engine->saveConfig(c));
    EXPECT_EQ(engine->configCopy().XiaohongshuProxy.Address, "socks5h://kim@127.0.0.1:1080");

    auto again = newEngine(data, narrow(tmp.path()));
    ASSERT_TRUE(again.ok()) << again.error().message();
    EXPECT_EQ(again.value()->configCopy().XiaohongshuProxy, engine->configCopy().XiaohongshuProxy);
    EXPECT_EQ(again.value()->configCopy().KwaiProxy, engine->configCopy().KwaiProxy);
    const std::string config = readFile(data + "\\config.json").value();
    EXPECT_NE(config.find("\"xiaohongshu_proxy_address\": \"socks5h://kim@127.0.0.1:1080\""), std::string::npos);
    EXPECT_TRUE(test::filesHolding(data, {kPassword}).empty()) << "a password is in the clear";
}

}  // namespace
}  // namespace tw
