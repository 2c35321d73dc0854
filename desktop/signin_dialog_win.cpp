#include "desktop/signin_dialog_win.h"

#include <commctrl.h>

#include <algorithm>
#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

#include "common/fileio.h"
#include "common/texts.h"
#include "common/win/module_win.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "desktop/dialog_win.h"
#include "desktop/pickers_win.h"
#include "engine/cookie_store_win.h"
#include "engine/engine.h"
#include "engine/sign_in.h"

namespace tw {

using win::narrow;
using win::widen;

namespace {

// Seconds since 1970 as the user's short date.
std::string localDate(int64_t seconds) {
    ULARGE_INTEGER ticks;
    // FILETIME counts 100-nanosecond ticks from 1601, and 1970 began 11,644,473,600 seconds after
    // that; second 0 therefore becomes 116,444,736,000,000,000 ticks.
    ticks.QuadPart = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME utc{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME st{}, local{};
    // Converted to local time before formatting, because near midnight the UTC date can differ
    // from the user's. A time that can't be converted gives empty text.
    if (!::FileTimeToSystemTime(&utc, &st) || !::SystemTimeToTzSpecificLocalTime(nullptr, &st, &local)) return {};
    wchar_t date[80];
    if (::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 80, nullptr) <= 0) return {};
    return narrow(date);
}

// The service's name as the other texts write it: Xiaohongshu's is the language's own
// (小红书 in Chinese); TikTok and Kwai read the same in every language.
std::string serviceName(SignInService service) {
    if (service == SignInService::kXiaohongshu) return std::string(uiText(TextId::kServiceXiaohongshu));
    return std::string(serviceTitle(service));
}

int64_t unixNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

// Firefox's profiles of this Windows account, from %APPDATA%\Mozilla\Firefox\profiles.ini.
std::vector<FirefoxProfile> readFirefoxProfiles() {
    const std::string folder = joinPath(narrow(win::environmentVariable(L"APPDATA")), "Mozilla", "Firefox");
    auto ini = readFile(joinPath(folder, "profiles.ini"));
    // An unreadable or absent profiles.ini counts as no profiles, with no error shown from here.
    if (!ini.ok()) return {};
    return firefoxProfiles(ini.value(), folder);
}

class SignInDialog : public SmallDialog {
  public:
    SignInDialog(Engine& engine, HFONT font, int dpiX, int dpiY)
        : SmallDialog(font, dpiX, dpiY), engine_(engine), store_(parentDir(engine.configFilePath())) {}

  private:
    // Finds a control by its computed ID: for the service of value 1, kSignInFileRadio (2) is 200
    // + 1 * 10 + 2 = 212.
    HWND item(SignInService s, SignInControl c) const {
        return ::GetDlgItem(hwnd_, kSignInFirstID + static_cast<int>(s) * kSignInIDsPerService + c);
    }

