/*
 * Rewrites statements written for SQL Server into SQLite's form, and builds texts that show or
 * read back values. RewriteForSqlite makes one left-to-right scan. It copies quoted parts and line
 * comments unchanged, turns date escapes into text literals, and moves each "top N" to a "limit
 * N". It keeps a stack of pending limits, one per parenthesis level. StatementWithValues skips
 * quotes and comments the same way to write values in place of placeholders. SqliteWithExactFloats
 * wraps a select in a with-clause whose outer select renames columns by position and encodes
 * floating ones in a form that ExactFloatFromText parses back.
 */
#include "database/database_dialect.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <vector>

#include "platform/date_time.h"
#include "platform/text_tools.h"

namespace {

// Bytes at or above 0x80 count as word characters, so a UTF-8 letter next to a keyword stops it
// from matching as a whole word. The cast to unsigned char keeps std::isalnum defined for negative
// chars.
bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

// Whether `word` stands at `pos` as a whole word (case-insensitive).
bool WordAt(const std::string& text, std::size_t pos, const std::string& word) {
    if (pos + word.size() > text.size()) {
        return false;
    }
    // Only the text side is lowered, so `word` must be given in lower case; every caller here
    // passes "top", "select" or "with".
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) {
            return false;
        }
    }
    // Both neighbours must be non-word characters or the text's edges, so "selected" or "xselect"
    // never match "select".
    const bool startOk = pos == 0 || !IsWordChar(text[pos - 1]);
    const bool endOk = pos + word.size() == text.size() || !IsWordChar(text[pos + word.size()]);
    return startOk && endOk;
}

std::size_t SkipSpaces(const std::string& text, std::size_t pos) {
    while (pos < text.size() && IsSpace(text[pos])) {
        ++pos;
    }
    return pos;
}

// The end of the quoted part that starts at `pos` (a doubled quote stays inside).
std::size_t QuotedEnd(const std::string& text, std::size_t pos) {
    // A '[' part closes at the first ']'. A quote part keeps a doubled quote inside it: for 'a''b'
    // x starting at 0, the doubled quote at 2 is skipped and the result is 6. An unclosed part
    // runs to the end of the text.
    const char open = text[pos];
    const char close = open == '[' ? ']' : open;
    std::size_t i = pos + 1;
    while (i < text.size()) {
        if (text[i] == close) {
            if (close != ']' && i + 1 < text.size() && text[i + 1] == close) {
                i += 2;
                continue;
            }
            return i + 1;
        }
        ++i;
    }
    return text.size();
}

// "top N" after a select at `pos` (just behind the word select): the count and where the
// select's list starts; false when there is none.
bool ReadTop(const std::string& text, std::size_t pos, std::string& count, std::size_t& next) {
    std::size_t i = SkipSpaces(text, pos);
    // `i == pos` demands at least one blank after the word select, so "select(top ...)" is left as
    // written.
    if (i == pos || !WordAt(text, i, "top")) {
        return false;
    }
    i = SkipSpaces(text, i + 3);
    // Both "top 5" and "top (5)" are accepted; the count must be plain digits, so a variable or an
    // expression makes this return false.
    bool parenthesised = i < text.size() && text[i] == '(';
    if (parenthesised) {
        i = SkipSpaces(text, i + 1);
    }
    const std::size_t digits = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) != 0) {
        ++i;
    }
    if (i == digits) {
        return false;
    }
    count = text.substr(digits, i - digits);
    if (parenthesised) {
        i = SkipSpaces(text, i);
        if (i >= text.size() || text[i] != ')') {
            return false;
        }
        ++i;
    }
    // The count must end at a blank or at the text's end. `next` then points at that blank, so the
    // output keeps the space: "select top 5 a from t" yields "select a from t limit 5".
    if (i < text.size() && !IsSpace(text[i])) {
        return false;
    }
    next = i;
    return true;
}

// {d '...'} / {ts '...'} / {t '...'} at `pos`: the replacement text and the end.
bool ReadDateEscape(const std::string& text, std::size_t pos, std::string& literal,
                    std::size_t& next) {
    // `pos` is on the '{'. The kind is lowered, so {TS '...'} is accepted as well.
    std::size_t i = SkipSpaces(text, pos + 1);
    std::string kind;
    while (i < text.size() && std::isalpha(static_cast<unsigned char>(text[i])) != 0) {
        kind += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
        ++i;
    }
    if (kind != "d" && kind != "ts" && kind != "t") {
        return false;
    }
    i = SkipSpaces(text, i);
    if (i >= text.size() || text[i] != '\'') {
        return false;
    }
    const std::size_t end = QuotedEnd(text, i);
    // The value lies between the quotes. A doubled quote inside stays doubled, so the rebuilt
    // literal remains valid.
    std::string value = text.substr(i + 1, end - i - 2);
    i = SkipSpaces(text, end);
    if (i >= text.size() || text[i] != '}') {
        return false;
    }
    // Only timestamps pass through SqliteTimestampText; d and t values keep their text as written.
    if (kind == "ts") {
        value = SqliteTimestampText(value);
    }
    literal = "'" + value + "'";
    next = i + 1;
    return true;
}

