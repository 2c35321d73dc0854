// What the Downloads view's list shows in each cell and tooltip, and the count beside it.
#include "desktop/downloads_view_win.h"

#include <commctrl.h>

#include <algorithm>

#include "common/texts.h"
#include "common/win/strings_win.h"

namespace tw {

using win::narrow;
using win::widen;

namespace {

// Seconds since 1970 as the user's short date, in local time ("15/12/2026"), and with the
// time after it ("15/12/2026 14:35").
std::string localDate(int64_t seconds, bool withTime) {
    ULARGE_INTEGER ticks;
    // A FILETIME counts steps of 100 nanoseconds from 1601, and 11644473600 seconds lie between
    // 1601 and 1970. Second 0 becomes 116444736000000000.
    ticks.QuadPart = static_cast<ULONGLONG>(seconds + 11644473600LL) * 10000000ULL;
    FILETIME utc{ticks.LowPart, ticks.HighPart};
    SYSTEMTIME st{}, local{};
    // The null zone stands for the user's current time zone. A time that Windows cannot convert
    // gives an empty text.
    if (!::FileTimeToSystemTime(&utc, &st) || !::SystemTimeToTzSpecificLocalTime(nullptr, &st, &local)) return {};
    wchar_t date[80], clock[80];
    if (::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, 80, nullptr) <= 0) return {};
    if (!withTime) return narrow(date);
    if (::GetTimeFormatEx(LOCALE_NAME_USER_DEFAULT, TIME_NOSECONDS, &local, nullptr, clock, 80) <= 0) return {};
    return narrow(date) + " " + narrow(clock);
}

std::string localDateTime(int64_t seconds) {
    return localDate(seconds, true);
}

// A count with the user's digit grouping ("100,000", "100.000").
std::string groupedNumber(size_t n) {
    std::wstring digits = std::to_wstring(n);
    NUMBERFMTW format{};
    wchar_t grouping[16], decimal[8], thousand[8];
    // Without the user's settings the count is still shown, as plain digits.
    if (::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SGROUPING, grouping, 16) <= 0 ||
        ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, decimal, 8) <= 0 ||
        ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_STHOUSAND, thousand, 8) <= 0) {
        return narrow(digits);
    }
    // "3;0" means groups of three; "3;2;0" the Indian grouping, written 32.
    format.Grouping = grouping[0] - L'0';
    // For "3;2;0" this gives 3 * 10 + 2 = 32, so 1234567 is grouped as 12,34,567. For "3;0" the
    // third character is 0 and the value stays 3.
    if (grouping[1] == L';' && grouping[2] >= L'1' && grouping[2] <= L'9') {
        format.Grouping = format.Grouping * 10 + (grouping[2] - L'0');
    }
    // A format passed to GetNumberFormatEx must carry both separators, even though its zeroed
    // digit count leaves no decimals to separate.
    format.lpDecimalSep = decimal;
    format.lpThousandSep = thousand;
    wchar_t out[64];
    if (::GetNumberFormatEx(LOCALE_NAME_USER_DEFAULT, 0, digits.c_str(), &format, out, 64) <= 0) {
        return narrow(digits);
    }
    return narrow(out);
}

std::string_view serviceName(Service service) {
    switch (service) {
        case Service::kTikTok:
            return "TikTok";
        case Service::kXiaohongshu:
            return uiText(TextId::kServiceXiaohongshu);
        case Service::kKwai:
            return "Kwai";
        case Service::kOther:
            // Leaves the switch, so a value outside the enum gets the same name as kOther.
            break;
    }
    return uiText(TextId::kServiceOther);
}

// Line breaks of a stored error as spaces: a list cell shows one line.
std::wstring oneLine(std::string_view text) {
    std::wstring wide = widen(text);
    // Each character is replaced on its own, so the length stays the same and "\r\n" becomes two
    // spaces.
    for (auto& c : wide) {
        if (c == L'\r' || c == L'\n' || c == L'\t') c = L' ';
    }
    return wide;
}

}  // namespace

