// The settings rules and the reading of settings as typed in the window.
#include "engine/settings.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// A config that passes the rules, to which each case below makes its own change, so that a message
// can be traced to it. The values go by position, so reordering Config's fields would shift them;
// Files keeps its default.
Config valid() {
    return Config{"C:\\Inbox", "C:\\Videos", 5, true, "owned", false};
}

// Two cases break two rules at once to pin which is told: rights before minutes, and folders
// before file names. Folders are compared with slash direction, a trailing slash and ".." evened
// out, so C:\x\..\Inbox is the inbox itself, but letter case counts, and a folder inside the inbox
// is a different one.
TEST(ValidateConfig, RulesInOrder) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*change)(Config&);
        const char* want;  // empty: valid
    } cases[] = {
        {"valid", [](Config&) {}, ""},
        {"written permission", [](Config& c) { c.RightsAcknowledged = "written_permission"; }, ""},
        {"rights case", [](Config& c) { c.RightsAcknowledged = "Owned"; }, "confirm ownership or written permission"},
        {"rights blank", [](Config& c) { c.RightsAcknowledged = " owned"; }, "confirm ownership or written permission"},
        {"rights first", [](Config& c) { c.RightsAcknowledged = "", c.PollMinutes = 0; },
         "confirm ownership or written permission"},
        {"minutes 0", [](Config& c) { c.PollMinutes = 0; }, "schedule must be between 1 and 1440 minutes"},
        {"minutes 1441", [](Config& c) { c.PollMinutes = 1441; }, "schedule must be between 1 and 1440 minutes"},
        {"minutes -1 schedule off", [](Config& c) { c.PollMinutes = -1; },
         "schedule must be between 1 and 1440 minutes"},
        {"minutes 1", [](Config& c) { c.PollMinutes = 1; }, ""},
        {"minutes 1440", [](Config& c) { c.PollMinutes = 1440; }, ""},
        {"share", [](Config& c) { c.VideoFolder = "\\\\server\\share\\videos"; }, ""},
        {"forward share", [](Config& c) { c.VideoFolder = "//server/share"; }, ""},
        {"bare drive", [](Config& c) { c.VideoFolder = "D:"; }, "choose full local folder paths"},
        {"drive relative", [](Config& c) { c.VideoFolder = "D:videos"; }, "choose full local folder paths"},
        {"rooted", [](Config& c) { c.WatchFolder = "\\Inbox"; }, "choose full local folder paths"},
        {"relative", [](Config& c) { c.WatchFolder = "Inbox"; }, "choose full local folder paths"},
        {"empty", [](Config& c) { c.WatchFolder = ""; }, "choose full local folder paths"},
        {"same with slash", [](Config& c) { c.VideoFolder = "C:\\Inbox\\"; },
         "TXT inbox and video output must be different folders"},
        {"same forward", [](Config& c) { c.VideoFolder = "C:/Inbox"; },
         "TXT inbox and video output must be different folders"},
        {"same dotdot", [](Config& c) { c.VideoFolder = "C:\\x\\..\\Inbox"; },
         "TXT inbox and video output must be different folders"},
        {"case differs", [](Config& c) { c.VideoFolder = "c:\\inbox"; }, ""},
        {"inside inbox", [](Config& c) { c.VideoFolder = "C:\\Inbox\\Videos"; }, ""},
        {"custom names",
         [](Config& c) {
             c.Files = {"custom", "{date} {title} [{id}]"};
         },
         ""},
        {"custom names without the id",
         [](Config& c) {
             c.Files = {"custom", "{date} {title}"};
         },
         "the file names set under Files\u2026 cannot be used: the name must hold {id}, or two videos would get the "
         "same name"},
        {"a preset with a broken template kept",
         [](Config& c) {
             // The template is checked only while "custom" is chosen. This one has no {id} and
             // would be refused there, but under a preset it does not make the settings invalid.
             c.Files = {"date_title", "{title}/"};
         },
         ""},
        {"folders first",
         [](Config& c) {
             c.Files = {"custom", ""}, c.WatchFolder = "";
         },
         "choose full local folder paths"},
    };
    for (const auto& c : cases) {
        // A fresh copy for each case, so that no change carries over into the next.
        Config cfg = valid();
        c.change(cfg);
        EXPECT_EQ(validateConfig(cfg).message(), c.want) << c.name;
    }
}

// Text that is not a whole number and a number out of range get different messages.
// 9223372036854775807 is the largest int64_t, so it is read and then fails the range, while one
// more does not fit and is told as not valid. The blanks trimmed include the no-break and the
// ideographic space.
TEST(ConfigFromSettings, MinutesReadStrictlyAndFoldersTrimmed) {
    struct Case {
        const char* minutes;
        const char* want;  // error text, or empty for success
        int64_t value;
    } cases[] = {
        {" 15 ", "", 15},
        {"\u00a015\u3000", "", 15},
        {"+5", "", 5},
        {"0007", "", 7},
        {"1440", "", 1440},
        {"0", "schedule must be between 1 and 1440 minutes", 0},
        {"-3", "schedule must be between 1 and 1440 minutes", 0},
        {"1441", "schedule must be between 1 and 1440 minutes", 0},
        {"9223372036854775807", "schedule must be between 1 and 1440 minutes", 0},
        {"9223372036854775808", "enter a valid schedule in minutes", 0},
        {"7.5", "enter a valid schedule in minutes", 0},
        {"five", "enter a valid schedule in minutes", 0},
        {"5 min", "enter a valid schedule in minutes", 0},
        {"", "enter a valid schedule in minutes", 0},
        {"+", "enter a valid schedule in minutes", 0},
        {"1_0", "enter a valid schedule in minutes", 0},
        {"\u0665", "enter a valid schedule in minutes", 0},  // Arabic-Indic five
    };
    for (const auto& c : cases) {
        // The blanks around both folders go, but the video folder's trailing backslash stays, as
        // the expected config below shows.
        SettingsInput in{" C:\\Inbox\t", "\u3000C:\\Videos\\ ", c.minutes, false, "written_permission", true};
        auto got = configFromSettings(in);
        EXPECT_EQ(got.error().message(), c.want) << c.minutes;
        // A non-empty text means that an error is expected; the value must then hold nothing of
        // the input, not even the folders that were fine.
        if (*c.want) {
            EXPECT_EQ(got.value(), Config{}) << "a failed read leaves the all-empty record";
            continue;
        }
        EXPECT_EQ(got.value(), (Config{"C:\\Inbox", "C:\\Videos\\", c.value, false, "written_permission", true}));
    }
    // The number is read before any rule: a bad rights value is not reported first.
    SettingsInput bad{"", "", "x", false, "", false};
    EXPECT_EQ(configFromSettings(bad).error().message(), "enter a valid schedule in minutes");
    // The rights text is not trimmed as the folders and minutes are, so the leading blank alone
    // gets it refused.
    SettingsInput rights{"C:\\A", "C:\\B", "5", false, " owned", false};
    EXPECT_EQ(configFromSettings(rights).error().message(), "confirm ownership or written permission");
}

}  // namespace
}  // namespace tw
