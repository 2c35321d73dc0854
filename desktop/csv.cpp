/*
 * Builds CSV text by appending to the caller's string, quoting only the fields that need it. The
 * formula guard is a separate step: the record writer does not apply it, so callers pass such
 * cells through it first.
 */
#include "desktop/csv.h"

namespace tw {

void appendCsvField(std::string& out, std::string_view field, char separator) {
    const char special[] = {separator, '"', '\r', '\n'};
    if (field.find_first_of(std::string_view(special, sizeof special)) == std::string_view::npos) {
        out.append(field);
        return;
    }
    out.push_back('"');
    for (char c : field) {
        // a"b is written as "a""b".
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
}

void appendCsvRecord(std::string& out, std::initializer_list<std::string_view> fields, char separator) {
    bool first = true;
    for (std::string_view field : fields) {
        if (!first) out.push_back(separator);
        first = false;
        appendCsvField(out, field, separator);
    }
    out.append("\r\n");
}

std::string csvTextCell(std::string_view text) {
    // Only the first character decides: -5 becomes '-5, while 3-5 stays.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos) {
        return "'" + std::string(text);
    }
    return std::string(text);
}

}  // namespace tw
