#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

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

// Counts running background workers; wait() returns once the count is back at zero.
class WorkerCounter {
public:
    void add() {
        std::lock_guard lock(mu_);
        ++count_;
    }
    void done() {
        std::lock_guard lock(mu_);
        if (--count_ == 0) cv_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return count_ == 0; });
    }
    int count() {
        std::lock_guard lock(mu_);
        return count_;
    }

private:
    std::mutex mu_;
    std::condition_variable cv_;
    int count_ = 0;
};

}  // namespace tw
