#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <unordered_map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "engine/config.h"
#include "engine/manifest.h"
#include "engine/mp4_codec.h"
#include "engine/share_follow.h"
#include "engine/ytdlp_args.h"
#include "engine/ytdlp_fetch.h"
#include "engine/ytdlp_update.h"
#include "engine/ytdlp_version.h"

namespace tw {

namespace test {
struct EngineAccess;
}

// What one pass did, in this order; `err` is set only when the pass stopped early.
struct PassResult {
    int64_t processedTXT = 0;
    int64_t downloaded = 0;
    int64_t skipped = 0;
    int64_t failed = 0;
    Error err;
    // SHA-256 of the names of what failed (links, TXT files), "" when nothing did: two
    // passes with the same digest failed on the same things.
    std::string failedDigest = {};
};

// How many records of the history say "COMPLETED" and how many "FAILED".
struct RecordCounts {
    int64_t completed = 0;
    int64_t failed = 0;

    bool operator==(const RecordCounts&) const = default;
};

// One link's new record, for setRecords.
struct RecordUpdate {
    std::string link;
    DownloadRecord record;
};

// One change of the history, for a reader that keeps its own copy up to date (the
// Downloads view): the link's record as the change left it, or none when it was removed;
// or, with `shareTarget`, only that a share link was found to lead to `link`.
struct HistoryChange {
    std::string link;
    std::optional<DownloadRecord> record;
    bool shareTarget = false;
};

// Where the history stands: how many changes it has had, and its counts after them.
struct HistoryMark {
    uint64_t version = 0;
    RecordCounts counts;
};

// A video downloadOne saved and checked.
struct SavedVideo {
    std::string path;                         // cleaned, inside the content folder (a post's first picture)
    bool watermarked = false;                 // yt-dlp found no copy without the site's watermark
    VideoCodec codec = VideoCodec::kUnknown;  // read from the file itself
    // A photo post or an image note: every file saved for it, in post order (pictures,
    // live photos' clips, the sound), each named by the type its bytes are.
    std::vector<std::string> files;
    int64_t pictures = 0;  // of `files`, the pictures
    bool post = false;
    int64_t postedAt = 0;  // the post's publish time as yt-dlp gave it, seconds since 1970; 0 unknown
};

// Takes one link's outcome in a run of yt-dlp over several links (downloadBatch) as soon
// as yt-dlp has finished it: the saved and checked video, or the error text the history
// records. `index` is the link's place in the run's list. Returns false to end the run
// there: the links it has not finished are then left for another run. Called on the
// run's reader thread, one call at a time.
using BatchOutcomeFn = std::function<bool(size_t index, Result<SavedVideo> outcome)>;

// What a run of yt-dlp over several links left: the links it did not get to (in order),
// for another run. Every other link had its outcome.
struct BatchRun {
    std::vector<size_t> notReached;
    bool killed = false;  // the run was ended by the program (a token, a deadline), not by yt-dlp
};

// How long one link of a run may take, and how long a run may print nothing at all (yt-dlp
// prints progress lines while it downloads), before the run is stopped and that link
// recorded "deadline exceeded".
struct DownloadLimits {
    std::chrono::steady_clock::duration perLink = std::chrono::minutes(30);
    std::chrono::steady_clock::duration silence = std::chrono::minutes(5);
};

// Who started a pass: the user (every failed link is tried) or the schedule (a link that
// failed less than six hours ago waits, see retry_wait.h).
enum class PassTrigger { kUser, kSchedule };

// Takes one progress line; called on the pass's own thread.
using ProgressFn = std::function<void(const std::string&)>;

// How far a pass has come: `total` links of this pass were not completed when it began
// (a link listed in two files counts twice), `done` of them have since been downloaded,
// have failed or were found completed; `failed` of them failed, `stopped` of those because
// the pass's token ended (a cancellation or a time-out) rather than by a failure of their own.
struct PassProgress {
    int64_t done = 0;
    int64_t total = 0;
    int64_t failed = 0;
    int64_t stopped = 0;
    // Of the failed links, those whose error is yt-dlp's own report of a site it can no
    // longer read (isSiteChangedError); never one of the stopped ones.
    int64_t siteChanged = 0;
    // Of the failed links, those whose failure says nothing about yt-dlp: a video its site
    // says is gone, a note given without its token, a share link that led nowhere.
    int64_t notYtdlps = 0;
    bool operator==(const PassProgress&) const = default;
};

// Takes the pass's progress each time it changes, first with `done` 0 once the links are
// known; called on the pass's own thread.
using PassProgressFn = std::function<void(const PassProgress&)>;

// The program's core object: the settings and the download history under one lock,
// kept in config.json and downloads.json in the application data folder. One Engine
// lives for the whole process. Every member function may be called from any thread.
class Engine {
  public:
    // The settings with every field at its default. An unknown home folder gives the
    // relative folders Downloads\Tarrowind TXT and Videos\Tarrowind Videos.
    static Config defaultConfig();

