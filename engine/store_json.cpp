/*
 * Turns the settings and the download history into indented JSON text and reads them back. Both
 * encoders append to one output string through appendJSONString and ObjectWriter, so a value has
 * to be written straight after its key. Reading ends in decode, where the JSON library's events
 * drive a Decoder that fills the caller's Config or PersistentState in place. A history is first
 * offered to HistoryReader, which takes only the layout encodeStateInto writes and otherwise
 * leaves the state untouched for the Decoder. A key added to an encoder therefore needs its
 * counterpart in the Decoder, and for a history in HistoryReader's fixed order too.
 */
#include "engine/store_json.h"

#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

#include "common/unicode.h"
#include "engine/proxy.h"
#include "engine/ytdlp_args.h"

namespace tw {

namespace {

// Bytes that go out as they are: printable ASCII other than the quote, the backslash and
// the three characters kept out of HTML. A table, since every byte of a large history
// passes through here.
struct PlainBytes {
    // Indexed by the byte's value. Control characters and everything from 0x80 up stay false,
    // which sends them to the escape and UTF-8 branches of the code that uses the table.
    bool plain[256] = {};
    constexpr PlainBytes() {
        // 0x7F lies inside the loop, so DEL counts as plain and goes out raw, which JSON allows.
        for (int b = 0x20; b < 0x80; ++b) plain[b] = b != '"' && b != '\\' && b != '<' && b != '>' && b != '&';
    }
};
// Filled at compile time, so it is ready before any code that runs at start-up.
constexpr PlainBytes kPlain;

// Takes an unsigned char so that the index stays within 0 to 255. Callers cast first, since a
// plain char from 0x80 up can be negative. The writer and HistoryReader share this test for their
// fast runs.
constexpr bool plainByte(unsigned char b) {
    return kPlain.plain[b];
}

}  // namespace

// Appends `s` as one quoted JSON string after whatever `out` already holds. It alternates between
// copying a run of plain bytes and handling the single character that ended the run. Invalid UTF-8
// comes out as U+FFFD, so such a string reads back with that character in place of the bad byte.
void appendJSONString(std::string& out, std::string_view s) {
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    size_t i = 0;
    while (i < s.size()) {
        // Copy the longest run of plain bytes in one go; paths and links are mostly that.
        size_t run = i;
        while (run < s.size() && plainByte(static_cast<unsigned char>(s[run]))) ++run;
        out.append(s.data() + i, run - i);
        i = run;
        // The run may have reached the end of `s`, and then there is no byte left to look at.
        if (i >= s.size()) break;
        auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            switch (b) {
                case '"':
                    out += "\\\"";
                    break;
                case '\\':
                    out += "\\\\";
                    break;
                case '\n':
                    out += "\\n";
                    break;
                case '\r':
                    out += "\\r";
                    break;
                case '\t':
                    out += "\\t";
                    break;
                default:  // other control characters and < > &
                    out += "\\u00";
                    out.push_back(kHex[b >> 4]);
                    out.push_back(kHex[b & 0xF]);
            }
            ++i;
            continue;
        }
        size_t width;
        char32_t r = decodeRune(s, i, &width);
        // The width tells a bad byte from a real U+FFFD in the text: the real one takes three
        // bytes and is copied by the last branch, while a bad byte has width 1 and is replaced.
        if (r == 0xFFFD && width == 1) {
            out += "\xEF\xBF\xBD";
        } else if (r == 0x2028 || r == 0x2029) {
            // Legal as they are in JSON, but older JavaScript takes these two separators for line
            // ends inside a string literal, so they go out escaped.
            out += r == 0x2028 ? "\\u2028" : "\\u2029";
        } else {
            out.append(s.substr(i, width));
        }
        i += width;
    }
    out.push_back('"');
}

namespace {

// Writes members of one object at a given depth, in the order they are added.
class ObjectWriter {
  public:
    // Opens the brace at once. Nothing closes it on destruction, so each writer needs its own call
    // of close().
    ObjectWriter(std::string& out, int depth) : out_(out), depth_(depth) { out_.push_back('{'); }
    // Writes the separator, the indentation and the name, and leaves `out_` ready for the value.
    // The caller must append exactly one value before the next key() or close(). Members of an
    // object at depth 0 are indented by 2 spaces, at depth 1 by 4.
    void key(std::string_view k) {
        out_ += first_ ? "\n" : ",\n";
        first_ = false;
        out_.append(static_cast<size_t>(depth_ + 1) * 2, ' ');
        appendJSONString(out_, k);
        out_ += ": ";
    }
    void string(std::string_view k, std::string_view v) {
        key(k);
        appendJSONString(out_, v);
    }
    // An object that got no member closes on the same line, as "{}". Otherwise the brace goes on
    // its own line at the object's own indentation, one step less than its members.
    void close() {
        if (!first_) {
            out_.push_back('\n');
            out_.append(static_cast<size_t>(depth_) * 2, ' ');
        }
        out_.push_back('}');
    }
    int depth() const { return depth_; }

