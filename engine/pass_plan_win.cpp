// Planning a pass: which links of which TXT files yt-dlp is to get. Completed links are
// skipped, recently failed ones wait (a scheduled pass), share links are followed to their
// video, and the rest become jobs in file order.
#include <map>

#include "common/texts.h"
#include "common/winpath.h"
#include "engine/folders.h"
#include "engine/inbox_text.h"
#include "engine/links.h"
#include "engine/pass_parts.h"
#include "engine/ytdlp_args.h"

namespace tw {

namespace {

// Plans the links of one manifest; `queued` maps each link already planned to its job.
class ManifestPlanner {
  public:
    ManifestPlanner(Engine& engine, const CancelToken& token, ShareFollower& follower, PassRecorder& recorder,
                    std::vector<PassJob>& jobs, std::map<std::string, size_t>& queued)
        : engine_(engine), token_(token), follower_(follower), recorder_(recorder), jobs_(jobs), queued_(queued) {}

    // The job for the link at `i` of `m`, its share link followed; none when the link is
    // done with already (completed, waiting, led nowhere).
    void plan(const txtManifest& m, size_t manifest, size_t i, const std::string& folder, bool counted) {
        PassJob job;
        job.manifest = manifest;
        job.written = m.Links[i];
        job.link = job.written;
        job.downloaderLink = m.downloaderLink(i);
        job.folder = folder;
        job.counted = counted;
        if (isShareLink(job.written) && !followShareLink(job)) return;
        // A note reaches yt-dlp with its token when its link as written carried one.
        const bool givenWithToken = job.downloaderLink != job.link;
        // The same video under another spelling (another account in a TikTok link, the
        // share/video form TikTok's data export lists): one record, one download.
        if (!queued_.count(job.link)) {
            const std::string key = videoKeyOf(job.link);
            if (auto same = queuedKeys_.find(key); !key.empty() && same != queuedKeys_.end()) {
                job.link = jobs_[same->second].link;
            } else if (std::string recorded = engine_.recordedLinkOf(job.link); !recorded.empty()) {
                job.link = std::move(recorded);
            }
        }
        if (auto first = queued_.find(job.link); first != queued_.end()) {
            job.sameAs = first->second;
            finishJob(std::move(job));
            return;
        }
        // Completed before this pass (a share link's video perhaps under another name).
        if (engine_.isCompleted(job.link)) {
            recorder_.skipped(job.counted);
            return;
        }
        job.hadToken = givenWithToken;
        if (std::optional<int64_t> at = recorder_.retryAt(job.link, job.hadToken)) {
            recorder_.waits(manifest, job.link, job.counted, *at);
            return;
        }
        finishJob(std::move(job));
    }

  private:
    // Follows a share link unless the history knows its video is completed or waiting;
    // false when the link is done with here.
    bool followShareLink(PassJob& job) {
        const std::string known = engine_.shareLinkTarget(job.written);
        // Its video queued in this pass already (by another mention of the share link, or
        // its web link) is done when that job is.
        if (!known.empty() && (queued_.count(known) || engine_.isCompleted(known) || recorder_.retryAt(known, true))) {
            job.link = known;
            job.downloaderLink = known;
            return true;
        }
        // Followed once in this pass: never asked again, whatever became of it.
        if (auto seen = followed_.find(job.written); seen != followed_.end()) {
            const ShareResolution& found = seen->second;
            if (found.canonical.empty()) {
                recorder_.shareNotResolved(job.manifest, job.written, found, token_.done());
                return false;
            }
            job.link = found.canonical;
            job.downloaderLink = found.downloaderLink;
            job.sharedAs = job.written;
            return true;
        }
        // A share link that led nowhere a short while ago waits like any failed link.
        if (std::optional<int64_t> at = recorder_.retryAt(job.written, true)) {
            recorder_.waits(job.manifest, job.written, job.counted, *at);
            return false;
        }
        if (Error ended = token_.err()) {
            recorder_.shareNotFollowed(job.manifest, job.written, job.counted, ended);
            return false;
        }
        ShareResolution found = follower_.follow(token_, job.written);
        followed_.emplace(job.written, found);
        if (found.canonical.empty()) {
            recorder_.shareNotResolved(job.manifest, job.written, found, token_.done());
            return false;
        }
        if (auto err = engine_.setShareLinkTarget(job.written, found.canonical)) {
            recorder_.line(uiText(TextId::kShareNotSaved, {job.written, err.message()}));
        }
        job.link = std::move(found.canonical);
        job.downloaderLink = std::move(found.downloaderLink);
        job.sharedAs = job.written;
        return true;
    }

