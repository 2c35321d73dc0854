// The user's cookies kept secret on a real file system: encrypted for the user, a run's
// plain copy that only the user can open and that goes with its object, what yt-dlp
// writes back into it, the sweep of a killed run's copy, and the sign-in in config.json.
#include "engine/cookie_store_win.h"

#include <windows.h>

#include <aclapi.h>
#include <gtest/gtest.h>

#include <ctime>

#include "common/fileio.h"
#include "common/texts.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/sign_in.h"
#include "tests/support/process_win.h"

namespace tw {
namespace {

using test::TempDir;
using win::narrow;
using win::widen;

const int64_t kFuture = 4102444800;  // 2100-01-01

// Values no other text in these files holds, so finding one means a leak.
const std::vector<Cookie> kTikTokCookies = {
    {".tiktok.com", true, "/", true, kFuture, "sessionid", "SeCrEt-sessionid-4f1c9a", true},
    {"www.tiktok.com", false, "/", false, 0, "tt_csrf_token", "SeCrEt-csrf-77b2e0", false},
};

// Whether the tests run under Wine, whose ntdll has a function of its own.
bool underWine() {
    return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

// Checks that `dacl`, of `sd`, is protected and grants the current user alone.
void expectOwnerOnly(PSECURITY_DESCRIPTOR sd, PACL dacl) {
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(sd, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "inherited entries would let others in";
    ASSERT_NE(dacl, nullptr) << "a null DACL lets everyone in";
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(allowed->Mask & FILE_GENERIC_READ, static_cast<DWORD>(FILE_GENERIC_READ));

    win::KernelHandle token;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put()));
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> user(size);
    ASSERT_TRUE(::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size));
    EXPECT_TRUE(
        ::EqualSid(reinterpret_cast<PSID>(&allowed->SidStart), reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid))
        << "the one entry is not the current user's";
}

struct CookieStoreFixture : ::testing::Test {
    TempDir tmp;
    std::string data = narrow(tmp.file(L"data"));
    CookieStore store{data};

    void SetUp() override { ASSERT_TRUE(::CreateDirectoryW(widen(data).c_str(), nullptr)); }

