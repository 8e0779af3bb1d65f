#pragma once
// Text helpers of the back office.

#include <functional>
#include <string>
#include <vector>

class TxTools {
public:
    // Splits at every separator; "a==b" at '=' gives "a", "", "b".
    static std::vector<std::string> Split(const std::string& text, char separator);
    // 0-based position of the first `what` at or after `from`, -1 when absent.
    static int FindStr(const std::string& text, const std::string& what, bool ignoreCase = false,
                       int from = 0);
    // SQL string literal: the text in single quotes, every quote inside doubled.
    static std::string ToDBField(const std::string& text, int length = -1);
    // Removes blanks and control characters at both ends.
    static std::string Trim(const std::string& text);
    // Length in characters (code points) of UTF-8 text.
    static std::size_t CharCount(const std::string& text);
    // The first `count` characters (code points) of UTF-8 text.
    static std::string LeftChars(const std::string& text, std::size_t count);
};

// A whole number of decimal text with an optional sign; false when the text is not one.
bool ParseWholeNumber(const std::string& text, int& value);

// Message boxes. The flags are the classic ones: 0 = OK, 36 = question with
// Yes/No, 48 = warning, 64 = information. The result is 1 (OK), 6 (Yes) or 7 (No).
constexpr int kMsgBoxOk = 0;
constexpr int kMsgBoxQuestionYesNo = 36;
constexpr int kMsgBoxWarning = 48;
constexpr int kMsgBoxInformation = 64;
constexpr int kMsgBoxResultOk = 1;
constexpr int kMsgBoxResultYes = 6;
constexpr int kMsgBoxResultNo = 7;

using TMsgBoxHandler =
    std::function<int(const std::string& text, const std::string& title, int flags)>;

int MsgBox(const std::string& text, const std::string& title, int flags);
// Installs the handler that shows the boxes (the window, or a test); returns the previous one.
TMsgBoxHandler SetMsgBoxHandler(TMsgBoxHandler handler);
