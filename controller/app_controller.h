#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "common/texts.h"
#include "controller/sync.h"
#include "engine/config.h"
#include "engine/engine.h"

namespace tw {

inline constexpr size_t kMaxLogLines = 200;

// A value copy of what the window shows, shared with nothing.
struct controllerSnapshot {
    bool running = false;
    std::string status;
    bool scheduleEnabled = false;
    int64_t completed = 0;
    int64_t failed = 0;
    std::vector<std::string> logs;
    // The running pass's progress once it has counted its links; empty otherwise.
    std::optional<PassProgress> progress;
    // What the start-up check of yt-dlp.exe found, or the check after an update.
    DownloaderInfo downloader;
    // When the scheduler looks next, while the schedule is on.
    std::optional<std::chrono::system_clock::time_point> nextCheck;
    // How many passes have ended since the start, and what the last one did.
    uint64_t passesFinished = 0;
    PassResult lastPass;
    // Whether `yt-dlp.exe -U` runs.
    bool updating = false;
    // Whether yt-dlp.exe is being fetched from its release, and how much of it has come
    // once its size is known.
    bool fetching = false;
    std::optional<FetchProgress> fetchProgress;
    // Whether records are being forgotten (Forget in the Downloads view).
    bool forgetting = false;
};

// The outcome of an import: how many files were copied, and why it stopped early.
struct ImportResult {
    int count = 0;
    Error err;
};

// The outcome of adding pasted text to the inbox: the TXT file written (empty when none
// was), whether a pass was started for it, and why nothing was written.
struct PasteResult {
    std::string path;
    bool passStarted = false;
    Error err;
};

// The delays of the scheduler; tests shorten them.
struct SchedulerTiming {
    std::chrono::steady_clock::duration firstTick = std::chrono::seconds(2);
    std::chrono::steady_clock::duration idleCheck = std::chrono::seconds(30);
    std::chrono::steady_clock::duration minute = std::chrono::seconds(60);
};

// Between the window and the Engine: the status line, the activity log, the flags that
// say whether a pass or an import runs or the window is closing, background passes and
// the scheduler, settings saves and TXT imports. `mu` is held only for short moments and
// never while the Engine is called, so the two locks are never held together.
class AppController {
  public:
    // Waits for a run worker still going; call closeAndWait first to make it stop soon.
    ~AppController();
    AppController(const AppController&) = delete;
    AppController& operator=(const AppController&) = delete;

    // Adds "[HH:MM:SS] message" (local time) to the log, keeping the newest 200 lines.
    void appendLog(const std::string& message);
    void setStatus(const std::string& text);
    controllerSnapshot snapshot() const;

    // Marks the controller closing: no pass or import starts any more. Call it before the
    // token of the passes is cancelled, so that no pass starts on an ended token. Any thread.
    void beginClosing();

    // Marks the controller closing, calls `cancel`, and joins the run worker, if any.
    void closeAndWait(const std::function<void()>& cancel);

    // Starts one pass on a new worker, or returns false while a pass or an import runs,
    // when the controller is closing or `token` has ended. When the worker cannot be started the controller is left
    // as it was, the status reads "Error: ...", `startError` (may be null) receives the
    // error and false is returned. `trigger` says who asked: a scheduled pass lets recently
    // failed links wait. Any thread.
    bool startRun(const CancelToken& token, Error* startError = nullptr, PassTrigger trigger = PassTrigger::kUser);

    // Starts `yt-dlp.exe -U` on a new worker (Engine::updateDownloader), its output lines
    // going to the log as they come and its outcome ending up in the log, the status and
    // the snapshot's downloader version. Returns false, starting nothing, while a pass, an
    // import, a settings save or another update runs, when the controller is closing or
    // `token` has ended (`why` stays empty), or when there is no yt-dlp.exe to update or the
    // worker cannot start (`why`, may be null, receives the reason, also logged). While it
    // runs no pass starts. Ending `token` kills yt-dlp. Any thread.
    bool startUpdate(const CancelToken& token, Error* why = nullptr);

    // Gets yt-dlp.exe from its release on a new worker (Engine::fetchDownloader), its
    // progress going to the snapshot and its outcome to the log, the status and the
    // snapshot's downloader version. Returns false, starting nothing, while a pass, an
    // import, a settings save, an update or another fetch runs, when the controller is
    // closing or `token` has ended (`why` stays empty), or when the worker cannot start
    // (`why`, may be null, receives the reason, also logged). While it runs no pass or
    // update starts. Ending `token` stops it at once. Any thread.
    bool startFetch(const CancelToken& token, Error* why = nullptr);

