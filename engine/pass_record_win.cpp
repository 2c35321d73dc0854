// Recording a pass's outcomes: each link's record written and its line told the moment
// yt-dlp has finished it, the pass's counts, and what the pass says at its end.
#include <windows.h>

#include "common/sha256.h"
#include "common/texts.h"
#include "common/win/handles.h"
#include "common/win/strings_win.h"
#include "engine/cookies.h"
#include "engine/pass_parts.h"
#include "engine/proxy.h"
#include "engine/retry_wait.h"

namespace tw {

namespace {

// A time in UTC as RFC 3339 with whole seconds: 2026-01-02T03:04:05Z.
std::string utcStampAt(std::time_t at) {
    std::tm tm{};
    gmtime_s(&tm, &at);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return buf;
}

// The current time, so.
std::string utcTimeStamp() {
    return utcStampAt(std::time(nullptr));
}

// "Failed: LINK — WHY", naming the share link the user wrote when it was one.
std::string failedLine(const std::string& link, const std::string& sharedAs, const std::string& why) {
    if (sharedAs.empty()) return uiText(TextId::kFailedLine, {link, why});
    return uiText(TextId::kFailedSharedLine, {link, sharedAs, why});
}

// When a waiting link is tried again, in local time: the time of day, after the date in
// the user's short format when that is a day or more away (a gone video waits days).
std::string retryTimeText(int64_t at, int64_t now) {
    auto local = [](int64_t seconds) {
        std::time_t t = static_cast<std::time_t>(seconds);
        std::tm tm{};
        localtime_s(&tm, &t);
        return tm;
    };
    constexpr int64_t kDay = 24 * 60 * 60;
    std::tm when = local(at);
    char clock[8];
    std::strftime(clock, sizeof clock, "%H:%M", &when);
    if (at - now < kDay) return clock;
    SYSTEMTIME day{};
    day.wYear = static_cast<WORD>(when.tm_year + 1900);
    day.wMonth = static_cast<WORD>(when.tm_mon + 1);
    day.wDay = static_cast<WORD>(when.tm_mday);
    wchar_t date[64];
    if (::GetDateFormatEx(LOCALE_NAME_USER_DEFAULT, DATE_SHORTDATE, &day, nullptr, date, 64, nullptr) == 0) {
        return clock;
    }
    return win::narrow(date) + " " + clock;
}

// Dates the file at `path` as last written at `seconds` since 1970 (its publish time).
void setWrittenTime(const std::string& path, int64_t seconds) {
    constexpr uint64_t kFileTimeOf1970 = 116444736000000000ull;  // 100 ns units since 1601
    const uint64_t at = kFileTimeOf1970 + static_cast<uint64_t>(seconds) * 10000000ull;
    FILETIME written{static_cast<DWORD>(at), static_cast<DWORD>(at >> 32)};
    win::FileHandle file(::CreateFileW(win::widen(path).c_str(), FILE_WRITE_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       0, nullptr));
    if (file) (void)::SetFileTime(file.get(), nullptr, nullptr, &written);
}

// The sign-in of the service of `link` in `config`; none for a link of no service.
SignIn signInFor(const Config& config, std::string_view link) {
    std::optional<SignInService> service = signInServiceOfLink(link);
    return service ? signInOf(config, *service) : SignIn{};
}

// A cancellation: the run was ended by the pass, not by the link. (A link stopped at its
// deadline stalled: that is judged like any failure.)
bool stoppedByThePass(const Error& err) {
    return err.is(errCancelled());
}

}  // namespace

PassRecorder::PassRecorder(Engine& engine, const ProgressFn& progress, const PassProgressFn& counts,
                           PassTrigger trigger, const Config& config)
    : engine_(engine),
      progress_(progress),
      counts_(counts),
      trigger_(trigger),
      config_(config),
      passStart_(std::time(nullptr)) {}

void PassRecorder::line(const std::string& text) {
    std::lock_guard lock(mu_);
    progress_(text);
}

void PassRecorder::report() {
    if (counts_) counts_(links_);
}

void PassRecorder::begin(const PassProgress& total) {
    std::lock_guard lock(mu_);
    links_ = total;
    report();
}

void PassRecorder::fileFailed(const std::string& path, int64_t links) {
    std::lock_guard lock(mu_);
    ++result_.failed;
    failures_.insert(path);
    if (links > 0) {
        links_.done += links;
        report();
    }
}

std::optional<int64_t> PassRecorder::retryAt(const std::string& link, bool hadToken) const {
    if (trigger_ != PassTrigger::kSchedule) return std::nullopt;
    std::optional<DownloadRecord> record = engine_.recordOf(link);
    if (!record) return std::nullopt;
    const std::optional<SignInService> service = signInServiceOfLink(link);
    const int64_t network = service ? proxyOf(config_, *service).ChangedAt : 0;
    return judgeFailedRecord(link, *record, passStart_, hadToken, signInFor(config_, link), network).retryAt;
}

void PassRecorder::waits(size_t manifest, const std::string& link, bool counted, int64_t at) {
    std::lock_guard lock(mu_);
    manifestsNotDone_.insert(manifest);
    if (waiting_.insert(link).second && (firstRetry_ == 0 || at < firstRetry_)) firstRetry_ = at;
    if (counted) {
        ++links_.done;
        report();
    }
}

void PassRecorder::skipped(bool counted) {
    std::lock_guard lock(mu_);
    ++result_.skipped;
    if (counted) {
        ++links_.done;
        report();
    }
}

void PassRecorder::failedLink(FailureKind kind, const std::string& link, bool counted) {
    ++result_.failed;
    failures_.insert(link);
    if (counted) ++links_.done;
    ++links_.failed;
    links_.stopped += kind == FailureKind::kStopped || kind == FailureKind::kStalled;
    links_.siteChanged += kind == FailureKind::kSiteChanged;
    links_.notYtdlps += kind == FailureKind::kGone || kind == FailureKind::kToken || kind == FailureKind::kLoginWall ||
                        kind == FailureKind::kProxy;
    report();
}

void PassRecorder::shareNotResolved(size_t manifest, const std::string& written, const ShareResolution& found,
                                    bool stopped) {
    std::lock_guard lock(mu_);
    progress_(uiText(TextId::kShareNotResolved, {written, found.reason}));
    // Kept under the share link itself, so that scheduled passes leave it alone for a while
    // instead of asking its site every few minutes.
    if (!stopped) {
        if (auto err = engine_.setRecord(written, kStatusFailed, "", found.error, utcTimeStamp())) {
            progress_(uiText(TextId::kFailedHistoryNotSaved, {err.message()}));
        }
    }
    manifestsNotDone_.insert(manifest);
    // yt-dlp never ran: this says nothing about it.
    failedLink(stopped ? FailureKind::kStopped : FailureKind::kGone, written, true);
}

void PassRecorder::shareNotFollowed(size_t manifest, const std::string& written, bool counted, const Error& why) {
    std::lock_guard lock(mu_);
    progress_(uiText(TextId::kFailedLine, {written, shownErrorText(why)}));
    manifestsNotDone_.insert(manifest);
    failedLink(FailureKind::kStopped, written, counted);
}

void PassRecorder::notStarted(const PassJob& job, const Error& why) {
    std::lock_guard lock(mu_);
    if (!job.sameAs) {
        notStarted_.push_back({job.link, DownloadRecord{kStatusFailed, "", why.message(), utcTimeStamp()}});
        ended_[job.link] = {Ended::kFailed, FailureKind::kStopped};
    }
    progress_(failedLine(job.link, job.sharedAs, shownErrorText(why)));
    manifestsNotDone_.insert(job.manifest);
    failedLink(FailureKind::kStopped, job.link, job.counted);
}

void PassRecorder::serviceWaits(const PassJob& job) {
    std::lock_guard lock(mu_);
    ended_[job.link] = {Ended::kLeft};
    manifestsNotDone_.insert(job.manifest);
    if (job.counted) {
        ++links_.done;
        report();
    }
}

FailureClass PassRecorder::outcome(const PassJob& job, const Result<SavedVideo>& saved, const SignIn& signIn,
                                   const RunSignIn& ran) {
    std::lock_guard lock(mu_);
    const std::string stamp = utcTimeStamp();
    if (!saved.ok()) {
        const std::string& error = saved.error().message();
        const std::string stored = storedFailureError(error, job.link, job.downloaderLink, ran);
        if (auto err = engine_.setRecord(job.link, kStatusFailed, "", stored, stamp)) {
            progress_(uiText(TextId::kFailedHistoryNotSaved, {err.message()}));
        }
        // A download cut short by a cancellation says nothing about the link, the note's
        // token or yt-dlp, so it feeds no hint (nor does one that stalled, see failedLink).
        // Decided as a scheduled pass and the Downloads view decide it from the record.
        FailureClass failure = stoppedByThePass(saved.error())
                                   ? FailureClass{FailureKind::kStopped}
                                   : judgeFailedRecord(job.link, DownloadRecord{kStatusFailed, "", stored, stamp},
                                                       static_cast<int64_t>(std::time(nullptr)), job.hadToken, signIn)
                                         .failure;
        std::string why = failure.reason != TextId::kCount ? explainedFailure(failure, error)
                          : error == englishText(TextId::kDownloaderMissing)
                              ? std::string(uiText(TextId::kDownloaderMissing))
                              : shownErrorText(saved.error());
        progress_(failedLine(job.link, job.sharedAs, why));
        if (failure.kind == FailureKind::kToken && !toldXiaohongshuToken_) {
            progress_(std::string(uiText(TextId::kXiaohongshuTokenHint)));
            toldXiaohongshuToken_ = true;
        }
        manifestsNotDone_.insert(job.manifest);
        failedLink(failure.kind, job.link, job.counted);
        ended_[job.link] = {Ended::kFailed, failure.kind};
        return failure;
    }
    ++result_.downloaded;
    if (job.counted) ++links_.done;
    // "File time: publish time": the files are dated when the post was, where the site said.
    if (config_.Files.Time == kFileTimePublish && saved.value().postedAt > 0) {
        if (saved.value().files.empty()) setWrittenTime(saved.value().path, saved.value().postedAt);
        for (const std::string& file : saved.value().files) setWrittenTime(file, saved.value().postedAt);
    }
    if (saved.value().codec == VideoCodec::kH265 && config_.VideoFormat != kVideoFormatCompatible) ++savedAsH265_;
    const std::string postedAt =
        saved.value().postedAt > 0 ? utcStampAt(static_cast<std::time_t>(saved.value().postedAt)) : std::string();
    if (auto err = engine_.setRecord(job.link, kStatusCompleted, saved.value().path, "", stamp, postedAt)) {
        progress_(uiText(TextId::kHistoryNotSaved, {err.message()}));
        ++result_.failed;
        failures_.insert(job.link);
        manifestsNotDone_.insert(job.manifest);
        ended_[job.link] = {Ended::kFailed, FailureKind::kOther};
        report();
        return FailureClass{};
    }
    ended_[job.link] = {Ended::kSaved};
    const SavedVideo& video = saved.value();
    if (video.post) {
        progress_(job.sharedAs.empty()
                      ? uiCountText(video.pictures, TextId::kDownloadedPostOne, TextId::kDownloadedPostMany, {job.link})
                      : uiCountText(video.pictures, TextId::kDownloadedPostSharedOne, TextId::kDownloadedPostSharedMany,
                                    {job.link, job.sharedAs}));
        report();
        return FailureClass{};
    }
    TextId said = video.watermarked ? (job.sharedAs.empty() ? TextId::kDownloadedWatermarkedLine
                                                            : TextId::kDownloadedWatermarkedSharedLine)
                                    : (job.sharedAs.empty() ? TextId::kDownloadedLine : TextId::kDownloadedSharedLine);
    // Under "Plays on every Windows PC" an H.265 file is the clean copy taken over an
    // H.264 one that carries the watermark: said on its line, as nothing else says it.
    if (video.codec == VideoCodec::kH265 && config_.VideoFormat == kVideoFormatCompatible && !video.watermarked) {
        said = job.sharedAs.empty() ? TextId::kDownloadedCleanH265Line : TextId::kDownloadedCleanH265SharedLine;
    }
    progress_(job.sharedAs.empty() ? uiText(said, {job.link}) : uiText(said, {job.link, job.sharedAs}));
    report();
    return FailureClass{};
}

void PassRecorder::repeated(const PassJob& job) {
    std::lock_guard lock(mu_);
    auto end = ended_.find(job.link);
    if (end != ended_.end() && end->second.how == Ended::kSaved) {
        ++result_.skipped;
        if (job.counted) ++links_.done;
        report();
        return;
    }
    manifestsNotDone_.insert(job.manifest);
    if (end != ended_.end() && end->second.how == Ended::kFailed) {
        failedLink(end->second.kind, job.link, job.counted);
        return;
    }
    // Left for the next pass with its first job (its service paused), or never reached.
    if (job.counted) ++links_.done;
    report();
}

bool PassRecorder::manifestDone(size_t manifest) const {
    std::lock_guard lock(mu_);
    return manifestsNotDone_.count(manifest) == 0;
}

void PassRecorder::markManifestNotDone(size_t manifest) {
    std::lock_guard lock(mu_);
    manifestsNotDone_.insert(manifest);
}

void PassRecorder::countProcessed() {
    std::lock_guard lock(mu_);
    ++result_.processedTXT;
}

PassResult PassRecorder::finish() {
    std::lock_guard lock(mu_);
    if (auto err = engine_.setRecords(notStarted_)) progress_(uiText(TextId::kFailedHistoryNotSaved, {err.message()}));
    notStarted_.clear();
    if (!failures_.empty()) {
        std::string all;
        for (const auto& failure : failures_) all.append(failure).push_back('\n');
        result_.failedDigest = sha256Hex(all);
    }
    if (savedAsH265_ > 0) progress_(uiCountText(savedAsH265_, TextId::kHevcSavedOne, TextId::kHevcSavedMany));
    if (!waiting_.empty()) {
        progress_(waitingLinksLine(static_cast<int64_t>(waiting_.size()), retryTimeText(firstRetry_, passStart_)));
    }
    return result_;
}

}  // namespace tw
