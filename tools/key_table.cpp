/*
 * Checks README's table of configuration keys against kConfigSchema position by position. A row
 * must name the key at the same place. Its default, its "(required)" mark and its "**enciphered**"
 * mark must then match the schema, and for flags and numbers so must its -config accepts text.
 * Each mismatch becomes one readable line, and an empty result means the table agrees.
 */
#include "tools/key_table.h"

#include <string_view>

#include "config/config_schema.h"

namespace {

// Defaults in the table are written as `code`, so dropping every backtick lets a cell "`5`"
// compare equal to the schema's "5".
std::string WithoutBackticks(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c != '`') {
            out += c;
        }
    }
    return out;
}

// What the table must say -config accepts; empty when the schema leaves it to the table.
std::string AcceptedText(const TKeySchema& key) {
    const std::string min = std::to_string(key.Min);
    // For example, Min 1 and Max 60 give "1 to 60", and Max INT_MAX gives "1 or more". A number
    // checked only on save gives "a whole number, 1 or more" whatever its Max. Other types return
    // empty, and their Accepts cell is not compared.
    switch (key.Type) {
        case TKeyType::Flag:
            return "0 or 1";
        case TKeyType::Number:
            if (key.CheckedOnSave) {
                return "a whole number, " + min + " or more";
            }
            return key.Max == INT_MAX ? min + " or more" : min + " to " + std::to_string(key.Max);
        default:
            return {};
    }
}

void CompareRow(const TKeySchema& key, const TKeyRow& row, std::vector<std::string>& out) {
    const std::string name(key.Name);
    const std::string shownDefault = WithoutBackticks(row.Default);
    // A key with no default must be shown as text starting with "empty"; otherwise the cell,
    // backticks removed, must equal the default exactly.
    const bool defaultAgrees =
        key.Default.empty() ? shownDefault.starts_with("empty") : shownDefault == key.Default;
    if (!defaultAgrees) {
        out.push_back(name + ": default \"" + row.Default + "\", the program's \"" +
                      std::string(key.Default) + "\"");
    }
    if (key.Required != (row.Default.find("(required)") != std::string::npos)) {
        out.push_back(name + (key.Required ? ": required, the table does not say so"
                                           : ": the table says required, it is not"));
    }
    const bool enciphered = key.Type == TKeyType::Password;
    if (enciphered != (row.Meaning.find("**enciphered**") != std::string::npos)) {
        out.push_back(name + (enciphered ? ": enciphered, the table does not say so"
                                         : ": the table says enciphered, it is not"));
    }
    if (const std::string accepted = AcceptedText(key);
        !accepted.empty() && row.Accepts != accepted) {
        out.push_back(name + ": -config accepts \"" + accepted + "\", the table says \"" +
                      row.Accepts + "\"");
    }
}

}  // namespace

std::vector<std::string> KeyTableDifferences(const std::vector<TKeyRow>& rows) {
    std::vector<std::string> out;
    // Runs to the longer of the two lists, so surplus keys and surplus rows are both reported. A
    // row under the wrong name is reported once, and its other cells are not compared.
    for (std::size_t i = 0; i < kConfigSchema.size() || i < rows.size(); ++i) {
        if (i >= rows.size()) {
            out.push_back(std::string(kConfigSchema[i].Name) + ": missing from the table");
        } else if (i >= kConfigSchema.size()) {
            out.push_back(rows[i].Key + ": not a key of the program");
        } else if (rows[i].Key != "`" + std::string(kConfigSchema[i].Name) + "`") {
            out.push_back("row " + std::to_string(i + 1) + ": " + rows[i].Key + " where the " +
                          "program has `" + std::string(kConfigSchema[i].Name) + "`");
        } else {
            CompareRow(kConfigSchema[i], rows[i], out);
        }
    }
    return out;
}
