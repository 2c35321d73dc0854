// The native pickers driven through the real file-open dialog, opening folders in
// Explorer, and the rule that accepts typed text as a local folder.
#include "desktop/pickers_win.h"

#include <windows.h>

#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "desktop/downloads_view_win.h"
#include "tests/support/process_win.h"

namespace tw {
namespace {

using test::TempDir;
using win::narrow;
using win::widen;

constexpr wchar_t kTXTTitle[] = L"Add TXT link files";
constexpr wchar_t kFolderTitle[] = L"Choose the video folder";
constexpr int kFileNameEdit = 1152;
constexpr int kFileTypeCombo = 1136;
constexpr DWORD kAppearMs = 20000;
constexpr DWORD kCloseMs = 10000;

std::wstring windowText(HWND hwnd) {
    wchar_t text[1024] = {};
    ::GetWindowTextW(hwnd, text, 1024);
    return text;
}

std::wstring className(HWND hwnd) {
    wchar_t name[256] = {};
    ::GetClassNameW(hwnd, name, 256);
    return name;
}

// Every visible dialog-class top-level window of this process.
std::vector<HWND> ourDialogs() {
    std::vector<HWND> found;
    ::EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            DWORD pid = 0;
            ::GetWindowThreadProcessId(hwnd, &pid);
            if (pid == ::GetCurrentProcessId() && ::IsWindowVisible(hwnd) && className(hwnd) == L"#32770") {
                reinterpret_cast<std::vector<HWND>*>(param)->push_back(hwnd);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// A descendant with the control id; the file name box sits deeper on some Windows versions.
HWND findControl(HWND dialog, int id) {
    std::pair<int, HWND> args{id, nullptr};
    ::EnumChildWindows(
        dialog,
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* a = reinterpret_cast<std::pair<int, HWND>*>(param);
            if (::GetDlgCtrlID(hwnd) != a->first) return TRUE;
            a->second = hwnd;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&args));
    return args.second;
}

// Plays the user of the file dialog that the test's own thread shows next: a helper thread
// waits for the dialog, looks at it, runs `act` on it and waits for it to close. Whatever
// goes wrong (no dialog, a dialog that stays, a message box on top), it ends by cancelling
// every dialog of the process, so Show always returns and the test never hangs.
class DialogUser {
  public:
    DialogUser(std::wstring title, std::function<void(HWND)> act, HWND owner = nullptr)
        : title_(std::move(title)), act_(std::move(act)), owner_(owner), thread_([this] { run(); }) {}
    ~DialogUser() { join(); }
    DialogUser(const DialogUser&) = delete;
    DialogUser& operator=(const DialogUser&) = delete;

    // Call once Show has returned.
    void join() {
        showReturned_ = true;
        if (thread_.joinable()) thread_.join();
    }

    bool appeared() const { return dialog_ != nullptr; }
    // True when the dialog had to be cancelled by force; `leftovers` then says what stayed.
    bool forced() const { return forced_; }
    const std::wstring& leftovers() const { return leftovers_; }
    HWND ownerSeen() const { return ownerSeen_; }
    bool ownerWasDisabled() const { return ownerWasDisabled_; }
    const std::wstring& fileType() const { return fileType_; }

  private:
    void run() {
        DWORD start = ::GetTickCount();
        while (!showReturned_ && ::GetTickCount() - start < kAppearMs) {
            HWND found = test::waitForWindow(::GetCurrentProcessId(), L"#32770", title_.c_str(), 100);
            if (!found) continue;
            // The controls are made while the dialog is already visible; give them a moment.
            ::Sleep(300);
            dialog_ = found;
            ownerSeen_ = ::GetWindow(found, GW_OWNER);
            ownerWasDisabled_ = owner_ && !::IsWindowEnabled(owner_);
            fileType_ = windowText(findControl(found, kFileTypeCombo));
            act_(found);
            break;
        }
        // The window goes a moment before Show returns, so only Show's return counts.
        start = ::GetTickCount();
        while (dialog_ && !showReturned_ && ::GetTickCount() - start < kCloseMs) ::Sleep(50);
        if (showReturned_) return;

        forced_ = true;
        for (HWND w : ourDialogs()) leftovers_ += L"[" + windowText(w) + L"] " + test::dialogText(w) + L"\n";
        // Message boxes on top first, then every dialog, until Show has returned.
        for (start = ::GetTickCount(); !showReturned_ && ::GetTickCount() - start < kCloseMs; ::Sleep(200)) {
            for (HWND w : ourDialogs()) {
                if (::GetWindow(w, GW_OWNER) && windowText(w) != title_) ::PostMessageW(w, WM_CLOSE, 0, 0);
            }
            for (HWND w : ourDialogs()) ::PostMessageW(w, WM_COMMAND, IDCANCEL, 0);
        }
        if (!showReturned_) {
            // Show is stuck for good; ending here beats waiting for the run's time limit.
            std::fprintf(stderr, "the file dialog would not close:\n%s", narrow(leftovers_).c_str());
            ::TerminateProcess(::GetCurrentProcess(), 3);
        }
    }

    std::wstring title_;
    std::function<void(HWND)> act_;
    HWND owner_;
    std::atomic<bool> showReturned_{false};
    HWND dialog_ = nullptr;
    HWND ownerSeen_ = nullptr;
    bool ownerWasDisabled_ = false;
    bool forced_ = false;
    std::wstring fileType_;
    std::wstring leftovers_;
    std::thread thread_;  // last, so it starts after everything it reads
};

// What a user does: type into the file name box and press Open, or press Cancel.
std::function<void(HWND)> typeAndOpen(std::wstring text) {
    return [text = std::move(text)](HWND dialog) {
        HWND edit = findControl(dialog, kFileNameEdit);
        ::SendMessageTimeoutW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG, 5000,
                              nullptr);
        ::PostMessageW(::GetDlgItem(dialog, IDOK), BM_CLICK, 0, 0);
    };
}
std::function<void(HWND)> pressCancel() {
    return [](HWND dialog) { ::PostMessageW(::GetDlgItem(dialog, IDCANCEL), BM_CLICK, 0, 0); };
}

// ---- cleanAbsolutePathOrEmpty ----

TEST(FilepathCleanVolume, KeepsOnlyCleanedAbsolutePaths) {
    struct Case {
        const char* text;
        const char* want;
    } cases[] = {
        {"  C:/Data//Videos/  ", "C:\\Data\\Videos"},
        {"C:\\a\\..\\b", "C:\\b"},
        {"C:\\", "C:\\"},
        {"\\\\server\\share\\clips", "\\\\server\\share\\clips"},
        {"C:\\..\\..", "C:\\"},            // never above the root
        {"\u3000C:\\x\t\u00A0", "C:\\x"},  // Unicode spaces are trimmed too
        {"Videos", ""},
        {"C:", ""},
        {"C:Videos", ""},
        {"\\Videos", ""},
        {".", ""},
        {"", ""},
        {"   ", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanAbsolutePathOrEmpty(c.text), c.want) << "[" << c.text << "]";
}

// ---- openLocalFolder ----

// The explorer.exe processes this test process has started. Wine may also start its
// desktop, another explorer.exe, as our child, but only when we make a window, which
// openLocalFolder never does; so the ones new across one call are the call's own.
std::set<DWORD> ourExplorers() {
    std::set<DWORD> pids;
    win::KernelHandle snap(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL ok = ::Process32FirstW(snap.get(), &entry); ok; ok = ::Process32NextW(snap.get(), &entry)) {
        if (entry.th32ParentProcessID == ::GetCurrentProcessId() && _wcsicmp(entry.szExeFile, L"explorer.exe") == 0) {
            pids.insert(entry.th32ProcessID);
        }
    }
    return pids;
}

std::set<DWORD> startedSince(const std::set<DWORD>& before) {
    std::set<DWORD> started;
    for (DWORD pid : ourExplorers()) {
        if (!before.count(pid)) started.insert(pid);
    }
    return started;
}

// The command line another process was started with, read from its process parameters;
// empty until the process has set them up.
std::wstring commandLineOf(HANDLE process) {
    using Query = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, void*, ULONG, ULONG*);
    auto query = reinterpret_cast<Query>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationProcess")));
    PROCESS_BASIC_INFORMATION basic{};
    PEB peb{};
    RTL_USER_PROCESS_PARAMETERS params{};
    if (!query || query(process, ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0 ||
        !::ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof peb, nullptr) || !peb.ProcessParameters ||
        !::ReadProcessMemory(process, peb.ProcessParameters, &params, sizeof params, nullptr)) {
        return L"";
    }
    std::wstring text(params.CommandLine.Length / sizeof(wchar_t), L'\0');
    if (!::ReadProcessMemory(process, params.CommandLine.Buffer, text.data(), params.CommandLine.Length, nullptr)) {
        return L"";
    }
    return text;
}

struct ExplorerSeen {
    std::wstring commandLine;
    std::wstring title;  // of its folder window; empty when none appeared
};

// Waits for the Explorer's folder window and closes it, ending the process by force when
// it will not go: a leftover Explorer keeps the test's output open and stalls the run.
ExplorerSeen closeExplorer(DWORD pid) {
    ExplorerSeen seen;
    win::KernelHandle process(
        ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid));
    if (!process) return seen;
    HWND window = nullptr;
    for (DWORD start = ::GetTickCount(); seen.title.empty() && ::GetTickCount() - start < kAppearMs; ::Sleep(50)) {
        // Wine's Explorer draws its folder window as ExplorerWClass, Windows' as CabinetWClass.
        for (const wchar_t* cls : {L"ExplorerWClass", L"CabinetWClass"}) {
            if (!window) window = test::waitForWindow(pid, cls, nullptr, 0);
        }
        // It is named only once the folder has been read.
        if (window) seen.title = windowText(window);
    }
    seen.commandLine = commandLineOf(process.get());
    if (window) ::PostMessageW(window, WM_CLOSE, 0, 0);
    if (::WaitForSingleObject(process.get(), kCloseMs) != WAIT_OBJECT_0) {
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), kCloseMs);
    }
    return seen;
}

