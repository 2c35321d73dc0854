// What a row of the Downloads view says: a failure judged as the pass judges it, its wait
// and the clock that ends it, the reason column (a photo post's pictures there too), and
// the rows as an exported file.
#include "desktop/downloads_model.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "desktop/csv.h"
#include "desktop/downloads_model_parts.h"
#include "engine/retry_wait.h"

namespace tw {

using namespace downloads;

namespace {

// "2026-12-15T20:35:07Z" for seconds since 1970.
std::string utcStamp(int64_t seconds) {
    int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division truncates toward zero, so a time before 1970 leaves a negative rest; borrowing a
    // day makes it 0 to 86399. For -1 the pair 0, -1 becomes day -1 and 86399, which is
    // 1969-12-31T23:59:59Z.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    // Days to a civil date, after Howard Hinnant's days_from_civil inverse.
    days += 719468;
    // The days now count from 0000-03-01, in eras of 400 years or 146097 days. Taking 146096 off a
    // negative count makes the division round down, so doe stays within 0 to 146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t doe = days - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, which puts the leap day at the end of a year; January and
    // February therefore add one to the year below. Second 0 gives era 4, yoe 369, doy 306 and mp
    // 10: day 1, month 1, year 369 + 1600 + 1 = 1970.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const int64_t month = mp < 10 ? mp + 3 : mp - 9;
    const int64_t year = yoe + era * 400 + (month <= 2);
    char text[96];
    // Such a year does not fit the four digits of the fixed layout below.
    if (year < 0 || year > 9999) {
        std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ", static_cast<long long>(year),
                      static_cast<long long>(month), static_cast<long long>(day), static_cast<long long>(rest / 3600),
                      static_cast<long long>(rest / 60 % 60), static_cast<long long>(rest % 60));
        return text;
    }
    // By hand, since an export writes one or two a row: snprintf costs more than the rest.
    std::memcpy(text, "0000-00-00T00:00:00Z", 20);
    // Fills a field from its last digit back, so 7 in a width of 2 becomes "07".
    const auto put = [&text](size_t at, int64_t value, size_t width) {
        for (size_t i = width; i-- > 0; value /= 10) text[at + i] = static_cast<char>('0' + value % 10);
    };
    put(0, year, 4);
    put(5, month, 2);
    put(8, day, 2);
    put(11, rest / 3600, 2);
    put(14, rest / 60 % 60, 2);
    put(17, rest % 60, 2);
    return std::string(text, 20);
}

}  // namespace

// The result may point into the model through row.error, so it lasts only until the model's next
// change.
std::string_view reasonText(const DownloadRow& row) {
    if (row.state == RowState::kCompleted || row.state == RowState::kFileMissing) return {};
    return row.reason != TextId::kCount ? uiText(row.reason) : row.error;
}

// A failed photo post still shows its failure; pictures are named only once the post is completed.
std::string whatHappened(const DownloadRow& row) {
    const bool completed = row.state == RowState::kCompleted || row.state == RowState::kFileMissing;
    if (!completed || !row.post) return std::string(reasonText(row));
    if (row.pictures == 0) return std::string(uiText(TextId::kRowPictures));
    return uiCountText(row.pictures, TextId::kRowPicturesOne, TextId::kRowPicturesMany);
}

// Reads r.attemptAt and the model's clock, so both must be set before the call.
void DownloadsModel::judge(Row& r, std::string_view link, const DownloadRecord& record) const {
    const bool hadToken = shareTargets_.count(std::string(link)) != 0;
    const FailedRecordVerdict verdict = judgeFailedRecord(link, record, now_, hadToken);
    r.failure = verdict.failure.kind;
    r.reason = verdict.failure.reason;
    // For these two kinds the stored error decides the words, replacing the verdict's reason: the
    // cancel message means cancelled, any other text a deadline.
    if (verdict.failure.kind == FailureKind::kStopped || verdict.failure.kind == FailureKind::kStalled) {
        r.reason = record.Error == errCancelled().message() ? TextId::kCancelled : TextId::kDeadlineExceeded;
    }
    r.retryAt = verdict.retryAt.value_or(0);
    r.set(kClockAhead, r.attemptAt != kNoStamp && r.attemptAt > now_);
}

