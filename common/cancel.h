#pragma once

#include <chrono>
#include <memory>
#include <optional>

#include "common/error.h"

namespace tw {

// The two reasons a token ends, each one process-wide value (compare with Error::is).
const Error& errCancelled();         // "cancelled"
const Error& errDeadlineExceeded();  // "deadline exceeded"

// A cancellation token: cancellable by its holder, optionally with a deadline, and
// derivable; cancelling a token cancels every token derived from it. Copies share one
// state. All members are safe to call from any thread.
class CancelToken {
  public:
    using Clock = std::chrono::steady_clock;

    // A new token with no parent and no deadline.
    static CancelToken make();

    // A token derived from this one: it ends when this one ends, when it is cancelled
    // itself, or (for the second form) when the deadline passes, whichever comes first.
    CancelToken child() const;
    CancelToken withDeadline(Clock::time_point deadline) const;
    CancelToken withTimeout(Clock::duration timeout) const { return withDeadline(Clock::now() + timeout); }

    // Ends the token and every token derived from it with errCancelled. Idempotent.
    void cancel() const;

    // Whether the token has ended (a passed deadline counts).
    bool done() const;

    // Why the token ended: errCancelled, errDeadlineExceeded, or an empty error.
    Error err() const;

    // Blocks until the token ends or `timeout` passes; true when it has ended.
    bool waitFor(Clock::duration timeout) const;

    // Blocks until the token has ended.
    void wait() const;

  private:
    struct State;
    explicit CancelToken(std::shared_ptr<State> state) : state_(std::move(state)) {}
    CancelToken derive(std::optional<Clock::time_point> deadline) const;
    std::shared_ptr<State> state_;
};

}  // namespace tw