TEST(OpenLocalFolder, CreatesAMissingFolderWithItsParentsAndOpensExplorerOnIt) {
    TempDir dir;
    std::wstring folder = dir.file(L"new parent\\my clips");
    auto before = ourExplorers();
    // Untidy typing on purpose: forward slashes and spaces around.
    Error err = openLocalFolder(narrow(L"  " + dir.path() + L"/new parent//my clips/ "));
    auto started = startedSince(before);
    std::vector<ExplorerSeen> seen;
    for (DWORD pid : started) seen.push_back(closeExplorer(pid));

    EXPECT_FALSE(err) << err.message();
    DWORD attrs = ::GetFileAttributesW(folder.c_str());
    EXPECT_TRUE(attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) << "folder not created";
    ASSERT_EQ(seen.size(), 1u) << "not one Explorer started";
    EXPECT_EQ(seen[0].commandLine, L"explorer.exe \"" + folder + L"\"");
    EXPECT_EQ(seen[0].title, L"my clips") << "Explorer showed no window on the folder";
}

// Show in folder: Windows' own Explorer with the video selected, the path quoted whole
// (names hold spaces and commas).
TEST(ShowInFolder, StartsExplorerWithTheVideoSelected) {
    TempDir dir;
    ASSERT_TRUE(::CreateDirectoryW(dir.file(L"garden, autumn").c_str(), nullptr));
    std::wstring video = dir.file(L"garden, autumn\\ok-1-番茄 and 2.mp4");
    test::writeFile(video, "video");
    auto before = ourExplorers();
    Error err = runFileShell(FileAction::kShowInFolder, narrow(video));
    auto started = startedSince(before);
    std::vector<ExplorerSeen> seen;
    for (DWORD pid : started) seen.push_back(closeExplorer(pid));
    EXPECT_FALSE(err) << err.message();
    ASSERT_EQ(seen.size(), 1u) << "not one Explorer started";
    EXPECT_EQ(seen[0].commandLine, L"explorer.exe /select,\"" + video + L"\"");
}

