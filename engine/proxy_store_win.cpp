#include "engine/proxy_store_win.h"

#include <windows.h>

#include <dpapi.h>

#include <ctime>

#include "common/fileio.h"
#include "common/texts.h"
#include "common/win/errors_win.h"
#include "common/win/fs_win.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "engine/engine.h"
#include "engine/proxy.h"

namespace tw {

namespace {

// Mixed into every encryption, so that another program running as the same user cannot
// decrypt the files by calling CryptUnprotectData alone, and one service's file cannot
// pass for another's.
std::string entropyOf(SignInService service) {
    return "Tarrowind proxy password 1 " + std::string(serviceKey(service));
}

struct LocalBlob {
    DATA_BLOB blob{};
    ~LocalBlob() {
        if (blob.pbData) {
            ::SecureZeroMemory(blob.pbData, blob.cbData);
            ::LocalFree(blob.pbData);
        }
    }
};

DATA_BLOB blobOf(std::string_view bytes) {
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

}  // namespace

void wipeSecret(std::string& secret) {
    if (!secret.empty()) ::SecureZeroMemory(secret.data(), secret.size());
    secret.clear();
}

ProxyPasswordStore::ProxyPasswordStore(std::string dataFolder) : folder_(std::move(dataFolder)) {}

std::string ProxyPasswordStore::pathOf(SignInService service) const {
    return joinPath(folder_, "proxy-" + std::string(serviceKey(service)) + ".dat");
}

Error ProxyPasswordStore::keep(SignInService service, std::string_view password) const {
    if (password.empty()) return forget(service);
    std::string entropy = entropyOf(service);
    DATA_BLOB in = blobOf(password), extra = blobOf(entropy);
    LocalBlob out;
    if (!::CryptProtectData(&in, L"Tarrowind", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        return wrapError("encrypt the proxy password", win::callError(::GetLastError()));
    }
    return win::writeFileAtomic(pathOf(service),
                                std::string_view(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData));
}

Result<std::string> ProxyPasswordStore::load(SignInService service) const {
    auto sealed = readFile(pathOf(service));
    if (!sealed.ok()) {
        if (isNotExist(sealed.error())) return std::string();
        return sealed.error();
    }
    std::string entropy = entropyOf(service);
    DATA_BLOB in = blobOf(sealed.value()), extra = blobOf(entropy);
    LocalBlob out;
    if (!::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob)) {
        return wrapError("decrypt the proxy password", win::callError(::GetLastError()));
    }
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

Error ProxyPasswordStore::forget(SignInService service) const {
    const std::string path = pathOf(service);
    if (::DeleteFileW(win::widen(path).c_str())) return Error();
    const DWORD code = ::GetLastError();
    if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return Error();
    return win::fileError("remove", path, code);
}

void removeProxyLeftovers(const std::string& dataFolder) {
    ProxyPasswordStore store(dataFolder);
    for (SignInService service : kSignInServices) (void)win::removeTempLeftovers(store.pathOf(service));
}

Error Engine::setProxy(SignInService service, std::string_view kind, std::string_view address) {
    std::lock_guard lock(mu);
    Config c = configCopy();
    ProxySetting& proxy = proxyOf(c, service);
    proxy.Kind = kind == kProxyKindNone ? kProxyKindNone : kind == kProxyKindProxy ? kProxyKindProxy : kProxyKindSystem;
    proxy.Address = proxy.Kind == kProxyKindProxy ? std::string(address) : std::string();
    proxy.ChangedAt = static_cast<int64_t>(std::time(nullptr));
    if (auto err = writeJSON(configPath, c)) return wrapError(uiText(TextId::kSaveConfiguration), err);
    std::lock_guard published(publishedMu);
    config = std::move(c);
    return Error();
}

}  // namespace tw
