#include "engine/settings.h"

#include <limits>

#include "common/texts.h"
#include "common/unicode.h"
#include "common/winpath.h"
#include "engine/ytdlp_args.h"

namespace tw {

bool isAbsoluteWindowsPath(std::string_view p) {
    if (p.size() >= 2 && isPathSeparator(p[0]) && isPathSeparator(p[1])) return true;
    // The separator after the colon is required because "C:videos" is relative to the current
    // folder of that drive.
    return p.size() >= 3 && p[1] == ':' && isPathSeparator(p[2]);
}

Error validateConfig(const Config& c) {
    if (c.RightsAcknowledged != kRightsOwned && c.RightsAcknowledged != kRightsWrittenPermission) {
        return makeError(std::string(uiText(TextId::kConfirmRights)));
    }
    if (c.PollMinutes < 1 || c.PollMinutes > 1440) return makeError(std::string(uiText(TextId::kScheduleRange)));
    if (!isAbsoluteWindowsPath(c.WatchFolder) || !isAbsoluteWindowsPath(c.VideoFolder)) {
        return makeError(std::string(uiText(TextId::kFullFolderPaths)));
    }
    if (cleanPath(c.WatchFolder) == cleanPath(c.VideoFolder)) {
        return makeError(std::string(uiText(TextId::kDifferentFolders)));
    }
    if (auto err = validateFileSettings(c.Files)) return makeError(uiText(TextId::kFileNamesRefused, {err.message()}));
    return Error();
}

namespace {

// Base-10 signed 64-bit: an optional sign and digits only, no overflow.
bool parseInt64(std::string_view s, int64_t* out) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return false;
    // The negative range reaches one further, to 9223372036854775808, which only fits because the
    // value is gathered unsigned.
    uint64_t limit = negative ? static_cast<uint64_t>(std::numeric_limits<int64_t>::max()) + 1
                              : static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (char ch : s) {
        if (ch < '0' || ch > '9') return false;
        auto digit = static_cast<uint64_t>(ch - '0');
        // Tests before multiplying, so nothing overflows. For a positive number at
        // 922337203685477580, a last digit 7 still fits, while 8 lowers the bound to
        // 922337203685477579 and is refused.
        if (value > (limit - digit) / 10) return false;
        value = value * 10 + digit;
    }
    *out = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return true;
}

}  // namespace

Result<Config> configFromSettings(const SettingsInput& s) {
    int64_t minutes = 0;
    // Only text that is not a whole number fails here; "0" parses and is refused later by the
    // range rule, with its own message.
    if (!parseInt64(trimUnicodeSpace(s.PollMinutes), &minutes))
        return makeError(std::string(uiText(TextId::kScheduleNotNumber)));
    Config c;
    c.WatchFolder = std::string(trimUnicodeSpace(s.WatchFolder));
    c.VideoFolder = std::string(trimUnicodeSpace(s.VideoFolder));
    c.PollMinutes = minutes;
    c.DeleteProcessedTXT = s.DeleteProcessedTXT;
    c.RightsAcknowledged = s.RightsAcknowledged;
    c.ScheduleEnabled = s.ScheduleEnabled;
    // Any value other than the compatible format, an unknown one included, becomes the best format
    // instead of an error.
    c.VideoFormat = s.VideoFormat == kVideoFormatCompatible ? kVideoFormatCompatible : kVideoFormatBest;
    if (auto err = validateConfig(c)) return err;
    return c;
}

}  // namespace tw