  private:
    // The caller's string, not a copy: numbers, booleans and nested objects are appended to it
    // directly between calls of this writer.
    std::string& out_;
    int depth_;
    bool first_ = true;
};

}  // namespace

// Writes each setting even when it is empty or at its default, in a fixed order and without a line
// break at the end. Strings go through the writer; numbers and booleans are appended to `out`
// right after their key.
std::string encodeConfig(const Config& c) {
    std::string out;
    ObjectWriter w(out, 0);
    w.string("watch_folder", c.WatchFolder);
    w.string("video_folder", c.VideoFolder);
    w.key("poll_minutes");
    out += std::to_string(c.PollMinutes);
    w.key("delete_processed_txt");
    out += c.DeleteProcessedTXT ? "true" : "false";
    w.string("rights_acknowledgment", c.RightsAcknowledged);
    w.key("schedule_enabled");
    out += c.ScheduleEnabled ? "true" : "false";
    w.string("video_format", c.VideoFormat);
    w.string("file_names", c.Files.Names);
    w.string("file_name_template", c.Files.NameTemplate);
    w.string("file_time", c.Files.Time);
    // These names have to agree with isFileFlag, which makes the decoder expect a boolean for
    // them.
    for (auto [key, on] :
         {std::pair{"save_caption", c.Files.SaveCaption}, std::pair{"save_cover", c.Files.SaveCover},
          std::pair{"save_subtitles", c.Files.SaveSubtitles}, std::pair{"photo_post_sound", c.Files.PhotoPostSound}}) {
        w.key(key);
        out += on ? "true" : "false";
    }
    // Each key is the service's own key followed by a suffix. signInKey takes the names apart
    // again by the same suffixes, so the two must change together.
    for (SignInService service : kSignInServices) {
        const SignIn& in = signInOf(c, service);
        const std::string key(serviceKey(service));
        w.string(key + "_sign_in", in.Kind);
        w.string(key + "_firefox_profile", in.FirefoxProfile);
        w.key(key + "_sign_in_changed");
        out += std::to_string(in.ChangedAt);
    }
    // A loop of its own, so that the network choices of all services follow the sign-ins of all
    // services. proxyKey is the reading side of these names.
    for (SignInService service : kSignInServices) {
        const ProxySetting& proxy = proxyOf(c, service);
        const std::string key(serviceKey(service));
        w.string(key + "_proxy", proxy.Kind);
        w.string(key + "_proxy_address", proxy.Address);
        w.key(key + "_proxy_changed");
        out += std::to_string(proxy.ChangedAt);
    }
    w.close();
    return out;
}

std::string encodeState(const PersistentState& s) {
    std::string out;
    encodeStateInto(s, out);
    return out;
}

// Replaces what `out` held. A caller that passes the same string each time can reuse its memory
// instead of allocating a buffer for every write.
void encodeStateInto(const PersistentState& s, std::string& out) {
    // Every byte of a large history passes through here on each record written: size the
    // buffer once and write each record's fixed parts as single pieces.
    size_t size = 64;
    for (const auto& [link, rec] : s.Downloads) {
        // A record's fixed text (separator, keys, quotes, line breaks) is 102 bytes, and a posting
        // time adds 23, so a record with one needs 125 of the 110 + 20 counted. Escapes can make a
        // string longer than its size here; then the buffer simply grows.
        size += 110 + link.size() + rec.Status.size() + rec.FilePath.size() + rec.Error.size() + rec.UpdatedAt.size();
        if (!rec.PostedAt.empty()) size += 20 + rec.PostedAt.size();
    }
    // The 12 bytes are the comma and line break, four spaces of indentation, four quotes, and the
    // colon with its space.
    for (const auto& [key, name] : s.ContentFolders) size += 12 + key.size() + name.size();
    for (const auto& [share, link] : s.ShareLinks) size += 12 + share.size() + link.size();
    out.clear();
    out.reserve(size);
    ObjectWriter root(out, 0);
    root.key("downloads");
    // The "downloads" key is written even when there are no records, because HistoryReader accepts
    // no history without it.
    if (s.Downloads.empty()) {
        out += "{}";
    } else {
        // The first separator opens the map and the later ones are commas, so the loop needs no
        // test for the first record.
        const char* separator = "{\n    ";
        for (const auto& [link, rec] : s.Downloads) {
            out += separator;
            separator = ",\n    ";
            appendJSONString(out, link);
            out += ": {\n      \"status\": ";
            appendJSONString(out, rec.Status);
            out += ",\n      \"file_path\": ";
            appendJSONString(out, rec.FilePath);
            out += ",\n      \"error\": ";
            appendJSONString(out, rec.Error);
            out += ",\n      \"updated_at\": ";
            appendJSONString(out, rec.UpdatedAt);
            // Only where it is known, so a history without any is what older versions write.
            if (!rec.PostedAt.empty()) {
                out += ",\n      \"posted_at\": ";
                appendJSONString(out, rec.PostedAt);
            }
            out += "\n    }";
        }
        out += "\n  }";
    }
    // An empty map is left out altogether. When both maps are there, the folders must come before
    // the share links, the only order HistoryReader takes.
    if (!s.ContentFolders.empty()) {
        root.key("content_folders");
        // Depth 1, since this object is itself a member of the root: its entries are indented by
        // four spaces.
        ObjectWriter folders(out, 1);
        for (const auto& [key, name] : s.ContentFolders) folders.string(key, name);
        folders.close();
    }
    if (!s.ShareLinks.empty()) {
        root.key("share_links");
        ObjectWriter shared(out, 1);
        for (const auto& [share, link] : s.ShareLinks) shared.string(share, link);
        shared.close();
    }
    root.close();
}