TEST(OpenLocalFolder, RefusesTextThatIsNotAnAbsolutePathAndStartsNothing) {
    TempDir dir;
    // A relative folder would land in the current folder: make that one we can look into.
    struct CurrentDir {
        wchar_t old[MAX_PATH] = {};
        explicit CurrentDir(const std::wstring& path) {
            ::GetCurrentDirectoryW(MAX_PATH, old);
            ::SetCurrentDirectoryW(path.c_str());
        }
        ~CurrentDir() { ::SetCurrentDirectoryW(old); }
    } cwd(dir.path());
    auto before = ourExplorers();
    for (const char* text : {"Videos", "C:Videos", "\\Videos", ".", "   "}) {
        Error err = openLocalFolder(text);
        ASSERT_TRUE(err) << "[" << text << "]";
        EXPECT_EQ(err.message(), "invalid local folder") << "[" << text << "]";
    }
    auto started = startedSince(before);
    for (DWORD pid : started) closeExplorer(pid);
    EXPECT_TRUE(started.empty()) << "Explorer was started";
    EXPECT_FALSE(test::fileExists(dir.file(L"Videos")));
}

// A program looked up by name is searched for in the current folder before the system
// folders; an explorer.exe planted there must never be the one started.
TEST(OpenLocalFolder, StartsWindowsOwnExplorerNotOnePlantedInTheCurrentFolder) {
    TempDir dir;
    ASSERT_TRUE(
        ::CopyFileW((test::buildDir() + L"\\tests\\fake_ytdlp.exe").c_str(), dir.file(L"explorer.exe").c_str(), FALSE));
    std::wstring folder = dir.file(L"clips");
    wchar_t old[MAX_PATH] = {};
    ::GetCurrentDirectoryW(MAX_PATH, old);
    ASSERT_TRUE(::SetCurrentDirectoryW(dir.path().c_str()));
    auto before = ourExplorers();
    Error err = openLocalFolder(narrow(folder));
    ::SetCurrentDirectoryW(old);
    std::vector<ExplorerSeen> seen;
    for (DWORD pid : startedSince(before)) seen.push_back(closeExplorer(pid));
    EXPECT_FALSE(err) << err.message();
    // The stand-in records every start of itself in yt-dlp.calls beside it.
    EXPECT_FALSE(test::fileExists(dir.file(L"yt-dlp.calls"))) << "the planted explorer.exe ran";
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].title, L"clips");
}

