/*
 * The character helpers work on bytes: every byte that is not a continuation byte (10xxxxxx)
 * counts as the start of a character. MsgBox routes through a process-wide handler guarded by a
 * mutex and prints to standard error when none is installed.
 */
#include "platform/text_tools.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <iostream>
#include <mutex>

namespace {

bool IsBlankOrControl(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are kept, so Trim never cuts into a multibyte letter such as ł.
    return u <= 0x20 || u == 0x7f;
}

bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::mutex msgBoxMutex;
TMsgBoxHandler msgBoxHandler;

}  // namespace

std::vector<std::string> TxTools::Split(const std::string& text, char separator) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t pos = text.find(separator, start);
        if (pos == std::string::npos) {
            // The part after the last separator is always added, so empty text gives one empty
            // field and a trailing separator gives a trailing empty one.
            fields.push_back(text.substr(start));
            return fields;
        }
        fields.push_back(text.substr(start, pos - start));
        start = pos + 1;
    }
}

int TxTools::FindStr(const std::string& text, const std::string& what, bool ignoreCase, int from) {
    if (from < 0 || static_cast<std::size_t>(from) > text.size()) {
        return -1;
    }
    auto equal = [ignoreCase](char a, char b) {
        return ignoreCase ? std::tolower(static_cast<unsigned char>(a)) ==
                                std::tolower(static_cast<unsigned char>(b))
                          : a == b;
    };
    const auto it = std::search(text.begin() + from, text.end(), what.begin(), what.end(), equal);
    // An empty `what` matches at `from`, even at the end of the text; otherwise, reaching the end
    // means no match.
    return it == text.end() && !what.empty() ? -1 : static_cast<int>(it - text.begin());
}

std::string TxTools::ToDBField(const std::string& text, int length) {
    // The cut counts characters of the text before quotes are doubled, so the literal may be
    // longer than `length`.
    const std::string value = length >= 0 ? LeftChars(text, static_cast<std::size_t>(length)) : text;
    std::string literal = "'";
    for (char c : value) {
        literal += c;
        if (c == '\'') {
            literal += '\'';
        }
    }
    literal += '\'';
    return literal;
}

std::string TxTools::Trim(const std::string& text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlankOrControl(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlankOrControl(text[end - 1])) {
        --end;
    }
    return text.substr(begin, end - begin);
}

std::size_t TxTools::CharCount(const std::string& text) {
    // For example, "zł" is the bytes 7A C5 82; 82 is a continuation byte, so the count is 2.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return !IsContinuationByte(c); }));
}

std::string TxTools::LeftChars(const std::string& text, std::size_t count) {
    std::size_t chars = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!IsContinuationByte(text[i])) {
            // The loop stops at the lead byte of character count+1: "złoty" with count 2 returns
            // its first three bytes, "zł".
            if (chars == count) {
                return text.substr(0, i);
            }
            ++chars;
        }
    }
    return text;
}

int MsgBox(const std::string& text, const std::string& title, int flags) {
    TMsgBoxHandler handler;
    {
        std::lock_guard lock(msgBoxMutex);
        // The handler is copied under the lock and called outside it, so a handler may call MsgBox
        // or SetMsgBoxHandler without deadlocking.
        handler = msgBoxHandler;
    }
    if (handler) {
        return handler(text, title, flags);
    }
    // Without a window the box goes to standard error; a question is answered No.
    std::cerr << title << ": " << text << std::endl;
    return flags == kMsgBoxQuestionYesNo ? kMsgBoxResultNo : kMsgBoxResultOk;
}

TMsgBoxHandler SetMsgBoxHandler(TMsgBoxHandler handler) {
    std::lock_guard lock(msgBoxMutex);
    std::swap(handler, msgBoxHandler);
    return handler;
}

bool ParseWholeNumber(const std::string& text, int& value) {
    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    // A lone sign or empty text is refused; blanks are not skipped.
    if (pos == text.size()) {
        return false;
    }
    long long number = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9') {
            return false;
        }
        number = number * 10 + (text[pos] - '0');
        // The bound INT_MAX + 1 lets INT_MIN's magnitude through for a minus sign, and checking at
        // each digit keeps the long long from overflowing on long digit strings.
        if (number > static_cast<long long>(INT_MAX) + 1) {
            return false;
        }
    }
    number = negative ? -number : number;
    if (number > INT_MAX || number < INT_MIN) {
        return false;
    }
    value = static_cast<int>(number);
    return true;
}
