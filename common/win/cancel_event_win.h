#pragma once

#include <windows.h>

#include "common/cancel.h"
#include "common/win/handles.h"

namespace tw::win {

// A manual-reset event that is set once `token` is cancelled, so a thread can wait on the
// token together with other handles in one WaitForMultipleObjects. A deadline does not
// set it: wait no longer than timeoutMs() and look at token.err() after every wake-up.
// get() is null when the event could not be created (GetLastError says why).
class CancelEvent {
  public:
    explicit CancelEvent(const CancelToken& token);
    CancelEvent(const CancelEvent&) = delete;
    CancelEvent& operator=(const CancelEvent&) = delete;

    HANDLE get() const { return event_.get(); }

    // Milliseconds until the token's earliest deadline, rounded up (0 once it has
    // passed), or INFINITE when it has none.
    DWORD timeoutMs() const;

  private:
    CancelToken token_;
    KernelHandle event_;
    CancelToken::Subscription subscription_;  // goes first, before the event it sets
};

}  // namespace tw::win
