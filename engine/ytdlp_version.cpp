/*
 * Finds the version in what the downloader printed, reads it as a calendar date, works out its
 * age, and picks the texts that report the result. versionDate eats its own view from the front
 * through takeNumber and takeDot, so the order of those calls is the accepted format.
 * outdatedDownloaderHint builds on it, and a version without a real date simply gives no hint.
 * Nothing here keeps state between calls.
 */
#include "engine/ytdlp_version.h"

#include <charconv>

#include "common/texts.h"
#include "common/unicode.h"

namespace tw {

std::string versionFromOutput(std::string_view out) {
    while (!out.empty()) {
        size_t nl = out.find('\n');
        std::string_view line = trimUnicodeSpace(out.substr(0, nl));
        if (!line.empty()) return std::string(line);
        // The last line has no newline. Going on would compute npos + 1, which wraps to 0, and the
        // loop would stay on the same text.
        if (nl == std::string_view::npos) break;
        out.remove_prefix(nl + 1);
    }
    return {};
}

namespace {

// Reads 1 to `maxDigits` decimal digits at the front of `s`; nothing when there are none
// or more.
std::optional<unsigned> takeNumber(std::string_view& s, size_t maxDigits) {
    size_t n = 0;
    while (n < s.size() && s[n] >= '0' && s[n] <= '9') ++n;
    if (n == 0 || n > maxDigits) return std::nullopt;
    unsigned value = 0;
    // The digits are already checked and number at most four here, so the conversion cannot fail
    // or overflow.
    std::from_chars(s.data(), s.data() + n, value);
    s.remove_prefix(n);
    return value;
}

bool takeDot(std::string_view& s) {
    if (s.empty() || s.front() != '.') return false;
    s.remove_prefix(1);
    return true;
}

}  // namespace

std::optional<CivilDate> versionDate(std::string_view version) {
    std::string_view s = version;
    auto year = takeNumber(s, 4);
    // The lower bound refuses short or zero-padded years: "24.12.13" and "0999.1.1" give nothing.
    if (!year || *year < 1000 || !takeDot(s)) return std::nullopt;
    auto month = takeNumber(s, 2);
    if (!month || !takeDot(s)) return std::nullopt;
    auto day = takeNumber(s, 2);
    if (!day || !(s.empty() || s.front() == '.')) return std::nullopt;
    std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(*year)), std::chrono::month(*month),
                                    std::chrono::day(*day)};
    // Catches dates with plausible digits that do not exist, such as 2023.2.29.
    if (!ymd.ok()) return std::nullopt;
    return CivilDate{static_cast<int>(*year), *month, *day};
}

int64_t daysBetween(CivilDate from, CivilDate to) {
    using namespace std::chrono;
    auto a = sys_days(year(from.year) / month(from.month) / day(from.day));
    auto b = sys_days(year(to.year) / month(to.month) / day(to.day));
    return (b - a).count();
}

std::string outdatedDownloaderHint(std::string_view version, CivilDate today) {
    auto released = versionDate(version);
    if (!released) return {};
    int64_t age = daysBetween(*released, today);
    // Exactly 90 days old still gives no hint; day 91 is the first that does.
    if (age <= kOutdatedDownloaderDays) return {};
    return uiText(TextId::kOutdatedHint, {version, std::to_string(age)});
}

std::string downloaderStatusText(const DownloaderInfo& info) {
    switch (info.state) {
        case DownloaderInfo::kFound:
            return uiText(TextId::kDownloaderVersion, {info.version});
        case DownloaderInfo::kNotFound:
            return std::string(uiText(TextId::kDownloaderNotFound));
        case DownloaderInfo::kNoAnswer:
            return std::string(uiText(TextId::kDownloaderNoAnswer));
        case DownloaderInfo::kChecking:
            break;
    }
    return {};
}

}  // namespace tw
