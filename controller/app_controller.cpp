#include "controller/app_controller.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <exception>
#include <thread>
#include <utility>

#include <windows.h>

#include "common/texts.h"
#include "common/win/strings_win.h"
#include "common/winpath.h"
#include "controller/autostart_win.h"
#include "controller/import_win.h"
#include "engine/inbox_text.h"
#include "engine/settings.h"

namespace tw {

namespace {

std::tm localNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local;
}

CivilDate localToday() {
    std::tm t = localNow();
    return {t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday)};
}

}  // namespace

std::unique_ptr<AppController> newAppController(Engine& engine) {
    return std::unique_ptr<AppController>(new AppController(engine));
}

void AppController::appendLog(const std::string& message) {
    std::lock_guard lock(mu);
    // The time is read under the lock so the lines stand in the order of their times.
    std::tm local = localNow();
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "[%02d:%02d:%02d] ", local.tm_hour, local.tm_min, local.tm_sec);
    logs.push_back(stamp + message);
    while (logs.size() > kMaxLogLines) logs.pop_front();
}

void AppController::setStatus(const std::string& text) {
    std::lock_guard lock(mu);
    status = text;
}

controllerSnapshot AppController::snapshot() const {
    controllerSnapshot snap;
    // The Engine is asked before `mu` is taken: the two locks are never held together.
    RecordCounts counts = engine.recordCounts();
    snap.completed = counts.completed;
    snap.failed = counts.failed;
    snap.scheduleEnabled = engine.configCopy().ScheduleEnabled;
    std::lock_guard lock(mu);
    snap.logs.assign(logs.begin(), logs.end());
    snap.running = running;
    snap.status = status;
    snap.progress = progress;
    snap.downloader = downloader;
    snap.nextCheck = nextCheck;
    snap.passesFinished = passesFinished;
    snap.lastPass = lastPass;
    snap.updating = updating;
    snap.fetching = fetching;
    snap.fetchProgress = fetchProgress;
    snap.forgetting = forgetting;
    return snap;
}

AppController::~AppController() {
    std::lock_guard start(startMu);
    if (runThread.joinable()) runThread.join();
    if (updateThread.joinable()) updateThread.join();
    if (fetchThread.joinable()) fetchThread.join();
    if (forgetThread.joinable()) forgetThread.join();
}

void AppController::beginClosing() {
    std::lock_guard lock(mu);
    closing = true;
}

void AppController::closeAndWait(const std::function<void()>& cancel) {
    beginClosing();
    cancel();
    std::thread worker, updater, fetcher, forgetter;
    {
        std::lock_guard start(startMu);
        worker = std::move(runThread);
        updater = std::move(updateThread);
        fetcher = std::move(fetchThread);
        forgetter = std::move(forgetThread);
    }
    if (worker.joinable()) worker.join();
    if (updater.joinable()) updater.join();
    if (fetcher.joinable()) fetcher.join();
    // A forget is one history write: it is let finish, so the records are gone or all there.
    if (forgetter.joinable()) forgetter.join();
}

Result<std::thread> AppController::startWorker(std::function<void()> body) {
    try {
        return startThread_(std::move(body));
    } catch (const std::exception& e) {
        return makeError(uiText(TextId::kBackgroundTaskFailed, {e.what()}));
    }
}

bool AppController::startRun(const CancelToken& token, Error* startError, PassTrigger trigger) {
    std::lock_guard start(startMu);
    {
        std::lock_guard lock(mu);
        // An ended token would only record every pending link as cancelled.
        if (running || importing || updating || fetching || forgetting || closing || token.done()) return false;
        running = true;
        status = uiText(TextId::kCheckingAndDownloading);
    }
    // The previous worker has cleared `running` and is at its very end.
    if (runThread.joinable()) runThread.join();
    auto worker = startWorker([this, token, trigger] { runWorker(token, trigger); });
    if (worker.ok()) {
        runThread = std::move(worker).value();
        return true;
    }
    workerNotStarted(running, worker.error());
    if (startError) *startError = worker.error();
    return false;
}

void AppController::workerNotStarted(bool& busy, const Error& err) {
    const std::string line = uiText(TextId::kErrorLine, {err.message()});
    {
        std::lock_guard lock(mu);
        busy = false;
        status = line;
    }
    appendLog(line);
}