namespace {

using Json = nlohmann::json;

// Streams the parser's events straight into the records, so a large history is never
// held twice in memory. Fields are found by a case-insensitive match of their key.
class Decoder : public nlohmann::json_sax<Json> {
  public:
    // Exactly one of the two pointers is set, and it decides whether the top-level object is read
    // as settings or as a history. The decoder owns neither and writes into the target while
    // parsing, not at the end.
    Decoder(Config* config, PersistentState* state) : config_(config), state_(state) {}

    Error error() const { return error_; }

    bool null() override { return value(Kind::kNull); }
    // Like the other handlers, stores the event's payload in a member and hands only its kind to
    // value(). A handler that returns false stops the parse.
    bool boolean(bool v) override {
        bool_ = v;
        return value(Kind::kBool);
    }
    bool number_integer(number_integer_t v) override {
        int_ = v;
        return value(Kind::kInt);
    }
    // The library reports integers without a minus sign here and negative ones through
    // number_integer. Both end up in the same signed member.
    bool number_unsigned(number_unsigned_t v) override {
        // 9223372036854775807 still fits; one more is passed on as kBigNumber, so that an integer
        // field refuses it instead of storing a wrapped value.
        if (v > static_cast<number_unsigned_t>(std::numeric_limits<int64_t>::max())) return value(Kind::kBigNumber);
        int_ = static_cast<int64_t>(v);
        return value(Kind::kInt);
    }
    // The value itself is dropped, since no field takes a fraction. Even 5.0 arrives here and is
    // refused for an integer field.
    bool number_float(number_float_t, const string_t&) override { return value(Kind::kFraction); }
    bool string(string_t& v) override {
        str_ = std::move(v);
        return value(Kind::kString);
    }
    bool binary(binary_t&) override { return fail("unexpected binary value"); }
    bool start_object(std::size_t) override { return open(Kind::kObject); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(Kind::kArray); }
    bool end_array() override { return close(); }
    // Inside a skipped value the key does not matter. Elsewhere it is kept until the value that
    // belongs to it arrives in value() or open().
    bool key(string_t& k) override {
        if (skipDepth_ > 0) return true;
        key_ = std::move(k);
        return true;
    }
    // Called by the library for malformed text. The message is kept for decode to return.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        std::string what = ex.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (auto pos = what.find("] "); what.rfind("[json.exception", 0) == 0 && pos != std::string::npos) {
            what.erase(0, pos + 2);
        }
        if (!error_) error_ = makeError(what);
        return false;
    }

  private:
    // Numbers come in three kinds because an integer field accepts only kInt. The other two exist
    // to be refused with a message that fits.
    enum class Kind { kNull, kBool, kInt, kBigNumber, kFraction, kString, kObject, kArray };
    // Where the parser is: which object the next key and value belong to.
    // kTextMap is "content_folders" or "share_links", whichever textMap_ points at.
    enum class Frame { kConfig, kState, kDownloads, kRecord, kTextMap };

    static const char* kindName(Kind k) {
        switch (k) {
            case Kind::kNull:
                return "null";
            case Kind::kBool:
                return "boolean";
            case Kind::kInt:
            case Kind::kBigNumber:
            case Kind::kFraction:
                return "number";
            case Kind::kString:
                return "string";
            case Kind::kObject:
                return "object";
            case Kind::kArray:
                return "array";
        }
        return "value";
    }

    // Keeps the first error only, and returns false so that a handler can end the parse by
    // returning this call's result.
    bool fail(std::string message) {
        if (!error_) error_ = makeError(std::move(message));
        return false;
    }
    // Builds, for example, `cannot decode string into field "poll_minutes" of type integer`. A
    // number that is too large replaces the whole beginning: `number out of range into field ...`.
    // The field is named as the file spells it, not folded.
    bool typeError(Kind got, std::string_view field, std::string_view want) {
        std::string msg = "cannot decode ";
        msg += kindName(got);
        if (got == Kind::kBigNumber) msg = "number out of range";
        if (got == Kind::kFraction && want == "integer") msg = "cannot decode a fraction";
        msg.append(" into field \"").append(field).append("\" of type ").append(want);
        return fail(std::move(msg));
    }

    static bool keyIs(const std::string& folded, std::string_view name) { return folded == name; }

    // The key as compared with field names: folded without regard to case. The links
    // that key the history are never folded; plain ASCII keys skip the Unicode tables.
    std::string foldedKey() const {
        if (!frames_.empty() && frames_.back() == Frame::kDownloads) return std::string();
        for (unsigned char c : key_) {
            if (c >= 0x80) return foldCaseSimple(key_);
        }
        std::string k = key_;
        for (char& c : k) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        return k;
    }

    // Handles the start of an object or array. It either pushes the frame the key leads to,
    // refuses a container where a known field wants a plain value, or starts skipping. Arrays are
    // refused or skipped, so `frames_` holds objects only.
    bool open(Kind kind) {
        if (skipDepth_ > 0) {
            // Nested containers are only counted, so that close() can tell when the skipped value
            // as a whole has ended.
            ++skipDepth_;
            return true;
        }
        if (frames_.empty()) {
            if (kind != Kind::kObject) return typeError(kind, "(top level)", "object");
            frames_.push_back(config_ ? Frame::kConfig : Frame::kState);
            return true;
        }
        std::string folded = foldedKey();
        switch (frames_.back()) {
            case Frame::kConfig:
                // No setting is an object or an array, so a container under a known key is an
                // error, while one under an unknown key is skipped.
                if (isConfigKey(folded)) return typeError(kind, key_, configType(folded));
                break;
            case Frame::kState:
                if (keyIs(folded, "downloads")) {
                    if (kind != Kind::kObject) return typeError(kind, key_, "map");
                    frames_.push_back(Frame::kDownloads);
                    return true;
                }
                if (auto* map = textMap(folded)) {
                    if (kind != Kind::kObject) return typeError(kind, key_, "map");
                    // Entries go straight into the map the state already has: those from the file
                    // replace entries with the same key and leave the others.
                    textMap_ = map;
                    frames_.push_back(Frame::kTextMap);
                    return true;
                }
                break;
            case Frame::kDownloads:
                if (kind != Kind::kObject) return typeError(kind, key_, "record");
                state_->Downloads[key_] = DownloadRecord{};  // each entry starts fresh
                // Stays good while the record is open, since no other entry is added before its
                // frame is popped.
                record_ = &state_->Downloads[key_];
                frames_.push_back(Frame::kRecord);
                return true;
            case Frame::kRecord:
                if (recordField(folded)) return typeError(kind, key_, "string");
                break;
            case Frame::kTextMap:
                return typeError(kind, key_, "string");
        }
        // For an unknown `"x": [[1]]` the outer bracket sets this to 1 and the inner one raises it
        // to 2, value() ignores the 1, and the two closing brackets bring it back to 0.
        skipDepth_ = 1;  // a value nobody asked for, skipped whole
        return true;
    }

    // Mirrors open(): an end event either leaves one level of a skipped value or pops the frame
    // that open() pushed, and does not do both.
    bool close() {
        if (skipDepth_ > 0) {
            --skipDepth_;
            return true;
        }
        if (!frames_.empty()) frames_.pop_back();
        return true;
    }

    // The Files dialog's keys, and of those its switches.
    static bool isFileFlag(const std::string& k) {
        return k == "save_caption" || k == "save_cover" || k == "save_subtitles" || k == "photo_post_sound";
    }
    static bool isFileKey(const std::string& k) {
        return k == "file_names" || k == "file_name_template" || k == "file_time" || isFileFlag(k);
    }
    static bool isConfigKey(const std::string& k) {
        return k == "watch_folder" || k == "video_folder" || k == "poll_minutes" || k == "delete_processed_txt" ||
               k == "rights_acknowledgment" || k == "schedule_enabled" || k == "video_format" || isFileKey(k) ||
               signInKey(k).service != nullptr || proxyKey(k).service != nullptr;
    }
    // Which service's network choice a key of config.json sets, and which of its fields.
    struct ProxyKey {
        // Null when the key is not of this kind. `field` then still holds its default, so it means
        // something only after this has been checked.
        const SignInService* service = nullptr;
        enum class Field { kKind, kAddress, kChangedAt } field = Field::kKind;
    };
    static ProxyKey proxyKey(std::string_view k) {
        // By reference, because the address of the element in kSignInServices is what gets
        // returned.
        for (const SignInService& service : kSignInServices) {
            const std::string_view key = serviceKey(service);
            // The underscore must follow directly, so a key that merely begins with the same
            // letters as a service's does not match. The suffix is then compared as a whole.
            if (!k.starts_with(key) || k.size() <= key.size() || k[key.size()] != '_') continue;
            const std::string_view field = k.substr(key.size());
            if (field == "_proxy") return {&service, ProxyKey::Field::kKind};
            if (field == "_proxy_address") return {&service, ProxyKey::Field::kAddress};
            if (field == "_proxy_changed") return {&service, ProxyKey::Field::kChangedAt};
        }
        return {};
    }
    // Which service's sign-in a key of config.json sets, and which of its fields.
    struct SignInKey {
        // Null when the key names no service's sign-in, to be checked before `field` as in
        // ProxyKey.
        const SignInService* service = nullptr;
        enum class Field { kKind, kFirefoxProfile, kChangedAt } field = Field::kKind;
    };
    static SignInKey signInKey(std::string_view k) {
        for (const SignInService& service : kSignInServices) {
            const std::string_view key = serviceKey(service);
            if (!k.starts_with(key) || k.size() <= key.size() || k[key.size()] != '_') continue;
            const std::string_view field = k.substr(key.size());
            if (field == "_sign_in") return {&service, SignInKey::Field::kKind};
            if (field == "_firefox_profile") return {&service, SignInKey::Field::kFirefoxProfile};
            if (field == "_sign_in_changed") return {&service, SignInKey::Field::kChangedAt};
        }
        return {};
    }
    // The type a setting must have, used both for the checks in value() and in error messages. It
    // answers "string" for anything it does not list, so it is meant for keys isConfigKey has
    // accepted.
    static const char* configType(const std::string& k) {
        if (k == "poll_minutes") return "integer";
        if (signInKey(k).field == SignInKey::Field::kChangedAt && signInKey(k).service) return "integer";
        if (proxyKey(k).field == ProxyKey::Field::kChangedAt && proxyKey(k).service) return "integer";
        if (k == "delete_processed_txt" || k == "schedule_enabled" || isFileFlag(k)) return "boolean";
        return "string";
    }
    // Dereferences the state, so it may be called only while a history is being read. Null means
    // the key is neither map.
    std::map<std::string, std::string>* textMap(const std::string& k) {
        if (k == "content_folders") return &state_->ContentFolders;
        if (k == "share_links") return &state_->ShareLinks;
        return nullptr;
    }
    // Null for a key that is no field of a record. It needs `record_`, so it is called only while
    // a record's frame is on top.
    std::string* recordField(const std::string& k) {
        if (k == "status") return &record_->Status;
        if (k == "file_path") return &record_->FilePath;
        if (k == "error") return &record_->Error;
        if (k == "updated_at") return &record_->UpdatedAt;
        if (k == "posted_at") return &record_->PostedAt;
        return nullptr;
    }

    // Takes a null, boolean, number or string whose payload the handler has just stored, and puts
    // it where the current frame and key say. Unknown keys are ignored; a known key with the wrong
    // kind ends the parse.
    bool value(Kind kind) {
        if (skipDepth_ > 0) return true;
        if (frames_.empty()) {
            if (kind == Kind::kNull) return true;  // a null document changes nothing
            return typeError(kind, "(top level)", "object");
        }
        std::string folded = foldedKey();
        switch (frames_.back()) {
            case Frame::kConfig: {
                // A null leaves the setting as the caller had it, so defaults put into the Config
                // beforehand survive.
                if (!isConfigKey(folded) || kind == Kind::kNull) return true;
                std::string_view want = configType(folded);
                // The per-service keys have to be dealt with before the general string branch.
                // configType calls most of them "string" too, and that branch would put them into
                // its last field.
                if (SignInKey in = signInKey(folded); in.service) {
                    if (kind != (want == "string" ? Kind::kString : Kind::kInt)) return typeError(kind, key_, want);
                    SignIn& signIn = signInOf(*config_, *in.service);
                    if (in.field == SignInKey::Field::kChangedAt) {
                        signIn.ChangedAt = int_;
                    } else if (in.field == SignInKey::Field::kFirefoxProfile) {
                        signIn.FirefoxProfile = std::move(str_);
                    } else {
                        // A kind this version does not know means none.
                        signIn.Kind = str_ == kSignInKindFile      ? kSignInKindFile
                                      : str_ == kSignInKindFirefox ? kSignInKindFirefox
                                                                   : kSignInKindNone;
                    }
                    return true;
                }
                // Must come before the general branches for the same reason as the sign-in keys.
                if (ProxyKey in = proxyKey(folded); in.service) {
                    if (kind != (want == "string" ? Kind::kString : Kind::kInt)) return typeError(kind, key_, want);
                    ProxySetting& proxy = proxyOf(*config_, *in.service);
                    if (in.field == ProxyKey::Field::kChangedAt) {
                        proxy.ChangedAt = int_;
                    } else if (in.field == ProxyKey::Field::kAddress) {
                        proxy.Address = std::move(str_);
                    } else {
                        // A kind this version does not know means Windows' settings.
                        proxy.Kind = str_ == kProxyKindNone    ? kProxyKindNone
                                     : str_ == kProxyKindProxy ? kProxyKindProxy
                                                               : kProxyKindSystem;
                    }
                    return true;
                }
                // The final choice in this branch takes every string key not named before it. A
                // new string setting needs its own test ahead of that, or its value lands in
                // RightsAcknowledged.
                if (want == "string") {
                    if (kind != Kind::kString) return typeError(kind, key_, want);
                    if (folded == "file_names" || folded == "file_time") {
                        // A value this version does not know means the default, as for the video format.
                        if (folded == "file_names") {
                            config_->Files.Names = knownFileNames(str_);
                        } else {
                            config_->Files.Time = knownFileTime(str_);
                        }
                        return true;
                    }
                    if (folded == "file_name_template") {
                        config_->Files.NameTemplate = std::move(str_);
                        return true;
                    }
                    if (folded == "video_format") {
                        // A value this version does not know means the default.
                        config_->VideoFormat =
                            str_ == kVideoFormatCompatible ? kVideoFormatCompatible : kVideoFormatBest;
                        return true;
                    }
                    (folded == "watch_folder"   ? config_->WatchFolder
                     : folded == "video_folder" ? config_->VideoFolder
                                                : config_->RightsAcknowledged) = std::move(str_);
                } else if (want == "integer") {
                    if (kind != Kind::kInt) return typeError(kind, key_, want);
                    config_->PollMinutes = int_;
                } else {
                    // Here too the last field takes whatever is left: a new switch has to be named
                    // in this chain, or it would set PhotoPostSound.
                    if (kind != Kind::kBool) return typeError(kind, key_, want);
                    (folded == "delete_processed_txt" ? config_->DeleteProcessedTXT
                     : folded == "schedule_enabled"   ? config_->ScheduleEnabled
                     : folded == "save_caption"       ? config_->Files.SaveCaption
                     : folded == "save_cover"         ? config_->Files.SaveCover
                     : folded == "save_subtitles"     ? config_->Files.SaveSubtitles
                                                      : config_->Files.PhotoPostSound) = bool_;
                }
                return true;
            }
            case Frame::kState:
                if (keyIs(folded, "downloads")) {
                    if (kind != Kind::kNull) return typeError(kind, key_, "map");
                    // Unlike an object, whose entries are added to those already there, a null
                    // empties the map.
                    state_->Downloads.clear();
                } else if (auto* map = textMap(folded)) {
                    if (kind != Kind::kNull) return typeError(kind, key_, "map");
                    map->clear();
                }
                return true;
            case Frame::kDownloads:
                if (kind != Kind::kNull) return typeError(kind, key_, "record");
                // A link whose value is null still gets an entry, with every field at its default,
                // and replaces an earlier record of that link.
                state_->Downloads[key_] = DownloadRecord{};
                return true;
            case Frame::kRecord:
                if (auto* field = recordField(folded)) {
                    // The field keeps what it has, which is empty in a fresh record unless the
                    // same key came before.
                    if (kind == Kind::kNull) return true;
                    if (kind != Kind::kString) return typeError(kind, key_, "string");
                    *field = std::move(str_);
                }
                return true;
            case Frame::kTextMap:
                // A null entry is kept as an empty string instead of being left out.
                if (kind == Kind::kNull) {
                    (*textMap_)[key_] = std::string();
                    return true;
                }
                if (kind != Kind::kString) return typeError(kind, key_, "string");
                (*textMap_)[key_] = std::move(str_);
                return true;
        }
        return true;
    }

    Config* config_;
    PersistentState* state_;
    // The record being filled. Set when its object opens and used only until that object closes.
    DownloadRecord* record_ = nullptr;
    std::map<std::string, std::string>* textMap_ = nullptr;
    std::vector<Frame> frames_;
    // How many containers deep the parser is inside a value being skipped; 0 when it is not
    // skipping.
    int skipDepth_ = 0;
    std::string key_;
    // This and the two members below hold the payload of the latest event. Only the one that
    // matches the kind given to value() is current, and the string may have been moved from.
    std::string str_;
    int64_t int_ = 0;
    bool bool_ = false;
    Error error_;
};

