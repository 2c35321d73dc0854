/*
 * Two tables of rows drive the formatting of progress, one for a pass counted in links and one for
 * a fetch counted in bytes. Each row goes to both the text function and the taskbar function, so
 * the two are held to the same state. Progress that is not known yet is passed as a null pointer,
 * which is a different case from a known count of zero.
 */
#include "desktop/progress_view.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(ProgressView, PartTextAndTaskbarFollowThePass) {
    struct Case {
        const char* what;
        bool running;
        bool known;
        PassProgress progress;
        std::string text;
        TaskbarProgress taskbar;
    };
    using T = TaskbarProgress;
    // The third number of a pass is what turns the taskbar to kError, while the text stays a plain
    // count. Where the total is unknown or zero the taskbar is expected to get 0 of 1, not 0 of 0.
    const Case cases[] = {
        {"no pass", false, false, {}, "", {T::kNone, 0, 0}},
        {"a finished pass leaves nothing", false, true, {3, 3, 1}, "", {T::kNone, 0, 0}},
        {"links not yet known", true, false, {}, "", {T::kNormal, 0, 1}},
        {"start", true, true, {0, 5, 0}, "0 of 5 links", {T::kNormal, 0, 5}},
        {"under way", true, true, {2, 5, 0}, "2 of 5 links", {T::kNormal, 2, 5}},
        {"after a failure", true, true, {3, 5, 1}, "3 of 5 links", {T::kError, 3, 5}},
        {"nothing to download", true, true, {0, 0, 0}, "0 of 0 links", {T::kNormal, 0, 1}},
    };
    for (const auto& c : cases) {
        const PassProgress* p = c.known ? &c.progress : nullptr;
        EXPECT_EQ(progressPartText(c.running, p), c.text) << c.what;
        EXPECT_EQ(taskbarProgressFor(c.running, p), c.taskbar) << c.what;
    }
}

TEST(ProgressView, FetchShowsWholeMegabytesOfTheAnnouncedSize) {
    struct Case {
        const char* what;
        bool started;
        FetchProgress progress;
        std::string text;
        TaskbarProgress taskbar;
    };
    using T = TaskbarProgress;
    constexpr uint64_t kMB = 1 << 20;
    const uint64_t size = 18 * kMB + 700 * 1024;  // 18.7 MB
    // The text rounds to the nearest megabyte, halves up: 18 MB and 700 KB read as 19. One
    // megabyte beyond that reads as "20 of 19 MB", while the taskbar's value is capped at the
    // announced size.
    const Case cases[] = {
        {"before the answer", false, {}, "", {T::kNormal, 0, 1}},
        {"size announced, nothing yet", true, {0, size}, "0 of 19 MB", {T::kNormal, 0, size}},
        {"under half a megabyte", true, {kMB / 2 - 1, size}, "0 of 19 MB", {T::kNormal, kMB / 2 - 1, size}},
        {"half a megabyte", true, {kMB / 2, size}, "1 of 19 MB", {T::kNormal, kMB / 2, size}},
        {"under way", true, {4 * kMB + 5, size}, "4 of 19 MB", {T::kNormal, 4 * kMB + 5, size}},
        {"all of it", true, {size, size}, "19 of 19 MB", {T::kNormal, size, size}},
        {"more than announced", true, {size + kMB, size}, "20 of 19 MB", {T::kNormal, size, size}},
        {"no size announced", true, {7 * kMB + 1, 0}, "7 MB", {T::kNormal, 0, 1}},
    };
    for (const auto& c : cases) {
        const FetchProgress* p = c.started ? &c.progress : nullptr;
        EXPECT_EQ(fetchPartText(p), c.text) << c.what;
        EXPECT_EQ(taskbarFetchProgress(p), c.taskbar) << c.what;
    }
}

}  // namespace
}  // namespace tw
