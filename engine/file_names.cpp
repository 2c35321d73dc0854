#include "engine/file_names.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "common/texts.h"
#include "common/unicode.h"

namespace tw {

namespace {

enum class Field { kDate, kTime, kUploader, kTitle, kId, kService };

struct FieldName {
    std::string_view name;
    Field field;
};
constexpr FieldName kFields[] = {
    {"date", Field::kDate},   {"time", Field::kTime}, {"uploader", Field::kUploader},
    {"title", Field::kTitle}, {"id", Field::kId},     {"service", Field::kService},
};

constexpr size_t kDateUnits = 10;         // YYYY-MM-DD
constexpr size_t kTimeUnits = 4;          // HHMM
constexpr size_t kMaxUploaderBytes = 48;  // a handle, or a nickname of 16 CJK characters
constexpr size_t kMaxTitleBytes = 120;
constexpr size_t kMinTitleBytes = 12;  // less reads as a stray fragment; the id alone then

// Brackets around a field go with it when it is missing: "({uploader})".
constexpr char32_t kOpening[] = {U'(',      U'[',      U'\uFF08', U'\u3010', U'\u300C',
                                 U'\u300E', U'\u3014', U'\uFF3B', U'\u300A', U'\u3008'};
constexpr char32_t kClosing[] = {U')',      U']',      U'\uFF09', U'\u3011', U'\u300D',
                                 U'\u300F', U'\u3015', U'\uFF3D', U'\u300B', U'\u3009'};

// A template's text and fields in order: text, field, text, ..., field, text. A field
// that can be missing carries the text that goes with it.
struct Part {
    std::optional<Field> field;
    std::string text;           // a text part's text
    std::string before, after;  // a field's own text, shown only with it
};

size_t utf16Units(std::string_view s) {
    size_t units = 0;
    for (size_t i = 0; i < s.size();) {
        size_t width = 1;
        units += decodeRune(s, i, &width) >= 0x10000 ? 2 : 1;
        i += width;
    }
    return units;
}

bool isAny(char32_t r, std::span<const char32_t> set) {
    return std::find(set.begin(), set.end(), r) != set.end();
}

// The bytes of `s`'s leading runes in `set`, and of its trailing ones.
size_t leadingIn(std::string_view s, std::span<const char32_t> set) {
    size_t i = 0;
    while (i < s.size()) {
        size_t width = 1;
        if (!isAny(decodeRune(s, i, &width), set)) break;
        i += width;
    }
    return i;
}
size_t trailingIn(std::string_view s, std::span<const char32_t> set) {
    size_t end = s.size();
    while (end > 0) {
        size_t start = end - 1;
        while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        size_t width = 1;
        if (!isAny(decodeRune(s, start, &width), set)) break;
        end = start;
    }
    return s.size() - end;
}

Error refusal(TextId id, std::initializer_list<std::string_view> args = {}) {
    return makeError(uiText(id, args));
}

// `tmpl` as parts, with each missing field's separator and brackets given to it.
Result<std::vector<Part>> parse(std::string_view tmpl, std::string_view service) {
    tmpl = trimUnicodeSpace(tmpl);
    if (!isValidUTF8(tmpl)) return refusal(TextId::kFileNameForbidden);
    if (utf16Units(tmpl) > kMaxTemplateUnits) {
        return refusal(TextId::kFileNameTooLong, {std::to_string(kMaxTemplateUnits)});
    }
    std::vector<Part> parts(1);
    bool named = false;
    for (size_t i = 0; i < tmpl.size();) {
        const char c = tmpl[i];
        if (c == '\\' || c == '/') return refusal(TextId::kFileNameSeparator);
        if (std::string_view(":*?\"<>|").find(c) != std::string_view::npos || static_cast<unsigned char>(c) < 0x20 ||
            c == 0x7F) {
            return refusal(TextId::kFileNameForbidden);
        }
        if (c == '}') return refusal(TextId::kFileNameUnknownField, {"}"});
        if (c != '{') {
            size_t width = 1;
            decodeRune(tmpl, i, &width);
            parts.back().text.append(tmpl.substr(i, width));
            i += width;
            continue;
        }
        const size_t close = tmpl.find_first_of("{}", i + 1);
        if (close == std::string_view::npos || tmpl[close] != '}') {
            return refusal(TextId::kFileNameUnknownField,
                           {tmpl.substr(i, close == std::string_view::npos ? close : close - i)});
        }
        const std::string_view name = tmpl.substr(i + 1, close - i - 1);
        i = close + 1;
        auto known =
            std::find_if(std::begin(kFields), std::end(kFields), [&](const auto& f) { return f.name == name; });
        if (known == std::end(kFields)) {
            return refusal(TextId::kFileNameUnknownField, {tmpl.substr(i - name.size() - 2, name.size() + 2)});
        }
        named = named || known->field == Field::kId;
        Part field;
        field.field = known->field;
        // A run of yt-dlp downloads from one service: {service} is text that never goes missing.
        if (known->field == Field::kService) field.text = service;
        parts.push_back(std::move(field));
        parts.emplace_back();
    }
    if (!named) return refusal(TextId::kFileNameNeedsId);

    // Parts alternate text (even) and field (odd). The id is never missing: the text on a
    // field's side toward it goes with the field, so "{date} - {id} - {title}" without a
    // date is "{id} - {title}" and without a title "{date} - {id}".
    auto missable = [&](size_t p) {
        return p < parts.size() && parts[p].field && *parts[p].field != Field::kId &&
               *parts[p].field != Field::kService;
    };
    auto idAfter = [&](size_t p) {
        for (size_t q = p + 2; q < parts.size(); q += 2) {
            if (*parts[q].field == Field::kId) return true;
        }
        return false;
    };
    for (size_t t = 0; t < parts.size(); t += 2) {
        // The text between two fields: the closing brackets of the one before it, a
        // separator, the opening brackets of the one after it. The id's stay.
        const std::string text = std::move(parts[t].text);
        const bool left = t > 0, right = t + 1 < parts.size();
        const size_t closers = left ? leadingIn(text, kClosing) : 0;
        const size_t openers = right ? trailingIn(std::string_view(text).substr(closers), kOpening) : 0;
        std::string closing = text.substr(0, closers), opening = text.substr(text.size() - openers);
        std::string middle = text.substr(closers, text.size() - closers - openers);
        if (left && right && missable(t - 1) && idAfter(t - 1)) {
            closing += middle;
            middle.clear();
        } else if (left && right && missable(t + 1) && !idAfter(t + 1)) {
            opening = middle + opening;
            middle.clear();
        }
        if (left && missable(t - 1)) {
            parts[t - 1].after = std::move(closing);
            closing.clear();
        }
        if (right && missable(t + 1)) {
            parts[t + 1].before = std::move(opening);
            opening.clear();
        }
        parts[t].text = closing + middle + opening;
    }
    return parts;
}

// Text yt-dlp is to write as it is. yt-dlp expands environment variables ($NAME, ${NAME};
// %NAME% on Windows) and a leading "~" in the whole template before it fills the fields,
// and reads % as a field: "%%" is a "%" (its own expansion keeps it so), a field's default
// text is never expanded when nothing after the "$" can name a variable.
std::string literal(std::string_view text, bool templateStart) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            out += "%%";
        } else if (c == '$' || (c == '~' && templateStart && i == 0)) {
            out += "%(tarrowind_text|";
            out += c;
            out += ")s";
        } else {
            out += c;
        }
    }
    return out;
}

