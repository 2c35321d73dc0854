#include "common/cancel.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "common/texts.h"

namespace tw {

const Error& errCancelled() {
    static const Error err = makeError("cancelled");
    return err;
}

const Error& errDeadlineExceeded() {
    static const Error err = makeError("deadline exceeded");
    return err;
}

std::string shownErrorText(const Error& err) {
    // Only the reason itself: a text that wraps it in more context stays as it is.
    if (err.message() == errCancelled().message()) return std::string(uiText(TextId::kCancelled));
    if (err.message() == errDeadlineExceeded().message()) return std::string(uiText(TextId::kDeadlineExceeded));
    return err.message();
}

// Every token of one family shares a single mutex and condition variable: cancelling
// walks down the children under that lock, and waiters on any token wake up.
struct Family {
    std::mutex mu;
    std::condition_variable cv;
};

// One onEnd() callback. Its own mutex is held while it runs, so that unregistering it
// from another thread waits for a call in progress.
struct CancelToken::Subscription::Entry {
    std::mutex mu;
    std::function<void()> fn;
    bool removed = false;  // under mu
};

struct CancelToken::State {
    std::shared_ptr<Family> family;
    std::shared_ptr<State> parent;  // keeps the chain of deadlines reachable
    std::optional<Clock::time_point> deadline;
    Error err;  // set once, under family->mu
    std::vector<std::weak_ptr<State>> children;
    std::vector<std::shared_ptr<Subscription::Entry>> callbacks;  // cleared once called
};

namespace {

using Entry = CancelToken::Subscription::Entry;

// Runs each callback unless its subscription has gone meanwhile; no token lock is held.
void runCallbacks(const std::vector<std::shared_ptr<Entry>>& entries) {
    for (const auto& entry : entries) {
        std::lock_guard lock(entry->mu);
        if (!entry->removed && entry->fn) entry->fn();
        entry->removed = true;
        entry->fn = nullptr;
    }
}

// The error of `s` with deadlines checked along the chain of parents; caller holds the lock.
template <typename S>
Error effectiveError(const S* s, std::chrono::steady_clock::time_point now) {
    for (; s; s = s->parent.get()) {
        if (s->err) return s->err;
        if (s->deadline && now >= *s->deadline) return errDeadlineExceeded();
    }
    return Error();
}

template <typename S>
std::optional<std::chrono::steady_clock::time_point> earliestDeadline(const S* s) {
    std::optional<std::chrono::steady_clock::time_point> best;
    for (; s; s = s->parent.get()) {
        if (s->deadline && (!best || *s->deadline < *best)) best = s->deadline;
    }
    return best;
}

// Ends `s` and its subtree with `err`, collecting the callbacks to run; caller holds the lock.
// A token that has already ended, also by a passed deadline, keeps its first reason.
template <typename S>
void cancelTree(S* s, const Error& err, std::chrono::steady_clock::time_point now,
                std::vector<std::shared_ptr<Entry>>& toRun) {
    if (s->err) return;
    for (const S* d = s; d; d = d->parent.get()) {
        if (d->deadline && now >= *d->deadline) return;
    }
    s->err = err;
    for (auto& entry : s->callbacks) toRun.push_back(std::move(entry));
    s->callbacks.clear();
    for (auto& weak : s->children) {
        if (auto child = weak.lock()) cancelTree(child.get(), err, now, toRun);
    }
    s->children.clear();
}

}  // namespace

CancelToken CancelToken::make() {
    auto state = std::make_shared<State>();
    state->family = std::make_shared<Family>();
    return CancelToken(std::move(state));
}

CancelToken CancelToken::derive(std::optional<Clock::time_point> deadline) const {
    auto state = std::make_shared<State>();
    state->family = state_->family;
    state->parent = state_;
    state->deadline = deadline;
    std::lock_guard lock(state_->family->mu);
    if (state_->err) {
        state->err = state_->err;
    } else {
        std::erase_if(state_->children, [](const auto& w) { return w.expired(); });
        state_->children.push_back(state);
    }
    return CancelToken(std::move(state));
}

CancelToken CancelToken::child() const {
    return derive(std::nullopt);
}

CancelToken CancelToken::withDeadline(Clock::time_point deadline) const {
    return derive(deadline);
}

void CancelToken::cancel() const {
    std::vector<std::shared_ptr<Entry>> toRun;
    {
        std::lock_guard lock(state_->family->mu);
        cancelTree(state_.get(), errCancelled(), Clock::now(), toRun);
        // Released: a long-lived parent that hands out a token per task keeps none of them.
        if (State* parent = state_->parent.get()) {
            std::erase_if(parent->children, [this](const auto& w) {
                auto p = w.lock();
                return !p || p == state_;
            });
        }
    }
    state_->family->cv.notify_all();
    runCallbacks(toRun);
}

bool CancelToken::done() const {
    return static_cast<bool>(err());
}

Error CancelToken::err() const {
    std::lock_guard lock(state_->family->mu);
    return effectiveError(state_.get(), Clock::now());
}

bool CancelToken::waitFor(Clock::duration timeout) const {
    auto limit = Clock::now() + timeout;
    std::unique_lock lock(state_->family->mu);
    for (;;) {
        auto now = Clock::now();
        if (effectiveError(state_.get(), now)) return true;
        if (now >= limit) return false;
        auto until = limit;
        if (auto d = earliestDeadline(state_.get()); d && *d < until) until = *d;
        state_->family->cv.wait_until(lock, until);
    }
}

void CancelToken::wait() const {
    std::unique_lock lock(state_->family->mu);
    for (;;) {
        auto now = Clock::now();
        if (effectiveError(state_.get(), now)) return;
        if (auto d = earliestDeadline(state_.get())) {
            state_->family->cv.wait_until(lock, *d);
        } else {
            state_->family->cv.wait(lock);
        }
    }
}

std::optional<CancelToken::Clock::time_point> CancelToken::deadline() const {
    // Deadlines never change once set, so no lock is needed to read them.
    return earliestDeadline(state_.get());
}

CancelToken::Subscription CancelToken::onEnd(std::function<void()> fn) const {
    Subscription sub;
    sub.entry_ = std::make_shared<Entry>();
    sub.entry_->fn = std::move(fn);
    sub.state_ = state_;
    bool ended = false;
    {
        std::lock_guard lock(state_->family->mu);
        ended = static_cast<bool>(effectiveError(state_.get(), Clock::now()));
        if (!ended) state_->callbacks.push_back(sub.entry_);
    }
    if (ended) runCallbacks({sub.entry_});
    return sub;
}

size_t CancelToken::heldChildren() const {
    std::lock_guard lock(state_->family->mu);
    return static_cast<size_t>(
        std::count_if(state_->children.begin(), state_->children.end(), [](const auto& w) { return !w.expired(); }));
}

CancelToken::Subscription& CancelToken::Subscription::operator=(Subscription&& other) noexcept {
    if (this != &other) {
        reset();
        entry_ = std::move(other.entry_);
        state_ = std::move(other.state_);
    }
    return *this;
}

void CancelToken::Subscription::reset() {
    if (!entry_) return;
    if (auto state = state_.lock()) {
        std::lock_guard lock(state->family->mu);
        auto& list = state->callbacks;
        list.erase(std::remove(list.begin(), list.end(), entry_), list.end());
    }
    {
        // Waits for a call in progress on another thread.
        std::lock_guard lock(entry_->mu);
        entry_->removed = true;
        entry_->fn = nullptr;
    }
    entry_.reset();
    state_.reset();
}

}  // namespace tw
