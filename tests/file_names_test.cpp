// The Files dialog's rules for a name template, and the example the dialog shows. The names
// yt-dlp itself makes of the templates are checked in ytdlp_args_test.cpp.
#include "engine/file_names.h"

#include <string>

#include <gtest/gtest.h>

#include "common/texts.h"

namespace tw {
namespace {

// Runs tables of name templates through the rules for a custom template, the reading of stored
// file settings and the building of the example name. The parts join in the last test: settings go
// through nameTemplateOf, which yields the preset's template or the custom one, and
// exampleFileName fills that in with the facts of one video. Expected refusals come from the same
// text catalogue as the code under test, so a reworded message does not break a row.
TEST(CheckNameTemplate, RefusesWhatCannotNameVideosAndSaysWhy) {
    const std::string needsId(uiText(TextId::kFileNameNeedsId)), separator(uiText(TextId::kFileNameSeparator)),
        forbidden(uiText(TextId::kFileNameForbidden));
    // The message quotes the offending piece as typed, braces included. An unclosed field runs to
    // the end of the template, as in "{title", or stops before the next opening brace, so
    // "{ti{tle}" is reported as "{ti".
    auto unknown = [](std::string_view what) { return uiText(TextId::kFileNameUnknownField, {what}); };
    // Field names are case-sensitive, and an unknown field is reported ahead of a missing {id}:
    // "{ID} {title}" has no {id}, yet its refusal names {ID}. The last two rows sit on the length
    // limit: the four characters of {id} after kMaxTemplateUnits - 4 others just fit, and one more
    // is refused.
    struct Case {
        std::string tmpl;
        std::string want;  // "" for a template that names videos
    } cases[] = {
        {"{id}", ""},
        {"  {date} {id}\u3000", ""},  // white space around the template is dropped
        {"{service} {date} {time} {uploader} {title} {id}", ""},
        {"\xE3\x80\x90{uploader}\xE3\x80\x91{title}_{id}", ""},  // 【{uploader}】{title}_{id}
        {"~100% $HOME $(HOME) %(title)s a)b {id}", ""},          // yt-dlp's syntax, written as it is
        {"{id}{id}", ""},
        {"", needsId},
        {"   ", needsId},
        {"{date} {uploader} {title}", needsId},
        {"{ID} {title}", unknown("{ID}")},
        {"{uploader}/{id}", separator},
        {"{uploader}\\{id}", separator},
        {"{id}: {title}", forbidden},
        {"{id}?", forbidden},
        {"{id} \"{title}\"", forbidden},
        {"<{id}>", forbidden},
        {"{id}|{title}", forbidden},
        {"{id}*", forbidden},
        {"{id}\t{title}", forbidden},
        {"{id}\x7F", forbidden},
        {"{id} \xFF", forbidden},  // not UTF-8
        {"{id} {name}", unknown("{name}")},
        {"{id} {}", unknown("{}")},
        {"{id} {title", unknown("{title")},
        {"{id} {ti{tle}", unknown("{ti")},
        {"{id} }", unknown("}")},
        {std::string(kMaxTemplateUnits - 4, 'x') + "{id}", ""},
        {std::string(kMaxTemplateUnits - 3, 'x') + "{id}",
         uiText(TextId::kFileNameTooLong, {std::to_string(kMaxTemplateUnits)})},
    };
    // An accepted template gives an empty message, so one comparison covers both outcomes.
    for (const auto& c : cases) {
        EXPECT_EQ(checkNameTemplate(c.tmpl).message(), c.want) << c.tmpl;
    }
}

TEST(FileSettings, UnknownValuesReadAsTodaysAndOnlyACustomTemplateIsChecked) {
    EXPECT_EQ(knownFileNames("date_title"), "date_title");
    EXPECT_EQ(knownFileNames("custom"), "custom");
    // Names must match exactly; a difference in case alone falls back to the default too.
    EXPECT_EQ(knownFileNames("Date_Title"), "uploader_title");
    EXPECT_EQ(knownFileNames("title_only"), "uploader_title");
    EXPECT_EQ(knownFileTime("publish"), "publish");
    EXPECT_EQ(knownFileTime("modified"), "download");

    FileSettings s;
    EXPECT_EQ(nameTemplateOf(s), "{uploader}-{id}-{title}");
    s.NameTemplate = "{title}";  // kept for when Custom is chosen again, and not used meanwhile
    // A false result means no error. This template lacks {id} and passes only because a preset is
    // chosen; once Names is "custom" below, the same text is refused.
    EXPECT_FALSE(validateFileSettings(s));
    EXPECT_EQ(nameTemplateOf(s), "{uploader}-{id}-{title}");
    s.Names = "custom";
    EXPECT_EQ(validateFileSettings(s).message(), uiText(TextId::kFileNameNeedsId));
    s.NameTemplate = "{title} [{id}]";
    EXPECT_FALSE(validateFileSettings(s));
    EXPECT_EQ(nameTemplateOf(s), "{title} [{id}]");
}

// The example under the choice, and what a missing field takes with it: the separator on
// its side toward {id}, and the brackets around it.
TEST(ExampleFileName, EachPresetAndTemplateWithEveryFieldMissingInTurn) {
    const NameFacts all{"2026-03-14", "0930", "cook", "Dumplings", "7312345678901234567", "mp4"};
    // Blanks one field in a copy, an empty string being what counts as missing; `all` stays whole
    // for the other rows.
    auto without = [&](std::string NameFacts::*field) {
        NameFacts f = all;
        f.*field = "";
        return f;
    };
    const std::string id = all.id;
    // Without the time, "{date} {time} - {uploader}" loses the " - " after it, which lies toward
    // {id}, and keeps the space before it: "2026-03-14 cook". After {id} the side flips, so a
    // missing title in "{id} - {title} ({uploader})" takes the " - " in front of it.
    struct Case {
        std::string names;  // a preset, or the template itself
        NameFacts facts;
        std::string want;
    } cases[] = {
        {"uploader_title", all, "cook-" + id + "-Dumplings.mp4"},
        {"date_uploader_title", all, "2026-03-14-cook-" + id + "-Dumplings.mp4"},
        {"date_title", all, "2026-03-14-" + id + "-Dumplings.mp4"},
        {"uploader_date_title", all, "cook-2026-03-14-" + id + "-Dumplings.mp4"},
        {"uploader_title", without(&NameFacts::uploader), id + "-Dumplings.mp4"},
        {"uploader_title", without(&NameFacts::title), "cook-" + id + ".mp4"},
        {"date_uploader_title", without(&NameFacts::date), "cook-" + id + "-Dumplings.mp4"},
        {"uploader_date_title", without(&NameFacts::date), "cook-" + id + "-Dumplings.mp4"},
        {"uploader_date_title", without(&NameFacts::uploader), "2026-03-14-" + id + "-Dumplings.mp4"},
        {"{date} {time} - {uploader} - {title} [{id}]", all, "2026-03-14 0930 - cook - Dumplings [" + id + "].mp4"},
        {"{date} {time} - {uploader} - {title} [{id}]", without(&NameFacts::time),
         "2026-03-14 cook - Dumplings [" + id + "].mp4"},
        {"{date} {time} - {uploader} - {title} [{id}]", without(&NameFacts::title),
         "2026-03-14 0930 - cook - [" + id + "].mp4"},
        {"({uploader}) {title} [{id}]", without(&NameFacts::uploader), "Dumplings [" + id + "].mp4"},
        {"({uploader}) {title} [{id}]", without(&NameFacts::title), "(cook) [" + id + "].mp4"},
        {"{id} - {title} ({uploader})", without(&NameFacts::uploader), id + " - Dumplings.mp4"},
        {"{id} - {title} ({uploader})", without(&NameFacts::title), id + " (cook).mp4"},
        {"{service}_{date}_{id}", all, "TikTok_2026-03-14_" + id + ".mp4"},
        {"{service}_{date}_{id}", without(&NameFacts::date), "TikTok_" + id + ".mp4"},
        {"~100% $HOME {id}", all, "~100% $HOME " + id + ".mp4"},
    };
    for (const auto& c : cases) {
        FileSettings s;
        // Preset names hold no brace, so a brace marks the row as a template. NameTemplate is
        // filled in either way, since a preset ignores it.
        s.Names = c.names.find('{') == std::string::npos ? c.names : "custom";
        s.NameTemplate = c.names;
        EXPECT_EQ(exampleFileName(nameTemplateOf(s), "TikTok", c.facts), c.want) << c.names;
    }
}

}  // namespace
}  // namespace tw