void AppController::runWorker(CancelToken token, PassTrigger trigger) {
    int64_t failedLinks = 0;
    int64_t siteChangedLinks = 0;
    PassResult r;
    // Nothing a pass throws may end the program: it becomes the pass's error.
    try {
        r = engine.processOnce(
            token, [this](const std::string& line) { appendLog(line); },
            [this, &failedLinks, &siteChangedLinks](const PassProgress& p) {
                failedLinks = p.failed - p.stopped - p.notYtdlps;
                siteChangedLinks = p.siteChanged;
                std::lock_guard lock(mu);
                progress = p;
            },
            trigger);
    } catch (const std::exception& e) {
        r = PassResult{0, 0, 0, 0, makeError(uiText(TextId::kBatchStopped, {e.what()}))};
    }
    // Failed links and an old yt-dlp: most likely the sites have changed since it was made.
    // Links stopped by a cancellation or a time-out do not count.
    if (failedLinks > 0) {
        if (std::string hint = outdatedDownloaderHint(downloaderVersion(), localToday()); !hint.empty()) {
            appendLog(hint);
        }
    }
    // yt-dlp's own word that a site changed: worth an update whatever its age.
    if (std::string hint = siteChangedHint(siteChangedLinks); !hint.empty()) appendLog(hint);
    if (r.err) {
        const std::string why = shownErrorText(r.err);
        setStatus(asSentence(why));  // alone in the status bar, a sentence
        appendLog(uiText(TextId::kErrorLine, {why}));
    } else {
        const std::string text =
            uiText(TextId::kPassSummary, {std::to_string(r.downloaded), std::to_string(r.skipped),
                                          std::to_string(r.failed), std::to_string(r.processedTXT)});
        setStatus(text);
        appendLog(text);
    }
    // A pass that found no yt-dlp.exe has said so for each link: the control offers to get it.
    const bool missing = ::GetFileAttributesW(win::widen(engine.downloaderPath()).c_str()) == INVALID_FILE_ATTRIBUTES;
    {
        std::lock_guard lock(mu);
        running = false;
        progress.reset();
        ++passesFinished;
        lastPass = r;
        if (missing) downloader = DownloaderInfo{DownloaderInfo::kNotFound, ""};
    }
}

bool AppController::startUpdate(const CancelToken& token, Error* why) {
    std::lock_guard start(startMu);
    {
        std::lock_guard lock(mu);
        if (running || importing || saving || updating || fetching || closing || token.done()) return false;
    }
    if (::GetFileAttributesW(win::widen(engine.downloaderPath()).c_str()) == INVALID_FILE_ATTRIBUTES) {
        UpdateReport missing;
        missing.outcome = UpdateOutcome::kNotFound;
        missing.folder = parentDir(engine.downloaderPath());
        Error err = makeError(updateLogLine(missing));
        appendLog(err.message());
        if (why) *why = err;
        // Gone since it was last asked: the control offers to get it now.
        std::lock_guard lock(mu);
        downloader = DownloaderInfo{DownloaderInfo::kNotFound, ""};
        return false;
    }
    {
        std::lock_guard lock(mu);
        // Asked again: a pass may have begun while the file was looked at.
        if (running || importing || saving || updating || fetching || closing) return false;
        updating = true;
        status = uiText(TextId::kUpdatingStatus);
    }
    if (updateThread.joinable()) updateThread.join();
    auto worker = startWorker([this, token] { updateWorker(token); });
    if (worker.ok()) {
        updateThread = std::move(worker).value();
        return true;
    }
    workerNotStarted(updating, worker.error());
    if (why) *why = worker.error();
    return false;
}

void AppController::updateWorker(CancelToken token) {
    appendLog(std::string(uiText(TextId::kUpdatingLine)));
    UpdateReport report;
    // Nothing it throws may end the program.
    try {
        report = engine.updateDownloader(
            token, [this](const std::string& line) { appendLog(uiText(TextId::kDownloaderSaid, {line})); });
    } catch (const std::exception& e) {
        report.outcome = UpdateOutcome::kFailed;
        report.exitStatus = -1;
        report.lastLine = e.what();
    }
    std::string line = updateLogLine(report);
    appendLog(line);
    std::lock_guard lock(mu);
    updating = false;
    status = line;
    if (report.outcome == UpdateOutcome::kCancelled) return;
    if (!report.after.empty()) {
        downloader = DownloaderInfo{DownloaderInfo::kFound, report.after};
    }
}

bool AppController::startFetch(const CancelToken& token, Error* why) {
    std::lock_guard start(startMu);
    {
        std::lock_guard lock(mu);
        if (running || importing || saving || updating || fetching || closing || token.done()) return false;
        fetching = true;
        fetchProgress.reset();
        status = uiText(TextId::kFetchingStatus);
    }
    if (fetchThread.joinable()) fetchThread.join();
    auto worker = startWorker([this, token] { fetchWorker(token); });
    if (worker.ok()) {
        fetchThread = std::move(worker).value();
        return true;
    }
    workerNotStarted(fetching, worker.error());
    if (why) *why = worker.error();
    return false;
}

