#include "desktop/pickers_win.h"

#include <commctrl.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>
#include <utility>
#include <vector>

#include "common/texts.h"
#include "common/unicode.h"
#include "common/win/command_line_win.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/settings.h"

namespace tw {

namespace {

// What the dialog's Show returns when the user cancels or closes it.
constexpr HRESULT kCancelledHr = HRESULT_FROM_WIN32(ERROR_CANCELLED);

// Serves the folder, cookies and TXT pickers. The save dialog is a different COM class, so the CSV
// picker creates its own.
Result<win::ComPtr<IFileOpenDialog>> createOpenDialog() {
    win::ComPtr<IFileOpenDialog> dialog;
    HRESULT hr =
        ::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog, dialog.putVoid());
    if (FAILED(hr)) return win::hresultError(hr);
    return dialog;
}

// The item's file-system path; the shell allocates the text with the task allocator.
Result<std::string> fileSystemPath(IShellItem* item) {
    wchar_t* text = nullptr;
    // Fails for a shell item with no file-system path, such as a virtual folder. The pickers set
    // FOS_FORCEFILESYSTEM so that such items are not offered.
    HRESULT hr = item->GetDisplayName(SIGDN_FILESYSPATH, &text);
    if (FAILED(hr)) return win::hresultError(hr);
    // Converted into a string of our own before the shell's buffer is freed.
    std::string path = win::narrow(text ? text : L"");
    ::CoTaskMemFree(text);
    return path;
}

// Shows `dialog` and takes the one file or folder chosen: nothing chosen when cancelled.
FolderChoice showForOnePath(IFileDialog* dialog, HWND owner) {
    FolderChoice choice;
    HRESULT hr = dialog->Show(owner);
    // A cancel arrives as a failure code, so it has to be tested before FAILED; otherwise closing
    // the dialog would be reported as an error.
    if (hr == kCancelledHr) return choice;
    win::ComPtr<IShellItem> item;
    // There is a result to fetch only after a successful Show. Skipping the call otherwise keeps
    // Show's code in hr, so the one check below covers both calls.
    if (SUCCEEDED(hr)) hr = dialog->GetResult(item.put());
    if (FAILED(hr)) {
        choice.err = win::hresultError(hr);
        return choice;
    }
    auto path = fileSystemPath(item.get());
    if (!path.ok()) {
        choice.err = path.error();
        return choice;
    }
    choice.path = std::move(path).value();
    // Set last, so that every earlier return leaves it false.
    choice.chosen = true;
    return choice;
}

}  // namespace

Error configureFileDialog(IFileDialog* dialog, FILEOPENDIALOGOPTIONS options, const std::string& title,
                          const std::string& startFolder) {
    FILEOPENDIALOGOPTIONS current = 0;
    HRESULT hr = dialog->GetOptions(&current);
    if (FAILED(hr)) return win::hresultError(hr);
    // SetOptions replaces the whole set, so the new flags are merged into the dialog's defaults
    // rather than passed alone.
    hr = dialog->SetOptions(current | options);
    if (FAILED(hr)) return win::hresultError(hr);
    hr = dialog->SetTitle(win::widen(title).c_str());
    if (FAILED(hr)) return win::hresultError(hr);

    // Blank text would parse as the desktop, which is not what an empty folder box means.
    if (trimUnicodeSpace(startFolder).empty()) return Error();
    // A start folder that is gone or malformed is not worth an error: the dialog then
    // opens wherever the system remembers.
    win::ComPtr<IShellItem> folder;
    hr = ::SHCreateItemFromParsingName(win::widen(startFolder).c_str(), nullptr, IID_IShellItem, folder.putVoid());
    // SetFolder takes precedence over the folder the system remembers from the last use. Its
    // result is dropped because the dialog works without it.
    if (SUCCEEDED(hr)) (void)dialog->SetFolder(folder.get());
    return Error();
}

