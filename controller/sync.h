#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "common/cancel.h"

// Small thread-safe building blocks of the controller.
namespace tw {

// A queue of capacity one that carries no data. A post never blocks: while the slot is
// full, further posts are dropped, since one pending item serves them all.
class WakeQueue {
  public:
    void post() {
        {
            std::lock_guard lock(mu_);
            full_ = true;
        }
        cv_.notify_all();
    }
    // Takes the item if there is one, waiting at most until `until`; true when taken.
    bool takeUntil(std::chrono::steady_clock::time_point until) {
        std::unique_lock lock(mu_);
        if (!cv_.wait_until(lock, until, [this] { return full_; })) return false;
        full_ = false;
        return true;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    bool full_ = false;
};

// A queue of capacity one that carries a result from a worker to the window thread: put
// waits for the slot to be free (or gives up when `token` ends, dropping the result);
// take never waits.
template <typename T>
class ResultSlot {
  public:
    bool put(T result, const CancelToken& token) {
        // The token's end wakes this wait like a take does; its deadline bounds it.
        bool cancelled = false;
        CancelToken::Subscription onCancel = token.onEnd([&] {
            std::lock_guard lock(mu_);
            cancelled = true;
            cv_.notify_all();
        });
        auto deadline = token.deadline();
        std::unique_lock lock(mu_);
        while (slot_) {
            if (cancelled) return false;
            if (!deadline) {
                cv_.wait(lock);
            } else if (cv_.wait_until(lock, *deadline) == std::cv_status::timeout) {
                return false;
            }
        }
        slot_ = std::move(result);
        return true;
    }

    std::optional<T> take() {
        std::lock_guard lock(mu_);
        auto r = std::move(slot_);
        slot_.reset();
        cv_.notify_all();
        return r;
    }

  private:
    std::mutex mu_;
    std::condition_variable cv_;
    std::optional<T> slot_;
};

}  // namespace tw
