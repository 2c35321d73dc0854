#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// Comma-separated values as RFC 4180 writes them, for files that spreadsheet programs open.
// Pure text functions, any thread.
namespace tw {

// The byte-order mark that makes Excel read a CSV file as UTF-8 rather than the ANSI code page.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// Appends `field` to `out`: as it is, or between double quotes (each quote doubled) when it
// holds the separator, a double quote, a carriage return or a line feed. Bytes are copied
// unchanged, so UTF-8 stays UTF-8.
void appendCsvField(std::string& out, std::string_view field, char separator = ',');

// Appends one record: the fields separated by `separator`, ended by CR LF.
void appendCsvRecord(std::string& out, std::initializer_list<std::string_view> fields, char separator = ',');

// `text` for a cell that must stay text: a spreadsheet takes a cell beginning with "=",
// "+", "-", "@", a tab or a carriage return as a formula, so such text gets an apostrophe
// in front; other text comes back unchanged. For text that came from elsewhere, such as a
// video's title.
std::string csvTextCell(std::string_view text);

}  // namespace tw