// Where the statement's last character outside quotes and line comments is; npos when
// there is none.
std::size_t LastSignificant(const std::string& text) {
    std::size_t last = std::string::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // A quoted part counts as significant up to its closing character, so a statement ending
        // in a string literal ends after that string.
        if (c == '\'' || c == '"' || c == '[') {
            i = QuotedEnd(text, i);
            last = i - 1;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            i = text.find('\n', i);
            i = i == std::string::npos ? text.size() : i;
        } else {
            if (!IsSpace(c)) {
                last = i;
            }
            ++i;
        }
    }
    return last;
}

// Where the statement ends: before its closing semicolons, blanks and line comment.
std::size_t StatementEnd(const std::string& text) {
    const std::size_t last = LastSignificant(text);
    std::size_t end = last == std::string::npos ? 0 : last + 1;
    // Semicolons and blanks before the last significant character are dropped: for "select 1 ; --
    // x" the last character is the ';', and the end falls right after "1".
    while (end > 0 && (IsSpace(text[end - 1]) || text[end - 1] == ';')) {
        --end;
    }
    return end;
}

std::string RewriteForSqlite(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 32);
    // Per parenthesis level, the limit its select still owes.
    std::vector<std::string> pending(1);
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Quoted parts are copied whole, so keywords, braces or parentheses inside strings and
        // bracketed names change nothing.
        if (c == '\'' || c == '"' || c == '[') {
            const std::size_t end = QuotedEnd(text, i);
            out.append(text, i, end - i);
            i = end;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            const std::size_t end = text.find('\n', i);
            const std::size_t stop = end == std::string::npos ? text.size() : end;
            out.append(text, i, stop - i);
            i = stop;
        } else if (c == '{') {
            std::string literal;
            std::size_t next = 0;
            if (ReadDateEscape(text, i, literal, next)) {
                out += literal;
                i = next;
            } else {
                out += c;
                ++i;
            }
        } else if (c == '(') {
            pending.emplace_back();
            out += c;
            ++i;
        } else if (c == ')') {
            // The size guard keeps an unmatched ')' from popping the statement's own level.
            if (pending.size() > 1) {
                if (!pending.back().empty()) {
                    // The limit goes before the closing parenthesis: "(select top 3 x from t)"
                    // becomes "(select x from t limit 3)".
                    out += " limit " + pending.back();
                }
                pending.pop_back();
            }
            out += c;
            ++i;
        } else if ((c == 's' || c == 'S') && WordAt(text, i, "select")) {
            out.append(text, i, 6);
            std::string count;
            std::size_t next = 0;
            if (ReadTop(text, i + 6, count, next)) {
                // The count is stored for the current parenthesis level and emitted when that
                // level closes.
                pending.back() = count;
                i = next;
            } else {
                i += 6;
            }
        } else {
            out += c;
            ++i;
        }
    }
    if (!pending.front().empty()) {
        // The end is found in `out`, not `text`, because escapes have changed its length. The
        // limit lands before trailing semicolons and a final line comment.
        out.insert(StatementEnd(out), " limit " + pending.front());
    }
    return out;
}

// Whether the statement (after blanks and line comments) starts with select or with.
bool IsSelect(const std::string& text) {
    // Blanks and whole comment lines are skipped first. A comment with no newline after it leaves
    // nothing, so the result is false.
    std::size_t i = 0;
    for (;;) {
        i = SkipSpaces(text, i);
        if (text.compare(i, 2, "--") != 0) {
            break;
        }
        i = text.find('\n', i);
        if (i == std::string::npos) {
            return false;
        }
    }
    // A statement starting with "with" counts too, since its main part is a select.
    return WordAt(text, i, "select") || WordAt(text, i, "with");
}

// Each '"' is doubled inside the quotes, so a name a"b becomes "a""b".
std::string QuotedName(const std::string& name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') {
            quoted += c;
        }
    }
    return quoted + "\"";
}

// Thousandths: amounts (hundredths) and quantities (thousandths) come as integers.
constexpr std::int64_t kExactFloatScale = 1000;
// The name the with-clause gives the wrapped statement's result; the outer select reads from it.
constexpr const char* kExactFloatTable = "wynik_dokladny";

// A value of column `c`, as SqliteWithExactFloats tells. The thousandths are truncated, not
// rounded (cheaper; where that misses, the text is exact as well). A value that is no REAL
// (text or an integer of another select of a union) is read as a number, as a double
// binding does.
std::string ExactFloat(const std::string& c) {
    // Cast to integer truncates toward zero. With c = 1.25, units is 1250, and 1250 / 1000.0
    // equals c, so 1250 is returned. With c = 0.1234, units is 123 and 0.123 differs, so the
    // printf text is returned. For null, the comparison is null, not true, so the "is null" branch
    // gives null.
    const std::string units =
        "cast(" + c + " * " + std::to_string(kExactFloatScale) + " as integer)";
    return "case when " + units + " / " + std::to_string(kExactFloatScale) + ".0 = " + c +
           " then " + units + " when " + c + " is null then null else printf('%!.20e', " + c +
           ") end";
}

}  // namespace

