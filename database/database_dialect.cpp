#include "database/database_dialect.h"

#include <cctype>
#include <vector>

namespace {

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
    for (std::size_t i = 0; i < word.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[pos + i])) != word[i]) {
            return false;
        }
    }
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
    if (i == pos || !WordAt(text, i, "top")) {
        return false;
    }
    i = SkipSpaces(text, i + 3);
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
    if (i < text.size() && !IsSpace(text[i])) {
        return false;
    }
    next = i;
    return true;
}

// {d '...'} / {ts '...'} / {t '...'} at `pos`: the replacement text and the end.
bool ReadDateEscape(const std::string& text, std::size_t pos, std::string& literal,
                    std::size_t& next) {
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
    std::string value = text.substr(i + 1, end - i - 2);
    i = SkipSpaces(text, end);
    if (i >= text.size() || text[i] != '}') {
        return false;
    }
    if (kind == "ts") {
        // Midnight is written as the date alone (see the header).
        for (const char* midnight : {" 00:00:00.000", " 00:00:00", " 00:00"}) {
            const std::string tail = midnight;
            if (value.size() == 10 + tail.size() && value.compare(10, tail.size(), tail) == 0) {
                value.resize(10);
                break;
            }
        }
    }
    literal = "'" + value + "'";
    next = i + 1;
    return true;
}

std::string RewriteForSqlite(const std::string& text) {
    std::string out;
    out.reserve(text.size() + 32);
    // Per parenthesis level, the limit its select still owes.
    std::vector<std::string> pending(1);
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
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
            if (pending.size() > 1) {
                if (!pending.back().empty()) {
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
        std::size_t end = out.size();
        while (end > 0 && (IsSpace(out[end - 1]) || out[end - 1] == ';')) {
            --end;
        }
        out.insert(end, " limit " + pending.front());
    }
    return out;
}

}  // namespace

TDatabaseDialect DialectForDbmsName(const std::string& dbmsName) {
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