TEST(OpenLocalFolder, ReturnsTheFolderCreationErrorAndStartsNothingWhenAFileIsInTheWay) {
    TempDir dir;
    test::writeFile(dir.file(L"clips"), "not a folder");
    auto before = ourExplorers();
    Error err = openLocalFolder(narrow(dir.file(L"clips\\today")));
    auto started = startedSince(before);
    for (DWORD pid : started) closeExplorer(pid);
    EXPECT_TRUE(started.empty()) << "Explorer was started";
    ASSERT_TRUE(err);
    EXPECT_EQ(err.message().rfind("mkdir " + narrow(dir.file(L"clips")) + ": ", 0), 0u) << err.message();
}

// ---- configureFileDialog, against a recording stand-in for the dialog ----

class RecordingDialog final : public IFileDialog {
  public:
    FILEOPENDIALOGOPTIONS options = FOS_NOCHANGEDIR;
    HRESULT failGetOptions = S_OK, failSetOptions = S_OK, failSetTitle = S_OK, failSetFolder = S_OK;
    std::vector<std::string> calls;
    IShellItem* folder = nullptr;  // the reference SetFolder took, as a real dialog would

    HRESULT STDMETHODCALLTYPE GetOptions(FILEOPENDIALOGOPTIONS* out) override {
        calls.push_back("GetOptions");
        *out = options;
        return failGetOptions;
    }
    HRESULT STDMETHODCALLTYPE SetOptions(FILEOPENDIALOGOPTIONS fos) override {
        char text[40];
        std::snprintf(text, sizeof text, "SetOptions 0x%lx", static_cast<unsigned long>(fos));
        calls.push_back(text);
        return failSetOptions;
    }
    HRESULT STDMETHODCALLTYPE SetTitle(LPCWSTR title) override {
        calls.push_back("SetTitle " + narrow(title));
        return failSetTitle;
    }
    HRESULT STDMETHODCALLTYPE SetFolder(IShellItem* item) override {
        wchar_t* path = nullptr;
        item->GetDisplayName(SIGDN_FILESYSPATH, &path);
        calls.push_back("SetFolder " + narrow(path ? path : L"?"));
        ::CoTaskMemFree(path);
        if (FAILED(failSetFolder)) return failSetFolder;
        item->AddRef();
        folder = item;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (iid == IID_IUnknown || iid == IID_IModalWindow || iid == IID_IFileDialog) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack; counting is not its business.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE Show(HWND) override { return unexpected("Show"); }
    HRESULT STDMETHODCALLTYPE SetFileTypes(UINT, const COMDLG_FILTERSPEC*) override {
        return unexpected("SetFileTypes");
    }
    HRESULT STDMETHODCALLTYPE SetFileTypeIndex(UINT) override { return unexpected("SetFileTypeIndex"); }
    HRESULT STDMETHODCALLTYPE GetFileTypeIndex(UINT*) override { return unexpected("GetFileTypeIndex"); }
    HRESULT STDMETHODCALLTYPE Advise(IFileDialogEvents*, DWORD*) override { return unexpected("Advise"); }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return unexpected("Unadvise"); }
    HRESULT STDMETHODCALLTYPE SetDefaultFolder(IShellItem*) override { return unexpected("SetDefaultFolder"); }
    HRESULT STDMETHODCALLTYPE GetFolder(IShellItem**) override { return unexpected("GetFolder"); }
    HRESULT STDMETHODCALLTYPE GetCurrentSelection(IShellItem**) override { return unexpected("GetCurrentSelection"); }
    HRESULT STDMETHODCALLTYPE SetFileName(LPCWSTR) override { return unexpected("SetFileName"); }
    HRESULT STDMETHODCALLTYPE GetFileName(LPWSTR*) override { return unexpected("GetFileName"); }
    HRESULT STDMETHODCALLTYPE SetOkButtonLabel(LPCWSTR) override { return unexpected("SetOkButtonLabel"); }
    HRESULT STDMETHODCALLTYPE SetFileNameLabel(LPCWSTR) override { return unexpected("SetFileNameLabel"); }
    HRESULT STDMETHODCALLTYPE GetResult(IShellItem**) override { return unexpected("GetResult"); }
    HRESULT STDMETHODCALLTYPE AddPlace(IShellItem*, FDAP) override { return unexpected("AddPlace"); }
    HRESULT STDMETHODCALLTYPE SetDefaultExtension(LPCWSTR) override { return unexpected("SetDefaultExtension"); }
    HRESULT STDMETHODCALLTYPE Close(HRESULT) override { return unexpected("Close"); }
    HRESULT STDMETHODCALLTYPE SetClientGuid(REFGUID) override { return unexpected("SetClientGuid"); }
    HRESULT STDMETHODCALLTYPE ClearClientData() override { return unexpected("ClearClientData"); }
    HRESULT STDMETHODCALLTYPE SetFilter(IShellItemFilter*) override { return unexpected("SetFilter"); }

