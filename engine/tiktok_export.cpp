#include "engine/tiktok_export.h"

#include <array>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/text_file.h"
#include "common/unicode.h"
#include "common/winpath.h"
#include "engine/links.h"

namespace tw {

namespace {

using Json = nlohmann::json;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kNotAnExport = "not a TikTok data export";

std::string asciiLower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if ('A' <= c && c <= 'Z') c = static_cast<char>(c | 0x20);
    }
    return out;
}

template <size_t N>
bool isOneOf(std::string_view lowered, const std::array<std::string_view, N>& names) {
    for (std::string_view name : names) {
        if (lowered == name) return true;
    }
    return false;
}

// Keys and names in lower case, as they are compared.
constexpr std::array<std::string_view, 3> kRoots = {"likes and favorites", "activity", "your activity"};
constexpr std::array<std::string_view, 2> kLikeLists = {"itemfavoritelist", "favoritevideolist"};
constexpr std::array<std::string_view, 2> kFavouriteSections = {"favorite videos", "favourite videos"};
constexpr std::array<std::string_view, 2> kLinkKeys = {"link", "videolink"};
constexpr std::array<std::string_view, 2> kFavouriteFiles = {"favorite videos.txt", "favourite videos.txt"};

// One list as it is read: its links, each video once, and the entries without one.
class ListBuilder {
  public:
    explicit ListBuilder(TikTokList kind) { list_.kind = kind; }

    void found() { present_ = true; }

    // One entry, with the text its link was given as (null: none).
    void entry(const std::string* link) {
        std::string key = link != nullptr ? videoKeyOf(*link) : std::string();
        if (!key.starts_with("tiktok:")) {
            ++list_.unreadable;
            return;
        }
        if (seen_.insert(std::move(key)).second) list_.links.push_back(validVideoURL(*link));
    }

    void addTo(TikTokExport& out) && {
        if (present_) out.lists.push_back(std::move(list_));
    }

  private:
    TikTokExportList list_;
    std::unordered_set<std::string> seen_;
    bool present_ = false;
};

// Reads the JSON form as it streams by, keeping only the path to the value at hand: the
// keys of the top-level object, of a root object and of a section object, then the list
// and its entries. An export's other data (its watch history can be most of the file)
// passes without being kept.
class ExportReader : public nlohmann::json_sax<Json> {
  public:
    ExportReader(ListBuilder& likes, ListBuilder& favourites) : likes_(likes), favourites_(favourites) {}

    bool isExport() const { return isExport_; }
    const std::string& parseError() const { return parseError_; }

    bool null() override {
        // A list written as null is there, and empty.
        if (ListBuilder* list = listAtThisKey()) list->found();
        return scalar();
    }
    bool boolean(bool) override { return scalar(); }
    bool number_integer(number_integer_t) override { return scalar(); }
    bool number_unsigned(number_unsigned_t) override { return scalar(); }
    bool number_float(number_float_t, const string_t&) override { return scalar(); }
    bool binary(binary_t&) override { return scalar(); }

    bool string(string_t& value) override {
        if (inEntry() && isOneOf(asciiLower(keys_.back()), kLinkKeys) && !entryLink_) entryLink_ = std::move(value);
        return scalar();
    }

    bool key(string_t& key) override {
        keys_.back() = std::move(key);
        return true;
    }

    bool start_object(std::size_t) override {
        if (inList()) {
            entryLink_.reset();
        } else if (depth() == 1 && isObject_[0] && isOneOf(asciiLower(keys_[0]), kRoots)) {
            isExport_ = true;
        }
        open(true);
        return true;
    }

    bool end_object() override {
        close();
        if (inList()) current_->entry(entryLink_ ? &*entryLink_ : nullptr);
        return true;
    }

    bool start_array(std::size_t) override {
        ListBuilder* list = listAtThisKey();
        // A list's element that is a list itself is no entry.
        if (inList()) current_->entry(nullptr);
        open(false);
        if (list != nullptr) {
            list->found();
            current_ = list;
            listDepth_ = depth();
        }
        return true;
    }

    bool end_array() override {
        if (depth() == listDepth_) {
            current_ = nullptr;
            listDepth_ = 0;
        }
        close();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        parseError_ = ex.what();
        return false;
    }

  private:
    size_t depth() const { return isObject_.size(); }
    void open(bool object) {
        isObject_.push_back(object);
        keys_.emplace_back();
    }
    void close() {
        isObject_.pop_back();
        keys_.pop_back();
    }

    // Whether the value at hand is an element of a list being read.
    bool inList() const { return current_ != nullptr && depth() == listDepth_; }
    // Whether the value at hand is a member of one of its entries.
    bool inEntry() const { return current_ != nullptr && depth() == listDepth_ + 1 && isObject_.back(); }

    // A value that is a list's element and no object is an entry without a link.
    bool scalar() {
        if (inList()) current_->entry(nullptr);
        return true;
    }