    std::string read(const std::string& path) {
        auto r = readFile(path);
        return r.ok() ? r.value() : std::string();
    }
    int filesIn(const std::string& folder) {
        WIN32_FIND_DATAW fd;
        win::FindHandle find(::FindFirstFileW(widen(folder + "\\*").c_str(), &fd));
        int n = 0;
        if (!find) return 0;
        do {
            if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
        } while (::FindNextFileW(find.get(), &fd));
        return n;
    }
};

TEST_F(CookieStoreFixture, KeepsTheCookiesEncryptedForTheUserAndReadsThemBack) {
    ASSERT_FALSE(store.keep(SignInService::kTikTok, kTikTokCookies));
    auto back = store.load(SignInService::kTikTok);
    ASSERT_TRUE(back.ok()) << back.error().message();
    EXPECT_EQ(back.value(), kTikTokCookies);

    const std::string onDisk = read(store.pathOf(SignInService::kTikTok));
    ASSERT_FALSE(onDisk.empty());
    for (const Cookie& c : kTikTokCookies) {
        EXPECT_EQ(onDisk.find(c.value), std::string::npos) << "a plain value in the store";
        EXPECT_EQ(onDisk.find(c.name), std::string::npos) << "a plain name in the store";
    }
    EXPECT_EQ(onDisk.find("tiktok.com"), std::string::npos);
    EXPECT_EQ(onDisk.find("Netscape"), std::string::npos);

    // One service's file does not pass for another's.
    ASSERT_TRUE(::CopyFileW(widen(store.pathOf(SignInService::kTikTok)).c_str(),
                            widen(store.pathOf(SignInService::kKwai)).c_str(), FALSE));
    auto swapped = store.load(SignInService::kKwai);
    ASSERT_FALSE(swapped.ok());
    EXPECT_FALSE(isNotExist(swapped.error()));
}

TEST_F(CookieStoreFixture, ADamagedFileIsAnErrorWithoutItsBytesAndNoneKeptIsNotExist) {
    auto none = store.load(SignInService::kXiaohongshu);
    ASSERT_FALSE(none.ok());
    EXPECT_TRUE(isNotExist(none.error()));

    ASSERT_FALSE(store.keep(SignInService::kTikTok, kTikTokCookies));
    std::string sealed = read(store.pathOf(SignInService::kTikTok));
    sealed[sealed.size() / 2] ^= 0x55;
    test::writeFile(widen(store.pathOf(SignInService::kTikTok)), sealed);
    auto damaged = store.load(SignInService::kTikTok);
    ASSERT_FALSE(damaged.ok());
    EXPECT_FALSE(isNotExist(damaged.error()));
    EXPECT_EQ(damaged.error().message().find("SeCrEt"), std::string::npos);
}

TEST_F(CookieStoreFixture, SignOutDeletesTheKeptCookiesAndTwiceIsNoError) {
    ASSERT_FALSE(store.keep(SignInService::kKwai, kTikTokCookies));
    ASSERT_TRUE(test::fileExists(widen(store.pathOf(SignInService::kKwai))));
    EXPECT_FALSE(store.forget(SignInService::kKwai));
    EXPECT_FALSE(test::fileExists(widen(store.pathOf(SignInService::kKwai))));
    EXPECT_FALSE(store.forget(SignInService::kKwai));
    EXPECT_EQ(filesIn(data), 0);
}

// The run's copy: the DACL as set at creation, read back from the file itself.
TEST_F(CookieStoreFixture, ARunsCopyHoldsTheLiveCookiesOnlyTheUserMayOpenAndGoesWithItsObject) {
    std::vector<Cookie> kept = kTikTokCookies;
    kept.push_back({".tiktok.com", true, "/", true, 1000, "old", "SeCrEt-expired", false});
    ASSERT_FALSE(store.keep(SignInService::kTikTok, kept));
    std::string path;
    {
        auto run = RunCookies::create(store, SignInService::kTikTok);
        ASSERT_TRUE(run.ok()) << run.error().message();
        path = run.value().path();
        EXPECT_EQ(parentDir(path), cleanPath(data));
        auto copy = readNetscapeCookies(read(path));
        ASSERT_TRUE(copy.ok()) << copy.error().message();
        EXPECT_EQ(copy.value(), kTikTokCookies) << "the copy holds the live cookies, the expired one left out";

        // Wine 8 keeps no security descriptor given at creation (read back, a file's DACL
        // is its own: SYSTEM and the user, from the Unix mode), so there only the
        // descriptor given to CreateFileW can be checked (the test below).
        if (!underWine()) {
            win::FileHandle file(::CreateFileW(widen(path).c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
            ASSERT_TRUE(file);
            PACL dacl = nullptr;
            PSECURITY_DESCRIPTOR sd = nullptr;
            ASSERT_EQ(::GetSecurityInfo(file.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                                        nullptr, &sd),
                      static_cast<DWORD>(ERROR_SUCCESS));
            expectOwnerOnly(sd, dacl);
            ::LocalFree(sd);
        }
    }
    EXPECT_FALSE(test::fileExists(widen(path))) << "the copy outlived its run";

    // A moved-from object removes nothing, the one it moved to removes the copy.
    auto first = RunCookies::create(store, SignInService::kTikTok);
    ASSERT_TRUE(first.ok());
    RunCookies moved = std::move(first).value();
    const std::string movedPath = moved.path();
    EXPECT_TRUE(test::fileExists(widen(movedPath)));
    moved = RunCookies();
    EXPECT_FALSE(test::fileExists(widen(movedPath)));
}

// What the copy is created with, a moved descriptor included.
TEST(OwnerOnlySecurity, NamesTheCurrentUserAloneInAProtectedDACL) {
    auto made = OwnerOnlySecurity::make();
    ASSERT_TRUE(made.ok()) << made.error().message();
    OwnerOnlySecurity security = std::move(made).value();
    SECURITY_ATTRIBUTES* sa = security.attributes();
    ASSERT_NE(sa->lpSecurityDescriptor, nullptr);
    EXPECT_FALSE(sa->bInheritHandle);
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(sa->lpSecurityDescriptor, &present, &dacl, &defaulted));
    EXPECT_TRUE(present);
    EXPECT_FALSE(defaulted);
    expectOwnerOnly(sa->lpSecurityDescriptor, dacl);
}

TEST_F(CookieStoreFixture, NoKeptCookiesMakesNoCopy) {
    auto run = RunCookies::create(store, SignInService::kKwai);
    ASSERT_FALSE(run.ok());
    EXPECT_TRUE(isNotExist(run.error()));
    EXPECT_EQ(filesIn(data), 0);
}

// What yt-dlp writes into the copy as it ends: all the cookies of its jar, other sites'
// too, expired ones too.
TEST_F(CookieStoreFixture, WhatYtdlpWritesBackIsKeptOnlyWhenItIsTheServicesAndTheSignInStands) {
    const std::string header = "# Netscape HTTP Cookie File\n# This file is generated by yt-dlp.  Do not edit.\n\n";
    const std::string refreshed = header +
                                  ".tiktok.com\tTRUE\t/\tTRUE\t4102444800\tsessionid\tSeCrEt-refreshed\n"
                                  ".tiktokv.com\tTRUE\t/\tTRUE\t0\tother\tSeCrEt-other-site\n"
                                  ".tiktok.com\tTRUE\t/\tTRUE\t1000\tgone\tSeCrEt-expired\n";
    struct Case {
        const char* what;
        std::string written;  // "" leaves the copy as it was made
        bool signOutMeanwhile;
        bool wantTaken;
        std::vector<std::string> wantValues;
    };
    const std::vector<Case> cases = {
        {"refreshed", refreshed, false, true, {"SeCrEt-refreshed"}},
        {"unchanged", "", false, false, {"SeCrEt-sessionid-4f1c9a", "SeCrEt-csrf-77b2e0"}},
        {"not a cookies.txt", "<html>oops</html>\n", false, false, {"SeCrEt-sessionid-4f1c9a", "SeCrEt-csrf-77b2e0"}},
        {"no cookie of the service",
         header + ".evil.example\tTRUE\t/\tTRUE\t0\ta\tb\n",
         false,
         false,
         {"SeCrEt-sessionid-4f1c9a", "SeCrEt-csrf-77b2e0"}},
        {"emptied", header, false, false, {"SeCrEt-sessionid-4f1c9a", "SeCrEt-csrf-77b2e0"}},
        {"signed out during the run", refreshed, true, false, {}},
        // yt-dlp writes every line whole: a last line without its end is a save cut short.
        {"cut short in its last line",
         header + ".tiktok.com\tTRUE\t/\tTRUE\t4102444800\tsessionid\tSeCrEt-refre",
         false,
         false,
         {"SeCrEt-sessionid-4f1c9a", "SeCrEt-csrf-77b2e0"}},
    };
    for (const auto& c : cases) {
        ASSERT_FALSE(store.keep(SignInService::kTikTok, kTikTokCookies));
        auto run = RunCookies::create(store, SignInService::kTikTok);
        ASSERT_TRUE(run.ok()) << c.what;
        if (!c.written.empty()) test::writeFile(widen(run.value().path()), c.written);
        if (c.signOutMeanwhile) ASSERT_FALSE(store.forget(SignInService::kTikTok));
        auto taken = run.value().takeBack();
        ASSERT_TRUE(taken.ok()) << c.what << ": " << taken.error().message();
        EXPECT_EQ(taken.value(), c.wantTaken) << c.what;
        auto now = store.load(SignInService::kTikTok);
        std::vector<std::string> values;
        if (now.ok()) {
            for (const Cookie& k : now.value()) values.push_back(k.value);
        }
        EXPECT_EQ(values, c.wantValues) << c.what;
        EXPECT_EQ(c.signOutMeanwhile, !now.ok()) << c.what << ": a sign-out was undone";
    }
}

TEST_F(CookieStoreFixture, AKilledRunsCopyIsSweptAtStartUpAndNothingElse) {
    ASSERT_FALSE(store.keep(SignInService::kTikTok, kTikTokCookies));
    auto run = RunCookies::create(store, SignInService::kTikTok);
    ASSERT_TRUE(run.ok());
    // As a killed process leaves it: the file stays, nobody deletes it.
    const std::string leftover = run.value().path() + "-copy";
    ASSERT_TRUE(::CopyFileW(widen(run.value().path()).c_str(), widen(leftover).c_str(), FALSE));
    run = RunCookies();
    const std::string crashed = data + "\\cookies-run.txt.tmp-0123456789abcdef";
    ASSERT_TRUE(::MoveFileW(widen(leftover).c_str(), widen(crashed).c_str()));
    test::writeFile(widen(data + "\\cookies-tiktok.dat.tmp-fedcba9876543210"), "half written");
    test::writeFile(widen(data + "\\cookies-run.txt"), "not ours to remove");

    auto engine = newEngine(data, narrow(tmp.path()));
    ASSERT_TRUE(engine.ok()) << engine.error().message();
    engine.value()->removeTempLeftovers();
    EXPECT_FALSE(test::fileExists(widen(crashed)));
    EXPECT_FALSE(test::fileExists(widen(data + "\\cookies-tiktok.dat.tmp-fedcba9876543210")));
    EXPECT_TRUE(test::fileExists(widen(data + "\\cookies-run.txt")));
    EXPECT_TRUE(test::fileExists(widen(store.pathOf(SignInService::kTikTok))));
    EXPECT_TRUE(store.load(SignInService::kTikTok).ok());
}

TEST_F(CookieStoreFixture, APickedFileIsReadOnceLeftAsItWasAndNotHeldOpen) {
    const std::string picked = narrow(tmp.file(L"cookies.txt"));
    const std::string content =
        "# Netscape HTTP Cookie File\r\n"
        ".tiktok.com\tTRUE\t/\tTRUE\t4102444800\tsessionid\tSeCrEt-picked\r\n"
        ".google.com\tTRUE\t/\tTRUE\t0\tNID\tSeCrEt-google\r\n";
    test::writeFile(widen(picked), content);
    FILETIME before{}, after{};
    {
        win::FileHandle f(
            ::CreateFileW(widen(picked).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(::GetFileTime(f.get(), nullptr, nullptr, &before));
    }
    auto got = cookiesFromFile(picked, SignInService::kTikTok, std::time(nullptr), [](int64_t) { return "x"; });
    ASSERT_TRUE(got.ok()) << got.error().message();
    ASSERT_EQ(got.value().size(), 1u);
    EXPECT_EQ(got.value()[0].value, "SeCrEt-picked");
    EXPECT_EQ(read(picked), content);
    {
        win::FileHandle f(
            ::CreateFileW(widen(picked).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(::GetFileTime(f.get(), nullptr, nullptr, &after));
    }
    EXPECT_EQ(CompareFileTime(&before, &after), 0);
    EXPECT_TRUE(::DeleteFileW(widen(picked).c_str())) << "the picked file is still open";

    // A file of 10 MB is refused without being read into memory.
    const std::string big = narrow(tmp.file(L"big.txt"));
    test::writeFile(widen(big), std::string(10 * 1024 * 1024, '#'));
    auto refused = cookiesFromFile(big, SignInService::kTikTok, std::time(nullptr), [](int64_t) { return "x"; });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().message(), uiText(TextId::kCookiesTooLarge, {"2"}));
}

TEST_F(CookieStoreFixture, ConfigJsonKeepsOnlyTheKindOfSignInAndASettingsSaveLeavesIt) {
    test::ScopedEnv home{L"USERPROFILE", L"C:\\Users\\Kim"};
    auto made = newEngine(data, narrow(tmp.path()));
    ASSERT_TRUE(made.ok()) << made.error().message();
    Engine& engine = *made.value();
    const int64_t before = std::time(nullptr);
    ASSERT_FALSE(engine.setSignIn(SignInService::kTikTok, kSignInKindFile));
    ASSERT_FALSE(engine.setSignIn(SignInService::kXiaohongshu, kSignInKindFirefox, "abcd.default-release"));
    ASSERT_FALSE(engine.setSignIn(SignInService::kKwai, "chrome", "ignored"));
    Config c = engine.configCopy();
    EXPECT_EQ(c.TikTokSignIn.Kind, "file");
    EXPECT_GE(c.TikTokSignIn.ChangedAt, before);
    EXPECT_EQ(c.XiaohongshuSignIn, (SignIn{"firefox", "abcd.default-release", c.XiaohongshuSignIn.ChangedAt}));
    EXPECT_EQ(c.KwaiSignIn.Kind, "none");
    EXPECT_EQ(c.KwaiSignIn.FirefoxProfile, "");

    // The settings form knows nothing of sign-ins: its save keeps them.
    Config form = Engine::defaultConfig();
    form.WatchFolder = narrow(tmp.file(L"in"));
    form.VideoFolder = narrow(tmp.file(L"out"));
    form.PollMinutes = 9;
    ASSERT_FALSE(engine.saveConfig(form));
    EXPECT_EQ(engine.configCopy().TikTokSignIn, c.TikTokSignIn);
    EXPECT_EQ(engine.configCopy().PollMinutes, 9);

    auto reloaded = newEngine(data, narrow(tmp.path()));
    ASSERT_TRUE(reloaded.ok());
    EXPECT_EQ(reloaded.value()->configCopy().XiaohongshuSignIn, c.XiaohongshuSignIn);
    const std::string json = read(data + "\\config.json");
    EXPECT_NE(json.find("\"tiktok_sign_in\": \"file\""), std::string::npos) << json;
    EXPECT_EQ(json.find("SeCrEt"), std::string::npos);
}

}  // namespace
}  // namespace tw
