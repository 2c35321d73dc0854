/*
 * Checks how the program picks a language from the user's list and turns text keys into the
 * strings it shows. The first tests call functions that get all their input as arguments: tag
 * matching, pattern filling, placeholder listing. The table tests then hold each translation to
 * the English table, using that same placeholder listing, so that a text and its translation take
 * the same arguments. The ChosenLanguage tests go through uiText and uiCountText, which read the
 * language last given to setTextLanguage; that setting is shared, so their fixture puts English
 * back.
 */
#include "common/language.h"

#include <set>
#include <string>
#include <vector>

#include "common/texts.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

// Tags are tried in the user's order and one without a match is passed over: "zh-Hant-HK" then
// "es-MX" gives Spanish. English is the result when nothing matches and for an empty list.
// "est-EE" and "ptx" rule out matching by prefix: the language part must be "es" or "pt" whole,
// while the region after it may differ.
TEST(ChooseLanguage, TakesTheFirstPreferredLanguageTheProgramHas) {
    struct Case {
        std::vector<std::string> preferred;
        Language want;
    };
    // Chinese needs more than its language part: zh-CN and zh-Hans count as Simplified, zh-TW and
    // zh-Hant do not. Lower case and an underscore, as in "zh_hans", are accepted.
    const std::vector<Case> cases = {
        {{"zh-Hans-CN"}, Language::kChineseSimplified},
        {{"zh-CN", "en-US"}, Language::kChineseSimplified},
        {{"zh_hans"}, Language::kChineseSimplified},
        {{"zh-TW"}, Language::kEnglish},
        {{"zh-Hant-HK", "es-MX"}, Language::kSpanish},
        {{"pt-PT"}, Language::kPortugueseBrazil},
        {{"pt-BR"}, Language::kPortugueseBrazil},
        {{"es-MX"}, Language::kSpanish},
        {{"es"}, Language::kSpanish},
        {{"de-DE"}, Language::kEnglish},
        {{"de-DE", "pt-BR"}, Language::kPortugueseBrazil},
        {{"en-GB", "zh-CN"}, Language::kEnglish},
        {{"est-EE", "ptx"}, Language::kEnglish},
        {{}, Language::kEnglish},
    };
    for (const auto& c : cases) {
        std::string list;
        for (const auto& tag : c.preferred) list += tag + " ";
        EXPECT_EQ(chooseLanguage(c.preferred), c.want) << list;
    }
}

TEST(FormatText, FillsPlaceholdersByPositionInAnyOrder) {
    EXPECT_EQ(formatText("Downloaded: {1} (shared as {2})", {"C", "S"}), "Downloaded: C (shared as S)");
    // The second argument comes first here: {2} takes "8" and {1} takes "3", since a translation
    // may need another word order.
    EXPECT_EQ(formatText("{2} \xE4\xB8\xAA\xE4\xB8\xAD\xE7\x9A\x84\xE7\xAC\xAC {1} \xE4\xB8\xAA", {"3", "8"}),
              "8 \xE4\xB8\xAA\xE4\xB8\xAD\xE7\x9A\x84\xE7\xAC\xAC 3 \xE4\xB8\xAA");
    EXPECT_EQ(formatText("{1}{1}", {"ab"}), "abab");
    // Numbering starts at 1. With two arguments {3} has nothing to take and stays as written, as
    // do {0}, {x} and a brace that never closes.
    EXPECT_EQ(formatText("{1} {3} {0} {x} { {", {"a", "b"}), "a {3} {0} {x} { {");
    // Filling is a single pass: the "{2}" put in for {1} is not filled in turn with "no".
    EXPECT_EQ(formatText("{1}", {"{2}", "no"}), "{2}") << "an argument is never read as a pattern";
    EXPECT_EQ(formatText("", {"a"}), "");
}

// The result is sorted and without duplicates, not in order of appearance, so two texts can be
// compared with == even when a translation reorders its placeholders. A placeholder is a single
// digit, so {10} is none.
TEST(PlaceholdersOf, ListsEachPlaceholderOnceInOrder) {
    EXPECT_EQ(placeholdersOf("{2} of {1}, {2}"), (std::vector<int>{1, 2}));
    EXPECT_TRUE(placeholdersOf("no {0} or {10} or {a}").empty());
    EXPECT_TRUE(placeholdersOf("plain").empty());
}

// English is left out because it is the reference the others are compared with. A new language
// must be added here to have its table checked.
constexpr Language kTranslations[] = {Language::kChineseSimplified, Language::kPortugueseBrazil, Language::kSpanish};

std::string languageName(Language l) {
    // There is no default label, so a compiler that warns about unhandled enumerators can point
    // here when a language is added.
    switch (l) {
        case Language::kChineseSimplified:
            return "zh-Hans";
        case Language::kPortugueseBrazil:
            return "pt-BR";
        case Language::kSpanish:
            return "es";
        case Language::kEnglish:
            break;
    }
    return "en";
}