TDatabaseDialect DialectForDbmsName(const std::string& dbmsName) {
    // The name is lowered and searched for "sqlite" as a substring; any other name, the empty one
    // included, maps to SQL Server.
    std::string lower;
    for (char c : dbmsName) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower.find("sqlite") != std::string::npos ? TDatabaseDialect::Sqlite
                                                     : TDatabaseDialect::SqlServer;
}

std::string ApplyDialect(TDatabaseDialect dialect, const std::string& statement) {
    return dialect == TDatabaseDialect::Sqlite ? RewriteForSqlite(statement) : statement;
}

std::string SqliteTimestampText(const std::string& value) {
    // Midnight is written as the date alone (see the header).
    for (const char* midnight : {" 00:00:00.000", " 00:00:00", " 00:00"}) {
        const std::string tail = midnight;
        // The length test requires a 10-character date followed by exactly that tail. "YYYY-MM-DD
        // 00:00" becomes "YYYY-MM-DD", while any other time or length passes unchanged.
        if (value.size() == 10 + tail.size() && value.compare(10, tail.size(), tail) == 0) {
            return value.substr(0, 10);
        }
    }
    return value;
}

std::string StatementWithValues(const std::string& statement, const TMParams& params) {
    std::string out;
    std::size_t next = 0;  // the parameter of the next placeholder
    std::size_t i = 0;
    while (i < statement.size()) {
        const char c = statement[i];
        std::size_t end = i + 1;
        // Quoted parts and line comments are copied whole, so a '?' inside them is not replaced
        // and uses up no parameter.
        if (c == '\'' || c == '"' || c == '[') {
            end = QuotedEnd(statement, i);
        } else if (c == '-' && i + 1 < statement.size() && statement[i + 1] == '-') {
            // std::min turns the npos of a last-line comment into the text's size.
            end = std::min(statement.find('\n', i), statement.size());
        } else if (c == '?' && next < params.size()) {
            const TMParam& param = params[next++];
            switch (param.Kind()) {
                case TMParam::TKind::Text:
                    out += TxTools::ToDBField(param.GetText(), -1);
                    break;
                case TMParam::TKind::Integer:
                    out += std::to_string(param.GetInteger());
                    break;
                case TMParam::TKind::DateTime:
                    out += TdtTools::ToDBField(param.GetDateTime(), TdtTools::FormDbLiteral);
                    break;
            }
            // Only the '?' itself is consumed; the loop goes on with the next character.
            ++i;
            continue;
        }
        out.append(statement, i, end - i);
        i = end;
    }
    return out;
}

std::string SqliteWithExactFloats(const std::string& statement,
                                  const std::vector<std::string>& names,
                                  const std::vector<bool>& floating) {
    // Returns an empty string rather than raising, when the statement is no select or when names
    // and flags are missing or differ in count.
    if (!IsSelect(statement) || names.empty() || names.size() != floating.size()) {
        return {};
    }
    // The statement's columns by position (its names may repeat), in a table of its own.
    std::string columns;
    std::string list;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // Columns are named k1, k2, ... in the with-clause, so repeated or unusual result names
        // cannot clash. The outer select restores them by position under quoted names.
        const std::string c = "k" + std::to_string(i + 1);
        columns += (i == 0 ? "" : ", ") + c;
        // For names {"a","b"} and floating {false,true} the list is: k1 as "a", case ... end as
        // "b".
        list += (i == 0 ? "" : ",\n ") + (floating[i] ? ExactFloat(c) : c) + " as " +
                QuotedName(names[i]);
    }
    return std::string("with ") + kExactFloatTable + "(" + columns + ") as (\n" +
           statement.substr(0, StatementEnd(statement)) + "\n)\nselect " + list + "\nfrom " +
           kExactFloatTable;
}

std::optional<double> ExactFloatFromText(std::string_view text) {
    const char* end = text.data() + text.size();
    std::int64_t units = 0;
    // A whole-integer text is the thousandths form: "1250" gives 1.25. Anything else must parse
    // entirely as a double. Empty text fails both parses and gives nullopt.
    const auto whole = std::from_chars(text.data(), end, units);
    if (whole.ec == std::errc() && whole.ptr == end) {
        return static_cast<double>(units) / static_cast<double>(kExactFloatScale);
    }
    double value = 0;
    const auto number = std::from_chars(text.data(), end, value);
    if (number.ec == std::errc() && number.ptr == end && !text.empty()) {
        return value;
    }
    return std::nullopt;
}