    // A copy of the current settings. Taken without the lock, so it never waits for a
    // history write: the window reads it while a pass writes. Any thread.
    Config configCopy() const;

    // Copies of both history maps, taken under the lock; the caller owns them.
    std::pair<DownloadMap, ContentFolderMap> stateCopy() const;

    // The number of completed and failed records as of the last finished change of the
    // history (a failed write's change included, as it is undone), so reading it costs the
    // same whatever the history's size and never waits for a write. Any thread.
    RecordCounts recordCounts() const;

    // Calls `read` with both history maps and where the history stands (its version and
    // counts), under the lock (so the maps do not change meanwhile and changesSince from
    // that version misses nothing). `read` must not call back into the Engine.
    void readHistory(
        const std::function<void(const DownloadMap&, const ShareLinkMap&, const HistoryMark&)>& read) const;

    // The history's version: it grows with each change of a record or a share link's
    // target. A lock-free read, for polling. Any thread.
    uint64_t historyVersion() const { return historyVersion_.load(std::memory_order_acquire); }

    // The changes made after `version`, oldest first, and where they bring the history
    // (`reached`: its version and the counts as of that version); nothing when so many
    // changes have been made since that they are no longer kept (read the whole history
    // again then). Never waits for a history write. Any thread.
    std::optional<std::vector<HistoryChange>> changesSince(uint64_t version, HistoryMark* reached) const;

    // The record of one link, looked up under the lock without copying the history.
    std::optional<DownloadRecord> recordOf(const std::string& link) const;

    // Whether the link's record says "COMPLETED"; looked up under the lock, nothing copied.
    bool isCompleted(const std::string& link) const;

    // The link the history keeps the video of `link` (canonical) under: `link` itself when
    // it has a record, else another spelling of the same video (videoKeyOf: another account
    // in a TikTok link, TikTok's share/video form, a note under its author's profile) that
    // has one; "" when none has. The first call reads every record once.
    std::string recordedLinkOf(const std::string& link) const;

    // Cleans both folders, checks the rules, creates both folders and writes config.json.
    // On any failure the settings in memory stay as they were.
    Error saveConfig(Config c);
    // The sign-ins in `c` are left out: saveConfig keeps those in place, and only setSignIn
    // changes them.

    // Sets the service's sign-in to `kind` ("none", "file", "firefox"; a Firefox profile
    // as yt-dlp takes it, or "") stamped with the present time, and writes config.json. The
    // kept cookies themselves are the CookieStore's. On failure the settings stay as they were.
    Error setSignIn(SignInService service, std::string_view kind, std::string_view firefoxProfile = {});

    // Sets the Files dialog's settings (how files are named and dated, what is saved beside
    // each video) and writes config.json, as setSignIn does; saveConfig keeps them as they
    // are. A custom template that validateFileSettings refuses gives its reason, and on any
    // failure the settings stay as they were.
    Error setFileSettings(const FileSettings& files);

    // Sets the service's network choice to `kind` ("system", "none", or "proxy" with
    // `address` as keptProxyAddress writes it) stamped with the present time, and writes
    // config.json; saveConfig leaves it in place. A proxy's password is the
    // ProxyPasswordStore's. On failure the settings stay as they were.
    Error setProxy(SignInService service, std::string_view kind, std::string_view address = {});

    // Sets one link's record and writes it to the history; when the write fails the
    // previous record is put back and the write error returned unwrapped. A record is
    // appended to the history's journal (downloads.journal), so its cost does not grow with
    // the history; the journal is folded into downloads.json when it has grown past
    // kJournalFoldBytes and by flushHistory. `postedAt` is the post's publish time (RFC 3339
    // UTC), empty when unknown.
    Error setRecord(const std::string& link, const std::string& status, const std::string& filePath,
                    const std::string& errorText, const std::string& timeStamp, const std::string& postedAt = {});

    // Sets several records, in order (a later update of the same link wins), and writes them
    // in one append to the journal; when the write fails every previous record is put back and the
    // write error returned unwrapped. An empty list writes nothing.
    Error setRecords(const std::vector<RecordUpdate>& updates);

    // Removes the records of `links` (a link without one is passed over) and writes the
    // change once; when the write fails every record is put back and the write error
    // returned unwrapped. Nothing to remove writes nothing. The videos stay on disk; a link
    // found again in a TXT file is downloaded again.
    Error forgetRecords(const std::vector<std::string>& links);

