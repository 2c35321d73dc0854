// What the Downloads view does with its rows: open a video or show it in Explorer, copy
// links, forget records, retry the failures and export the rows shown; from its context
// menu and its keys.
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <cstring>
#include <iterator>

#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "desktop/downloads_view_win.h"
#include "desktop/pickers_win.h"

namespace tw {

using win::widen;

namespace {

// Numbered from 1 because TrackPopupMenuEx returns 0 when the menu is closed without a choice.
enum MenuItem : UINT {
    kItemOpen = 1,
    kItemShowInFolder,
    kItemCopyLinks,
    kItemRetryFailed,
    kItemForget,
    kItemExport,
};

// Excel reads a CSV file with the user's list separator: a comma, or a semicolon where
// the comma is the decimal sign.
char listSeparator() {
    wchar_t separator[8] = {};
    // GetLocaleInfoEx returns 0 when it fails, so a failure ends in the comma, as does any
    // separator other than a semicolon.
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SLIST, separator, 8) > 0 && separator[0] == L';') return ';';
    return ',';
}

// Puts `text` on the clipboard as UTF-16, replacing what was there; false when any step fails.
// Once opened, the clipboard is closed on every path, since other programs cannot use it until
// then.
bool putOnClipboard(HWND owner, const std::wstring& text) {
    if (!::OpenClipboard(owner)) return false;
    bool done = false;
    if (::EmptyClipboard()) {
        // The terminator is part of the data: 3 characters take 8 bytes.
        const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
        // The clipboard requires movable memory, which has to be locked for the copy and unlocked
        // before it is handed over.
        if (HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* target = ::GlobalLock(memory)) {
                std::memcpy(target, text.c_str(), bytes);
                ::GlobalUnlock(memory);
                done = ::SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
            }
            if (!done) ::GlobalFree(memory);  // the clipboard owns it only once set
        }
    }
    ::CloseClipboard();
    return done;
}

}  // namespace

std::wstring explorerSelectCommandLine(const std::string& path) {
    // Explorer reads "/select," and the path as one argument, quoted as a whole path.
    return L"explorer.exe /select,\"" + widen(path) + L"\"";
}

Error runFileShell(FileAction action, const std::string& path) {
    if (action == FileAction::kShowInFolder) return startExplorer(explorerSelectCommandLine(path));
    std::wstring file = widen(path);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // Lets the launch finish before the call returns, rather than go on in the background and
    // depend on this thread's message loop.
    info.fMask = SEE_MASK_NOASYNC;
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return win::fileError("open", path, ::GetLastError());
    return Error();
}

// The selected rows from top to bottom as shown; empty without a model or a selection. The ids are
// good only for the model as it is now, so a caller that lets messages run must turn them into
// something lasting first.
std::vector<RowId> DownloadsView::selectedRows() const {
    std::vector<RowId> rows;
    if (!model_) return rows;
    HWND list = controls_[kList];
    const size_t shown = model_->shownCount();
    // With everything selected, as after Ctrl+A, the model's own list is copied instead of asking
    // the control for one item after another.
    if (shown > 0 && ListView_GetSelectedCount(list) == shown) {
        rows.assign(model_->shownRows().begin(), model_->shownRows().end());
        return rows;
    }
    for (int i = ListView_GetNextItem(list, -1, LVNI_SELECTED); i >= 0;
         i = ListView_GetNextItem(list, i, LVNI_SELECTED)) {
        // An index past the model's rows is skipped, so a control that still counts more rows than
        // the model does no harm here.
        if (static_cast<size_t>(i) < shown) rows.push_back(model_->shownRow(static_cast<size_t>(i)));
    }
    return rows;
}

// Opens or shows one video even when several rows are selected. The file is looked for first, so
// that a missing one gets a message naming its path instead of the shell's error.
void DownloadsView::openSelected(FileAction action) {
    if (!model_) return;
    // The focused row when it is selected, else the first selected one.
    HWND list = controls_[kList];
    int position = ListView_GetNextItem(list, -1, LVNI_FOCUSED | LVNI_SELECTED);
    if (position < 0) position = ListView_GetNextItem(list, -1, LVNI_SELECTED);
    if (position < 0 || static_cast<size_t>(position) >= model_->shownCount()) return;
    const std::string path = model_->filePath(model_->shownRow(static_cast<size_t>(position)));
    const TextId title = TextId::kVideoNotOpenedTitle;
    if (path.empty()) {
        host_.showBox(TD_INFORMATION_ICON, uiText(title), uiText(TextId::kNothingToOpen));
        return;
    }
    std::wstring wide = widen(path);
    if (wide.size() >= MAX_PATH) wide = L"\\\\?\\" + wide;
    if (::GetFileAttributesW(wide.c_str()) == INVALID_FILE_ATTRIBUTES) {
        DWORD code = ::GetLastError();
        // Only a clear "not there" stops here. Any other failure, such as access denied, still
        // goes to the shell, whose own error is then shown.
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            host_.showBox(TD_WARNING_ICON, uiText(title), uiText(TextId::kFileMissingContent, {path}));
            return;
        }
    }
    if (Error err = fileShell_(action, path)) host_.showBox(TD_ERROR_ICON, uiText(title), err.message());
}

