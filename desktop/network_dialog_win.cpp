#include "desktop/network_dialog_win.h"

#include <commctrl.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "common/cancel.h"
#include "common/texts.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "desktop/dialog_win.h"
#include "desktop/pickers_win.h"
#include "engine/engine.h"
#include "engine/proxy.h"
#include "engine/proxy_check_win.h"
#include "engine/proxy_store_win.h"

namespace tw {

using win::widen;

namespace {

// Posted by a Test's thread when its sentence is ready; wParam is the service.
constexpr UINT kTestDone = WM_APP + 40;

std::string serviceName(SignInService service) {
    if (service == SignInService::kXiaohongshu) return std::string(uiText(TextId::kServiceXiaohongshu));
    return std::string(serviceTitle(service));
}

// One Test under way: its thread, the token closing ends, and its sentence once done.
struct TestRun {
    CancelToken token = CancelToken::make();
    std::mutex mu;
    std::string said;  // under mu
    std::thread thread;
};

class NetworkDialog : public SmallDialog {
  public:
    NetworkDialog(Engine& engine, HFONT font, int dpiX, int dpiY)
        : SmallDialog(font, dpiX, dpiY), engine_(engine), store_(parentDir(engine.configFilePath())) {}

    // Every Test still under way ends with the dialog: its token returns it at once.
    ~NetworkDialog() {
        for (auto& run : runs_) {
            if (!run) continue;
            run->token.cancel();
            if (run->thread.joinable()) run->thread.join();
        }
    }

  private:
    bool message(UINT msg, WPARAM wParam, LPARAM /*lParam*/) override {
        if (msg != kTestDone) return false;
        tested(static_cast<SignInService>(wParam));
        return true;
    }

    HWND item(SignInService s, NetworkControl c) const {
        return ::GetDlgItem(hwnd_, kNetworkFirstID + static_cast<int>(s) * kNetworkIDsPerService + c);
    }

