#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/cancel.h"
#include "common/error.h"
#include "engine/config.h"
#include "engine/engine.h"
#include "engine/manifest.h"
#include "engine/service_pace.h"
#include "engine/share_follow.h"
#include "engine/ytdlp_failure.h"

// The parts of one pass over the TXT inbox, in the order a link goes through them:
//   planPass (pass_plan_win.cpp)      which links of which files are to be tried, share
//                                     links followed, each as a PassJob;
//   runServiceQueues (pass_queues_win.cpp)  one queue a service, the services side by
//                                     side, each run of yt-dlp over a few links of one
//                                     content folder, paced and paused;
//   PassRecorder (pass_record_win.cpp)  each outcome recorded and told the moment it comes,
//                                     the counts, the lines at the end of the pass;
//   finishTXTFiles (pass_finish_win.cpp)  the files whose links are all done, deleted or
//                                     archived.
// Engine::processOnce (pass_win.cpp) holds them together.
namespace tw {

// One link of the pass that yt-dlp is to get.
struct PassJob {
    size_t manifest = 0;         // the TXT file it came from, by its place in the pass's list
    std::string written;         // as the file has it
    std::string link;            // the history's key: the link, or the video a share link led to
    std::string sharedAs;        // the share link the user wrote, when it was one
    std::string downloaderLink;  // the link with what yt-dlp needs besides (a note's token)
    std::string ytdlpLink;       // what yt-dlp gets (ytdlpLinkForm of the downloader's link)
    bool hadToken = false;       // a Xiaohongshu note that reaches yt-dlp with its token
    std::string folder;          // its content folder
    VideoService service = VideoService::kOther;
    bool counted = false;          // counted in the pass's total when it began
    std::optional<size_t> sameAs;  // an earlier job of the same link: done when that one is
};

// The pass's running tally and everything it says, shared by the services' threads: each
// member takes the recorder's own lock and may be called from any of them.
class PassRecorder {
  public:
    PassRecorder(Engine& engine, const ProgressFn& progress, const PassProgressFn& counts, PassTrigger trigger,
                 const Config& config);

    void line(const std::string& text);
    // The pass's total, once the links are known.
    void begin(const PassProgress& total);
    // A TXT file that cannot be read, or whose content folder cannot be made (`links` of it
    // counted in the total are then done too).
    void fileFailed(const std::string& path, int64_t links = 0);

    // A scheduled pass leaves `link` for later when this gives a time: its failure is
    // recent (see scheduledRetryAt). `hadToken` as for classifyFailure.
    std::optional<int64_t> retryAt(const std::string& link, bool hadToken) const;
    // Leaves `written` (counted or not) waiting until `at`; its file stays.
    void waits(size_t manifest, const std::string& link, bool counted, int64_t at);
    // A link found completed when its turn came.
    void skipped(bool counted);
    // A share link that led nowhere: recorded under itself (unless the pass was stopped).
    void shareNotResolved(size_t manifest, const std::string& written, const ShareResolution& found, bool stopped);
    // A share link not followed because the pass's token ended: told and counted, no record.
    void shareNotFollowed(size_t manifest, const std::string& written, bool counted, const Error& why);
    // A link that cannot start because the pass's token ended: recorded with the others
    // like it in one history write at the end.
    void notStarted(const PassJob& job, const Error& why);
    // A link left for the next pass because its service paused.
    void serviceWaits(const PassJob& job);
    // yt-dlp's outcome for `job`, recorded, told and counted; the failure's class (kOther
    // with no reason for a saved video). `signIn` is the service's sign-in the run was
    // started under, `ran` what yt-dlp was given of it (nothing when its cookies could
    // not be copied), which a login wall's record keeps.
    FailureClass outcome(const PassJob& job, const Result<SavedVideo>& saved, const SignIn& signIn,
                         const RunSignIn& ran);
    // A later job of a link whose first job of this pass is done with: it ends the same way.
    void repeated(const PassJob& job);

    // Writes the links that never started, and says what the pass as a whole found (the
    // H.265 hint, the waiting links).
    PassResult finish();
    // Whether every link of the manifest was done (none failed, waits or was left).
    bool manifestDone(size_t manifest) const;
    void markManifestNotDone(size_t manifest);
    void countProcessed();

  private:
    void failedLink(FailureKind kind, const std::string& link, bool counted);
    void report();  // the caller holds mu_

    Engine& engine_;
    const ProgressFn& progress_;
    const PassProgressFn& counts_;
    PassTrigger trigger_;
    const Config& config_;
    const std::time_t passStart_;
    mutable std::mutex mu_;
    PassProgress links_;
    PassResult result_;
    std::set<std::string> failures_;
    std::vector<RecordUpdate> notStarted_;
    std::set<size_t> manifestsNotDone_;
    std::set<std::string> waiting_;
    int64_t firstRetry_ = 0;
    int64_t savedAsH265_ = 0;
    bool toldXiaohongshuToken_ = false;
    // How each link's first job of the pass ended, for its later mentions (repeated).
    enum class Ended { kSaved, kFailed, kLeft };
    struct LinkEnd {
        Ended how = Ended::kLeft;
        FailureKind kind = FailureKind::kOther;
    };
    std::map<std::string, LinkEnd> ended_;
};

// The links of `manifests` that this pass is to download, in file order; every other link
// (completed, waiting, a share link that led nowhere, all of them once `token` has ended)
// already told to `recorder`. Follows the share links whose video the history does not
// know, one after the other, before anything is downloaded. Creates each content folder.
std::vector<PassJob> planPass(Engine& engine, const CancelToken& token, const Config& config,
                              std::vector<txtManifest>& manifests, ShareFollower& follower, PassRecorder& recorder);

// Downloads `jobs`: one queue a service, the services' queues side by side on threads of
// their own, each queue's links a few at a time (one content folder a run) and one video
// at a time, kServicePause between them. A service that answers with a rate limit, a
// block or a captcha, or fails the same way three times in a row, is paused for the rest
// of the pass. Returns once every job is recorded or left.
void runServiceQueues(const Engine& engine, const CancelToken& token, const Config& config,
                      const std::vector<PassJob>& jobs, PassRecorder& recorder);

// Deletes or archives each manifest whose links are all done, unless it changed during
// the pass (then it stays for the next one), telling each outcome to `recorder`.
void finishTXTFiles(const std::vector<txtManifest>& manifests, const Config& config, PassRecorder& recorder);

}  // namespace tw