void DownloadsView::copyLinks() {
    std::vector<RowId> rows = selectedRows();
    if (rows.empty()) return;
    std::string text;
    for (const auto& link : model_->linksOf(rows)) {
        // The break goes before every link but the first, so two links give one CR LF and a single
        // link pastes without a line end.
        if (!text.empty()) text += "\r\n";
        text += link;
    }
    (void)putOnClipboard(parent_, widen(text));
}

// Asks first, then hands the links to the host, which forgets them on a worker. The result comes
// back through forgotten_ and the kDownloadsForgotten message, for takeForgotten to collect.
void DownloadsView::forgetSelected() {
    std::vector<RowId> rows = selectedRows();
    if (rows.empty()) return;
    // Like the other actions, not while a pass, an update or a save runs: a pass would
    // write the forgotten records again.
    if (!host_.canAct()) {
        host_.showBox(TD_WARNING_ICON, uiText(TextId::kForgetFailed), uiText(TextId::kWaitForBatchOrSave));
        return;
    }
    // Taken by link now: the question's message loop goes on delivering the view's polls
    // and a model read anew, whose row ids name other records.
    std::vector<std::string> links = model_->linksOf(rows);
    const auto n = static_cast<int64_t>(links.size());
    // These strings are named variables because the config keeps only pointers into them, which
    // must hold until TaskDialogIndirect returns.
    std::wstring title = widen(uiCountText(n, TextId::kForgetTitleOne, TextId::kForgetTitleMany));
    std::wstring content = widen(uiText(TextId::kForgetContent));
    std::wstring forget = widen(uiText(TextId::kForgetButton));
    const TASKDIALOG_BUTTON buttons[] = {{IDOK, forget.c_str()}};
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = parent_;
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
    config.pButtons = buttons;
    config.cButtons = static_cast<UINT>(std::size(buttons));
    // Enter pressed without reading cancels instead of forgetting.
    config.nDefaultButton = IDCANCEL;
    config.pszWindowTitle = L"Tarrowind";
    config.pszMainIcon = TD_WARNING_ICON;
    config.pszMainInstruction = title.c_str();
    config.pszContent = content.c_str();
    int pressed = 0;
    // A question that could not be shown counts as a refusal: nothing is forgotten without IDOK.
    if (FAILED(::TaskDialogIndirect(&config, &pressed, nullptr, nullptr)) || pressed != IDOK) return;
    // The write runs on a worker of the controller's, refused there under the lock that
    // starts passes; the window only hears of its end.
    HWND window = parent_;
    // The callback gets its own copies of this pointer and of the window handle, and not `this`,
    // so the worker never touches the view.
    auto outcome = forgotten_;
    Error why;
    const bool started = host_.forget(
        std::move(links),
        [window, outcome](const Error& err) {
            {
                // The result is stored, and the lock released, before the message is posted, so
                // the window thread finds it when the message arrives.
                std::lock_guard lock(outcome->mu);
                outcome->err = err;
            }
            ::PostMessageW(window, kDownloadsForgotten, 0, 0);
        },
        &why);
    // A refusal is still possible after the canAct test above, since a pass may have begun while
    // the question was open. When the host gives no reason, the general request to wait is shown.
    if (!started) {
        host_.showBox(TD_WARNING_ICON, uiText(TextId::kForgetFailed),
                      why ? why.message() : std::string(uiText(TextId::kWaitForBatchOrSave)));
    }
}

void DownloadsView::takeForgotten() {
    std::optional<Error> err;
    {
        std::lock_guard lock(forgotten_->mu);
        // Taking the result empties the slot, so a second call finds nothing and returns. An empty
        // optional means no result has come; an Error that tests false inside it means success.
        err = std::exchange(forgotten_->err, std::nullopt);
    }
    if (!err) return;
    if (*err) host_.showBox(TD_ERROR_ICON, uiText(TextId::kForgetFailed), err->message());
    poll();
}

void DownloadsView::retryFailed() {
    // Only a model that counts no failures ends here; without a model the request goes on to the
    // host.
    if (model_ && model_->failedCount() == 0) {
        host_.showBox(TD_INFORMATION_ICON, uiText(TextId::kItemRetryFailed), uiText(TextId::kRetryNothing));
        return;
    }
    host_.retryFailed();
}