    // Forgets the records of `links` on a new worker (Engine::forgetRecords, one history
    // write), then logs how many were forgotten and calls `done` on that worker with the
    // write's error (empty when written). Returns false, starting nothing, while a pass, an
    // update, a fetch, a settings save or another forget runs, or when the controller is
    // closing (`why` stays empty), or when the worker cannot start (`why`, may be null,
    // receives the reason). Refused under the same lock that starts passes, and no pass
    // starts until it is written, so a pass never writes a forgotten record back. Never
    // waits for the history. Any thread.
    bool startForget(std::vector<std::string> links, std::function<void(const Error&)> done, Error* why = nullptr);

    // Runs `body` on a new background thread that the caller owns and must join; an error
    // when the thread cannot be created. Any thread.
    Result<std::thread> startWorker(std::function<void()> body);

    // Replaces how background threads are created; tests inject a failure with it. Call it
    // before any worker starts.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;
    void setThreadStarter(ThreadStarter starter) { startThread_ = std::move(starter); }

    // The scheduler loop; returns when `token` is cancelled. Runs on a worker of its own.
    void scheduler(const CancelToken& token);

    // Asks yt-dlp.exe for its version (Engine::probeDownloader) and keeps the answer for
    // the snapshot and for the update hint at the end of a pass with failed links.
    // Blocks until yt-dlp answers, its deadline passes or `token` ends; any thread.
    void probeDownloader(const CancelToken& token);

    // Reads, validates and saves the settings, follows the schedule switch with the
    // start-with-Windows value, reports and wakes the scheduler. Returns the confirmation
    // text. Blocks on file and registry work: call it off the window's thread.
    Result<std::string> saveSettings(const SettingsInput& input);

    // Copies the chosen TXT files into the inbox, one after the other, stopping at the
    // first that fails; files and folders of TikTok's data export among them have their
    // lists written there instead (importTikTokExport), what was not read told in the log.
    // The count is of the TXT files added. Runs on the caller's thread.
    ImportResult importTXTFiles(const std::vector<std::string>& paths);

    // Writes pasted `text` into the inbox as a new TXT file (writeInboxFile, inboxFileText:
    // under `topic`, or with an empty one the text's own topic), then starts a pass on
    // `token` unless one runs, in which case the next pass takes the file. Refused, writing
    // nothing, while an update, a fetch, a settings save or an import runs, once closing, and
    // for a text over kMaxTXTBytes. The log says where the text went. Runs on the caller's
    // thread.
    PasteResult addPastedLinks(const std::string& text, const std::string& topic, const CancelToken& token);

    void setSchedulerTiming(const SchedulerTiming& timing) { timing_ = timing; }

  private:
    friend std::unique_ptr<AppController> newAppController(Engine& engine);
    explicit AppController(Engine& e) : engine(e) {}
    void runWorker(CancelToken token, PassTrigger trigger);
    void updateWorker(CancelToken token);
    void fetchWorker(CancelToken token);
    void forgetWorker(const std::vector<std::string>& links, const std::function<void(const Error&)>& done);
    // A worker whose thread could not start: `busy` cleared, the error in the status bar
    // and the log.
    void workerNotStarted(bool& busy, const Error& err);
    // The scheduler loop itself, which may throw.
    void schedule(const CancelToken& token);
    // The version yt-dlp.exe reported, or empty text.
    std::string downloaderVersion() const;

    Engine& engine;
    mutable std::mutex mu;  // guards logs, the flags below, status, progress, fetchProgress, downloader,
                            // nextCheck, passesFinished, lastPass
    std::deque<std::string> logs;
    bool running = false;
    bool importing = false;
    bool updating = false;
    bool fetching = false;
    bool saving = false;
    bool forgetting = false;
    bool closing = false;
    std::string status{uiText(TextId::kReadyStatus)};
    std::optional<PassProgress> progress;
    std::optional<FetchProgress> fetchProgress;
    DownloaderInfo downloader;
    std::optional<std::chrono::system_clock::time_point> nextCheck;
    uint64_t passesFinished = 0;
    PassResult lastPass;
    WakeQueue wake;
    SchedulerTiming timing_;
    ThreadStarter startThread_ = [](std::function<void()> body) { return std::thread(std::move(body)); };
    // The run worker, joined by the next start or by closeAndWait. startMu is held across a
    // whole start, so closeAndWait never misses a worker being started.
    std::mutex startMu;
    std::thread runThread;     // under startMu
    std::thread updateThread;  // under startMu, joined like runThread
    std::thread fetchThread;   // under startMu, joined like runThread
    std::thread forgetThread;  // under startMu, joined like runThread
};

std::unique_ptr<AppController> newAppController(Engine& engine);

}  // namespace tw
