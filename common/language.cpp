/*
 * Picks the interface language from a preference list and fills numbered placeholders in text
 * patterns. Language tags are first brought to one spelling, then compared by whole subtags in the
 * user's order. Both the filling and the listing of placeholders rest on one recogniser, so they
 * agree on what counts as a placeholder. No state is kept between calls.
 */
#include "common/language.h"

#include <algorithm>

namespace tw {

namespace {

// The tag in lower case with "_" read as "-": Windows writes "-", some tools "_".
std::string normalisedTag(std::string_view tag) {
    std::string t(tag);
    for (char& c : t) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c == '_') c = '-';
    }
    return t;
}

// The character after the prefix must be "-", so that "es" matches "es-mx" but not "est". The size
// test comes first and keeps the index in range.
bool hasPrefix(std::string_view tag, std::string_view prefix) {
    return tag == prefix ||
           (tag.size() > prefix.size() && tag.substr(0, prefix.size()) == prefix && tag[prefix.size()] == '-');
}

// The placeholder number at `p` ("{N}"), or 0.
int placeholderAt(std::string_view s, size_t p) {
    // Needs three characters from `p` on. In "{12}" the third is "2", not "}", so a two-digit
    // number is no placeholder.
    if (p + 2 >= s.size() || s[p] != '{' || s[p + 2] != '}') return 0;
    return s[p + 1] >= '1' && s[p + 1] <= '9' ? s[p + 1] - '0' : 0;
}

}  // namespace

// The user's order outranks the order of the tests: {"fr-FR", "pt-PT", "en-US"} skips French and
// gives Brazilian Portuguese. A tag such as "zh-TW" matches nothing here and the next preference
// is tried.
Language chooseLanguage(const std::vector<std::string>& preferred) {
    for (const auto& raw : preferred) {
        const std::string tag = normalisedTag(raw);
        if (hasPrefix(tag, "zh-hans") || hasPrefix(tag, "zh-cn") || hasPrefix(tag, "zh-sg")) {
            return Language::kChineseSimplified;
        }
        if (hasPrefix(tag, "pt")) return Language::kPortugueseBrazil;
        if (hasPrefix(tag, "es")) return Language::kSpanish;
        // English needs its own test although it is also the fallback: without it {"en-US",
        // "es-MX"} would give Spanish.
        if (hasPrefix(tag, "en")) return Language::kEnglish;
    }
    return Language::kEnglish;
}

std::string formatText(std::string_view pattern, std::initializer_list<std::string_view> args) {
    return formatText(pattern, std::span<const std::string_view>(args.begin(), args.size()));
}

// One pass from left to right: "{1} of {2}" with "3" and "7" gives "3 of 7". Inserted arguments
// are not scanned again, so a file name that contains "{2}" comes out as it is.
std::string formatText(std::string_view pattern, std::span<const std::string_view> args) {
    std::string out;
    out.reserve(pattern.size() + 32);
    for (size_t p = 0; p < pattern.size();) {
        const int n = placeholderAt(pattern, p);
        if (n > 0 && static_cast<size_t>(n) <= args.size()) {
            out += args[static_cast<size_t>(n - 1)];
            p += 3;
            continue;
        }
        // With one argument, "{2}" fails the test above, and its three characters are copied one
        // by one.
        out += pattern[p++];
    }
    return out;
}

std::vector<int> placeholdersOf(std::string_view pattern) {
    std::vector<int> found;
    for (size_t p = 0; p < pattern.size(); ++p) {
        if (int n = placeholderAt(pattern, p); n > 0) found.push_back(n);
    }
    // std::unique drops only equal neighbours, so the sort must come first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

}  // namespace tw