    void finishJob(PassJob job) {
        // yt-dlp matches its extractors' patterns on the plain spelling of a link only.
        job.ytdlpLink = ytdlpLinkForm(job.downloaderLink);
        job.service = videoServiceOf(job.link);
        if (!job.sameAs) {
            queued_.emplace(job.link, jobs_.size());
            if (std::string key = videoKeyOf(job.link); !key.empty()) queuedKeys_.emplace(std::move(key), jobs_.size());
        }
        jobs_.push_back(std::move(job));
    }

    Engine& engine_;
    const CancelToken& token_;
    ShareFollower& follower_;
    PassRecorder& recorder_;
    std::vector<PassJob>& jobs_;
    std::map<std::string, size_t>& queued_;
    std::map<std::string, ShareResolution> followed_;  // the share links asked in this pass
    std::map<std::string, size_t> queuedKeys_;         // each queued video's key (videoKeyOf) to its job
};

// "NAME downloads to FOLDER", and how many of its links were left out, by kind.
std::string downloadsToLine(const std::string& name, const std::string& folder, const LeftOutLinks& leftOut) {
    if (leftOut.total() == 0) return uiText(TextId::kDownloadsTo, {name, folder});
    return uiText(TextId::kDownloadsToLeftOut, {name, folder, leftOutKindsText(leftOut)});
}

// Whether `link`, as written, is completed or waits: a share link by the video it led to
// before; a share link that did not lead anywhere waits as its own record says.
bool settled(Engine& engine, const PassRecorder& recorder, const std::string& written, bool hadToken) {
    if (!isShareLink(written)) return engine.isCompleted(written) || recorder.retryAt(written, hadToken).has_value();
    const std::string target = engine.shareLinkTarget(written);
    if (!target.empty() && (engine.isCompleted(target) || recorder.retryAt(target, true))) return true;
    return recorder.retryAt(written, true).has_value();
}

}  // namespace

std::vector<PassJob> planPass(Engine& engine, const CancelToken& token, const Config& config,
                              std::vector<txtManifest>& manifests, ShareFollower& follower, PassRecorder& recorder) {
    // The links neither completed nor waiting when the pass begins, counted per occurrence:
    // a link listed in two files is done twice, the second time when it is found completed.
    PassProgress total;
    std::vector<std::vector<bool>> counted(manifests.size());
    for (size_t mi = 0; mi < manifests.size(); ++mi) {
        const txtManifest& m = manifests[mi];
        counted[mi].resize(m.Links.size());
        for (size_t i = 0; i < m.Links.size(); ++i) {
            counted[mi][i] = !settled(engine, recorder, m.Links[i], m.downloaderLink(i) != m.Links[i]);
            total.total += counted[mi][i];
        }
    }
    recorder.begin(total);

    std::vector<PassJob> jobs;
    std::map<std::string, size_t> queued;
    ManifestPlanner planner(engine, token, follower, recorder, jobs, queued);
    bool toldTooDeep = false;
    for (size_t mi = 0; mi < manifests.size(); ++mi) {
        const txtManifest& m = manifests[mi];
        const std::string name(baseName(m.Path));
        auto folder = ensureContentFolder(config.VideoFolder, m.FolderName);
        if (!folder.ok()) {
            recorder.line(uiText(TextId::kNoContentFolder, {name, folder.error().message()}));
            recorder.markManifestNotDone(mi);
            int64_t pending = 0;
            for (bool c : counted[mi]) pending += c;
            recorder.fileFailed(m.Path, pending);  // none of them can be tried in this pass
            continue;
        }
        recorder.line(downloadsToLine(name, folder.value(), m.LeftOut));
        for (size_t i = 0; i < m.Links.size(); ++i) {
            const size_t before = jobs.size();
            planner.plan(m, mi, i, folder.value(), counted[mi][i]);
            if (jobs.size() > before && !toldTooDeep && !outputNameFor(folder.value(), jobs.back().ytdlpLink, config.Files).fits) {
                recorder.line(uiText(TextId::kFolderTooDeep, {folder.value()}));
                toldTooDeep = true;
            }
        }
    }
    return jobs;
}

}  // namespace tw
