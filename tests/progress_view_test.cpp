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

}  // namespace
}  // namespace tw
