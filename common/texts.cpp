#include "common/texts.h"

#include <array>
#include <atomic>
#include <vector>

#include "common/unicode.h"

namespace tw {

// A const at namespace scope is private to its source file by default; extern makes these names
// refer to tables defined elsewhere.
extern const std::span<const TextEntry> kChineseSimplifiedTexts;
extern const std::span<const TextEntry> kPortugueseBrazilTexts;
extern const std::span<const TextEntry> kSpanishTexts;

namespace {

// Expanded from the same list as TextId, so entry i has the key with value i. kTextNames relies on
// the same order, as textName indexes it directly.
constexpr TextEntry kEnglishTexts[] = {
#define TW_TEXT_ENTRY(id, english) {TextId::id, english},
    TW_TEXTS(TW_TEXT_ENTRY)
#undef TW_TEXT_ENTRY
};

constexpr std::string_view kTextNames[] = {
#define TW_TEXT_NAME(id, english) #id,
    TW_TEXTS(TW_TEXT_NAME)
#undef TW_TEXT_NAME
};

// Must equal the number of Language values, since the language is used as an array index. A new
// language needs this count raised and its own case in textTable, or it would index past the end
// or show English.
constexpr size_t kLanguageCount = 4;

using Index = std::array<std::string_view, kTextCount>;

// Each language's texts by key, English filling what a table lacks (the tables' check
// keeps that from happening in a build that passed its tests).
const std::array<Index, kLanguageCount>& indexes() {
    static const std::array<Index, kLanguageCount> built = [] {
        std::array<Index, kLanguageCount> all{};
        for (size_t l = 0; l < kLanguageCount; ++l) {
            // English goes in first and the language's table then overwrites it, so a key the
            // table lacks keeps its English text. If a table has a key twice, the later entry
            // wins.
            for (const TextEntry& e : kEnglishTexts) all[l][static_cast<size_t>(e.id)] = e.text;
            for (const TextEntry& e : textTable(static_cast<Language>(l))) {
                if (static_cast<size_t>(e.id) < kTextCount) all[l][static_cast<size_t>(e.id)] = e.text;
            }
        }
        return all;
    }();
    return built;
}

// Relaxed order is enough because no other data is published through this value.
std::atomic<Language> chosen{Language::kEnglish};

// Chinese ideographs, CJK punctuation and full-width forms: Chinese sets them with no
// space between, and with one between them and a Latin word or a number.
bool isCJK(char32_t c) {
    return (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) ||
           (c >= 0xFF00 && c <= 0xFFEF) || (c >= 0x20000 && c <= 0x3FFFF);
}

bool startsCJK(std::string_view s) {
    size_t width = 0;
    return !s.empty() && isCJK(decodeRune(s, 0, &width));
}

bool endsCJK(std::string_view s) {
    size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
    if (i == 0) return false;
    size_t width = 0;
    return isCJK(decodeRune(s, i - 1, &width));
}

// The pattern filled with `args` by position. A Chinese pattern spaces its placeholders
// from the Chinese beside them, for a Latin name or a number ("选择 TikTok 的"); a space
// between an argument and Chinese goes when the argument's own letter there is Chinese
// too ("选择小红书的"), so that one pattern reads right for both.
std::string fillPattern(std::string_view pattern, std::span<const std::string_view> args) {
    auto argAt = [&](size_t p) -> std::string_view {
        if (p + 2 >= pattern.size() || pattern[p] != '{' || pattern[p + 2] != '}') return {};
        const int n = pattern[p + 1] - '0';
        if (n < 1 || n > 9 || static_cast<size_t>(n) > args.size()) return {};
        return args[static_cast<size_t>(n - 1)];
    };
    std::string kept;
    kept.reserve(pattern.size());
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == ' ') {
            const std::string_view before = pattern.substr(0, p), after = pattern.substr(p + 1);
            const std::string_view next = argAt(p + 1);
            if (endsCJK(before) && startsCJK(next)) continue;
            const std::string_view previous = p >= 3 ? argAt(p - 3) : std::string_view();
            if (startsCJK(after) && endsCJK(previous)) continue;
        }
        kept += pattern[p];
    }
    return formatText(kept, args);
}

}  // namespace

bool takesSingular(Language language, int64_t n) {
    switch (language) {
        case Language::kPortugueseBrazil:
            return n == 0 || n == 1;
        case Language::kChineseSimplified:
        case Language::kEnglish:
        case Language::kSpanish:
            break;
    }
    return n == 1;
}

void setTextLanguage(Language language) {
    chosen.store(language, std::memory_order_relaxed);
}

Language textLanguage() {
    return chosen.load(std::memory_order_relaxed);
}

std::string_view uiText(TextId id) {
    size_t i = static_cast<size_t>(id);
    // A value outside the list, kCount included, gives an empty text instead of a read past the
    // array.
    if (i >= kTextCount) return {};
    return indexes()[static_cast<size_t>(textLanguage())][i];
}

std::string uiText(TextId id, std::initializer_list<std::string_view> args) {
    return fillPattern(uiText(id), std::span<const std::string_view>(args.begin(), args.size()));
}

std::string uiCountText(int64_t n, TextId one, TextId many, std::initializer_list<std::string_view> more) {
    std::string number = std::to_string(n);
    std::vector<std::string_view> args{number};
    args.insert(args.end(), more.begin(), more.end());
    std::string_view pattern = uiText(takesSingular(textLanguage(), n) ? one : many);
    return fillPattern(pattern, args);
}

std::string asSentence(std::string_view text) {
    if (text.starts_with("yt-dlp") || text.find("://") < text.find(' ')) return std::string(text);
    if (text.empty()) return {};
    // The first letter may take several bytes in UTF-8, so its width is decoded and the whole
    // character is raised; cutting after one byte would split it.
    size_t width = 1;
    (void)decodeRune(text, 0, &width);
    std::string out = toUpperSimple(text.substr(0, width));
    out.append(text.substr(width));
    return out;
}

// Reads the English row directly and never looks at the chosen language, so setTextLanguage cannot
// change its result.
std::string englishText(TextId id, std::initializer_list<std::string_view> args) {
    size_t i = static_cast<size_t>(id);
    if (i >= kTextCount) return {};
    return formatText(indexes()[static_cast<size_t>(Language::kEnglish)][i], args);
}

std::string_view textName(TextId id) {
    size_t i = static_cast<size_t>(id);
    return i < kTextCount ? kTextNames[i] : std::string_view();
}

// Returns the table without the English filling that indexes() adds, so gaps and duplicates stay
// visible to the caller.
std::span<const TextEntry> textTable(Language language) {
    switch (language) {
        case Language::kChineseSimplified:
            return kChineseSimplifiedTexts;
        case Language::kPortugueseBrazil:
            return kPortugueseBrazilTexts;
        case Language::kSpanish:
            return kSpanishTexts;
        case Language::kEnglish:
            break;
    }
    return kEnglishTexts;
}

}  // namespace tw