void DownloadsView::exportShown() {
    if (!model_) return;
    auto choice = chooseNativeCSVFile(parent_, std::string());
    if (choice.err) {
        host_.showBox(TD_ERROR_ICON, uiText(TextId::kExportFailed), choice.err.message());
        return;
    }
    // Closing the file picker without a choice is no error and ends quietly.
    if (!choice.chosen) return;
    DownloadsCsvWords words;
    const TextId headers[] = {TextId::kCsvState,  TextId::kCsvTopic,       TextId::kCsvTitle,  TextId::kCsvService,
                              TextId::kCsvLink,   TextId::kCsvLastAttempt, TextId::kCsvPosted, TextId::kCsvNextTry,
                              TextId::kCsvReason, TextId::kCsvMessage,     TextId::kCsvFile};
    // Headers are filled by position, so the order of the list above decides which column each
    // word heads. The states and services below depend on their order in the same way.
    for (size_t i = 0; i < std::size(headers); ++i) words.headers[i] = uiText(headers[i]);
    words.states = {uiText(TextId::kRowFailed), uiText(TextId::kCsvWaiting), uiText(TextId::kRowFileMissing),
                    uiText(TextId::kRowCompleted)};
    words.services = {"Kwai", "TikTok", uiText(TextId::kServiceXiaohongshu), uiText(TextId::kServiceOther)};
    // Built only after the file is chosen, so the rows are those shown at that moment rather than
    // when the command was given.
    const std::string csv = model_->csv(words, listSeparator());
    if (Error err = win::writeFileAtomic(choice.path, csv)) {
        host_.showBox(TD_ERROR_ICON, uiText(TextId::kExportFailed), err.message());
        return;
    }
    host_.log(uiCountText(static_cast<int64_t>(model_->shownCount()), TextId::kExportedLineOne,
                          TextId::kExportedLineMany, {choice.path}));
}

// Shows the context menu at `at`, in screen coordinates, and carries out the choice before
// returning.
void DownloadsView::showMenu(POINT at) {
    win::Menu menu(::CreatePopupMenu());
    if (!menu || !model_) return;
    const size_t selected = ListView_GetSelectedCount(controls_[kList]);
    auto add = [&](UINT id, std::string_view text, bool enabled) {
        ::AppendMenuW(menu.get(), MF_STRING | (enabled ? MF_ENABLED : MF_GRAYED), id, widen(text).c_str());
    };
    add(kItemOpen, uiText(TextId::kItemOpen), selected > 0);
    add(kItemShowInFolder, uiText(TextId::kItemShowInFolder), selected > 0);
    add(kItemCopyLinks, uiText(selected > 1 ? TextId::kItemCopyLinkMany : TextId::kItemCopyLinkOne), selected > 0);
    ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    // Retrying and forgetting also need canAct, so both are grey while the host is busy; opening,
    // copying and exporting are not held back by it.
    add(kItemRetryFailed, uiText(TextId::kItemRetryFailed), host_.canAct() && model_->failedCount() > 0);
    add(kItemExport, uiText(TextId::kItemExport), model_->shownCount() > 0);
    ::AppendMenuW(menu.get(), MF_SEPARATOR, 0, nullptr);
    add(kItemForget, uiText(TextId::kItemForget), selected > 0 && host_.canAct());
    ::SetMenuDefaultItem(menu.get(), kItemOpen, FALSE);
    // Follows the system setting for the side on which menus open, which differs for left-handed
    // use.
    UINT align = ::GetSystemMetrics(SM_MENUDROPALIGNMENT) ? TPM_RIGHTALIGN : TPM_LEFTALIGN;
    // TPM_RETURNCMD makes the call return the chosen id instead of sending WM_COMMAND to the
    // parent, so the choice is handled right here.
    UINT chosen = static_cast<UINT>(
        ::TrackPopupMenuEx(menu.get(), align | TPM_RETURNCMD | TPM_RIGHTBUTTON, at.x, at.y, parent_, nullptr));
    // The grey states were worked out before the menu opened and messages ran while it was up, so
    // the actions read the selection and the model afresh.
    switch (chosen) {
        case kItemOpen:
            openSelected(FileAction::kOpen);
            break;
        case kItemShowInFolder:
            openSelected(FileAction::kShowInFolder);
            break;
        case kItemCopyLinks:
            copyLinks();
            break;
        case kItemRetryFailed:
            retryFailed();
            break;
        case kItemForget:
            forgetSelected();
            break;
        case kItemExport:
            exportShown();
            break;
        default:
            break;
    }
}

}  // namespace tw
