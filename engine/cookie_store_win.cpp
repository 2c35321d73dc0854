#include "engine/cookie_store_win.h"

#include <windows.h>

#include <bcrypt.h>
#include <dpapi.h>

#include <ctime>
#include <mutex>
#include <utility>

#include "common/fileio.h"
#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"

namespace tw {

namespace {

// The name every run's copy is made after (followed by ".tmp-" and random digits), so
// that removeTempLeftovers sweeps a killed run's copy like any other temporary file.
constexpr std::string_view kRunCopyName = "cookies-run.txt";

// Mixed into every encryption, so that another program running as the same user cannot
// decrypt the files by calling CryptUnprotectData alone, and one service's file cannot
// pass for another's.
std::string entropyOf(SignInService service) {
    // TikTok's entropy, for example, is "Tarrowind sign-in cookies 1 tiktok". protect and
    // unprotect must build the same bytes, so changing this text or a service's key makes files
    // already kept impossible to decrypt.
    return "Tarrowind sign-in cookies 1 " + std::string(serviceKey(service));
}

// Owns the output buffer of a DPAPI call, which the caller must release with LocalFree. It is
// zeroed first because after unprotect it holds the plain cookies.
struct LocalBlob {
    DATA_BLOB blob{};
    ~LocalBlob() {
        if (blob.pbData) {
            ::SecureZeroMemory(blob.pbData, blob.cbData);
            ::LocalFree(blob.pbData);
        }
    }
};

// Borrows the bytes, so the view must outlive the blob. The const_cast is needed only because
// DATA_BLOB has no const form; the DPAPI calls do not change their inputs.
DATA_BLOB blobOf(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

// Overwrites a secret's bytes before its memory goes back.
void wipe(std::string& secret) {
    // The compiler may drop an ordinary fill of memory that is not read again, but not this one.
    // It must come before clear, which sets the size to zero.
    if (!secret.empty()) ::SecureZeroMemory(secret.data(), secret.size());
    secret.clear();
}

Result<std::string> protect(std::string_view plain, SignInService service) {
    std::string entropy = entropyOf(service);
    DATA_BLOB in = blobOf(plain), extra = blobOf(entropy);
    LocalBlob out;
    // CRYPTPROTECT_UI_FORBIDDEN makes the call fail instead of showing a prompt.
    if (!::CryptProtectData(&in, L"Tarrowind", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        return wrapError("encrypt the cookies", win::callError(::GetLastError()));
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

Result<std::string> unprotect(std::string_view sealed, SignInService service) {
    std::string entropy = entropyOf(service);
    DATA_BLOB in = blobOf(sealed), extra = blobOf(entropy);
    LocalBlob out;
    if (!::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        return wrapError("decrypt the cookies", win::callError(::GetLastError()));
    }
    // The returned copy is the caller's to wipe; `out` clears only its own buffer.
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

// The current user's SID, in a buffer that holds the whole TOKEN_USER.
Result<std::vector<BYTE>> currentUser() {
    win::KernelHandle token;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, token.put())) {
        return win::callError(::GetLastError());
    }
    // This call has no buffer and is expected to fail; it only reports the size needed. The SID
    // pointer in TOKEN_USER points into the buffer filled next, so the two must be kept together.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<BYTE> buffer(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
        return win::callError(::GetLastError());
    }
    return buffer;
}

// Creates `path` (which must not exist) for writing, readable by the current user only.
Result<win::FileHandle> createPrivateFile(const std::string& path) {
    auto security = OwnerOnlySecurity::make();
    if (!security.ok()) return security.error();
    // Share mode 0 keeps others from opening the file until this handle closes. CREATE_NEW fails
    // when the name is taken, which RunCookies::create relies on to try another.
    win::FileHandle file(::CreateFileW(win::widen(path).c_str(), GENERIC_WRITE, 0, security.value().attributes(),
                                       CREATE_NEW, FILE_ATTRIBUTE_NOT_CONTENT_INDEXED, nullptr));
    if (!file) return win::fileError("open", path, ::GetLastError());
    return file;
}

// WriteFile may report fewer bytes than asked for, so each pass drops what was written and goes on
// with the rest. Empty data succeeds without a write.
Error writeAll(HANDLE file, std::string_view data, const std::string& path) {
    while (!data.empty()) {
        DWORD written = 0;
        if (!::WriteFile(file, data.data(), static_cast<DWORD>(data.size()), &written, nullptr)) {
            return win::fileError("write", path, ::GetLastError());
        }
        data.remove_prefix(written);
    }
    return Error();
}

std::string randomDigits() {
    uint64_t bits = 0;
    if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(&bits), sizeof bits,
                                          BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
        // Without the system generator, the counter and the process id still make a repeated name
        // unlikely, and CREATE_NEW catches a clash.
        LARGE_INTEGER now{};
        ::QueryPerformanceCounter(&now);
        bits = static_cast<uint64_t>(now.QuadPart) ^ (static_cast<uint64_t>(::GetCurrentProcessId()) << 32);
    }
    char hex[17];
    // Fills from the right, one digit per four bits, so small values keep their leading zeros:
    // 0x2A gives fourteen zeros and then "2a".
    for (int i = 15; i >= 0; --i, bits >>= 4) hex[i] = "0123456789abcdef"[bits & 0xF];
    hex[16] = 0;
    return hex;
}

// Held by every change of the kept cookies, in any CookieStore of the process (the dialog
// and the runs each have their own).
std::mutex& changeMutex() {
    // The mutex is not recursive: code that holds it must call sealInto, as takeBack does, and not
    // keep.
    static std::mutex changes;
    return changes;
}

// Takes no lock itself; the caller holds changeMutex. The plain text is wiped before the result is
// looked at, so a failed encryption does not skip it, and the file is touched only after
// encryption succeeded.
Error sealInto(const std::string& path, SignInService service, std::span<const Cookie> cookies) {
    std::string plain = writeNetscapeCookies(cookies);
    auto sealed = protect(plain, service);
    wipe(plain);
    if (!sealed.ok()) return sealed.error();
    return win::writeFileAtomic(path, sealed.value());
}

int64_t unixNow() {
    return static_cast<int64_t>(std::time(nullptr));
}

}  // namespace

Result<OwnerOnlySecurity> OwnerOnlySecurity::make() {
    OwnerOnlySecurity s;
    auto user = currentUser();
    if (!user.ok()) return user.error();
    s.user_ = std::move(user).value();
    PSID sid = reinterpret_cast<TOKEN_USER*>(s.user_.data())->User.Sid;
    // Room for the header and one entry with its SID. ACCESS_ALLOWED_ACE already counts the SID's
    // first four bytes, so this is slightly generous: a 28-byte SID gives 8 + 12 + 28 = 48.
    const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
    s.acl_.resize(aclSize);
    ACL* acl = reinterpret_cast<ACL*>(s.acl_.data());
    // The order matters, since the entry goes into an initialized ACL and the ACL into an
    // initialized descriptor. The chain stops at the first failure, so GetLastError still belongs
    // to that call.
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
        !::InitializeSecurityDescriptor(&s.descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&s.descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&s.descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
        return win::callError(::GetLastError());
    }
    s.attributes_.lpSecurityDescriptor = &s.descriptor_;
    return s;
}

// A memberwise move would leave attributes_ pointing at the other object's descriptor_, which dies
// with it. make depends on this when it returns its local object.
OwnerOnlySecurity& OwnerOnlySecurity::operator=(OwnerOnlySecurity&& other) noexcept {
    if (this == &other) return *this;
    // The descriptor points at the ACL, the ACL holds the SID: rebuilt over the moved buffers.
    user_ = std::move(other.user_);
    acl_ = std::move(other.acl_);
    descriptor_ = other.descriptor_;
    attributes_ = {sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    // An empty ACL means there was nothing to take over; the attributes then carry no descriptor,
    // which CreateFileW treats as default security.
    if (!acl_.empty()) {
        ::SetSecurityDescriptorDacl(&descriptor_, TRUE, reinterpret_cast<ACL*>(acl_.data()), FALSE);
        attributes_.lpSecurityDescriptor = &descriptor_;
    }
    other.attributes_.lpSecurityDescriptor = nullptr;
    return *this;
}

Result<std::string> readCookiesFile(const std::string& path) {
    // Shared every way and closed at once: the user's browser or exporter may hold it.
    win::FileHandle file(::CreateFileW(win::widen(path).c_str(), GENERIC_READ,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!file) return win::fileError("open", path, ::GetLastError());
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size)) return win::fileError("read", path, ::GetLastError());
    // Checked before the buffer is allocated. The shift by 20 turns bytes into whole mebibytes for
    // the message.
    if (static_cast<uint64_t>(size.QuadPart) > kMaxCookieFileBytes) {
        return makeError(uiText(TextId::kCookiesTooLarge, {std::to_string(kMaxCookieFileBytes >> 20)}));
    }
    std::string data(static_cast<size_t>(size.QuadPart), '\0');
    size_t got = 0;
    // Another program may change the file after its size was taken. Growth is ignored; if it
    // shrank, a read of zero bytes ends the loop and the resize drops the unfilled tail.
    while (got < data.size()) {
        DWORD n = 0;
        if (!::ReadFile(file.get(), data.data() + got, static_cast<DWORD>(data.size() - got), &n, nullptr)) {
            return win::fileError("read", path, ::GetLastError());
        }
        if (n == 0) break;
        got += n;
    }
    data.resize(got);
    return data;
}

Result<std::vector<Cookie>> cookiesFromFile(const std::string& path, SignInService service, int64_t now,
                                            const DateText& date) {
    auto data = readCookiesFile(path);
    if (!data.ok()) return data.error();
    auto cookies = cookiesForSignIn(data.value(), service, now, date);
    // Wiped whether or not the cookies were accepted; the file may hold those of other sites too.
    wipe(data.value());
    return cookies;
}

CookieStore::CookieStore(std::string dataFolder) : folder_(std::move(dataFolder)) {}

std::string CookieStore::pathOf(SignInService service) const {
    return joinPath(folder_, "cookies-" + std::string(serviceKey(service)) + ".dat");
}

Error CookieStore::keep(SignInService service, std::span<const Cookie> cookies) const {
    std::lock_guard lock(changeMutex());
    return sealInto(pathOf(service), service, cookies);
}

Result<std::vector<Cookie>> CookieStore::load(SignInService service) const {
    auto sealed = readFile(pathOf(service));
    if (!sealed.ok()) return sealed.error();
    auto plain = unprotect(sealed.value(), service);
    if (!plain.ok()) return plain.error();
    auto cookies = readNetscapeCookies(plain.value());
    wipe(plain.value());
    return cookies;
}

Error CookieStore::forget(SignInService service) const {
    std::lock_guard lock(changeMutex());
    const std::string path = pathOf(service);
    if (::DeleteFileW(win::widen(path).c_str())) return Error();
    const DWORD code = ::GetLastError();
    // Already gone is what the caller wanted. The code was saved above because a later call could
    // overwrite it.
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Error();
    return win::fileError("remove", path, code);
}

void removeCookieLeftovers(const std::string& dataFolder) {
    (void)win::removeTempLeftovers(joinPath(dataFolder, kRunCopyName));
    CookieStore store(dataFolder);
    for (SignInService service : kSignInServices) (void)win::removeTempLeftovers(store.pathOf(service));
}

Result<RunCookies> RunCookies::create(const CookieStore& store, SignInService service) {
    auto kept = store.load(service);
    if (!kept.ok()) return kept.error();
    RunCookies run;
    run.store_ = &store;
    run.service_ = service;
    // kept_ stays the full list, for takeBack to compare with the store. given_ may be shorter or
    // even empty, and the copy then holds just the format's header.
    run.kept_ = std::move(kept).value();
    run.given_ = serviceCookies(run.kept_, service, unixNow());
    std::string plain = writeNetscapeCookies(run.given_);
    const std::string base = joinPath(store.dataFolder(), kRunCopyName);
    Error err;
    for (int attempt = 0; attempt < 8; ++attempt) {
        std::string path = base + ".tmp-" + randomDigits();
        auto file = createPrivateFile(path);
        if (!file.ok()) {
            err = file.error();
            // Only a name clash is worth another try, up to eight in all; a new name would not
            // cure any other error.
            if (err.code() == ERROR_FILE_EXISTS || err.code() == ERROR_ALREADY_EXISTS) continue;
            break;
        }
        // Set before the write, so that from here on the object owns the file. The handle closes
        // when this pass of the loop ends, and yt-dlp can open the file only after that.
        run.path_ = std::move(path);
        err = writeAll(file.value().get(), plain, run.path_);
        break;
    }
    wipe(plain);
    if (run.path_.empty()) return err;
    if (err) return err;  // the object's end removes the partial copy
    return run;
}

// A moved-from string may keep its text, so the path is exchanged for an empty one; otherwise both
// objects would delete the same file.
RunCookies::RunCookies(RunCookies&& other) noexcept
    : store_(std::exchange(other.store_, nullptr)),
      service_(other.service_),
      path_(std::exchange(other.path_, std::string())),
      kept_(std::move(other.kept_)),
      given_(std::move(other.given_)) {}

RunCookies& RunCookies::operator=(RunCookies&& other) noexcept {
    if (this != &other) {
        // Deletes the file held so far, whose path would otherwise be overwritten and the copy
        // left behind.
        remove();
        store_ = std::exchange(other.store_, nullptr);
        service_ = other.service_;
        path_ = std::exchange(other.path_, std::string());
        kept_ = std::move(other.kept_);
        given_ = std::move(other.given_);
    }
    return *this;
}

RunCookies::~RunCookies() {
    remove();
}

// May block for about a second: 20 tries with 50 ms after each failure. A file that still cannot
// be deleted is given up here and left to removeCookieLeftovers.
void RunCookies::remove() {
    if (path_.empty()) return;
    const std::wstring wide = win::widen(path_);
    // yt-dlp may still be closing the file when its process has just ended.
    for (int attempt = 0; attempt < 20 && !::DeleteFileW(wide.c_str()); ++attempt) {
        const DWORD code = ::GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) break;
        ::Sleep(50);
    }
    path_.clear();
}

Result<bool> RunCookies::takeBack() {
    if (!store_ || path_.empty()) return false;
    auto written = readCookiesFile(path_);
    if (!written.ok()) return false;
    // yt-dlp writes the file line by line, each with its end: one whose last line has none
    // was cut short (a run killed while it saved), and its last cookie may be cut too.
    if (!written.value().empty() && written.value().back() != '\n') {
        wipe(written.value());
        return false;
    }
    auto read = readNetscapeCookies(written.value());
    wipe(written.value());
    if (!read.ok()) return false;
    std::vector<Cookie> refreshed = serviceCookies(read.value(), service_, unixNow());
    if (refreshed.empty() || refreshed == given_) return false;
    // Signed out, or another file picked, while yt-dlp ran: what it wrote is no longer wanted.
    // Checked and written under the lock of every change, so neither can come in between.
    std::lock_guard lock(changeMutex());
    auto kept = store_->load(service_);
    if (!kept.ok() || kept.value() != kept_) return false;
    if (auto err = sealInto(store_->pathOf(service_), service_, refreshed)) return err;
    kept_ = refreshed;
    given_ = std::move(refreshed);
    return true;
}

}  // namespace tw