    // Gives every manifest its content folder name and saves the folder map's changes to
    // the journal when it changed; on a failed write the previous map is put back ("save content-folder
    // history: ...") while the manifests keep their names.
    Error reserveContentFolderNames(std::vector<txtManifest>& manifests);

    // The canonical link that a share link (normal form) was last found to lead to, or "".
    std::string shareLinkTarget(const std::string& shareLink) const;

    // Remembers that `shareLink` leads to the canonical `link`, drops the record of a time
    // it did not resolve (kept under the share link itself), and writes that to the journal
    // (nothing when all that is so already); when the write fails both are put back and the
    // write error returned unwrapped.
    Error setShareLinkTarget(const std::string& shareLink, const std::string& link);

    // downloadBatch for one link: the saved video, or the error text the history records
    // (yt-dlp's ERROR line, or the token's own error when it ended the run).
    Result<SavedVideo> downloadOne(const CancelToken& token, const std::string& link, const std::string& contentFolder,
                                   std::string_view videoFormat = kVideoFormatBest) const;

    // Runs yt-dlp once for `links` (as yt-dlp is to get them, see ytdlpLinkForm; one content
    // folder, one service), in that order, into `contentFolder` in the "video_format"
    // `videoFormat`, `extraArgs` (a sign-in's) before the links. Each link's outcome goes to
    // `onOutcome` the moment yt-dlp has finished it, its file checked. A link that takes
    // longer than downloadLimits allow ends the run with "deadline exceeded"; a run that
    // ends or dies early gives the link at work what ended it (the token's own error when
    // the token ended) and leaves the rest unreached. Blocks until yt-dlp ends or `token`
    // ends (which kills it). No lock is taken.
    // `onVideoStart` (may be empty) is told each time yt-dlp has read a link's page and
    // starts on its video, on the run's reader thread. A link too long for Windows' command
    // line fails on its own (kLinkTooLongError); a run takes only the links that fit.
    BatchRun downloadBatch(const CancelToken& token, const std::vector<std::string>& links,
                           const std::string& contentFolder, std::string_view videoFormat,
                           const BatchOutcomeFn& onOutcome, const std::vector<std::string>& extraArgs = {},
                           const std::function<void()>& onVideoStart = {}) const;

    // Replaces the limits of a link and of a silent run; for tests, before any pass.
    void setDownloadLimits(DownloadLimits limits) { downloadLimits = limits; }

    // One whole pass over the TXT inbox: reads every TXT file, downloads each link not yet
    // completed, records every outcome, and deletes or archives finished files. Reports
    // progress line by line, and as counts through `counts` when given. The token only
    // cuts downloads short; the pass always ends. A scheduled pass leaves recently failed
    // links waiting: neither skipped nor failed, their files stay.
    PassResult processOnce(const CancelToken& token, const ProgressFn& progress, const PassProgressFn& counts = {},
                           PassTrigger trigger = PassTrigger::kUser);

    // Runs yt-dlp.exe --version hidden and waits at most `deadline` (or until `token`
    // ends, which leaves the state kChecking). Blocks; any thread; no lock is taken.
    DownloaderInfo probeDownloader(const CancelToken& token,
                                   std::chrono::steady_clock::duration deadline = kDownloaderVersionDeadline) const;

    // Runs `yt-dlp.exe -U` hidden, as a download runs it (its own kill-on-close job), and
    // asks for the version before and after. Each output line goes to `line` as it comes,
    // shortened by updateOutputLine. Blocks until yt-dlp ends, `token` ends (which kills it
    // and gives kCancelled) or kDownloaderUpdateDeadline passes; any thread; no lock is taken.
    UpdateReport updateDownloader(const CancelToken& token, const ProgressFn& line) const;

    // Removes yt-dlp.exe.old, which a successful update leaves beside yt-dlp.exe, trying
    // again for a few seconds while it is still in use (never past `token`'s end).
    void removeReplacedCopy(const CancelToken& token) const;

    // Replaces how a pass requests each hop of a share link (WinHTTP when never called).
    // Call before any pass runs; for tests.
    void setShareFetcher(HopFetcher fetch) { shareFetch = std::move(fetch); }

    // Gets yt-dlp.exe from its release when there is none beside the program
    // (fetchReleasedDownloader), then asks it for its version as the start-up check does
    // (`version` of the report). A yt-dlp.exe already there gives kAlreadyThere and no
    // request. Blocks until the fetch ends or `token` ends (kCancelled at once); any
    // thread; no lock is taken.
    FetchReport fetchDownloader(const CancelToken& token, const FetchProgressFn& progress) const;

