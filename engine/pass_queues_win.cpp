// The services' queues of a pass: one a service, side by side, each run of yt-dlp taking
// a few links of one content folder, one video at a time, paced, and a service paused for
// the rest of the pass when it turns this computer away.
#include <algorithm>
#include <chrono>
#include <deque>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>

#include "common/texts.h"
#include "common/winpath.h"
#include "engine/cookie_store_win.h"
#include "engine/cookies.h"
#include "engine/pass_parts.h"
#include "engine/proxy.h"
#include "engine/proxy_store_win.h"
#include "engine/share_sites.h"
#include "engine/sign_in.h"

namespace tw {

namespace {

// At most this many links go to one run of yt-dlp: its start-up is paid once for them,
// and a run that dies takes only the link at work with it.
constexpr size_t kBatchLinks = 25;

class ServiceQueue {
  public:
    // `repeats` lists, for each job, the later jobs of the same link, told once it is done;
    // `told` marks them (each entry written by the queue of its link only).
    ServiceQueue(const Engine& engine, const CancelToken& token, const Config& config, const std::vector<PassJob>& jobs,
                 PassRecorder& recorder, const CookieStore& cookies, VideoService service,
                 const std::vector<std::vector<size_t>>& repeats, std::vector<char>& told)
        : engine_(engine),
          token_(token),
          config_(config),
          jobs_(jobs),
          recorder_(recorder),
          cookies_(cookies),
          service_(service),
          repeats_(repeats),
          told_(told) {}

    void add(size_t job) { queue_.push_back(job); }
    bool empty() const { return queue_.empty(); }
    size_t size() const { return queue_.size(); }

    void run() {
        while (!queue_.empty()) {
            if (Error ended = token_.err()) return leaveAll(ended);
            if (pausedFor_ != TextId::kCount) return pauseAll();
            // The service's pace across runs: the next video starts no sooner than
            // kServicePause after the last one started (a new run's start-up mostly covers
            // it). Ended at once by the token.
            if (lastStart_) {
                const auto due = *lastStart_ + kServicePause;
                if (const auto now = std::chrono::steady_clock::now(); now < due && token_.waitFor(due - now)) continue;
            }
            runBatch(takeBatch());
        }
    }

  private:
    // The next links of one content folder, in file order.
    std::vector<size_t> takeBatch() {
        std::vector<size_t> batch;
        const std::string& folder = jobs_[queue_.front()].folder;
        while (!queue_.empty() && batch.size() < kBatchLinks && jobs_[queue_.front()].folder == folder) {
            batch.push_back(queue_.front());
            queue_.pop_front();
        }
        return batch;
    }

    void runBatch(const std::vector<size_t>& batch) {
        std::vector<std::string> links;
        links.reserve(batch.size());
        for (size_t job : batch) links.push_back(jobs_[job].ytdlpLink);
        // The service's sign-in as it is when the run starts (the user may sign in during a
        // pass), for this service's runs only: a private copy of its kept cookies for the
        // run, gone when it ends, or Firefox's own.
        const std::optional<SignInService> signInService = signInServiceOfLink(jobs_[batch.front()].link);
        const SignIn signIn = signInService ? signInOf(engine_.configCopy(), *signInService) : SignIn{};
        RunCookies runCookies;
        bool cookiesGiven = signIn.Kind == kSignInKindFirefox;
        if (signInService && signIn.Kind == kSignInKindFile) {
            if (auto made = RunCookies::create(cookies_, *signInService); made.ok()) {
                runCookies = std::move(made).value();
                cookiesGiven = true;
            } else {
                recorder_.line(uiText(TextId::kSignInNotGiven, {videoServiceName(service_), made.error().message()}));
            }
        }
        // The service's network choice as it is when the run starts, for its runs only.
        const ProxySetting network = signInService ? proxyOf(engine_.configCopy(), *signInService) : ProxySetting{};
        std::string password;
        if (network.Kind == kProxyKindProxy) {
            auto kept = ProxyPasswordStore(parentDir(engine_.configFilePath())).load(*signInService);
            if (kept.ok()) {
                password = std::move(kept).value();
            } else {
                recorder_.line(
                    uiText(TextId::kProxyPasswordNotGiven, {videoServiceName(service_), kept.error().message()}));
            }
        }
        std::vector<std::string> signInArgs = signInArguments(signIn, runCookies.path());
        std::vector<std::string> proxyArgs = proxyArguments(network, password);
        const bool throughProxy = proxyArgs.size() == 2 && !proxyArgs[1].empty();
        for (std::string& arg : proxyArgs) signInArgs.push_back(std::move(arg));
        // What a login wall or a proxy failure of this run is judged by: what yt-dlp really had.
        const RunSignIn ran{cookiesGiven, signIn.ChangedAt,
                            signInService ? std::optional<int64_t>(network.ChangedAt) : std::nullopt, throughProxy};
        // A photo post's sound, only when the user asks for it (Tarrowind's TikTok extractor).
        if (config_.Files.PhotoPostSound && service_ == VideoService::kTikTok) {
            signInArgs.insert(signInArgs.end(), {"--extractor-args", "tiktok:tarrowind_sound=1"});
        }
        wipeSecret(password);
        BatchRun done = engine_.downloadBatch(
            token_, links, jobs_[batch.front()].folder, config_.VideoFormat,
            [&](size_t index, Result<SavedVideo> outcome) {
                const PassJob& job = jobs_[batch[index]];
                FailureClass failure = recorder_.outcome(job, outcome, signIn, ran);
                // The link's later mentions are done with it now.
                for (size_t repeat : repeats_[batch[index]]) {
                    recorder_.repeated(jobs_[repeat]);
                    told_[repeat] = 1;
                }
                TextId pause = pace_.note(!outcome.ok(), failure, outcome.ok() ? "" : outcome.error().message());
                if (pause == TextId::kCount) return true;
                pausedFor_ = pause;
                return false;
            },
            signInArgs, [this] { lastStart_ = std::chrono::steady_clock::now(); });
        for (std::string& arg : signInArgs) wipeSecret(arg);
        // What yt-dlp wrote back into the copy at its end: its refreshed session.
        // Not after a kill: yt-dlp may have been saving it.
        if (!runCookies.path().empty() && !done.killed) (void)runCookies.takeBack();
        // The links the run did not get to go first into the next one.
        for (auto it = done.notReached.rbegin(); it != done.notReached.rend(); ++it) queue_.push_front(batch[*it]);
    }

