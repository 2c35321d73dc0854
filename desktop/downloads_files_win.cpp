// The Downloads view's check for saved videos that are no longer on disk, and its count of
// a photo post's pictures: for the rows on screen only, on a thread of its own, since a
// network drive may take seconds to answer.
#include "desktop/downloads_view_win.h"

#include <commctrl.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <system_error>

#include "common/win/strings_win.h"

namespace tw {

using win::narrow;
using win::widen;

namespace {

// How long a row's answer holds before the file is looked for again.
constexpr ULONGLONG kRecheckMs = 30000;

// The pictures of the post whose first picture is `first`: the files beside it that share
// its stem (isPostPicture); 0 when the folder cannot be read or the name is no post's.
int64_t countPostPictures(const std::string& first) {
    const VideoPathParts parts = splitVideoPath(first);
    const std::optional<std::string_view> stem = postPictureStem(parts.file);
    if (!stem) return 0;
    // Windows' file names cannot hold the wildcards * and ?, so the stem is matched as it is.
    std::wstring pattern = widen(first.substr(0, first.size() - parts.file.size()) + std::string(*stem) + "-*");
    if (pattern.size() >= MAX_PATH && !pattern.starts_with(L"\\\\")) pattern = L"\\\\?\\" + pattern;
    WIN32_FIND_DATAW found;
    HANDLE search = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr,
                                       FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) return 0;
    int64_t pictures = 0;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && isPostPicture(*stem, narrow(found.cFileName))) {
            ++pictures;
        }
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return pictures;
}

}  // namespace

void DownloadsView::checkFilesOnScreen() {
    if (!model_ || !shown_) return;
    HWND list = controls_[kList];
    const size_t shown = model_->shownCount();
    const size_t top = static_cast<size_t>(std::max(0, ListView_GetTopIndex(list)));
    const size_t end = std::min(shown, top + static_cast<size_t>(std::max(0, ListView_GetCountPerPage(list))) + 1);
    const ULONGLONG now = ::GetTickCount64();
    std::vector<FileCheck> wanted;
    for (size_t i = top; i < end; ++i) {
        RowId id = model_->shownRow(i);
        DownloadRow row = model_->row(id);
        if (row.state != RowState::kCompleted && row.state != RowState::kFileMissing) continue;
        auto [it, added] = lastChecked_.try_emplace(id, now);
        if (!added && now - it->second < kRecheckMs) continue;
        it->second = now;
        wanted.push_back({id, generation_, model_->filePath(id), row.post});
    }
    if (wanted.empty()) return;
    {
        std::lock_guard lock(checkMu_);
        for (auto& w : wanted) toCheck_.push_back(std::move(w));
    }
    if (!checker_.joinable()) {
        try {
            checker_ = std::thread([this] { fileCheckLoop(); });
        } catch (const std::system_error&) {
            return;  // without a checker every file counts as present
        }
    }
    checkWake_.notify_one();
}

void DownloadsView::fileCheckLoop() {
    std::unique_lock lock(checkMu_);
    for (;;) {
        checkWake_.wait(lock, [&] { return stopChecking_ || !toCheck_.empty(); });
        if (stopChecking_) return;
        std::vector<FileCheck> batch = std::move(toCheck_);
        toCheck_.clear();
        lock.unlock();
        for (auto& check : batch) {
            std::wstring path = widen(check.path);
            if (path.size() >= MAX_PATH && !path.starts_with(L"\\\\")) path = L"\\\\?\\" + path;
            DWORD attributes = ::GetFileAttributesW(path.c_str());
            DWORD code = attributes == INVALID_FILE_ATTRIBUTES ? ::GetLastError() : ERROR_SUCCESS;
            // Only a clear "not there" counts as missing; a drive that does not answer or
            // refuses leaves the row as it was.
            check.missing = code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND;
            if (code != ERROR_SUCCESS && !check.missing) check.generation = 0;
            if (code == ERROR_SUCCESS && check.post) check.pictures = countPostPictures(check.path);
        }
        lock.lock();
        for (auto& check : batch) {
            if (check.generation) checked_.push_back(std::move(check));
        }
        if (!checkPosted_ && !checked_.empty()) {
            checkPosted_ = true;
            ::PostMessageW(parent_, kDownloadsFilesChecked, 0, 0);
        }
    }
}

void DownloadsView::takeCheckedFiles() {
    std::vector<FileCheck> results;
    {
        std::lock_guard lock(checkMu_);
        results = std::move(checked_);
        checked_.clear();
        checkPosted_ = false;
    }
    if (!model_) return;
    Kept kept = keep();
    bool moved = false;
    for (const auto& r : results) {
        if (r.generation != generation_ || !model_->contains(r.row)) continue;
        bool redraw = model_->setPictureCount(r.row, r.pictures);
        if (model_->fileMissing(r.row) != r.missing) {
            const RowChange c = model_->setFileMissing(r.row, r.missing);
            moved |= c.from != c.to;
            redraw = true;
        }
        if (!redraw) continue;
        if (std::optional<size_t> at = model_->positionOf(r.row)) {
            ListView_RedrawItems(controls_[kList], static_cast<int>(*at), static_cast<int>(*at));
        }
    }
    if (moved) restore(kept);
    updateCount();
}

}  // namespace tw