// Builds a failed record again from the error and stamp kept in the row. Only the wait and the
// clock flag change; the failure and its reason stay as judge left them.
void DownloadsModel::recomputeWait(RowId id) {
    Row& r = rowAt(id);
    if (r.has(kCompletedRow)) return;
    const DownloadRecord record{kStatusFailed, "", std::string(r.error()), std::string(r.stamp())};
    const bool hadToken = shareTargets_.count(std::string(r.link())) != 0;
    r.retryAt = judgeFailedRecord(r.link(), record, now_, hadToken).retryAt.value_or(0);
    r.set(kClockAhead, r.attemptAt != kNoStamp && r.attemptAt > now_);
}

size_t DownloadsModel::setNow(int64_t now) {
    if (now == now_) return 0;
    // Going forward, a row only changes from waiting to failed, except one stamped ahead of
    // the clock, whose wait is worked out again; going back (the clock was put back), all.
    std::vector<RowId> touched;
    for (RowId id = 0; id < rows_->size(); ++id) {
        const Row& r = rowAt(id);
        if (!r.has(kLive) || r.has(kCompletedRow)) continue;
        // now_ still holds the old time here. Going from 100 to 200, a row with retryAt 150 is
        // touched and one with 250 is not.
        if (now < now_ || r.has(kClockAhead) || (r.retryAt > now_ && r.retryAt <= now)) touched.push_back(id);
    }
    // Only the sort by state depends on the clock. Under any other column the rows keep their
    // places, so working out the waits is enough.
    if (sortColumn_ != DownloadsColumn::kState) {
        now_ = now;
        for (RowId id : touched) recomputeWait(id);
        return touched.size();
    }
    if (touched.size() <= order_.size() / 16) {
        // All touched rows leave the order while the old clock still holds, because take searches
        // by the sort that the clock decides. Each is then judged under the new time before place
        // looks for its spot.
        for (RowId id : touched) take(id);
        now_ = now;
        for (RowId id : touched) {
            recomputeWait(id);
            place(id);
        }
        return touched.size();
    }
    // With more than a sixteenth of the rows touched, one full sort replaces the single moves; it
    // needs the new clock and waits first.
    now_ = now;
    for (RowId id : touched) recomputeWait(id);
    sortAll();
    return touched.size();
}

std::string DownloadsModel::csv(const DownloadsCsvWords& words, char separator) const {
    std::string out(kUtf8Bom);
    const auto& h = words.headers;
    appendCsvRecord(out, {h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], h[8], h[9], h[10]}, separator);
    for (RowId id : shown_) {
        const DownloadRow d = row(id);
        const std::string posted = d.postedAt ? utcStamp(*d.postedAt) : std::string();
        const std::string nextTry = d.state == RowState::kWaiting ? utcStamp(d.retryAt) : std::string();
        // Unlike reasonText, this stays empty without plain words, since yt-dlp's message has its
        // own column.
        const std::string_view reason = d.state == RowState::kFailed || d.state == RowState::kWaiting
                                            ? (d.reason != TextId::kCount ? uiText(d.reason) : std::string_view())
                                            : std::string_view();
        // The cells must keep the order of the headers above. State and service index the word
        // arrays by enum value, so those arrays follow the enums' order.
        appendCsvRecord(out,
                        {words.states[static_cast<size_t>(d.state)], csvTextCell(d.topic), csvTextCell(d.title),
                         words.services[static_cast<size_t>(d.service)], csvTextCell(d.link), csvTextCell(d.stamp),
                         posted, nextTry, reason, csvTextCell(d.error), csvTextCell(filePath(id))},
                        separator);
    }
    return out;
}

}  // namespace tw