    // The list that the value at hand is, by its path: top-level object > root > section >
    // list key.
    ListBuilder* listAtThisKey() {
        if (depth() != 3 || !isObject_[0] || !isObject_[1] || !isObject_[2]) return nullptr;
        if (!isOneOf(asciiLower(keys_[0]), kRoots)) return nullptr;
        const std::string section = asciiLower(keys_[1]);
        const std::string list = asciiLower(keys_[2]);
        if (section == "like list" && isOneOf(list, kLikeLists)) return &likes_;
        if (isOneOf(section, kFavouriteSections) && list == "favoritevideolist") return &favourites_;
        return nullptr;
    }

    ListBuilder& likes_;
    ListBuilder& favourites_;
    // One per open object or array, outermost first; an object's key is its member's.
    std::vector<bool> isObject_;
    std::vector<std::string> keys_;
    ListBuilder* current_ = nullptr;
    size_t listDepth_ = 0;
    std::optional<std::string> entryLink_;
    bool isExport_ = false;
    std::string parseError_;
};

Result<TikTokExport> readJSON(std::string_view text) {
    ListBuilder likes(TikTokList::likes), favourites(TikTokList::favourites);
    ExportReader reader(likes, favourites);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &reader, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& e) {
        return wrapError(kNotAnExport, makeError(std::string("the JSON does not parse: ") + e.what()));
    }
    if (!ok) return wrapError(kNotAnExport, makeError("the JSON does not parse: " + reader.parseError()));
    if (!reader.isExport()) {
        return wrapError(
            kNotAnExport,
            makeError("its JSON has no \"Likes and Favorites\", \"Activity\" or \"Your Activity\" object"));
    }
    TikTokExport out;
    std::move(likes).addTo(out);
    std::move(favourites).addTo(out);
    return out;
}

Result<TikTokExport> readTXT(TikTokList kind, std::string_view text, std::string_view name) {
    ListBuilder list(kind);
    list.found();
    bool entries = false;
    size_t textLines = 0;
    bool textWithColon = false;
    // The entry being read: whether it has its Date and Link lines, and its link.
    bool hasDate = false, hasLink = false;
    std::string link;
    auto endEntry = [&] {
        if (hasDate || hasLink) list.entry(hasLink ? &link : nullptr);
        hasDate = hasLink = false;
        link.clear();
    };
    for (size_t pos = 0; pos < text.size();) {
        size_t lf = text.find('\n', pos);
        if (lf == std::string_view::npos) lf = text.size();
        std::string_view line = trimUnicodeSpace(text.substr(pos, lf - pos));
        pos = lf + 1;
        if (line.empty()) {
            endEntry();
            continue;
        }
        const size_t colon = line.find(':');
        const std::string key =
            colon == std::string_view::npos ? std::string() : asciiLower(trimUnicodeSpace(line.substr(0, colon)));
        const bool isDate = key == "date";
        const bool isLink = isOneOf(key, kLinkKeys);
        if (!isDate && !isLink) {
            ++textLines;
            textWithColon = textWithColon || colon != std::string_view::npos;
            continue;
        }
        entries = true;
        if ((isDate && hasDate) || (isLink && hasLink)) endEntry();
        if (isDate) hasDate = true;
        if (isLink) {
            hasLink = true;
            link = trimUnicodeSpace(line.substr(colon + 1));
        }
    }
    endEntry();
    if (!entries && (textLines > 1 || textWithColon)) {
        return wrapError(kNotAnExport, makeError("\"" + std::string(name) + "\" has no Date or Link line"));
    }
    TikTokExport out;
    std::move(list).addTo(out);
    return out;
}

}  // namespace

Result<TikTokExport> readTikTokExport(std::string_view fileName, std::string_view bytes) {
    const std::string text = textFromFileBytes(std::string(bytes));
    std::string_view body = text;
    if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());

    const std::string_view name = baseName(fileName);
    const std::string lowered = asciiLower(name);
    const std::string_view start = trimUnicodeSpace(body);
    if (lowered.ends_with(".json") || start.starts_with('{')) return readJSON(body);
    if (lowered == "like list.txt") return readTXT(TikTokList::likes, body, name);
    if (isOneOf(lowered, kFavouriteFiles)) return readTXT(TikTokList::favourites, body, name);
    return wrapError(kNotAnExport, makeError("\"" + std::string(name) +
                                             "\" is neither its user_data JSON nor its Like List or "
                                             "Favorite Videos TXT"));
}

std::string tiktokListFileText(std::string_view topic, const std::vector<std::string>& links) {
    std::string out = "# topic: ";
    for (char c : topic) out += (c == '\r' || c == '\n') ? ' ' : c;
    out += "\r\n";
    for (const std::string& link : links) {
        out += link;
        out += "\r\n";
    }
    return out;
}

}  // namespace tw
