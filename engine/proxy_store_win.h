#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "engine/cookies.h"

// Each service's proxy password, kept secret as the cookies are: encrypted for the current
// Windows user (DPAPI) in the application data folder, never in config.json, a log line or
// the history. Nothing here logs, and no error text holds a password.
namespace tw {

// The kept passwords, one file per service in the data folder ("proxy-tiktok.dat"), each
// encrypted by CryptProtectData for the current user with an entropy of the program's own
// per service. Every member may be called from any thread; each file is replaced whole
// (writeFileAtomic), so a reader sees the old password or the new one.
class ProxyPasswordStore {
  public:
    explicit ProxyPasswordStore(std::string dataFolder);

    // The file holding the service's password.
    std::string pathOf(SignInService service) const;

    // Keeps `password` as the service's, replacing what was kept; an empty one forgets it.
    Error keep(SignInService service, std::string_view password) const;

    // The service's kept password, "" when none is kept. An error when the file cannot be
    // decrypted (another user's, damaged) or read.
    Result<std::string> load(SignInService service) const;

    // Deletes the service's kept password; none kept is no error.
    Error forget(SignInService service) const;

  private:
    std::string folder_;
};

// Removes the half-written files a killed process left of the kept passwords. Call it only
// while no keep can be under way (the single-instance lock's holder at start-up).
void removeProxyLeftovers(const std::string& dataFolder);

// Overwrites a password's bytes before its memory goes back.
void wipeSecret(std::string& secret);

}  // namespace tw
