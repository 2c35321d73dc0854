// The Engine's sign-in settings: which kind of sign-in each service has, in config.json.
#include <ctime>

#include "common/texts.h"
#include "engine/engine.h"

namespace tw {

Error Engine::setSignIn(SignInService service, std::string_view kind, std::string_view firefoxProfile) {
    std::lock_guard lock(mu);
    Config c = configCopy();
    // The change is made in a copy and written to disk first; if the write fails, config keeps its
    // former value.
    SignIn& in = signInOf(c, service);
    in.Kind = kind == kSignInKindFile      ? kSignInKindFile
              : kind == kSignInKindFirefox ? kSignInKindFirefox
                                           : kSignInKindNone;
    // Switching to another kind drops the profile, so no stale one is saved.
    in.FirefoxProfile = in.Kind == kSignInKindFirefox ? std::string(firefoxProfile) : std::string();
    in.ChangedAt = static_cast<int64_t>(std::time(nullptr));
    if (auto err = writeJSON(configPath, c)) return wrapError(uiText(TextId::kSaveConfiguration), err);
    // Taken just for the swap, so publishedMu is not held during the file write.
    std::lock_guard published(publishedMu);
    config = std::move(c);
    return Error();
}

}  // namespace tw
