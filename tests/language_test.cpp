#include "common/language.h"

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/texts.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(ChooseLanguage, TakesTheFirstPreferredLanguageTheProgramHas) {
    struct Case {
        std::vector<std::string> preferred;
        Language want;
    };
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
    EXPECT_EQ(formatText("{2} \xE4\xB8\xAA\xE4\xB8\xAD\xE7\x9A\x84\xE7\xAC\xAC {1} \xE4\xB8\xAA", {"3", "8"}),
              "8 \xE4\xB8\xAA\xE4\xB8\xAD\xE7\x9A\x84\xE7\xAC\xAC 3 \xE4\xB8\xAA");
    EXPECT_EQ(formatText("{1}{1}", {"ab"}), "abab");
    EXPECT_EQ(formatText("{1} {3} {0} {x} { {", {"a", "b"}), "a {3} {0} {x} { {");
    EXPECT_EQ(formatText("{1}", {"{2}", "no"}), "{2}") << "an argument is never read as a pattern";
    EXPECT_EQ(formatText("", {"a"}), "");
}

TEST(PlaceholdersOf, ListsEachPlaceholderOnceInOrder) {
    EXPECT_EQ(placeholdersOf("{2} of {1}, {2}"), (std::vector<int>{1, 2}));
    EXPECT_TRUE(placeholdersOf("no {0} or {10} or {a}").empty());
    EXPECT_TRUE(placeholdersOf("plain").empty());
}

constexpr Language kTranslations[] = {Language::kChineseSimplified, Language::kPortugueseBrazil, Language::kSpanish};

std::string languageName(Language l) {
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
    ASSERT_EQ(english.size(), kTextCount);
    for (Language language : kTranslations) {
        const std::string name = languageName(language);
        std::vector<int> seen(kTextCount, 0);
        for (const TextEntry& e : textTable(language)) {
            const auto i = static_cast<size_t>(e.id);
            if (i >= kTextCount) {
                ADD_FAILURE() << name << " has a key English lacks: " << i;
                continue;
            }
            ++seen[i];
            EXPECT_FALSE(e.text.empty()) << name << " " << textName(e.id) << " is empty";
            EXPECT_EQ(placeholdersOf(e.text), placeholdersOf(english[i].text))
                << name << " " << textName(e.id) << ": \"" << e.text << "\"";
        }
        for (size_t i = 0; i < kTextCount; ++i) {
            EXPECT_EQ(seen[i], 1) << name << " has " << textName(static_cast<TextId>(i)) << " " << seen[i] << " times";
        }
    }
}

// A language that never takes the singular shows its plural text for one as well, so a
// plural text that reads "them" or "the first" would be wrong for one item: each of its
// pairs must be one text that reads right for any count.
TEST(TextTables, ALanguageWithoutASingularUsesOneTextForEveryCount) {
    for (Language language : kTranslations) {
        bool singular = false;
        for (int64_t n = 0; n < 1000 && !singular; ++n) singular = takesSingular(language, n);
        if (singular) continue;
        const auto table = textTable(language);
        std::map<std::string, std::string_view> texts;
        for (const TextEntry& e : table) texts[std::string(textName(e.id))] = e.text;
        int pairs = 0;
        for (const auto& [name, text] : texts) {
            if (!name.ends_with("One")) continue;
            auto many = texts.find(name.substr(0, name.size() - 3) + "Many");
            if (many == texts.end()) continue;
            ++pairs;
            EXPECT_EQ(text, many->second) << languageName(language) << " " << name;
        }
        EXPECT_GT(pairs, 5) << languageName(language);
    }
}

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

class ChosenLanguage : public ::testing::Test {
  protected:
    ~ChosenLanguage() override { setTextLanguage(Language::kEnglish); }
};

TEST_F(ChosenLanguage, TextsComeFromTheChosenTableAndEnglishUntilOneIsChosen) {
    EXPECT_EQ(uiText(TextId::kDownloadButton), "Download now");
    EXPECT_EQ(uiText(TextId::kProgressLinks, {"3", "8"}), "3 of 8 links");
    std::set<std::string> seen{std::string(uiText(TextId::kDownloadButton))};
    for (Language language : kTranslations) {
        setTextLanguage(language);
        EXPECT_TRUE(seen.insert(std::string(uiText(TextId::kDownloadButton))).second) << languageName(language);
        const std::string line = uiText(TextId::kProgressLinks, {"3", "8"});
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
    const Case cases[] = {
        {Language::kEnglish, 0, false},           {Language::kEnglish, 1, true},
        {Language::kEnglish, 2, false},           {Language::kSpanish, 1, true},
        {Language::kSpanish, 0, false},           {Language::kPortugueseBrazil, 0, true},
        {Language::kPortugueseBrazil, 1, true},   {Language::kPortugueseBrazil, 2, false},
        {Language::kChineseSimplified, 1, false},
    };
    for (const auto& c : cases) {
        setTextLanguage(c.language);
        const std::string n = std::to_string(c.n);
        const std::string want =
            formatText(uiText(c.singular ? TextId::kNoticeFailedOne : TextId::kNoticeFailedMany), {n});
        EXPECT_EQ(uiCountText(c.n, TextId::kNoticeFailedOne, TextId::kNoticeFailedMany), want)
            << languageName(c.language) << " " << c.n;
    }
    setTextLanguage(Language::kEnglish);
    EXPECT_EQ(uiCountText(1, TextId::kWaitingOne, TextId::kWaitingMany, {"20:35"}),
              "1 failed link waits for its next try (at 20:35); Download now tries it at once");
    EXPECT_EQ(uiCountText(4, TextId::kWaitingOne, TextId::kWaitingMany, {"20:35"}),
              "4 failed links wait for their next try (the first at 20:35); Download now tries them at once");
}

}  // namespace
}  // namespace tw