    void create() override {
        ::SetWindowTextW(hwnd_, widen(uiText(TextId::kSignInTitle)).c_str());
        const int margin = sx(16), inner = sx(32), width = sx(640);
        const int line = std::max<int>(measure("Ag").cy, sy(16));
        const std::string intro(uiText(TextId::kSignInIntro));
        const int introHeight = measure(intro, width - 2 * margin).cy;
        add(L"STATIC", intro, SS_LEFT | SS_NOPREFIX, kSignInIntroID, margin, sy(14), width - 2 * margin, introHeight);
        int y = sy(14) + introHeight + sy(12);
        const int radioExtra = sx(28), buttonHeight = sy(26), rowGap = sy(8);
        for (SignInService s : kSignInServices) {
            const int base = kSignInFirstID + static_cast<int>(s) * kSignInIDsPerService;
            const int top = y;
            add(L"BUTTON", serviceName(s), BS_GROUPBOX, base + kSignInGroup, margin, top, width - 2 * margin, 0);
            int x = inner;
            y = top + line + sy(10);
            const TextId radios[] = {TextId::kSignInNone, TextId::kSignInFromFile, TextId::kSignInFromFirefox};
            for (int i = 0; i < 3; ++i) {
                const std::string text(uiText(radios[i]));
                const int w = measure(text).cx + radioExtra;
                add(L"BUTTON", text, BS_RADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0), base + kSignInNoneRadio + i,
                    x, y, w, buttonHeight);
                x += w + sx(16);
            }
            y += buttonHeight + rowGap;
            const std::string profile(uiText(TextId::kSignInFirefoxProfile));
            const int labelWidth = measure(profile).cx + sx(6);
            add(L"STATIC", profile, SS_LEFT | SS_NOPREFIX | WS_GROUP, base + kSignInProfileLabel, inner, y + sy(4),
                labelWidth, line);
            add(WC_COMBOBOXW, "", CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_GROUP, base + kSignInProfileChoice,
                inner + labelWidth, y, sx(240), sy(160));
            const std::string signOut(uiText(TextId::kSignOutButton));
            const int signOutWidth = std::max<int>(sx(110), measure(signOut).cx + sx(24));
            add(L"BUTTON", signOut, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, base + kSignInSignOutButton,
                width - inner - signOutWidth, y, signOutWidth, buttonHeight);
            y += buttonHeight + rowGap;
            add(L"STATIC", "", SS_LEFT | SS_NOPREFIX | WS_GROUP, base + kSignInStateLabel, inner, y, width - 2 * inner,
                2 * line);
            y += 2 * line + sy(10);
            ::SetWindowPos(item(s, kSignInGroup), nullptr, 0, 0, width - 2 * margin, y - top,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            y += sy(10);
            refresh(s);
        }
        const std::string close(uiText(TextId::kSignInClose));
        const int closeWidth = std::max<int>(sx(100), measure(close).cx + sx(24));
        HWND closeButton = add(L"BUTTON", close, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDCANCEL,
                               width - margin - closeWidth, y, closeWidth, buttonHeight);
        y += buttonHeight + sy(14);

        fit(width, y);
        ::SetFocus(closeButton);
    }