    void leaveAll(const Error& why) {
        for (size_t job : queue_) recorder_.notStarted(jobs_[job], why);
        queue_.clear();
    }

    void pauseAll() {
        recorder_.line(uiCountText(static_cast<int64_t>(queue_.size()), TextId::kServicePausedOne,
                                   TextId::kServicePausedMany, {videoServiceName(service_), uiText(pausedFor_)}));
        for (size_t job : queue_) recorder_.serviceWaits(jobs_[job]);
        queue_.clear();
    }

    const Engine& engine_;
    const CancelToken& token_;
    const Config& config_;
    const std::vector<PassJob>& jobs_;
    PassRecorder& recorder_;
    const CookieStore& cookies_;
    VideoService service_;
    const std::vector<std::vector<size_t>>& repeats_;
    std::vector<char>& told_;
    std::deque<size_t> queue_;
    ServicePace pace_{service_};
    TextId pausedFor_ = TextId::kCount;
    std::optional<std::chrono::steady_clock::time_point> lastStart_;  // of the service's last video
};

}  // namespace

void runServiceQueues(const Engine& engine, const CancelToken& token, const Config& config,
                      const std::vector<PassJob>& jobs, PassRecorder& recorder) {
    const CookieStore cookies(parentDir(engine.configFilePath()));
    std::vector<ServiceQueue> queues;
    queues.reserve(std::size(kVideoServices));
    std::vector<std::vector<size_t>> repeats(jobs.size());
    std::vector<char> told(jobs.size(), 0);
    for (VideoService service : kVideoServices) {
        queues.emplace_back(engine, token, config, jobs, recorder, cookies, service, repeats, told);
    }
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].sameAs) {
            repeats[*jobs[i].sameAs].push_back(i);
        } else {
            queues[static_cast<size_t>(jobs[i].service)].add(i);
        }
    }
    // With links of more than one service, each service's queue is told: they run side by
    // side, each one video at a time.
    const auto busy = std::count_if(queues.begin(), queues.end(), [](const ServiceQueue& q) { return !q.empty(); });
    std::vector<std::thread> threads;
    for (size_t q = 0; q < queues.size(); ++q) {
        if (queues[q].empty()) continue;
        if (busy > 1) {
            recorder.line(uiCountText(static_cast<int64_t>(queues[q].size()), TextId::kServiceQueuedOne,
                                      TextId::kServiceQueuedMany, {videoServiceName(kVideoServices[q])}));
        }
        auto body = [&queue = queues[q], &recorder, &jobs, service = kVideoServices[q]] {
            // Nothing a queue throws may end the program or the other queues; the files of
            // its links stay, whatever became of them.
            try {
                queue.run();
            } catch (const std::exception& e) {
                recorder.line(uiText(TextId::kErrorLine, {e.what()}));
                for (const PassJob& job : jobs) {
                    if (job.service == service) recorder.markManifestNotDone(job.manifest);
                }
            }
        };
        try {
            threads.emplace_back(body);
        } catch (const std::system_error&) {
            body();  // no thread to spare: this queue runs on the pass's own thread
        }
    }
    for (auto& t : threads) t.join();
    // The later mentions of links that got no outcome (left, paused, not started).
    for (size_t i = 0; i < jobs.size(); ++i) {
        if (jobs[i].sameAs && !told[i]) recorder.repeated(jobs[i]);
    }
}

}  // namespace tw