FolderChoice chooseNativeFolder(HWND owner, const std::string& startFolder, const std::string& title) {
    FolderChoice choice;
    auto created = createOpenDialog();
    if (!created.ok()) {
        choice.err = created.error();
        return choice;
    }
    // A reference into `created`, which owns the dialog and so must outlive every use of it here.
    const auto& dialog = created.value();
    // FOS_PICKFOLDERS is what turns the ordinary open dialog into a folder picker.
    if (auto err = configureFileDialog(dialog.get(), FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST, title,
                                       startFolder)) {
        choice.err = err;
        return choice;
    }
    return showForOnePath(dialog.get(), owner);
}

FolderChoice chooseNativeCSVFile(HWND owner, const std::string& startFolder) {
    FolderChoice choice;
    // Records the error and returns a copy of the choice, so each failure below leaves in one
    // statement with `chosen` still false.
    auto fail = [&choice](Error err) {
        choice.err = std::move(err);
        return choice;
    };
    win::ComPtr<IFileSaveDialog> dialog;
    HRESULT hr =
        ::CoCreateInstance(CLSID_FileSaveDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileSaveDialog, dialog.putVoid());
    if (FAILED(hr)) return fail(win::hresultError(hr));
    if (auto err = configureFileDialog(dialog.get(), FOS_FORCEFILESYSTEM | FOS_OVERWRITEPROMPT,
                                       std::string(uiText(TextId::kExportTitle)), startFolder)) {
        return fail(err);
    }
    const std::wstring filterName = win::widen(uiText(TextId::kExportFileType));
    // The filter entry holds only a pointer, so the widened name needs a variable that lives past
    // SetFileTypes.
    const COMDLG_FILTERSPEC filters[] = {{filterName.c_str(), L"*.csv"}};
    // The chain stops at the first failure, and hr then holds that call's code. The default
    // extension is given without a dot; it completes a name typed without one, so "list" comes
    // back as "list.csv".
    if (FAILED(hr = dialog->SetFileTypes(1, filters)) || FAILED(hr = dialog->SetFileTypeIndex(1)) ||
        FAILED(hr = dialog->SetDefaultExtension(L"csv")) ||
        FAILED(hr = dialog->SetFileName(win::widen(uiText(TextId::kExportFileName)).c_str()))) {
        return fail(win::hresultError(hr));
    }
    return showForOnePath(dialog.get(), owner);
}

FolderChoice chooseNativeCookiesFile(HWND owner, const std::string& title) {
    FolderChoice choice;
    auto fail = [&choice](Error err) {
        choice.err = std::move(err);
        return choice;
    };
    auto created = createOpenDialog();
    if (!created.ok()) return fail(created.error());
    const auto& dialog = created.value();
    if (auto err = configureFileDialog(dialog.get(), FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST, title, "")) {
        return fail(err);
    }
    const std::wstring filterName = win::widen(uiText(TextId::kCookiesFilesFilter));
    // The second entry shows its own pattern as its label, so it needs no translated text.
    const COMDLG_FILTERSPEC filters[] = {{filterName.c_str(), L"*.txt"}, {L"*.*", L"*.*"}};
    HRESULT hr = dialog->SetFileTypes(2, filters);
    if (FAILED(hr)) return fail(win::hresultError(hr));
    return showForOnePath(dialog.get(), owner);
}