void DownloadsView::updateCount() {
    // This text stays on the label as long as there is no model to count.
    std::string count(uiText(TextId::kReadingHistory));
    if (model_) {
        // "of 1 download", "of 2 downloads": the total decides the noun's number.
        const size_t total = model_->totalCount();
        count = uiText(takesSingular(textLanguage(), static_cast<int64_t>(total)) ? TextId::kShownOfTotalOne
                                                                                  : TextId::kShownOfTotalMany,
                       {groupedNumber(model_->shownCount()), groupedNumber(total)});
    }
    // Setting a label's text repaints it, so an unchanged count is left alone.
    if (win::windowText(controls_[kCountLabel]) != count) {
        ::SetWindowTextW(controls_[kCountLabel], widen(count).c_str());
    }
}

// The column number is read as a DownloadsColumn, so the list's subitems must follow that enum's
// order. The id must be one the model contains.
std::wstring DownloadsView::cellText(RowId id, int column) const {
    // The row's texts are views into the model; each case widens them into a string of its own
    // before returning.
    DownloadRow row = model_->row(id);
    switch (static_cast<DownloadsColumn>(column)) {
        case DownloadsColumn::kState:
            switch (row.state) {
                case RowState::kCompleted:
                    return widen(uiText(TextId::kRowCompleted));
                case RowState::kFailed:
                    return widen(uiText(TextId::kRowFailed));
                case RowState::kWaiting:
                    return widen(uiText(TextId::kRowWaiting, {localDateTime(row.retryAt)}));
                case RowState::kFileMissing:
                    return widen(uiText(TextId::kRowFileMissing));
            }
            return {};
        case DownloadsColumn::kTopic:
            return widen(row.topic);
        case DownloadsColumn::kTitle:
            return widen(row.title);
        case DownloadsColumn::kService:
            return widen(serviceName(row.service));
        case DownloadsColumn::kLink:
            return widen(row.link);
        case DownloadsColumn::kLastAttempt:
            // A stamp that does not read as a time is shown as stored, so the cell still tells
            // what the record holds.
            return row.attemptAt ? widen(localDateTime(*row.attemptAt)) : widen(row.stamp);
        case DownloadsColumn::kPosted:
            return row.postedAt ? widen(localDate(*row.postedAt, false)) : std::wstring();
        case DownloadsColumn::kReason:
            // Only this column can carry yt-dlp's stored message, which may run over several
            // lines.
            return oneLine(whatHappened(row));
    }
    return {};
}

void DownloadsView::fillCell(NMLVDISPINFOW* info) {
    LVITEMW& item = info->item;
    // shownRow does not check its position, so an index past the shown rows has to stop here. A
    // buffer length of zero would leave no room even for the final null.
    if (!(item.mask & LVIF_TEXT) || !model_ || item.iItem < 0 ||
        static_cast<size_t>(item.iItem) >= model_->shownCount() || item.cchTextMax <= 0) {
        return;
    }
    cell_ = cellText(model_->shownRow(static_cast<size_t>(item.iItem)), item.iSubItem);
    // One place is kept for the final null: with a buffer of 260, at most 259 characters are
    // copied and the rest is cut off.
    size_t n = std::min(cell_.size(), static_cast<size_t>(item.cchTextMax - 1));
    std::copy_n(cell_.data(), n, item.pszText);
    item.pszText[n] = L'\0';
}

void DownloadsView::fillTip(NMLVGETINFOTIPW* info) {
    // The same bounds as in fillCell: the position must be among the shown rows and the buffer
    // must hold at least the null.
    if (!model_ || info->iItem < 0 || static_cast<size_t>(info->iItem) >= model_->shownCount() ||
        info->cchTextMax <= 0) {
        return;
    }
    // yt-dlp's own words for a failure, the saved file for a download.
    RowId id = model_->shownRow(static_cast<size_t>(info->iItem));
    DownloadRow row = model_->row(id);
    // The stored error decides, not the state. Its line breaks are kept here, unlike in the reason
    // column; a row with neither error nor saved file gives an empty tip.
    std::wstring tip = row.error.empty() ? widen(model_->filePath(id)) : widen(row.error);
    size_t n = std::min(tip.size(), static_cast<size_t>(info->cchTextMax - 1));
    std::copy_n(tip.data(), n, info->pszText);
    info->pszText[n] = L'\0';
}

}  // namespace tw
