#pragma once

#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The languages the program speaks and the one formatting rule of its texts. Pure text
// functions, any thread.
namespace tw {

enum class Language { kEnglish, kChineseSimplified, kPortugueseBrazil, kSpanish };

// The first language of `preferred` (the user's Windows UI languages, most wanted first,
// as tags such as "zh-Hans-CN", "pt-BR", "es-MX") that the program has: Simplified
// Chinese for zh-Hans, zh-CN and zh-SG, Brazilian Portuguese for any Portuguese, Spanish
// for any Spanish; English when none is.
Language chooseLanguage(const std::vector<std::string>& preferred);

// `pattern` with each placeholder {1} to {9} replaced by that argument, by position, so
// a translation may put them in another order; a placeholder without its argument, and
// any other brace, stays as written.
std::string formatText(std::string_view pattern, std::span<const std::string_view> args);
std::string formatText(std::string_view pattern, std::initializer_list<std::string_view> args);

// The placeholders of `pattern`, in ascending order, each once ("{2} of {1}" gives {1, 2}).
std::vector<int> placeholdersOf(std::string_view pattern);

}  // namespace tw
