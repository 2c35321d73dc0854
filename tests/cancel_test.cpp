// The cancellation token: derived tokens, deadlines, release of a derived token, and the
// callbacks and deadline that let a waiter wait on a token together with other things.
#include "common/cancel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace tw {
namespace {

using namespace std::chrono_literals;
using Clock = CancelToken::Clock;

TEST(CancelToken, CancellingEndsTheTokenAndWhatDerivesFromItButNeverItsParent) {
    auto root = CancelToken::make();
    auto middle = root.child();
    // The chain is root, middle, leaf, with sibling beside middle. The hour on leaf is far longer
    // than the test, so leaf can only end through middle.
    auto leaf = middle.withTimeout(1h);
    auto sibling = root.child();
    EXPECT_FALSE(root.done());
    EXPECT_FALSE(leaf.err());

    middle.cancel();
    EXPECT_TRUE(middle.err().is(errCancelled()));
    // The leaf reports its ancestor's reason, a cancellation, although it has a deadline of its
    // own.
    EXPECT_TRUE(leaf.err().is(errCancelled()));
    EXPECT_FALSE(root.done());
    EXPECT_FALSE(sibling.done());

    root.cancel();
    root.cancel();  // idempotent
    EXPECT_TRUE(root.err().is(errCancelled()));
    EXPECT_TRUE(sibling.err().is(errCancelled()));
    EXPECT_EQ(root.err().message(), "cancelled");
}

TEST(CancelToken, WaitForReturnsAtTheEndOrAfterItsTimeout) {
    auto open = CancelToken::make();
    auto start = Clock::now();
    // False means the wait timed out with the token still open; the next check makes sure it did
    // not return early.
    EXPECT_FALSE(open.waitFor(30ms));
    EXPECT_GE(Clock::now() - start, 30ms);

    auto timed = CancelToken::make().withTimeout(50ms);
    EXPECT_FALSE(timed.done());
    // The 10 s here is only an upper bound. The wait has to return when the token's own 50 ms
    // pass, and it reports the end although nobody called cancel.
    EXPECT_TRUE(timed.waitFor(10s));
    EXPECT_TRUE(timed.err().is(errDeadlineExceeded()));
    EXPECT_EQ(timed.err().message(), "deadline exceeded");

    auto later = CancelToken::make();
    std::thread canceller([&] {
        std::this_thread::sleep_for(30ms);
        later.cancel();
    });
    // wait() has no time limit, so only the other thread's cancel can release it.
    later.wait();
    canceller.join();
    EXPECT_TRUE(later.err().is(errCancelled()));
}

TEST(CancelToken, ADeadlineOfAParentReachesEveryTokenDerivedFromIt) {
    auto now = Clock::now();
    struct Case {
        const char* name;
        std::optional<Clock::time_point> parent, child, want;
    } cases[] = {
        {"none anywhere", std::nullopt, std::nullopt, std::nullopt},
        {"the parent's only", now + 1h, std::nullopt, now + 1h},
        {"the child's only", std::nullopt, now + 2h, now + 2h},
        {"the parent's is earlier", now + 1h, now + 2h, now + 1h},
        {"the child's is earlier", now + 2h, now + 1h, now + 1h},
    };
    for (const auto& c : cases) {
        auto root = CancelToken::make();
        auto parent = c.parent ? root.withDeadline(*c.parent) : root.child();
        // The plain child in the middle has no deadline of its own, so the parent's has to pass
        // through it to reach the leaf.
        auto middle = parent.child();
        auto leaf = c.child ? middle.withDeadline(*c.child) : middle.child();
        // The earlier of the two deadlines wins: with the parent at 2 h and the child at 1 h the
        // leaf gets 1 h, and the other way round it gets 1 h as well.
        EXPECT_EQ(leaf.deadline(), c.want) << c.name;
        EXPECT_FALSE(leaf.done()) << c.name;
    }

    // And it ends them when it passes, with the parent's reason.
    auto parent = CancelToken::make().withTimeout(60ms);
    auto leaf = parent.child().withTimeout(1h);
    EXPECT_FALSE(leaf.done());
    EXPECT_TRUE(leaf.waitFor(10s));
    EXPECT_TRUE(leaf.err().is(errDeadlineExceeded()));
}

TEST(CancelToken, DerivingFromAnEndedTokenGivesAnEndedTokenForTheSameReason) {
    struct Case {
        const char* name;
        CancelToken parent;
        const Error& want;
    };
    auto cancelled = CancelToken::make();
    cancelled.cancel();
    Case cases[] = {
        {"cancelled", cancelled, errCancelled()},
        {"deadline passed", CancelToken::make().withDeadline(Clock::now() - 1s), errDeadlineExceeded()},
        {"parent of the parent cancelled", cancelled.child(), errCancelled()},
    };
    for (const auto& c : cases) {
        // Both ways of deriving are tried. The fresh hour given to withTimeout must not revive a
        // token whose parent has already ended.
        for (const auto& derived : {c.parent.child(), c.parent.withTimeout(1h)}) {
            EXPECT_TRUE(derived.err().is(c.want)) << c.name;
            EXPECT_TRUE(derived.waitFor(0s)) << c.name;
            int calls = 0;
            auto sub = derived.onEnd([&] { ++calls; });
            EXPECT_EQ(calls, 1) << c.name << ": onEnd of an ended token runs at once";
            // Cancelling a token that ended by its deadline must not turn its reason into
            // "cancelled", nor run the callback again.
            derived.cancel();
            EXPECT_EQ(calls, 1) << c.name << ": a callback runs once";
            EXPECT_TRUE(derived.err().is(c.want)) << c.name << ": the first reason stays";
        }
    }
    EXPECT_EQ(cancelled.heldChildren(), 0u) << "an ended token holds nothing derived from it";
}

TEST(CancelToken, AReleasedChildIsNoLongerHeldByItsParent) {
    auto pass = CancelToken::make();
    auto kept = pass.child();
    {
        // Counted with `kept`, this makes two held children. The scope then drops the last handle
        // without a cancel, which must free the parent's entry too.
        auto dropped = pass.withTimeout(1h);
        EXPECT_EQ(pass.heldChildren(), 2u);
    }
    EXPECT_EQ(pass.heldChildren(), 1u) << "a token nobody holds any more";

    // As a pass does for each link: derive, use, release, while the token lives on.
    std::vector<CancelToken> released;
    for (int i = 0; i < 100; ++i) {
        // The vector keeps a handle to each token, so the count below can only fall because
        // cancel() detaches a child, not because the handles went away.
        released.push_back(pass.withTimeout(30min));
        released.back().cancel();
    }
    EXPECT_EQ(pass.heldChildren(), 1u);
    EXPECT_FALSE(pass.done()) << "releasing a child does not end its parent";
    EXPECT_FALSE(kept.done());
    for (const auto& t : released) EXPECT_TRUE(t.err().is(errCancelled()));

    pass.cancel();
    EXPECT_TRUE(kept.err().is(errCancelled()));
    EXPECT_EQ(pass.heldChildren(), 0u);
}

TEST(CancelToken, OnEndRunsOnceOnTheCancellingThreadAndNeverAfterItsSubscriptionEnds) {
    auto root = CancelToken::make();
    auto leaf = root.child().child();
    std::vector<std::string> calls;
    std::thread::id ranOn;
    auto onLeaf = leaf.onEnd([&] {
        calls.push_back("leaf");
        ranOn = std::this_thread::get_id();
    });
    auto onRoot = root.onEnd([&] { calls.push_back("root"); });
    auto gone = leaf.onEnd([&] { calls.push_back("gone"); });
    // Ending the subscription before the cancel means "gone" must be absent from the calls.
    gone.reset();
    // Moving a subscription hands over its registration: the callback still runs, and runs once,
    // although the original object is now empty.
    auto moved = std::move(onRoot);
    EXPECT_TRUE(calls.empty());

    std::thread::id canceller;
    std::thread t([&] {
        canceller = std::this_thread::get_id();
        root.cancel();
        root.cancel();
    });
    t.join();
    // The root's callback comes before that of its grandchild, and the second cancel adds nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"root", "leaf"}));
    EXPECT_EQ(ranOn, canceller);

    // A deadline that passes calls nothing: waiters bound their wait by deadline().
    auto timed = CancelToken::make().withTimeout(20ms);
    bool called = false;
    auto onTimed = timed.onEnd([&] { called = true; });
    EXPECT_TRUE(timed.waitFor(10s));
    EXPECT_FALSE(called);
}

TEST(CancelToken, EndingASubscriptionWaitsForItsCallbackRunningElsewhere) {
    auto token = CancelToken::make();
    std::atomic<bool> started{false}, finished{false};
    auto sub = token.onEnd([&] {
        started = true;
        std::this_thread::sleep_for(100ms);
        finished = true;
    });
    std::thread t([&] { token.cancel(); });
    while (!started) std::this_thread::yield();
    // The callback has started and sleeps for 100 ms, so reset() has to block until it returns.
    // Otherwise the owner could destroy what the callback still uses.
    sub.reset();
    EXPECT_TRUE(finished) << "the subscription ended while its callback still ran";
    t.join();
}

TEST(CancelToken, ACallbackMayTakeALockHeldByAThreadThatAsksTheToken) {
    // A waiter that looks at the token while holding its own lock, and a callback that
    // takes that lock to wake it: the callback must not run under the token's lock.
    auto token = CancelToken::make();
    std::mutex waiterLock;
    bool woken = false;
    auto sub = token.onEnd([&] {
        std::lock_guard lock(waiterLock);
        woken = true;
    });
    // Taken before the canceller starts, so the callback is certain to block on this lock.
    std::unique_lock held(waiterLock);
    std::thread t([&] { token.cancel(); });
    std::this_thread::sleep_for(50ms);  // let the callback block on waiterLock
    // The token is asked while its callback is stuck. If cancel() held the token's lock around the
    // callback, this call and the callback would wait for each other.
    EXPECT_TRUE(token.err().is(errCancelled()));
    held.unlock();
    t.join();
    EXPECT_TRUE(woken);
}

}  // namespace
}  // namespace tw