void AppController::fetchWorker(CancelToken token) {
    appendLog(uiText(TextId::kFetchingLine, {engine.downloaderSource()}));
    FetchReport report;
    // Nothing it throws may end the program.
    try {
        report = engine.fetchDownloader(token, [this](const FetchProgress& p) {
            std::lock_guard lock(mu);
            fetchProgress = p;
        });
    } catch (const std::exception& e) {
        report.outcome = FetchOutcome::kFailed;
        report.folder = parentDir(engine.downloaderPath());
        report.source = engine.downloaderSource();
        report.reason = e.what();
    }
    std::string line = fetchLogLine(report);
    appendLog(line);
    std::lock_guard lock(mu);
    fetching = false;
    fetchProgress.reset();
    status = line;
    switch (report.outcome) {
        case FetchOutcome::kFetched:
        case FetchOutcome::kAppeared:
        case FetchOutcome::kAlreadyThere:
            // A yt-dlp.exe is in place: the version as at start, and passes may run.
            downloader = report.version.empty() ? DownloaderInfo{DownloaderInfo::kNoAnswer, ""}
                                                : DownloaderInfo{DownloaderInfo::kFound, report.version};
            break;
        default:
            break;
    }
}

bool AppController::startForget(std::vector<std::string> links, std::function<void(const Error&)> done, Error* why) {
    std::lock_guard start(startMu);
    {
        std::lock_guard lock(mu);
        if (running || updating || fetching || saving || forgetting || closing) return false;
        forgetting = true;
    }
    if (forgetThread.joinable()) forgetThread.join();
    auto worker = startWorker([this, links = std::move(links), done = std::move(done)] { forgetWorker(links, done); });
    if (worker.ok()) {
        forgetThread = std::move(worker).value();
        return true;
    }
    {
        std::lock_guard lock(mu);
        forgetting = false;
    }
    if (why) *why = worker.error();
    return false;
}

void AppController::forgetWorker(const std::vector<std::string>& links, const std::function<void(const Error&)>& done) {
    Error err;
    // Nothing it throws may end the program.
    try {
        err = engine.forgetRecords(links);
    } catch (const std::exception& e) {
        err = makeError(e.what());
    }
    if (!err) {
        appendLog(
            uiCountText(static_cast<int64_t>(links.size()), TextId::kForgottenLineOne, TextId::kForgottenLineMany));
    }
    {
        std::lock_guard lock(mu);
        forgetting = false;
    }
    if (done) done(err);
}

std::string AppController::downloaderVersion() const {
    std::lock_guard lock(mu);
    return downloader.state == DownloaderInfo::kFound ? downloader.version : std::string();
}

void AppController::probeDownloader(const CancelToken& token) {
    DownloaderInfo info;
    // It runs on a thread of its own: nothing it throws may end the program.
    try {
        info = engine.probeDownloader(token);
    } catch (const std::exception& e) {
        appendLog(uiText(TextId::kErrorWhatLine, {uiText(TextId::kVersionCannotBeChecked), e.what()}));
        info = DownloaderInfo{DownloaderInfo::kNoAnswer, ""};
    }
    std::lock_guard lock(mu);
    downloader = std::move(info);
}

void AppController::scheduler(const CancelToken& token) {
    // It runs on a thread of its own: nothing it throws may end the program.
    try {
        schedule(token);
    } catch (const std::exception& e) {
        appendLog(uiText(TextId::kErrorLine, {uiText(TextId::kSchedulerStopped, {e.what()})}));
    }
}

void AppController::schedule(const CancelToken& token) {
    using Clock = std::chrono::steady_clock;
    // The one-shot timer is a deadline: re-arming replaces it, so an expiry that nobody
    // took can never end a later wait early.
    Clock::time_point deadline = Clock::now() + timing_.firstTick;
    // The token's cancellation comes as a wake-up too, so one wait covers the timer, the
    // wake-up and the token; the token's own deadline bounds the wait.
    CancelToken::Subscription onCancel = token.onEnd([this] { wake.post(); });
    auto tokenDeadline = token.deadline();
    auto noteNextCheck = [&](bool scheduled) {
        std::optional<std::chrono::system_clock::time_point> at;
        if (scheduled) {
            at = std::chrono::system_clock::now() +
                 std::chrono::duration_cast<std::chrono::system_clock::duration>(deadline - Clock::now());
        }
        std::lock_guard lock(mu);
        nextCheck = at;
    };
    noteNextCheck(engine.configCopy().ScheduleEnabled);
    for (;;) {
        for (;;) {
            if (token.done()) return;
            auto until = tokenDeadline ? std::min(deadline, *tokenDeadline) : deadline;
            if (wake.takeUntil(until) || Clock::now() >= deadline) break;
        }
        if (token.done()) return;
        Config c = engine.configCopy();
        Clock::duration next = timing_.idleCheck;
        if (c.ScheduleEnabled) {
            (void)startRun(token, nullptr, PassTrigger::kSchedule);
            // A hand-edited file may hold any number; keep the delay within the range the
            // settings allow, so neither a busy loop nor an endless wait can come of it.
            int64_t minutes = std::clamp<int64_t>(c.PollMinutes, 1, 1440);
            next = timing_.minute * minutes;
        }
        deadline = Clock::now() + next;
        noteNextCheck(c.ScheduleEnabled);
    }
}