    void create() override {
        ::SetWindowTextW(hwnd_, widen(uiText(TextId::kNetworkTitle)).c_str());
        const int margin = sx(16), inner = sx(32), width = sx(660);
        const int line = std::max<int>(measure("Ag").cy, sy(16));
        const std::string intro(uiText(TextId::kNetworkIntro));
        const int introHeight = measure(intro, width - 2 * margin).cy;
        add(L"STATIC", intro, SS_LEFT | SS_NOPREFIX, kNetworkIntroID, margin, sy(14), width - 2 * margin, introHeight);
        int y = sy(14) + introHeight + sy(12);
        const int radioExtra = sx(28), rowHeight = sy(24), rowGap = sy(8);
        for (SignInService s : kSignInServices) {
            const int base = kNetworkFirstID + static_cast<int>(s) * kNetworkIDsPerService;
            const int top = y;
            add(L"BUTTON", serviceName(s), BS_GROUPBOX, base + kNetworkGroup, margin, top, width - 2 * margin, 0);
            int x = inner;
            y = top + line + sy(10);
            const TextId radios[] = {TextId::kProxySystem, TextId::kProxyNone, TextId::kProxyManual};
            for (int i = 0; i < 3; ++i) {
                const std::string text(uiText(radios[i]));
                const int w = measure(text).cx + radioExtra;
                add(L"BUTTON", text, BS_RADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0),
                    base + kNetworkSystemRadio + i, x, y, w, rowHeight);
                x += w + sx(12);
            }
            // The address follows "This proxy:" on its row, or where the radios' texts leave it
            // too little room, below them.
            if (width - inner - x < sx(200)) {
                y += rowHeight + rowGap;
                x = inner + sx(28);
            }
            add(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, base + kNetworkAddressEdit, x, y,
                width - inner - x, rowHeight, WS_EX_CLIENTEDGE);
            y += rowHeight + rowGap;
            const std::string user(uiText(TextId::kProxyUserLabel)), password(uiText(TextId::kProxyPasswordLabel));
            const int userWidth = measure(user).cx + sx(6), passwordWidth = measure(password).cx + sx(6);
            const std::string test(uiText(TextId::kProxyTestButton)), save(uiText(TextId::kProxySaveButton));
            const int buttonWidth = std::max<int>({sx(80), measure(test).cx + sx(24), measure(save).cx + sx(24)});
            const int boxes = width - 2 * inner - userWidth - passwordWidth - 2 * buttonWidth - sx(8 + 12 + 12);
            x = inner;
            add(L"STATIC", user, SS_LEFT | SS_NOPREFIX | WS_GROUP, base + kNetworkUserLabel, x, y + sy(4), userWidth,
                line);
            x += userWidth;
            add(L"EDIT", "", ES_AUTOHSCROLL | WS_TABSTOP | WS_GROUP, base + kNetworkUserEdit, x, y, boxes / 2,
                rowHeight, WS_EX_CLIENTEDGE);
            x += boxes / 2 + sx(8);
            add(L"STATIC", password, SS_LEFT | SS_NOPREFIX | WS_GROUP, base + kNetworkPasswordLabel, x, y + sy(4),
                passwordWidth, line);
            x += passwordWidth;
            add(L"EDIT", "", ES_AUTOHSCROLL | ES_PASSWORD | WS_TABSTOP | WS_GROUP, base + kNetworkPasswordEdit, x, y,
                boxes - boxes / 2, rowHeight, WS_EX_CLIENTEDGE);
            x = width - inner - 2 * buttonWidth - sx(12);
            add(L"BUTTON", test, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, base + kNetworkTestButton, x, y - sy(1),
                buttonWidth, rowHeight + sy(2));
            add(L"BUTTON", save, BS_PUSHBUTTON | WS_TABSTOP | WS_GROUP, base + kNetworkSaveButton,
                x + buttonWidth + sx(12), y - sy(1), buttonWidth, rowHeight + sy(2));
            y += rowHeight + rowGap;
            add(L"STATIC", "", SS_LEFT | SS_NOPREFIX | WS_GROUP, base + kNetworkStateLabel, inner, y, width - 2 * inner,
                3 * line);
            y += 3 * line + sy(4);
            add(L"STATIC", "", SS_LEFT | SS_NOPREFIX | WS_GROUP, base + kNetworkResultLabel, inner, y,
                width - 2 * inner, 2 * line);
            y += 2 * line + sy(8);
            ::SetWindowPos(item(s, kNetworkGroup), nullptr, 0, 0, width - 2 * margin, y - top,
                           SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            y += sy(10);
            load(s);
        }
        const std::string close(uiText(TextId::kSignInClose));
        const int closeWidth = std::max<int>(sx(100), measure(close).cx + sx(24));
        HWND closeButton = add(L"BUTTON", close, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_GROUP, IDCANCEL,
                               width - margin - closeWidth, y, closeWidth, sy(26));
        y += sy(26) + sy(14);

        fit(width, y);
        ::SetFocus(closeButton);
    }

    // The boxes of `s` as its saved choice stands.
    void load(SignInService s) {
        const ProxySetting saved = proxyOf(engine_.configCopy(), s);
        const std::optional<ProxyAddress> address =
            saved.Kind == kProxyKindProxy ? readKeptProxyAddress(saved.Address) : std::nullopt;
        ::SetWindowTextW(item(s, kNetworkAddressEdit), widen(address ? typedProxyAddress(*address) : "").c_str());
        ::SetWindowTextW(item(s, kNetworkUserEdit), widen(address ? address->user : "").c_str());
        ::SetWindowTextW(item(s, kNetworkPasswordEdit), L"");
        const int chosen = saved.Kind == kProxyKindNone ? 1 : address ? 2 : 0;
        check(s, chosen);
        showState(s);
    }

    void check(SignInService s, int chosen) {
        for (int i = 0; i < 3; ++i) {
            ::SendMessageW(item(s, static_cast<NetworkControl>(kNetworkSystemRadio + i)), BM_SETCHECK,
                           i == chosen ? BST_CHECKED : BST_UNCHECKED, 0);
        }
        for (NetworkControl c : {kNetworkAddressEdit, kNetworkUserLabel, kNetworkUserEdit, kNetworkPasswordLabel,
                                 kNetworkPasswordEdit, kNetworkSaveButton}) {
            ::EnableWindow(item(s, c), chosen == 2);
        }
    }

