/*
 * Writes changes to the history as JSON lines and replays such lines onto a PersistentState. Each
 * writer ends its lines with a line feed, which applyJournal takes as the sign that a line was
 * written whole. Lines are parsed one by one, so a line that cannot be read is counted and passed
 * over while later ones still apply. applyJournal does not compare the base with anything; a
 * caller gets it from journalBase and has to decide before applying.
 */
#include "engine/journal.h"

#include <nlohmann/json.hpp>

#include "engine/store_json.h"

namespace tw {

namespace {

using Json = nlohmann::json;

// A member's text, or nothing when it is missing or not a string.
const std::string* textOf(const Json& line, const char* key) {
    // The pointer leads into `line` and is valid only while that object lives unchanged.
    auto it = line.find(key);
    return it != line.end() && it->is_string() ? &it->get_ref<const std::string&>() : nullptr;
}

// One line's change applied to `state`; false when the line is no change this version knows.
bool applyLine(std::string_view text, PersistentState& state) {
    // With exceptions turned off, malformed text gives a discarded value, which is no object and
    // so fails the next test.
    Json line = Json::parse(text.begin(), text.end(), nullptr, false);
    if (!line.is_object()) return false;
    if (const std::string* link = textOf(line, "set")) {
        const std::string* status = textOf(line, "status");
        const std::string* file = textOf(line, "file_path");
        const std::string* error = textOf(line, "error");
        const std::string* at = textOf(line, "updated_at");
        // Tested before the state is touched, so a refused line leaves no partial record. Empty
        // strings pass; only a missing member or another type fails.
        if (!status || !file || !error || !at) return false;
        // Journals of older versions have no publish times.
        std::string postedAt;
        if (auto posted = line.find("posted_at"); posted != line.end() && !posted->is_null()) {
            if (!posted->is_string()) return false;
            postedAt = posted->get<std::string>();
        }
        // Replaces the whole record, so a publish time from an earlier line is cleared when this
        // one has none.
        state.Downloads[*link] = DownloadRecord{*status, *file, *error, *at, std::move(postedAt)};
        return true;
    }
    if (const std::string* link = textOf(line, "forget")) {
        // Forgetting a link that has no record does nothing and still counts as applied, which
        // lets a journal be read twice.
        state.Downloads.erase(*link);
        return true;
    }
    if (const std::string* key = textOf(line, "folder")) {
        auto name = line.find("name");
        // A missing name refuses the line, while a null one removes the folder.
        if (name == line.end()) return false;
        if (name->is_null()) {
            state.ContentFolders.erase(*key);
        } else if (name->is_string()) {
            state.ContentFolders[*key] = name->get<std::string>();
        } else {
            return false;
        }
        return true;
    }
    if (const std::string* share = textOf(line, "share")) {
        const std::string* target = textOf(line, "target");
        if (!target) return false;
        state.ShareLinks[*share] = *target;
        return true;
    }
    // The base line has none of these keys and ends here, so applyJournal counts it among the
    // skipped.
    return false;
}

}  // namespace

std::string journalSetLine(std::string_view link, const DownloadRecord& record) {
    std::string out = "{\"set\":";
    appendJSONString(out, link);
    out += ",\"status\":";
    appendJSONString(out, record.Status);
    out += ",\"file_path\":";
    appendJSONString(out, record.FilePath);
    out += ",\"error\":";
    appendJSONString(out, record.Error);
    out += ",\"updated_at\":";
    appendJSONString(out, record.UpdatedAt);
    // An empty publish time is left out, and applyLine reads the missing member back as empty.
    if (!record.PostedAt.empty()) {
        out += ",\"posted_at\":";
        appendJSONString(out, record.PostedAt);
    }
    out += "}\n";
    return out;
}

std::string journalForgetLine(std::string_view link) {
    std::string out = "{\"forget\":";
    appendJSONString(out, link);
    out += "}\n";
    return out;
}

std::string journalShareLine(std::string_view shareLink, std::string_view target) {
    std::string out = "{\"share\":";
    appendJSONString(out, shareLink);
    out += ",\"target\":";
    appendJSONString(out, target);
    out += "}\n";
    return out;
}

// From {a: X, b: Y} to {a: X, c: Z} this gives a line setting c to Z, then one setting b to null,
// and none for a. Equal maps give an empty text. No key gets two lines, so their order does not
// affect the result.
std::string journalFolderLines(const ContentFolderMap& before, const ContentFolderMap& after) {
    std::string out;
    for (const auto& [key, name] : after) {
        auto it = before.find(key);
        if (it != before.end() && it->second == name) continue;
        out += "{\"folder\":";
        appendJSONString(out, key);
        out += ",\"name\":";
        appendJSONString(out, name);
        out += "}\n";
    }
    for (const auto& [key, name] : before) {
        if (after.count(key)) continue;
        out += "{\"folder\":";
        appendJSONString(out, key);
        out += ",\"name\":null}\n";
    }
    return out;
}

std::string journalBaseLine(std::string_view base) {
    // dump without an indent writes a single line, so the line feed added here is the only one.
    return Json{{"base", std::string(base)}}.dump() + "\n";
}

std::string journalBase(std::string_view journal) {
    const size_t end = journal.find('\n');
    // A first line without its line feed may be cut short, so it names no base.
    if (end == std::string_view::npos) return {};
    Json line = Json::parse(journal.begin(), journal.begin() + static_cast<ptrdiff_t>(end), nullptr, false);
    if (!line.is_object()) return {};
    const std::string* base = textOf(line, "base");
    return base ? *base : std::string();
}

JournalRead applyJournal(std::string_view journal, PersistentState& state) {
    JournalRead read;
    size_t at = 0;
    for (;;) {
        size_t end = journal.find('\n', at);
        if (end == std::string_view::npos) break;
        std::string_view line = journal.substr(at, end - at);
        // An empty line counts neither as applied nor as skipped.
        if (!line.empty()) {
            if (applyLine(line, state)) {
                ++read.applied;
            } else {
                ++read.skipped;
            }
        }
        at = end + 1;
        // Moves past refused and empty lines too, as it marks where whole lines end, not the last
        // change. For "ab\ncd\nef" it ends at 6, and "ef" is not read.
        read.complete = at;
    }
    return read;
}

}  // namespace tw
