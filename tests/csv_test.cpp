/*
 * Checks the CSV writers by the exact text they append and by reading whole records back. Single
 * fields are compared with literal text under a comma and a semicolon, and records pass through
 * readRecord, which reports how many characters it consumed so that several records can be taken
 * from one string. Spreadsheet protection is checked apart from quoting, because csvTextCell only
 * changes the text and adds no quotes of its own.
 */
#include "desktop/csv.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tw {
namespace {

// Reads one CSV record as RFC 4180 defines it (the test's own reader, independent of the writer).
std::vector<std::string> readRecord(std::string_view text, char separator, size_t* used) {
    // Starting with one empty field makes back() valid from the first character, so empty text
    // reads as a single empty field.
    std::vector<std::string> fields(1);
    size_t i = 0;
    bool quoted = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (quoted) {
            if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
                fields.back().push_back('"');
                ++i;
            } else if (c == '"') {
                quoted = false;
            } else {
                fields.back().push_back(c);
            }
        } else if (c == '"') {
            quoted = true;
        } else if (c == separator) {
            // A separator opens the next field even when nothing follows it, so a record ending in
            // a separator keeps its empty last field.
            fields.emplace_back();
        } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            // The break skips the loop's own ++i, so both characters are stepped over here and the
            // count handed back includes the line break.
            i += 2;
            break;
        } else {
            fields.back().push_back(c);
        }
    }
    *used = i;
    return fields;
}

TEST(AppendCsvField, QuotesExactlyTheFieldsThatHoldASeparatorAQuoteOrALineBreak) {
    const struct {
        std::string field;
        char separator;
        std::string want;
    } cases[] = {
        {"plain text", ',', "plain text"},
        {"", ',', ""},
        {"a,b", ',', "\"a,b\""},
        {"say \"hi\"", ',', "\"say \"\"hi\"\"\""},
        {"\"", ',', "\"\"\"\""},
        {"line one\nline two", ',', "\"line one\nline two\""},
        {"carriage\rreturn", ',', "\"carriage\rreturn\""},
        {"windows\r\nbreak", ',', "\"windows\r\nbreak\""},
        {"街头美食，牛肉面", ',', "街头美食，牛肉面"},  // a full-width comma is no separator
        {"emoji \xF0\x9F\x98\x80 here", ',', "emoji \xF0\x9F\x98\x80 here"},
        {"a;b", ',', "a;b"},
        {"a;b", ';', "\"a;b\""},
        {"a,b", ';', "a,b"},
        {" leading and trailing spaces ", ',', " leading and trailing spaces "},
    };
    for (const auto& c : cases) {
        // The x already in the string must survive, which shows that the writer appends and does
        // not replace.
        std::string out = "x";
        appendCsvField(out, c.field, c.separator);
        EXPECT_EQ(out, "x" + c.want) << c.field;
    }
}

TEST(AppendCsvRecord, EndsWithCrLfAndReadsBackAsTheSameFields) {
    const std::vector<std::vector<std::string>> records = {
        {"State", "Title", "Link"},
        {"Completed", "Food, drinks", "https://www.tiktok.com/@a/video/1"},
        {"", "\"quoted\", with a comma\r\nand two lines", ""},
        {"小明-5e1-牛肉面.mp4", "\xF0\x9F\x8D\x9C\xF0\x9F\x98\x8B", "x"},
    };
    for (char separator : {',', ';'}) {
        std::string out;
        for (const auto& r : records) appendCsvRecord(out, {r[0], r[1], r[2]}, separator);
        std::string_view rest = out;
        for (const auto& r : records) {
            size_t used = 0;
            EXPECT_EQ(readRecord(rest, separator, &used), r) << separator;
            EXPECT_EQ(rest.substr(used - 2, 2), "\r\n");
            rest.remove_prefix(used);
        }
        EXPECT_TRUE(rest.empty());
    }
    std::string out;
    appendCsvRecord(out, {"a", "b,c", ""});
    EXPECT_EQ(out, "a,\"b,c\",\r\n");
}

TEST(CsvTextCell, KeepsTextThatASpreadsheetWouldRunAsAFormulaAsText) {
    const struct {
        std::string text, want;
    } cases[] = {
        {"=HYPERLINK(\"http://x\")", "'=HYPERLINK(\"http://x\")"},
        {"+1 tips", "'+1 tips"},
        {"-5 kg", "'-5 kg"},
        {"@chef", "'@chef"},
        {"\tcmd", "'\tcmd"},
        {"\rcmd", "'\rcmd"},
        {"chef-1-Noodles.mp4", "chef-1-Noodles.mp4"},
        {"a=b", "a=b"},
        {"", ""},
        {"街头美食", "街头美食"},
    };
    // Only the first character decides: "a=b" stays as it is, while "-5 kg" gets the apostrophe
    // although it is no formula.
    for (const auto& c : cases) EXPECT_EQ(csvTextCell(c.text), c.want) << c.text;
}

}  // namespace
}  // namespace tw