  private:
    HRESULT unexpected(const char* name) {
        calls.push_back(name);
        return E_NOTIMPL;
    }
};

TEST(ConfigureFileDialog, AddsTheOptionsSetsTheTitleAndOpensInTheStartFolderOnlyWhenItIsUsable) {
    win::ComApartment com;
    ASSERT_HRESULT_SUCCEEDED(com.result());
    TempDir dir;
    std::string existing = narrow(dir.path());
    struct Case {
        std::string startFolder;
        bool setsFolder;
    } cases[] = {
        {existing, true},
        {"", false},
        {" \t\u3000", false},                    // blank
        {existing + "\\does not exist", false},  // gone: the system picks the folder
        {"C:\\a|b", false},                      // not a path the shell can parse
    };
    for (const auto& c : cases) {
        RecordingDialog dialog;
        Error err = configureFileDialog(&dialog, FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST,
                                        "Choose the TXT inbox", c.startFolder);
        EXPECT_FALSE(err) << c.startFolder << ": " << err.message();
        std::vector<std::string> want = {"GetOptions", "SetOptions 0x868", "SetTitle Choose the TXT inbox"};
        if (c.setsFolder) want.push_back("SetFolder " + existing);
        EXPECT_EQ(dialog.calls, want) << c.startFolder;
        if (dialog.folder) {
            // Dropping the dialog's own reference frees the item only if configureFileDialog
            // released its one reference exactly once.
            EXPECT_EQ(dialog.folder->Release(), 0u) << c.startFolder;
        }
    }
}