Result<std::string> AppController::saveSettings(const SettingsInput& input) {
    {
        std::lock_guard lock(mu);
        saving = true;
    }
    struct ClearSaving {
        AppController* self;
        ~ClearSaving() {
            std::lock_guard lock(self->mu);
            self->saving = false;
        }
    } clear{this};
    auto c = configFromSettings(input);
    if (!c.ok()) return c.error();
    if (auto err = engine.saveConfig(c.value())) return err;
    if (auto err = configureAutoStart(c.value().ScheduleEnabled)) {
        return wrapError(uiText(TextId::kStartupNotConfigured), err);
    }
    std::string message;
    if (c.value().ScheduleEnabled) {
        message = uiCountText(c.value().PollMinutes, TextId::kScheduleOnOne, TextId::kScheduleOnMany);
    } else {
        message = uiText(TextId::kScheduleOffMessage);
    }
    setStatus(message);
    appendLog(uiText(TextId::kSettingsSavedLine, {message}));
    wake.post();
    return message;
}

ImportResult AppController::importTXTFiles(const std::vector<std::string>& paths) {
    if (paths.empty()) return {0, makeError(std::string(uiText(TextId::kChooseOneTXT)))};
    {
        std::lock_guard lock(mu);
        if (running) return {0, makeError(std::string(uiText(TextId::kWaitForBatchError)))};
        if (updating) return {0, makeError(std::string(uiText(TextId::kWaitForUpdateError)))};
        if (fetching) return {0, makeError(std::string(uiText(TextId::kWaitForFetchError)))};
        if (importing || closing) return {0, makeError(std::string(uiText(TextId::kImportUnavailable)))};
        importing = true;
    }
    struct ClearImporting {
        AppController* self;
        ~ClearImporting() {
            std::lock_guard lock(self->mu);
            self->importing = false;
        }
    } clear{this};

    std::string inbox = engine.configCopy().WatchFolder;
    int copied = 0;
    std::string told;  // the last line about the export
    for (const auto& path : paths) {
        ExportImport exported = importTikTokExport(path, inbox);
        for (const std::string& line : exported.lines) appendLog(told = line);
        copied += exported.written;
        if (exported.err) return {copied, exported.err};
        if (exported.handled) continue;
        auto dest = copyTXTFile(path, inbox);
        if (!dest.ok()) return {copied, wrapError(baseName(path), dest.error())};
        ++copied;
    }
    if (copied == 0) {
        // Only an export that gave nothing to download: its last line says why.
        setStatus(asSentence(told));
        return {0, Error()};
    }
    std::string text = uiCountText(copied, TextId::kAddedTXTOne, TextId::kAddedTXTMany);
    setStatus(text);
    appendLog(text);
    return {copied, Error()};
}

PasteResult AppController::addPastedLinks(const std::string& text, const std::string& topic, const CancelToken& token) {
    if (text.size() > kMaxTXTBytes) return {"", false, makeError(std::string(uiText(TextId::kPasteTooLarge)))};
    {
        std::lock_guard lock(mu);
        if (updating) return {"", false, makeError(std::string(uiText(TextId::kWaitForUpdateError)))};
        if (fetching) return {"", false, makeError(std::string(uiText(TextId::kWaitForFetchError)))};
        if (saving) return {"", false, makeError(std::string(uiText(TextId::kWaitForSaveError)))};
        if (importing || closing) return {"", false, makeError(std::string(uiText(TextId::kImportUnavailable)))};
        importing = true;
    }
    auto written = writeInboxFile(engine.configCopy().WatchFolder, topic, inboxFileText(text, topic));
    bool passRuns = false;
    {
        std::lock_guard lock(mu);
        importing = false;
        passRuns = running || forgetting;
    }
    if (!written.ok()) return {"", false, written.error()};
    PasteResult result{written.value(), false, Error()};
    // Said before the pass's own lines; a pass already running leaves the file to the next.
    const std::string line =
        uiText(passRuns ? TextId::kPasteAddedForNextLine : TextId::kPasteAddedLine, {baseName(result.path)});
    setStatus(line);
    appendLog(line);
    if (!passRuns) result.passStarted = startRun(token);
    return result;
}

}  // namespace tw