// Text yt-dlp writes only when `key`'s field has a value: the field's replacement. A
// replacement cannot hold a parenthesis (Python's % formatting, which yt-dlp's template
// check runs, pairs them within a key), and "%" and "$" there could be expanded: those
// four are written as their full-width forms, which yt-dlp's NFKC conversion (+U) turns
// back.
// Braces are doubled, as Python's format() that fills a replacement reads them.
std::string whenPresent(std::string_view key, std::string_view text) {
    std::string out, run;
    auto flush = [&] {
        if (run.empty()) return;
        out.append("%(").append(key).append("&").append(run).append("|)s");
        run.clear();
    };
    for (char c : text) {
        const std::string_view wide = c == '('   ? "\xEF\xBC\x88"
                                      : c == ')' ? "\xEF\xBC\x89"
                                      : c == '%' ? "\xEF\xBC\x85"
                                      : c == '$' ? "\xEF\xBC\x84"
                                                 : "";
        if (!wide.empty()) {
            flush();
            out.append("%(").append(key).append("&").append(wide).append("|)+U");
        } else if (c == '{' || c == '}') {
            run.append(2, c);
        } else {
            run += c;
        }
    }
    flush();
    return out;
}

}  // namespace

std::string knownFileNames(std::string_view value) {
    for (std::string_view choice : kFileNameChoices) {
        if (value == choice) return std::string(choice);
    }
    return std::string(kFileNamesUploaderTitle);
}

