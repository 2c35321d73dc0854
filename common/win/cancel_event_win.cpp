/*
 * Turns a cancel token into something a kernel wait can use: cancellation sets an event through a
 * subscribed callback, while a deadline only shortens the wait timeout.
 */
#include "common/win/cancel_event_win.h"

#include <chrono>

namespace tw::win {

CancelEvent::CancelEvent(const CancelToken& token) : token_(token) {
    event_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!event_) return;
    HANDLE event = event_.get();
    subscription_ = token_.onEnd([event] { ::SetEvent(event); });
}

DWORD CancelEvent::timeoutMs() const {
    auto deadline = token_.deadline();
    if (!deadline) return INFINITE;
    auto left = *deadline - CancelToken::Clock::now();
    if (left <= CancelToken::Clock::duration::zero()) return 0;
    // Rounded up so that 0.3 ms left gives 1, not 0, which would make a waiting loop spin until
    // the deadline.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    // Long waits come back early and are simply waited again.
    constexpr long long kLongest = 24LL * 60 * 60 * 1000;
    return static_cast<DWORD>(ms < kLongest ? ms : kLongest);
}

}  // namespace tw::win