// Every language has every key once, no key English lacks, the same placeholders as the
// English text, and no text left empty.
TEST(TextTables, EachLanguageHasEveryKeyOnceWithTheEnglishPlaceholders) {
    const auto english = textTable(Language::kEnglish);
    // Fatal on a mismatch, because english[i] below is read for indexes up to kTextCount - 1.
    ASSERT_EQ(english.size(), kTextCount);
    for (Language language : kTranslations) {
        const std::string name = languageName(language);
        // One counter for each key: 0 at the end means the key is missing, 2 that it is there
        // twice.
        std::vector<int> seen(kTextCount, 0);
        for (const TextEntry& e : textTable(language)) {
            const auto i = static_cast<size_t>(e.id);
            // Must come before seen[i] and english[i], which such a key would index out of range.
            if (i >= kTextCount) {
                ADD_FAILURE() << name << " has a key English lacks: " << i;
                continue;
            }
            ++seen[i];
            EXPECT_FALSE(e.text.empty()) << name << " " << textName(e.id) << " is empty";
            // Indexing by key relies on the English table listing its entries in TextId order.
            EXPECT_EQ(placeholdersOf(e.text), placeholdersOf(english[i].text))
                << name << " " << textName(e.id) << ": \"" << e.text << "\"";
        }
        for (size_t i = 0; i < kTextCount; ++i) {
            EXPECT_EQ(seen[i], 1) << name << " has " << textName(static_cast<TextId>(i)) << " " << seen[i] << " times";
        }
    }
}

// Each language shows a single item in its "one" text: a "many" text may say "them" or
// "the earliest", which has no sense for one item, even in a language whose words do not
// change with the count.
TEST(TextTables, EveryLanguageShowsOneItemInItsOneText) {
    // 21 is tried because some languages use the singular for numbers ending in 1; none of these
    // does. Zero is left out since it differs between them: Portuguese counts it as singular.
    for (Language language :
         {Language::kEnglish, Language::kChineseSimplified, Language::kPortugueseBrazil, Language::kSpanish}) {
        EXPECT_TRUE(takesSingular(language, 1)) << languageName(language);
        EXPECT_FALSE(takesSingular(language, 2)) << languageName(language);
        EXPECT_FALSE(takesSingular(language, 21)) << languageName(language);
    }
}

// The first letter is a UTF-8 character, not a byte: "é" is C3 A9 and must become C3 89. A Chinese
// character has no capital and passes unchanged.
TEST(AsSentence, StartsAnErrorShownAloneWithACapitalButLeavesNamesAndLinks) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"invalid local folder", "Invalid local folder"},
        {"choose at least one TXT file", "Choose at least one TXT file"},
        {"\xC3\xA9 preciso escolher", "\xC3\x89 preciso escolher"},                        // é -> É
        {"\xE8\xAF\xB7\xE8\x87\xB3\xE5\xB0\x91", "\xE8\xAF\xB7\xE8\x87\xB3\xE5\xB0\x91"},  // no case
        {"yt-dlp cannot be updated now", "yt-dlp cannot be updated now"},
        {"https://www.tiktok.com/@a/video/1 failed", "https://www.tiktok.com/@a/video/1 failed"},
        {"Already a sentence.", "Already a sentence."},
        {"", ""},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(asSentence(in), want) << in;
}

// The language set by one test would otherwise carry over into the next. The destructor also runs
// after a failed test, so each one here starts in English, which the first test's opening
// assertions count on.
class ChosenLanguage : public ::testing::Test {
  protected:
    ~ChosenLanguage() override { setTextLanguage(Language::kEnglish); }
};

TEST_F(ChosenLanguage, TextsComeFromTheChosenTableAndEnglishUntilOneIsChosen) {
    EXPECT_EQ(uiText(TextId::kDownloadButton), "Download now");
    EXPECT_EQ(uiText(TextId::kProgressLinks, {"3", "8"}), "3 of 8 links");
    // Starting from the English text makes insert fail for a translation left in English as well
    // as for two languages that share a text.
    std::set<std::string> seen{std::string(uiText(TextId::kDownloadButton))};
    for (Language language : kTranslations) {
        setTextLanguage(language);
        EXPECT_TRUE(seen.insert(std::string(uiText(TextId::kDownloadButton))).second) << languageName(language);
        const std::string line = uiText(TextId::kProgressLinks, {"3", "8"});
        // Wording and order differ by language, so only the presence of both numbers is checked.
        EXPECT_NE(line.find('3'), std::string::npos) << line;
        EXPECT_NE(line.find('8'), std::string::npos) << line;
    }
}