    // Replaces where fetchDownloader gets yt-dlp (its official release when never called).
    // Call before any fetch runs; for tests.
    void setDownloaderRelease(DownloaderRelease release) { downloaderRelease = std::move(release); }
    // The link fetchDownloader gets yt-dlp.exe from.
    std::string downloaderSource() const { return downloaderRelease.base + std::string(kDownloaderFileName); }

    // Removes the temporary files of config.json, downloads.json and a fetched yt-dlp.exe
    // that a killed process left behind. Between a write's close and its rename the file is open nowhere, so only
    // the holder of the single-instance lock may call it, before it writes anything.
    void removeTempLeftovers();

    // Folds the journal into downloads.json (rewritten whole, through its temporary file)
    // and removes it, so that downloads.json alone holds the whole history again: on close
    // (the destructor does it too). Nothing to fold writes nothing.
    Error flushHistory();

    // Folds the journal if there is one; a failure leaves it for the next start to read.
    ~Engine();

    const std::string& configFilePath() const { return configPath; }
    const std::string& stateFilePath() const { return statePath; }
    const std::string& journalFilePath() const { return journalPath; }

    // The journal's size past which a write folds it into downloads.json.
    static constexpr uint64_t kJournalFoldBytes = 4 << 20;
    // Replaces that size; for tests, before any write.
    void setJournalFoldBytes(uint64_t bytes) { journalFoldBytes = bytes; }
    const std::string& downloaderPath() const { return ytdlpPath; }

  private:
    friend struct test::EngineAccess;  // tests hold `mu` as a write does
    friend Result<std::unique_ptr<Engine>> newEngine(const std::string& dataFolder, const std::string& exeFolder);
    Engine() = default;
    Error load();
    // Writes the whole history to downloads.json, then removes the journal it has made
    // redundant; the caller holds mu.
    Error writeState();
    // Appends `lines` (whole journal lines) to the journal and flushes them to disk; on a
    // failure the journal is left as it was before. Folds a journal grown past
    // kJournalFoldBytes. The caller holds mu.
    Error appendJournal(std::string_view lines);
    // Puts `record` in place of the link's record (none when null) and adjusts the counts;
    // returns the record it replaced. The caller holds mu.
    std::optional<DownloadRecord> replaceRecord(const std::string& link, std::optional<DownloadRecord> record);
    // Each recorded video's key (videoKeyOf) to its link, built by the first recordedLinkOf
    // and kept by replaceRecord from then on (under mu).
    mutable std::unordered_map<std::string, std::string> linkByVideoKey;
    mutable bool linkByVideoKeyBuilt = false;

    mutable std::mutex mu;  // guards state and the writes of both files; never held across a download
    std::string configPath;
    std::string statePath;
    std::string journalPath;
    uint64_t journalBytes = 0;  // of whole lines in the journal, under mu; 0: the next append starts it afresh
    // The downloads.json in place, by its size and last write time ("none" without one).
    std::string stateIdentity() const;
    uint64_t journalFoldBytes = kJournalFoldBytes;
    std::string ytdlpPath;
    PersistentState state;
    RecordCounts counts;  // of state.Downloads, under mu
    // What readers that must never wait for a write take: the settings (replaced while mu
    // is held, after config.json was written) and `counts` as each change of the history
    // left it. Only ever held to copy or replace them.
    mutable std::mutex publishedMu;
    Config config;
    RecordCounts published;
    void publishCounts();  // the caller holds mu
    // The latest changes of the history, for changesSince: at most kKeptChanges, the last
    // one bringing the history to historyVersion_. Appended while mu is held, read under
    // publishedMu only.
    static constexpr size_t kKeptChanges = 4096;
    std::deque<HistoryChange> changes;
    std::atomic<uint64_t> historyVersion_{0};
    // Publishes the counts and the present records of `links` as changes (the caller
    // holds mu); a `shareTarget` link is published as a share link's new target.
    void publishChanges(std::span<const std::string> links, const std::string* shareTarget = nullptr);
    // The bytes of the last history write, kept so that each rewrite of a large history
    // reuses memory already in place instead of faulting in a fresh buffer (under mu).
    std::string stateBytes;
    DownloadLimits downloadLimits;
    HopFetcher shareFetch;         // empty: the real network
    SlowedHosts slowedShareHosts;  // the share links' hosts that asked to be left alone, for every pass
    DownloaderRelease downloaderRelease;
};

// Creates the data folder, fixes the three paths and loads both files; a missing file
// keeps the defaults. Removes nothing: another instance may be writing either file.
Result<std::unique_ptr<Engine>> newEngine(const std::string& dataFolder, const std::string& exeFolder);

// Writes config.json whole, through a temporary file (see writeFileAtomic). The history
// has one writer only, Engine::writeState, under the lock.
Error writeJSON(const std::string& path, const Config& value);

}  // namespace tw
