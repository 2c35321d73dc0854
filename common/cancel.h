#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"

namespace tw {

// The two reasons a token ends, each one process-wide value (compare with Error::is).
const Error& errCancelled();         // "cancelled"
const Error& errDeadlineExceeded();  // "deadline exceeded"

// The error's text as a person reads it: either reason above, unwrapped, in the chosen
// language (the history keeps its English text), any other error as it is.
std::string shownErrorText(const Error& err);

// A cancellation token: cancellable by its holder, optionally with a deadline, and
// derivable; cancelling a token cancels every token derived from it. Copies share one
// state. All members are safe to call from any thread.
//
// Waiting on a token together with other things (a process, a timer, a queue): register
// with onEnd() to be told of a cancellation, and wait no longer than deadline().
class CancelToken {
    struct State;

  public:
    using Clock = std::chrono::steady_clock;

    // Keeps one onEnd() callback registered; destroying or resetting it unregisters the
    // callback and, when the callback is running on another thread, waits for it to
    // return. Never destroy a subscription from inside its own callback. Move-only.
    class Subscription {
      public:
        Subscription() = default;
        ~Subscription() { reset(); }
        Subscription(Subscription&& other) noexcept = default;
        Subscription& operator=(Subscription&& other) noexcept;
        Subscription(const Subscription&) = delete;
        Subscription& operator=(const Subscription&) = delete;
        void reset();

        struct Entry;  // one registered callback; defined in cancel.cpp

      private:
        friend class CancelToken;
        std::shared_ptr<Entry> entry_;
        std::weak_ptr<State> state_;
    };

    // A new token with no parent and no deadline.
    static CancelToken make();

    // A token derived from this one: it ends when this one ends, when it is cancelled
    // itself, or (for the second form) when the deadline passes, whichever comes first.
    // Derived from a token that has already ended, it has ended too, for the same reason.
    CancelToken child() const;
    CancelToken withDeadline(Clock::time_point deadline) const;
    CancelToken withTimeout(Clock::duration timeout) const { return withDeadline(Clock::now() + timeout); }

    // Ends the token and every token derived from it with errCancelled, and releases it
    // from the token it was derived from, which no longer holds it. Idempotent.
    void cancel() const;

    // Whether the token has ended (a passed deadline counts).
    bool done() const;

    // Why the token ended: errCancelled, errDeadlineExceeded, or an empty error.
    Error err() const;

    // Blocks until the token ends or `timeout` passes; true when it has ended.
    bool waitFor(Clock::duration timeout) const;

    // Blocks until the token has ended.
    void wait() const;

    // The earliest deadline of this token and the tokens it derives from, if any: a waiter
    // that must notice a passed deadline waits no longer than this.
    std::optional<Clock::time_point> deadline() const;

    // Calls `fn` once when the token is cancelled, itself or through a token it derives
    // from, on the cancelling thread with no lock of the token held; at once, on this
    // thread, when the token has already ended (also by its deadline). A deadline that
    // passes later calls nothing: combine with deadline(). Keep the subscription for as
    // long as `fn` may be called.
    [[nodiscard]] Subscription onEnd(std::function<void()> fn) const;

    // How many tokens derived directly from this one it still holds in order to cancel
    // them: those alive and not released by their own cancel(). For tests and diagnostics.
    size_t heldChildren() const;

  private:
    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    CancelToken derive(std::optional<Clock::time_point> deadline) const;
    std::shared_ptr<State> state_;
};

}  // namespace tw