TEST_F(ChosenLanguage, CountsTakeEachLanguagesSingular) {
    struct Case {
        Language language;
        int64_t n;
        bool singular;
    };
    // Zero separates the languages: singular in Portuguese but not in English, Spanish or Chinese,
    // so comparing n with 1 is not enough.
    const Case cases[] = {
        {Language::kEnglish, 0, false},           {Language::kEnglish, 1, true},
        {Language::kEnglish, 2, false},           {Language::kSpanish, 1, true},
        {Language::kSpanish, 0, false},           {Language::kPortugueseBrazil, 0, true},
        {Language::kPortugueseBrazil, 1, true},   {Language::kPortugueseBrazil, 2, false},
        {Language::kChineseSimplified, 0, false}, {Language::kChineseSimplified, 1, true},
        {Language::kChineseSimplified, 2, false},
    };
    for (const auto& c : cases) {
        setTextLanguage(c.language);
        const std::string n = std::to_string(c.n);
        // uiText without arguments gives the pattern unfilled, and formatText puts the count in
        // {1}. uiCountText must choose the same pattern and supply the count itself.
        const std::string want =
            formatText(uiText(c.singular ? TextId::kNoticeFailedOne : TextId::kNoticeFailedMany), {n});
        EXPECT_EQ(uiCountText(c.n, TextId::kNoticeFailedOne, TextId::kNoticeFailedMany), want)
            << languageName(c.language) << " " << c.n;
    }
    setTextLanguage(Language::kEnglish);
    // The list holds only what the text needs besides the count, here the time.
    EXPECT_EQ(uiCountText(1, TextId::kWaitingOne, TextId::kWaitingMany, {"20:35"}),
              "1 failed link waits for its next try (at 20:35); Download now tries it at once");
    EXPECT_EQ(uiCountText(4, TextId::kWaitingOne, TextId::kWaitingMany, {"20:35"}),
              "4 failed links wait for their next try (the first at 20:35); Download now tries them at once");
}

// Chinese words do not change with the count, but "the earliest" and "one at a time" do
// not belong to a single cookie or a single link.
TEST_F(ChosenLanguage, ChineseCountsASingleItemWithItsOneText) {
    setTextLanguage(Language::kChineseSimplified);
    // Both calls pass the same arguments and only the count picks the text: with 7 the date
    // follows 最早, "earliest", with 1 it does not.
    EXPECT_EQ(uiCountText(1, TextId::kSignedInOne, TextId::kSignedInMany, {"tiktok.com", "2030/1/1"}),
              "已用 tiktok.com 的 1 个 Cookie 登录（于 2030/1/1 过期）");
    EXPECT_EQ(uiCountText(7, TextId::kSignedInOne, TextId::kSignedInMany, {"tiktok.com", "2030/1/1"}),
              "已用 tiktok.com 的 7 个 Cookie 登录（最早于 2030/1/1 过期）");
    EXPECT_EQ(uiCountText(1, TextId::kServiceQueuedOne, TextId::kServiceQueuedMany, {"TikTok"}),
              "TikTok：1 个链接待下载");
    EXPECT_EQ(uiCountText(20, TextId::kServiceQueuedOne, TextId::kServiceQueuedMany, {"TikTok"}),
              "TikTok：20 个链接待下载（每次下载一个，与其他网站同时进行）");
    EXPECT_EQ(uiCountText(1, TextId::kWaitingOne, TextId::kWaitingMany, {"20:35"}),
              "1 个失败的链接将于 20:35 重试；“立即下载”可立即重试");
}

// A Chinese text spaces a Latin name or a number from the Chinese beside it, and sets a
// Chinese name against it: one pattern reads right for both.
TEST_F(ChosenLanguage, AChineseArgumentTakesNoSpaceBesideChineseAndALatinOneDoes) {
    setTextLanguage(Language::kChineseSimplified);
    EXPECT_EQ(uiText(TextId::kPickCookiesTitle, {"小红书"}), "选择小红书的 cookies.txt");
    EXPECT_EQ(uiText(TextId::kPickCookiesTitle, {"TikTok"}), "选择 TikTok 的 cookies.txt");
    // Each side of an argument is judged by the character there: 美食.txt begins in Chinese and ends
    // in Latin, so it has no space before it and one after, while notes.txt has one on both sides.
    EXPECT_EQ(uiText(TextId::kNoContentFolder, {"美食.txt", "拒绝访问"}), "无法为美食.txt 创建主题文件夹：拒绝访问");
    EXPECT_EQ(uiText(TextId::kNoContentFolder, {"notes.txt", "拒绝访问"}), "无法为 notes.txt 创建主题文件夹：拒绝访问");
    EXPECT_EQ(uiText(TextId::kDownloadsTo, {"笔记", "视频"}), "笔记中的视频将下载到视频");
    EXPECT_EQ(uiText(TextId::kFailedLine, {"链接", "原因"}), "失败：链接 — 原因") << "a dash is not Chinese";
    // Within one text the Chinese name loses its spaces while the count beside it keeps them.
    EXPECT_EQ(uiCountText(1, TextId::kSignedInOne, TextId::kSignedInMany, {"小红书", "2030/1/1"}),
              "已用小红书的 1 个 Cookie 登录（于 2030/1/1 过期）");
    // An English pattern keeps its space before a Chinese name.
    setTextLanguage(Language::kEnglish);
    EXPECT_EQ(uiText(TextId::kPickCookiesTitle, {"小红书"}), "Choose the cookies.txt for 小红书");
}

}  // namespace
}  // namespace tw