std::string knownFileTime(std::string_view value) {
    return std::string(value == kFileTimePublish ? kFileTimePublish : kFileTimeDownload);
}

std::string nameTemplateOf(const FileSettings& s) {
    if (s.Names == kFileNamesCustom) return s.NameTemplate;
    if (s.Names == kFileNamesDateUploaderTitle) return "{date}-{uploader}-{id}-{title}";
    if (s.Names == kFileNamesDateTitle) return "{date}-{id}-{title}";
    if (s.Names == kFileNamesUploaderDateTitle) return "{uploader}-{date}-{id}-{title}";
    return "{uploader}-{id}-{title}";
}

Error checkNameTemplate(std::string_view tmpl) {
    auto parts = parse(tmpl, "TikTok");
    return parts.ok() ? Error() : parts.error();
}

Error validateFileSettings(const FileSettings& s) {
    if (s.Names != kFileNamesCustom) return Error();
    return checkNameTemplate(s.NameTemplate);
}

std::string exampleFileName(std::string_view tmpl, std::string_view service, const NameFacts& facts) {
    auto parts = parse(tmpl, service);
    if (!parts.ok()) return {};
    std::string name;
    for (const Part& part : parts.value()) {
        if (!part.field || *part.field == Field::kService) {
            name += part.text;
            continue;
        }
        const std::string& value = *part.field == Field::kDate       ? facts.date
                                   : *part.field == Field::kTime     ? facts.time
                                   : *part.field == Field::kUploader ? facts.uploader
                                   : *part.field == Field::kTitle    ? facts.title
                                                                     : facts.id;
        if (!value.empty()) name += part.before + value + part.after;
    }
    return name + "." + facts.ext;
}

std::string ytdlpNameTemplate(std::string_view tmpl, std::string_view service, bool xiaohongshu,
                              const NameBudget& budget) {
    auto parsed = parse(tmpl, service);
    if (!parsed.ok()) return {};
    const std::vector<Part>& parts = parsed.value();
    size_t fixed = 0, uploaders = 0, titles = 0;
    for (const Part& part : parts) {
        fixed += utf16Units(part.text) + utf16Units(part.before) + utf16Units(part.after);
        if (!part.field) continue;
        switch (*part.field) {
            case Field::kDate:
                fixed += kDateUnits;
                break;
            case Field::kTime:
                fixed += kTimeUnits;
                break;
            case Field::kId:
                fixed += budget.idUnits;
                break;
            case Field::kService:
                break;
            case Field::kUploader:
                ++uploaders;
                break;
            case Field::kTitle:
                ++titles;
                break;
        }
    }
    if (fixed > budget.units) return {};
    // What the fixed parts leave is shared by the uploader (a third at most) and the title.
    // UTF-8 never takes fewer bytes than UTF-16 takes units, so byte limits bound the units
    // whatever the script; yt-dlp's replacement of the characters Windows forbids in a
    // title keeps one unit for each.
    const size_t rest = budget.units - fixed;
    const size_t uploaderBytes = uploaders ? std::min(kMaxUploaderBytes, rest / 3 / uploaders) : 0;
    const size_t titleBytes = titles ? std::min(kMaxTitleBytes, (rest - uploaders * uploaderBytes) / titles) : 0;
    if (titles && titleBytes < kMinTitleBytes) return {};

    const std::string uploader = xiaohongshu ? "uploader" : "uploader,uploader_id";
    std::string out;
    for (const Part& part : parts) {
        if (!part.field || *part.field == Field::kService) {
            out += literal(part.text, out.empty());
            continue;
        }
        std::string key, value;
        switch (*part.field) {
            case Field::kDate:
                // UTC: yt-dlp's own upload_date is the timestamp's date in UTC.
                key = "timestamp>%Y-%m-%d,upload_date>%Y-%m-%d";
                value = "%(" + key + "|)s";
                break;
            case Field::kTime:
                key = "timestamp>%H%M";
                value = "%(" + key + "|)s";
                break;
            case Field::kUploader:
                key = uploader;
                value = "%(" + key + "|)." + std::to_string(uploaderBytes) + "B";
                break;
            case Field::kTitle:
                key = "title";
                value = "%(title|)." + std::to_string(titleBytes) + "B";
                break;
            case Field::kId:
                out += "%(id)s";
                continue;
            case Field::kService:
                continue;
        }
        out += whenPresent(key, part.before) + value + whenPresent(key, part.after);
    }
    return out + std::string(kPartTemplate) + ".%(ext)s";
}

}  // namespace tw