    bool proxyChosen(SignInService s) const {
        return ::SendMessageW(item(s, kNetworkProxyRadio), BM_GETCHECK, 0, 0) == BST_CHECKED;
    }

    // What is in use: the saved choice, and for a proxy WinHTTP cannot use, where share
    // links go instead.
    void showState(SignInService s) {
        const ProxySetting saved = proxyOf(engine_.configCopy(), s);
        std::string state;
        const std::optional<ProxyAddress> address =
            saved.Kind == kProxyKindProxy ? readKeptProxyAddress(saved.Address) : std::nullopt;
        if (saved.Kind == kProxyKindNone) {
            state = uiText(TextId::kProxyInUseNone);
        } else if (!address) {
            state = uiText(TextId::kProxyInUseSystem);
        } else {
            auto kept = store_.load(s);
            if (!kept.ok()) {
                state = uiText(TextId::kProxyInUse, {saved.Address}) + "\n" +
                        asSentence(uiText(TextId::kProxyPasswordUnreadable, {kept.error().message()}));
            } else {
                state = uiText(kept.value().empty() ? TextId::kProxyInUse : TextId::kProxyInUseWithPassword,
                               {saved.Address});
                wipeSecret(kept.value());
            }
            if (!winHttpTakesProxy(*address)) state += "\n" + std::string(uiText(TextId::kProxyNotForShareLinks));
        }
        ::SetWindowTextW(item(s, kNetworkStateLabel), widen(state).c_str());
    }

    void say(SignInService s, const std::string& text) {
        ::SetWindowTextW(item(s, kNetworkResultLabel), widen(text).c_str());
    }

    void command(int id, int code) override {
        if (id == IDCANCEL || id == IDOK) {
            ::EndDialog(hwnd_, id);
            return;
        }
        const int offset = id - kNetworkFirstID;
        if (offset < 0 || offset >= kNetworkIDsPerService * static_cast<int>(std::size(kSignInServices))) return;
        const auto s = static_cast<SignInService>(offset / kNetworkIDsPerService);
        const int control = offset % kNetworkIDsPerService;
        if (code != BN_CLICKED) return;
        if (control == kNetworkSystemRadio || control == kNetworkNoneRadio) {
            choose(s, control == kNetworkNoneRadio ? kProxyKindNone : kProxyKindSystem);
        } else if (control == kNetworkProxyRadio) {
            check(s, 2);
            if (proxyOf(engine_.configCopy(), s).Kind != kProxyKindProxy)
                say(s, std::string(uiText(TextId::kProxyUnsaved)));
            ::SetFocus(item(s, kNetworkAddressEdit));
        } else if (control == kNetworkSaveButton) {
            save(s);
        } else if (control == kNetworkTestButton) {
            test(s);
        }
    }

    // Windows' settings or no proxy, saved at once; a proxy's kept password goes with it.
    void choose(SignInService s, const char* kind) {
        check(s, kind == kProxyKindNone ? 1 : 0);
        say(s, "");
        const ProxySetting saved = proxyOf(engine_.configCopy(), s);
        if (saved.Kind != kind) {
            Error err = engine_.setProxy(s, kind);
            if (Error forgot = store_.forget(s); !err) err = forgot;
            if (err) box(TD_ERROR_ICON, uiText(TextId::kProxyNotSaved), err.message());
        }
        showState(s);
    }

    // The password the boxes mean: the one typed, else the saved one when the saved proxy
    // has the same user.
    Result<std::string> passwordFor(SignInService s, const std::string& user) {
        std::string typed = textOf(item(s, kNetworkPasswordEdit));
        if (!typed.empty() || user.empty()) return typed;
        const ProxySetting saved = proxyOf(engine_.configCopy(), s);
        const std::optional<ProxyAddress> address = readKeptProxyAddress(saved.Address);
        if (saved.Kind != kProxyKindProxy || !address || address->user != user) return std::string();
        return store_.load(s);
    }