TEST(ConfigureFileDialog, StopsAtTheFirstFailingCallAndReportsItsHresultUnsigned) {
    win::ComApartment com;
    ASSERT_HRESULT_SUCCEEDED(com.result());
    TempDir dir;
    std::string start = narrow(dir.path());
    std::vector<std::string> all = {"GetOptions", "SetOptions 0x1248", "SetTitle Add TXT link files",
                                    "SetFolder " + start};
    struct Case {
        HRESULT RecordingDialog::*fail;
        size_t callsMade;
        bool failsConfiguration;
    } cases[] = {
        {&RecordingDialog::failGetOptions, 1, true},
        {&RecordingDialog::failSetOptions, 2, true},
        {&RecordingDialog::failSetTitle, 3, true},
        {&RecordingDialog::failSetFolder, 4, false},  // the system's folder is good enough
    };
    for (const auto& c : cases) {
        RecordingDialog dialog;
        dialog.*c.fail = E_ACCESSDENIED;
        Error err = configureFileDialog(&dialog, FOS_ALLOWMULTISELECT | FOS_FORCEFILESYSTEM | FOS_FILEMUSTEXIST,
                                        "Add TXT link files", start);
        EXPECT_EQ(dialog.calls, std::vector<std::string>(all.begin(), all.begin() + c.callsMade));
        if (!c.failsConfiguration) {
            EXPECT_FALSE(err) << err.message();
            continue;
        }
        ASSERT_TRUE(err) << c.callsMade;
        EXPECT_EQ(err.code(), 0x80070005u);
        EXPECT_EQ(err.message().rfind("[2147942405 0x80070005] ", 0), 0u) << err.message();
        EXPECT_GT(err.message().size(), sizeof "[2147942405 0x80070005] ") << "no system message";
    }
}

// ---- the pickers, through the real dialog ----

class NativePickers : public ::testing::Test {
  protected:
    win::ComApartment com_;  // the window thread's apartment; tests run on this thread
    TempDir dir_;
    std::string dirPath_ = narrow(dir_.path());

    void SetUp() override { ASSERT_HRESULT_SUCCEEDED(com_.result()); }
    std::string writeTXT(const wchar_t* name) {
        test::writeFile(dir_.file(name), "https://www.tiktok.com/@a/video/1\n");
        return narrow(dir_.file(name));
    }
};

#define EXPECT_DIALOG_CLOSED_BY_USER(user)                                              \
    do {                                                                                \
        EXPECT_TRUE((user).appeared()) << "the dialog never appeared";                  \
        EXPECT_FALSE((user).forced()) << "still open:\n" << narrow((user).leftovers()); \
    } while (0)

