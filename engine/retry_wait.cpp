#include "engine/retry_wait.h"

#include <algorithm>

#include "common/cancel.h"
#include "common/texts.h"
#include "engine/proxy.h"
#include "engine/ytdlp_failure.h"
#include "engine/ytdlp_version.h"

namespace tw {

namespace {

// The number made of the `n` ASCII digits at `at`, or -1.
int digits(std::string_view s, size_t at, size_t n) {
    int value = 0;
    for (size_t i = at; i < at + n; ++i) {
        // No bounds test here: the caller must know that `s` reaches to `at + n`. No sign is
        // accepted, so -1 cannot be mistaken for a value.
        if (s[i] < '0' || s[i] > '9') return -1;
        value = value * 10 + (s[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<int64_t> unixSecondsFromStamp(std::string_view stamp) {
    // 2026-01-02T03:04:05Z
    if (stamp.size() != 20 || stamp[4] != '-' || stamp[7] != '-' || stamp[10] != 'T' || stamp[13] != ':' ||
        stamp[16] != ':' || stamp[19] != 'Z') {
        return std::nullopt;
    }
    // The length of 20 checked above makes these offsets valid. A field with a non-digit becomes
    // -1, which the range test below turns away.
    const int year = digits(stamp, 0, 4), month = digits(stamp, 5, 2), day = digits(stamp, 8, 2);
    const int hour = digits(stamp, 11, 2), minute = digits(stamp, 14, 2), second = digits(stamp, 17, 2);
    // Second 60 passes for a leap second and counts as the first second of the next minute.
    if (year < 0 || month < 1 || month > 12 || day < 1 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 60) {
        return std::nullopt;
    }
    static constexpr unsigned kDaysIn[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // The table gives February 29 days, so the leap test must refuse the extra day: 2024-02-29
    // passes, 2023-02-29 does not. The month is already known to be 1 to 12, which keeps the index
    // in range.
    if (static_cast<unsigned>(day) > kDaysIn[month - 1] || (month == 2 && day == 29 && !leap)) return std::nullopt;
    const int64_t days =
        daysBetween(CivilDate{1970, 1, 1}, CivilDate{year, static_cast<unsigned>(month), static_cast<unsigned>(day)});
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

std::optional<int64_t> scheduledRetryAt(const std::string& link, const DownloadRecord& record, int64_t now,
                                        bool hadToken, int64_t signInChangedAt, int64_t networkChangedAt) {
    constexpr int64_t kClockSkewSeconds = 60;
    if (record.Status != kStatusFailed) return std::nullopt;
    const FailureKind kind = classifyFailure(record.Error, link, hadToken).kind;
    const int64_t wait = failureWaitSeconds(kind);
    if (wait == 0) return std::nullopt;
    std::optional<int64_t> last = unixSecondsFromStamp(record.UpdatedAt);
    if (!last || *last > now + kClockSkewSeconds) return std::nullopt;
    // A new sign-in (or signing out) is what a login wall waited for: one changed since the
    // sign-in its run was given, or, for a record that does not tell, since it failed.
    if (kind == FailureKind::kLoginWall) {
        const std::optional<RunSignIn> ran = runSignInOf(record.Error);
        if (ran ? signInChangedAt != ran->changedAt : signInChangedAt > *last) return std::nullopt;
    }
    // Likewise a proxy that let nothing through waits for another network choice.
    if (kind == FailureKind::kProxy) {
        const std::optional<int64_t> ran = ranNetworkOf(record.Error);
        if (ran ? networkChangedAt != *ran : networkChangedAt > *last) return std::nullopt;
    }
    const int64_t at = std::min(*last, now) + wait;
    if (at <= now) return std::nullopt;
    return at;
}

FailedRecordVerdict judgeFailedRecord(std::string_view link, const DownloadRecord& record, int64_t now, bool hadToken,
                                      const SignIn& signIn, int64_t networkChangedAt) {
    FailedRecordVerdict verdict;
    const std::optional<int64_t> failedAt = unixSecondsFromStamp(record.UpdatedAt);
    const bool signedIn = failedAt && signedInAt(signIn, *failedAt);
    verdict.failure = classifyFailure(record.Error, link, hadToken, signedIn);
    verdict.waitSeconds = failureWaitSeconds(verdict.failure.kind);
    verdict.retryAt = scheduledRetryAt(std::string(link), record, now, hadToken, signIn.ChangedAt, networkChangedAt);
    return verdict;
}

std::string waitingLinksLine(int64_t waiting, const std::string& firstAt) {
    return uiCountText(waiting, TextId::kWaitingOne, TextId::kWaitingMany, {firstAt});
}

}  // namespace tw