    // The proxy as the boxes hold it, or why it cannot be used.
    Result<NetworkChoice> typedChoice(SignInService s) {
        NetworkChoice choice;
        choice.kind = kProxyKindProxy;
        const std::string user = textOf(item(s, kNetworkUserEdit));
        auto password = passwordFor(s, user);
        if (!password.ok()) {
            return makeError(uiText(TextId::kProxyPasswordUnreadable, {password.error().message()}));
        }
        auto address = proxyAddressFromBoxes(textOf(item(s, kNetworkAddressEdit)), user, password.value());
        if (!address.ok()) {
            wipeSecret(password.value());
            return address.error();
        }
        choice.address = std::move(address).value();
        choice.password = std::move(password).value();
        return choice;
    }

    void save(SignInService s) {
        auto choice = typedChoice(s);
        if (!choice.ok()) {
            box(TD_WARNING_ICON, uiText(TextId::kProxyRefusedTitle), asSentence(choice.error().message()));
            return;
        }
        Error err = store_.keep(s, choice.value().password);
        wipeSecret(choice.value().password);
        if (!err) err = engine_.setProxy(s, kProxyKindProxy, keptProxyAddress(choice.value().address));
        if (err) {
            box(TD_ERROR_ICON, uiText(TextId::kProxyNotSaved), err.message());
            return;
        }
        ::SetWindowTextW(item(s, kNetworkPasswordEdit), L"");
        say(s, "");
        showState(s);
    }

    // Asks the service's home page through the choice as the boxes hold it, on a thread of
    // its own; its sentence comes back as kTestDone.
    void test(SignInService s) {
        auto& run = runs_[static_cast<size_t>(s)];
        if (run) return;  // one at a time; its button is off meanwhile
        NetworkChoice choice;
        if (proxyChosen(s)) {
            auto typed = typedChoice(s);
            if (!typed.ok()) {
                say(s, asSentence(typed.error().message()));
                return;
            }
            choice = std::move(typed).value();
        } else {
            const bool none = ::SendMessageW(item(s, kNetworkNoneRadio), BM_GETCHECK, 0, 0) == BST_CHECKED;
            choice.kind = none ? kProxyKindNone : kProxyKindSystem;
        }
        run = std::make_unique<TestRun>();
        say(s, uiText(TextId::kProxyTesting, {serviceName(s)}));
        ::EnableWindow(item(s, kNetworkTestButton), FALSE);
        TestRun* r = run.get();
        HWND dialog = hwnd_;
        try {
            r->thread = std::thread([r, dialog, s, choice = std::move(choice)]() mutable {
                Result<std::string> said = checkNetworkChoice(r->token, s, choice);
                wipeSecret(choice.password);
                if (!said.ok()) return;  // the dialog closed
                {
                    std::lock_guard lock(r->mu);
                    r->said = std::move(said).value();
                }
                ::PostMessageW(dialog, kTestDone, static_cast<WPARAM>(s), 0);
            });
        } catch (const std::system_error& e) {
            run.reset();
            ::EnableWindow(item(s, kNetworkTestButton), TRUE);
            say(s, e.what());
        }
    }

    void tested(SignInService s) {
        auto& run = runs_[static_cast<size_t>(s)];
        if (!run) return;
        if (run->thread.joinable()) run->thread.join();
        std::string said;
        {
            std::lock_guard lock(run->mu);
            said = run->said;
        }
        run.reset();
        say(s, said);
        ::EnableWindow(item(s, kNetworkTestButton), TRUE);
    }

    Engine& engine_;
    ProxyPasswordStore store_;
    std::array<std::unique_ptr<TestRun>, std::size(kSignInServices)> runs_;
};

}  // namespace

void showNetworkDialog(HWND owner, Engine& engine, HFONT font, int dpiX, int dpiY) {
    NetworkDialog dialog(engine, font, dpiX, dpiY);
    dialog.run(owner);
}

}  // namespace tw