// Reads a history laid out as encodeStateInto writes it (white space between tokens may
// differ): the "downloads" map with every record's four fields in their order (and
// "posted_at" after them where a record has one), then optionally "content_folders" and
// optionally "share_links", keys in strictly increasing
// byte order, every value a string. That is nearly every history, and for it this reader is several times faster
// than the general one: it builds the maps in order, with no search. On anything else it
// gives up, having changed nothing, and the general decoder reads the file with its full
// rules and its errors.
class HistoryReader {
  public:
    // Keeps pointers into `data` without copying, so the text must outlive the reader. A reader is
    // good for one read(), since its position is not reset.
    explicit HistoryReader(std::string_view data) : p_(data.data()), end_(data.data() + data.size()) {}

    // Fills local maps and hands them over only after the last check, which is how a refusal at
    // any point leaves `out` as it was. Keys are compared exactly here, so one in another letter
    // case means a refusal too.
    bool read(PersistentState& out) {
        DownloadMap downloads;
        ContentFolderMap folders;
        ShareLinkMap shared;
        bool haveFolders = false, haveShared = false;
        if (!take('{') || !takeKey("downloads") || !take('{')) return false;
        if (!peek('}')) {
            do {
                std::string link;
                DownloadRecord rec;
                // After "updated_at" a comma is accepted only if "posted_at" follows. Any other
                // extra or missing field, or another order, is left to the general decoder.
                if (!string(link) || !take(':') || !take('{') || !field("status", rec.Status) || !take(',') ||
                    !field("file_path", rec.FilePath) || !take(',') || !field("error", rec.Error) || !take(',') ||
                    !field("updated_at", rec.UpdatedAt) || (takeIf(',') && !field("posted_at", rec.PostedAt)) ||
                    !take('}')) {
                    return false;
                }
                // Rejects duplicates as well as disorder. The order is what makes the end of the
                // map the right hint below, and a repeated link needs the general decoder's rule
                // that the later record wins.
                if (!downloads.empty() && !(downloads.rbegin()->first < link)) return false;
                downloads.emplace_hint(downloads.end(), std::move(link), std::move(rec));
            } while (takeIf(','));
        }
        if (!take('}')) return false;
        if (takeIf(',')) {
            std::string key;
            if (!string(key) || !take(':')) return false;
            if (key == "content_folders") {
                haveFolders = true;
                if (!textMap(folders)) return false;
                if (takeIf(',')) {
                    // string() appends to what it is given. Without this the key would read
                    // "content_foldersshare_links" and match nothing.
                    key.clear();
                    if (!string(key) || key != "share_links" || !take(':')) return false;
                }
            }
            if (key == "share_links") {
                haveShared = true;
                if (!textMap(shared)) return false;
            } else if (!haveFolders) {
                return false;
            }
        }
        if (!take('}')) return false;
        skipSpace();
        // Only white space may follow the closing brace.
        if (p_ != end_) return false;
        // As the general decoder does: the file's entries over those already there.
        merge(out.Downloads, std::move(downloads));
        if (haveFolders) merge(out.ContentFolders, std::move(folders));
        if (haveShared) merge(out.ShareLinks, std::move(shared));
        return true;
    }

