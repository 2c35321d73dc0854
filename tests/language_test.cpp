#include "common/language.h"

#include <string>
#include <vector>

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

}  // namespace
}  // namespace tw