FilesChoice chooseNativeTXTFiles(HWND owner, const std::string& startFolder) {
    FilesChoice choice;
    auto fail = [&choice](Error err) {
        choice.err = std::move(err);
        return choice;
    };

    auto created = createOpenDialog();
    if (!created.ok()) return fail(created.error());
    const auto& dialog = created.value();
    if (auto err = configureFileDialog(dialog.get(), FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST,
                                       std::string(uiText(TextId::kPickTXTTitle)), startFolder)) {
        return fail(err);
    }
    const std::wstring filterName = win::widen(uiText(TextId::kTextFilesFilter));
    const std::wstring exportName = win::widen(uiText(TextId::kExportFilesFilter));
    const COMDLG_FILTERSPEC filters[] = {{filterName.c_str(), L"*.txt"}, {exportName.c_str(), L"*.txt;*.json"}};
    HRESULT hr = dialog->SetFileTypes(2, filters);
    if (FAILED(hr)) return fail(win::hresultError(hr));
    hr = dialog->SetFileTypeIndex(1);  // one-based
    if (FAILED(hr)) return fail(win::hresultError(hr));

    hr = dialog->Show(owner);
    if (hr == kCancelledHr) return choice;
    if (FAILED(hr)) return fail(win::hresultError(hr));

    win::ComPtr<IShellItemArray> items;
    hr = dialog->GetResults(items.put());
    if (FAILED(hr)) return fail(win::hresultError(hr));
    DWORD count = 0;
    hr = items->GetCount(&count);
    if (FAILED(hr)) return fail(win::hresultError(hr));

    std::vector<std::string> paths;
    paths.reserve(count);
    for (DWORD i = 0; i < count; ++i) {
        win::ComPtr<IShellItem> item;
        hr = items->GetItemAt(i, item.put());
        if (FAILED(hr)) return fail(win::hresultError(hr));
        auto path = fileSystemPath(item.get());
        if (!path.ok()) return fail(path.error());
        paths.push_back(std::move(path).value());
    }
    choice.paths = std::move(paths);
    choice.chosen = true;
    return choice;
}

Error openLocalFolder(const std::string& folder) {
    std::string path = cleanAbsolutePathOrEmpty(folder);
    // Blank or relative text is refused before any folder is created, so nothing can appear under
    // the process's current folder.
    if (path.empty()) return makeError(std::string(uiText(TextId::kInvalidLocalFolder)));
    // The folder has to exist before Explorer starts, because Explorer given a missing path opens
    // some other place instead.
    if (auto err = win::createDirectories(path)) return err;
    return startExplorer(L"explorer.exe " + win::quoteWindowsArgument(win::widen(path)));
}

// The command line is taken by value because CreateProcessW needs a buffer it may write to. It
// supplies only the arguments; `application` decides which program runs.
Error startExplorer(std::wstring commandLine) {
    // Windows' own Explorer by its full path: a name alone is looked up in our own folder
    // and the current folder first, where anyone could have put an explorer.exe.
    wchar_t windowsFolder[MAX_PATH];
    UINT n = ::GetWindowsDirectoryW(windowsFolder, MAX_PATH);
    // Zero means failure, and a value of MAX_PATH or more means the buffer was too small.
    // Otherwise n is the length without the terminator, as the string built below expects.
    if (n == 0 || n >= MAX_PATH) return win::fileError("start", "explorer.exe", ::GetLastError());
    std::wstring application = std::wstring(windowsFolder, n) + L"\\explorer.exe";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag wShowWindow is ignored.
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION started{};
    if (!::CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                          nullptr, &startup, &started)) {
        return win::fileError("start", "explorer.exe", ::GetLastError());
    }
    // Explorer may pass the folder on to the running shell and end, or stay: either way
    // it is not ours to wait for.
    win::KernelHandle process(started.hProcess);
    // Both returned handles are owned here, so they are closed on return; that does not end the
    // process.
    win::KernelHandle thread(started.hThread);
    return Error();
}

std::string cleanAbsolutePathOrEmpty(const std::string& text) {
    std::string path = cleanPath(trimUnicodeSpace(text));
    // Unusable text gives an empty string rather than an error, so callers test for empty:
    // "videos" is refused, while " C:\Videos " passes once trimmed.
    if (path == "." || !isAbsoluteWindowsPath(path)) return "";
    return path;
}

void showTaskBox(HWND owner, PCWSTR icon, std::string_view instruction, std::string_view content) {
    // The config below keeps raw pointers into these strings, so they must live until the dialog
    // has closed.
    std::wstring wideInstruction = win::widen(instruction), wideContent = win::widen(asSentence(content));
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // With only an OK button, Esc, Alt+F4 and the close box work only because cancellation is
    // allowed explicitly.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
    config.dwCommonButtons = TDCBF_OK_BUTTON;
    config.pszWindowTitle = L"Tarrowind";
    config.pszMainIcon = icon;
    config.pszMainInstruction = wideInstruction.c_str();
    config.pszContent = wideContent.c_str();
    ::TaskDialogIndirect(&config, nullptr, nullptr, nullptr);
}

}  // namespace tw