    // The service's controls as its sign-in now stands.
    void refresh(SignInService s) {
        const SignIn in = signInOf(engine_.configCopy(), s);
        // The index of the radio in the order create made them; a kind that is neither file nor
        // Firefox shows as not signed in.
        const int chosen = in.Kind == kSignInKindFile ? 1 : in.Kind == kSignInKindFirefox ? 2 : 0;
        for (int i = 0; i < 3; ++i) {
            ::SendMessageW(item(s, static_cast<SignInControl>(kSignInNoneRadio + i)), BM_SETCHECK,
                           i == chosen ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        // Emptied first because refresh runs again after changes and would otherwise add the same
        // names twice.
        HWND choice = item(s, kSignInProfileChoice);
        ::SendMessageW(choice, CB_RESETCONTENT, 0, 0);
        std::string profileName;
        // Profiles are read from disk only while Firefox is the choice; otherwise the list stays
        // empty and disabled.
        const std::vector<FirefoxProfile> profiles =
            chosen == 2 ? readFirefoxProfiles() : std::vector<FirefoxProfile>();
        for (size_t i = 0; i < profiles.size(); ++i) {
            ::SendMessageW(choice, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(widen(profiles[i].name).c_str()));
            // The saved argument identifies the profile, not its name. If none matches, the list
            // shows no selection and profileName stays empty.
            if (profiles[i].argument == in.FirefoxProfile) {
                ::SendMessageW(choice, CB_SETCURSEL, i, 0);
                profileName = profiles[i].name;
            }
        }
        const bool several = profiles.size() > 1;
        ::EnableWindow(item(s, kSignInProfileLabel), several);
        ::EnableWindow(choice, several);
        ::EnableWindow(item(s, kSignInSignOutButton), chosen != 0);

        std::vector<Cookie> kept;
        // A failed load is not shown in a box here; the error goes to signInStateText with the
        // rest, so the state label can account for it.
        Error readError;
        if (chosen == 1) {
            auto loaded = store_.load(s);
            if (loaded.ok()) {
                kept = std::move(loaded).value();
            } else {
                readError = loaded.error();
            }
        }
        const std::string state = signInStateText(s, in, kept, readError, profileName, unixNow(), localDate);
        ::SetWindowTextW(item(s, kSignInStateLabel), widen(state).c_str());
    }

    void command(int id, int code) override {
        if (id == IDCANCEL || id == IDOK) {
            ::EndDialog(hwnd_, id);
            return;
        }
        const int offset = id - kSignInFirstID;
        if (offset < 0 || offset >= kSignInIDsPerService * static_cast<int>(std::size(kSignInServices))) return;
        const auto s = static_cast<SignInService>(offset / kSignInIDsPerService);
        const int control = offset % kSignInIDsPerService;
        const SignIn in = signInOf(engine_.configCopy(), s);
        if (control == kSignInProfileChoice) {
            if (code != CBN_SELCHANGE) return;
            const LRESULT sel = ::SendMessageW(item(s, kSignInProfileChoice), CB_GETCURSEL, 0, 0);
            const std::vector<FirefoxProfile> profiles = readFirefoxProfiles();
            if (sel >= 0 && static_cast<size_t>(sel) < profiles.size()) {
                report(engine_.setSignIn(s, kSignInKindFirefox, profiles[static_cast<size_t>(sel)].argument));
            }
        } else if (code != BN_CLICKED) {
            return;
        } else if (control == kSignInNoneRadio || control == kSignInSignOutButton) {
            if (in.Kind != kSignInKindNone || control == kSignInSignOutButton) signOut(s);
        } else if (control == kSignInFileRadio) {
            pickFile(s);
        } else if (control == kSignInFirefoxRadio && in.Kind != kSignInKindFirefox) {
            useFirefox(s);
        }
        refresh(s);
    }

    void signOut(SignInService s) {
        Error err = engine_.setSignIn(s, kSignInKindNone);
        // The cookies are dropped even if saving the setting failed; when both steps fail, the
        // first error is the one reported.
        if (Error forgot = store_.forget(s); !err) err = forgot;
        report(err);
    }

    void pickFile(SignInService s) {
        const std::string title = uiText(TextId::kPickCookiesTitle, {serviceName(s)});
        FolderChoice choice = chooseNativeCookiesFile(hwnd_, title);
        if (choice.err) {
            box(TD_ERROR_ICON, uiText(TextId::kCookiesNotTaken), choice.err.message());
            return;
        }
        if (!choice.chosen) return;
        auto cookies = cookiesFromFile(choice.path, s, unixNow(), localDate);
        if (!cookies.ok()) {
            box(TD_ERROR_ICON, uiText(TextId::kCookiesNotTaken), cookies.error().message());
            return;
        }
        if (Error err = store_.keep(s, cookies.value())) {
            report(err);
            return;
        }
        report(engine_.setSignIn(s, kSignInKindFile));
    }

    void useFirefox(SignInService s) {
        const std::vector<FirefoxProfile> profiles = readFirefoxProfiles();
        if (profiles.empty()) {
            box(TD_WARNING_ICON, uiText(TextId::kSignInFromFirefox), uiText(TextId::kFirefoxNoProfile));
            return;
        }
        // One profile is the one yt-dlp finds by itself; of several, Firefox's default.
        std::string argument;
        if (profiles.size() > 1) {
            auto def = std::find_if(profiles.begin(), profiles.end(), [](const auto& p) { return p.isDefault; });
            // When no profile is marked as default, the first one listed is taken.
            argument = (def == profiles.end() ? profiles.front() : *def).argument;
        }
        // The setting goes first: if it can't be saved, the cookies from the file are still there
        // for the old choice.
        if (Error err = engine_.setSignIn(s, kSignInKindFirefox, argument)) {
            report(err);
            return;
        }
        // yt-dlp reads Firefox's own from now on: cookies kept from a file go.
        report(store_.forget(s));
    }

    // Does nothing without an error, so callers can pass a result straight in.
    void report(const Error& err) {
        if (err) box(TD_ERROR_ICON, uiText(TextId::kSignInNotSaved), err.message());
    }

    Engine& engine_;
    CookieStore store_;
};

}  // namespace

void showSignInDialog(HWND owner, Engine& engine, HFONT font, int dpiX, int dpiY) {
    SignInDialog dialog(engine, font, dpiX, dpiY);
    dialog.run(owner);
}

}  // namespace tw
