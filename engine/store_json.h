#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "engine/config.h"

// The byte-exact format of config.json and downloads.json: one object indented by two
// spaces, members in field order, map entries in key byte order, no final line break.
namespace tw {

// Appends `s` as a JSON string: the usual escapes, "<", ">" and "&" as \u003c \u003e
// \u0026, U+2028 and U+2029 escaped, invalid UTF-8 replaced by U+FFFD.
void appendJSONString(std::string& out, std::string_view s);

std::string encodeConfig(const Config& c);
// "content_folders" and "share_links" are each left out when their map is empty.
std::string encodeState(const PersistentState& s);
// The same into `out`, replacing its content but keeping its capacity, so a caller that
// writes a large history again and again reuses one buffer.
void encodeStateInto(const PersistentState& s, std::string& out);

// Decode a file's bytes over the values already in `c` / `s`: keys match without regard
// to letter case, unknown keys are ignored, a missing key keeps the field, null keeps a
// text, number or boolean and clears a map. Errors describe the first problem.
// decodeState sets `fast` (when given) to whether readHistoryLayout read the file.
Error decodeConfig(std::string_view data, Config& c);
Error decodeState(std::string_view data, PersistentState& s, bool* fast = nullptr);

// The two readers behind decodeState, each alone, so tests can hold them to one result.
// readHistoryLayout reads only the layout encodeStateInto writes (white space aside, keys
// in increasing order, no escaped surrogates) and returns false with `s` unchanged on
// anything else; decodeStateGeneral reads any JSON with the rules above.
bool readHistoryLayout(std::string_view data, PersistentState& s);
Error decodeStateGeneral(std::string_view data, PersistentState& s);

}  // namespace tw
