#pragma once

#include <windows.h>

#include <span>
#include <string>
#include <vector>

#include "common/error.h"
#include "engine/cookies.h"

// The user's cookies for each service, kept secret: encrypted for the current Windows user
// (DPAPI) in the application data folder, and for a run of yt-dlp a plain copy that only the
// current user can open, gone when the run ends. No cookie value ever leaves these files:
// nothing here logs, and no error text holds one.
namespace tw {

// The kept cookies, one file per service in the data folder ("cookies-tiktok.dat"): the
// service's cookies in the Netscape format, encrypted by CryptProtectData for the current
// user with an entropy of the program's own per service. Every member may be called from
// any thread; each file is replaced whole (writeFileAtomic), so a reader sees the old or
// the new cookies, never a mix.
class CookieStore {
  public:
    explicit CookieStore(std::string dataFolder);

    // The file holding the service's cookies.
    std::string pathOf(SignInService service) const;

    // Keeps `cookies` as the service's, replacing what was kept.
    Error keep(SignInService service, std::span<const Cookie> cookies) const;

    // The service's kept cookies. An error when there are none (isNotExist tells), or when
    // the file cannot be decrypted (another user's, damaged) or read.
    Result<std::vector<Cookie>> load(SignInService service) const;

    // Deletes the service's kept cookies (Sign out); none kept is no error.
    Error forget(SignInService service) const;

    const std::string& dataFolder() const { return folder_; }

  private:
    std::string folder_;
};

// Removes what a killed process left in the data folder: the plain copies of runs
// (RunCookies) and the store's half-written files. Call it only while no run and no
// keep can be under way (the single-instance lock's holder at start-up).
void removeCookieLeftovers(const std::string& dataFolder);

// The bytes of a cookies.txt the user picked: opened shared every way, read whole and
// closed at once, never written. A file over kMaxCookieFileBytes is refused unread.
Result<std::string> readCookiesFile(const std::string& path);

// What the cookies.txt at `path` gives the service (cookiesForSignIn on its bytes).
Result<std::vector<Cookie>> cookiesFromFile(const std::string& path, SignInService service, int64_t now,
                                            const DateText& date);

// A security descriptor whose protected DACL grants the current user full access and
// nobody else anything (no entry is inherited from the folder), as SECURITY_ATTRIBUTES for
// CreateFileW. Move-only; `attributes()` points into the object.
class OwnerOnlySecurity {
  public:
    static Result<OwnerOnlySecurity> make();
    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

    OwnerOnlySecurity() = default;
    OwnerOnlySecurity(OwnerOnlySecurity&& other) noexcept { *this = std::move(other); }
    OwnerOnlySecurity& operator=(OwnerOnlySecurity&& other) noexcept;

  private:
    std::vector<BYTE> user_;  // TOKEN_USER, holding the SID
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
};

// The plain copy of one service's kept cookies for one run of yt-dlp: a new file in the
// data folder whose DACL, set as it is created, grants the current user alone (protected,
// so nothing is inherited). yt-dlp reads it (--cookies FILE) and at its end writes the
// cookies it then holds back into it. The file is deleted when the object ends; a killed
// process's copy is swept by removeCookieLeftovers. Move-only; one thread at a time.
class RunCookies {
  public:
    // Writes the service's kept cookies that have not expired to a new file. An error when
    // none are kept (the caller then runs yt-dlp without cookies or says why) or the file
    // cannot be made. `store` must outlive the object.
    static Result<RunCookies> create(const CookieStore& store, SignInService service);

    RunCookies() = default;
    RunCookies(RunCookies&& other) noexcept;
    RunCookies& operator=(RunCookies&& other) noexcept;
    RunCookies(const RunCookies&) = delete;
    RunCookies& operator=(const RunCookies&) = delete;
    ~RunCookies();

    // The copy's path, for yt-dlp's --cookies (empty for an empty object).
    const std::string& path() const { return path_; }

    // After a run that yt-dlp ended itself (not one killed, which may have cut its save
    // short): keeps what yt-dlp wrote back into the copy (refreshed session cookies) when
    // it reads as a whole cookies.txt (its last line ended) holding live cookies of the service, only those, and
    // only while the store still holds what the copy was made from (not after a sign-out or
    // a new file picked meanwhile). True when the store took them; an error only when the
    // store could not be written.
    Result<bool> takeBack();

  private:
    void remove();

    const CookieStore* store_ = nullptr;
    SignInService service_ = SignInService::kTikTok;
    std::string path_;
    std::vector<Cookie> kept_;   // the store's cookies when the copy was made
    std::vector<Cookie> given_;  // what the copy held
};

}  // namespace tw
