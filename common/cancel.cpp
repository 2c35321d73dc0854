#include "common/cancel.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace tw {

const Error& errCancelled() {
    static const Error err = makeError("cancelled");
    return err;
}

const Error& errDeadlineExceeded() {
    static const Error err = makeError("deadline exceeded");
    return err;
}

// Every token of one family shares a single mutex and condition variable: cancelling
// walks down the children under that lock, and waiters on any token wake up.
struct Family {
    std::mutex mu;
    std::condition_variable cv;
};

struct CancelToken::State {
    std::shared_ptr<Family> family;
    std::shared_ptr<State> parent;  // keeps the chain of deadlines reachable
    std::optional<Clock::time_point> deadline;
    Error err;  // set once, under family->mu
    std::vector<std::weak_ptr<State>> children;
};

CancelToken CancelToken::make() {
    auto state = std::make_shared<State>();
    state->family = std::make_shared<Family>();
    return CancelToken(std::move(state));
}

namespace {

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

template <typename S>
void cancelTree(S* s, const Error& err) {
    if (s->err) return;
    s->err = err;
    for (auto& weak : s->children) {
        if (auto child = weak.lock()) cancelTree(child.get(), err);
    }
    s->children.clear();
}

}  // namespace

CancelToken CancelToken::derive(std::optional<Clock::time_point> deadline) const {
    auto state = std::make_shared<State>();
    state->family = state_->family;
    state->parent = state_;
    state->deadline = deadline;
    std::lock_guard lock(state_->family->mu);
    if (state_->err) {
        state->err = state_->err;
    } else {
        auto& kids = state_->children;
        kids.erase(std::remove_if(kids.begin(), kids.end(), [](const auto& w) { return w.expired(); }), kids.end());
        kids.push_back(state);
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
    {
        std::lock_guard lock(state_->family->mu);
        cancelTree(state_.get(), errCancelled());
    }
    state_->family->cv.notify_all();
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

}  // namespace tw