TEST_F(NativePickers, CancelChoosesNothingWithoutErrorAndHandsTheOwnerBack) {
    HWND owner = ::CreateWindowExW(0, L"Static", L"owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr,
                                   nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    {
        DialogUser user(kFolderTitle, pressCancel(), owner);
        FolderChoice choice = chooseNativeFolder(owner, dirPath_, narrow(kFolderTitle));
        user.join();
        EXPECT_DIALOG_CLOSED_BY_USER(user);
        EXPECT_EQ(user.ownerSeen(), owner);
        EXPECT_TRUE(user.ownerWasDisabled());
        EXPECT_FALSE(choice.chosen);
        EXPECT_FALSE(choice.err) << choice.err.message();
        EXPECT_EQ(choice.path, "");
    }
    {
        DialogUser user(kTXTTitle, pressCancel(), owner);
        FilesChoice choice = chooseNativeTXTFiles(owner, dirPath_);
        user.join();
        EXPECT_DIALOG_CLOSED_BY_USER(user);
        EXPECT_EQ(user.ownerSeen(), owner);
        EXPECT_TRUE(user.ownerWasDisabled());
        EXPECT_FALSE(choice.chosen);
        EXPECT_FALSE(choice.err) << choice.err.message();
        EXPECT_TRUE(choice.paths.empty());
    }
    EXPECT_TRUE(::IsWindowEnabled(owner));
    ::DestroyWindow(owner);
}

TEST_F(NativePickers, TXTPickerOffersTheTextFilterAndReturnsTheFullPathOfOneFile) {
    std::string one = writeTXT(L"one.txt");
    DialogUser user(kTXTTitle, typeAndOpen(L"one.txt"));
    FilesChoice choice = chooseNativeTXTFiles(nullptr, dirPath_);
    user.join();
    EXPECT_DIALOG_CLOSED_BY_USER(user);
    EXPECT_EQ(user.fileType(), L"Text files");
    EXPECT_FALSE(choice.err) << choice.err.message();
    EXPECT_TRUE(choice.chosen);
    EXPECT_EQ(choice.paths, std::vector<std::string>{one});
}

TEST_F(NativePickers, TXTPickerReturnsThreeFilesChosenAtOnceInTheDialogsOrder) {
    std::string a = writeTXT(L"a.txt"), b = writeTXT(L"b.txt"), c = writeTXT(L"c.txt");
    // Not in name order, so a picker that sorts or reverses shows.
    DialogUser user(kTXTTitle, typeAndOpen(L"\"b.txt\" \"c.txt\" \"a.txt\""));
    FilesChoice choice = chooseNativeTXTFiles(nullptr, dirPath_);
    user.join();
    EXPECT_DIALOG_CLOSED_BY_USER(user);
    EXPECT_FALSE(choice.err) << choice.err.message();
    EXPECT_TRUE(choice.chosen);
    EXPECT_EQ(choice.paths, (std::vector<std::string>{b, c, a}));
}

TEST_F(NativePickers, TXTPickerStillOpensWhenTheStartFolderDoesNotExist) {
    std::string one = writeTXT(L"one.txt");
    DialogUser user(kTXTTitle, typeAndOpen(widen(one)));
    FilesChoice choice = chooseNativeTXTFiles(nullptr, dirPath_ + "\\gone\\deeper");
    user.join();
    EXPECT_DIALOG_CLOSED_BY_USER(user);
    EXPECT_FALSE(choice.err) << choice.err.message();
    EXPECT_TRUE(choice.chosen);
    EXPECT_EQ(choice.paths, std::vector<std::string>{one});
}

TEST_F(NativePickers, FolderPickerOpensInTheStartFolderAndReturnsTheFolderChosen) {
    ASSERT_TRUE(::CreateDirectoryW(dir_.file(L"inbox").c_str(), nullptr));
    struct Case {
        std::wstring typed;
        std::string want;
    } cases[] = {
        // A bare name resolves against the folder the dialog opened in: the start folder.
        {L"inbox", narrow(dir_.file(L"inbox"))},
        // The start folder itself. Wine's dialog ignores Open with an empty name box in
        // folder mode (Windows returns the current folder); naming the folder works on both.
        {dir_.path(), dirPath_},
    };
    for (const auto& c : cases) {
        DialogUser user(kFolderTitle, typeAndOpen(c.typed));
        FolderChoice choice = chooseNativeFolder(nullptr, dirPath_, narrow(kFolderTitle));
        user.join();
        EXPECT_DIALOG_CLOSED_BY_USER(user);
        EXPECT_FALSE(choice.err) << choice.err.message();
        EXPECT_TRUE(choice.chosen) << narrow(c.typed);
        EXPECT_EQ(choice.path, c.want);
    }
}

// The export's save dialog offers the file name and adds ".csv" to a name typed without it.
TEST_F(NativePickers, CSVPickerOffersTheNameAndAddsTheExtension) {
    std::wstring offered;
    DialogUser user(L"Export downloads", [&](HWND dialog) {
        offered = windowText(findControl(dialog, kFileNameEdit));
        typeAndOpen(dir_.file(L"list"))(dialog);
    });
    FolderChoice choice = chooseNativeCSVFile(nullptr, dirPath_);
    user.join();
    EXPECT_DIALOG_CLOSED_BY_USER(user);
    EXPECT_EQ(offered, L"Tarrowind downloads.csv");
    EXPECT_EQ(user.fileType(), L"CSV file (comma-separated)");
    EXPECT_FALSE(choice.err) << choice.err.message();
    EXPECT_TRUE(choice.chosen);
    EXPECT_EQ(choice.path, narrow(dir_.file(L"list.csv")));
}

}  // namespace
}  // namespace tw