  private:
    template <typename Map>
    static void merge(Map& into, Map&& from) {
        // Usual when a history is loaded into a fresh state: the whole map moves over without
        // touching its entries.
        if (into.empty()) {
            into = std::move(from);
            return;
        }
        // On a key present in both, the file's value replaces the one already there.
        for (auto& [key, value] : from) into.insert_or_assign(key, std::move(value));
    }

    void skipSpace() {
        while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
    }
    // Skips white space even when the answer is no, which does no harm between tokens, the only
    // place it is called.
    bool peek(char c) {
        skipSpace();
        return p_ != end_ && *p_ == c;
    }
    bool takeIf(char c) {
        if (!peek(c)) return false;
        ++p_;
        return true;
    }
    // Does the same as takeIf. Callers use this name where the character is required and the other
    // where it is optional.
    bool take(char c) { return takeIf(c); }
    // Consumes the key and its colon. On a mismatch the position has already moved on, so callers
    // give up instead of trying another name.
    bool takeKey(std::string_view name) {
        std::string key;
        return string(key) && key == name && take(':');
    }
    bool field(std::string_view name, std::string& value) { return takeKey(name) && string(value); }

    // An object of strings, keys in strictly increasing byte order.
    bool textMap(std::map<std::string, std::string>& into) {
        // `into` must come in empty, because the order check compares each key with the last one
        // in the map.
        if (!take('{')) return false;
        if (!peek('}')) {
            do {
                std::string key, value;
                if (!string(key) || !take(':') || !string(value)) return false;
                if (!into.empty() && !(into.rbegin()->first < key)) return false;
                into.emplace_hint(into.end(), std::move(key), std::move(value));
            } while (takeIf(','));
        }
        return take('}');
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // A string token into `out`; false on anything the general decoder must judge:
    // control characters, invalid UTF-8, unknown escapes, surrogate escapes.
    bool string(std::string& out) {
        // Appends to `out` without clearing it, so callers pass an empty string. Plain bytes are
        // copied in runs; the byte that ends a run is the closing quote, an escape, or a character
        // judged on its own below.
        if (!take('"')) return false;
        for (;;) {
            const char* run = p_;
            while (p_ != end_ && plainByte(static_cast<unsigned char>(*p_))) ++p_;
            out.append(run, static_cast<size_t>(p_ - run));
            // The text ended before the closing quote.
            if (p_ == end_) return false;
            auto b = static_cast<unsigned char>(*p_);
            if (b == '"') {
                ++p_;
                return true;
            }
            if (b == '\\') {
                if (++p_ == end_) return false;
                char e = *p_++;
                switch (e) {
                    case '"':
                    case '\\':
                    case '/':
                        out.push_back(e);
                        break;
                    case 'b':
                        out.push_back('\b');
                        break;
                    case 'f':
                        out.push_back('\f');
                        break;
                    case 'n':
                        out.push_back('\n');
                        break;
                    case 'r':
                        out.push_back('\r');
                        break;
                    case 't':
                        out.push_back('\t');
                        break;
                    case 'u': {
                        // All four digits must be there before any is read, or the loop would run
                        // past the end.
                        if (end_ - p_ < 4) return false;
                        char32_t unit = 0;
                        for (int i = 0; i < 4; ++i) {
                            int d = hexDigit(p_[i]);
                            if (d < 0) return false;
                            unit = unit * 16 + static_cast<char32_t>(d);
                        }
                        p_ += 4;
                        // Half of a surrogate pair is no character by itself. Joining pairs is
                        // left to the general decoder.
                        if (unit >= 0xD800 && unit <= 0xDFFF) return false;
                        appendRune(out, unit);
                        break;
                    }
                    default:
                        return false;
                }
                continue;
            }
            // JSON requires control characters to be escaped, so a raw one goes to the general
            // decoder for its error.
            if (b < 0x20) return false;
            if (b < 0x80) {  // < > & and DEL, plain to a reader
                out.push_back(static_cast<char>(b));
                ++p_;
                continue;
            }
            size_t width = 0;
            std::string_view rest(p_, static_cast<size_t>(end_ - p_));
            // Width 1 marks an invalid byte; a U+FFFD that really stands in the text is three
            // bytes wide and passes.
            if (decodeRune(rest, 0, &width) == 0xFFFD && width == 1) return false;
            out.append(p_, width);
            p_ += width;
        }
    }

    const char* p_;
    const char* end_;
};

// Runs the general decoder over the whole text for whichever target is not null. The target is
// filled as the parse goes, so after an error it may already hold what came before the faulty
// place.
Error decode(std::string_view data, Config* config, PersistentState* state) {
    Decoder decoder(config, state);
    bool ok = false;
    try {
        // The last argument makes the parse strict: anything but white space after the document is
        // an error.
        ok = Json::sax_parse(data.begin(), data.end(), &decoder, nlohmann::detail::input_format_t::json, true);
    } catch (const std::exception& e) {
        return makeError(e.what());
    }
    // The parse can stop either on malformed text or because a handler refused a value. Both leave
    // their message in the decoder, and the general text covers a stop without one.
    if (!ok) {
        if (auto err = decoder.error()) return err;
        return makeError("invalid JSON");
    }
    return Error();
}

}  // namespace

// Settings missing from `data` keep the values `c` came with, so the caller sets the defaults
// first.
Error decodeConfig(std::string_view data, Config& c) {
    return decode(data, &c, nullptr);
}

// Tries the fast reader and falls back to the general decoder, which can start from the same `s`
// because a refused read changed nothing. `fast`, when given, tells which of the two was used, and
// is set even if the fallback then fails.
Error decodeState(std::string_view data, PersistentState& s, bool* fast) {
    bool read = readHistoryLayout(data, s);
    if (fast) *fast = read;
    if (read) return Error();
    return decode(data, nullptr, &s);
}

// False means only that the layout is not the expected one, not that the text is invalid; `s` is
// then unchanged.
bool readHistoryLayout(std::string_view data, PersistentState& s) {
    return HistoryReader(data).read(s);
}

// Goes straight to the general decoder, whatever the layout. For a history the fast reader
// accepts, both ways are meant to give the same state.
Error decodeStateGeneral(std::string_view data, PersistentState& s) {
    return decode(data, nullptr, &s);
}

}  // namespace tw
