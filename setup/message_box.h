#pragma once
// Message boxes of the setup window: the MsgBox flags shown as Qt boxes.

#include <string>

// Flags of the stop icon, used for errors that reach a window handler.
constexpr int kMsgBoxError = 16;

// Shows one modal box; returns 1 (OK), 6 (Yes) or 7 (No) as MsgBox does.
int ShowQtMessageBox(const std::string& text, const std::string& title, int flags);

// Makes MsgBox show Qt boxes; the previous handler comes back when the object goes.
class TQtMsgBoxScope {
public:
    TQtMsgBoxScope();
    ~TQtMsgBoxScope();
    TQtMsgBoxScope(const TQtMsgBoxScope&) = delete;
    TQtMsgBoxScope& operator=(const TQtMsgBoxScope&) = delete;
};

// Shows an error that escaped a handler: its text in a box with the stop icon,
// titled with the application's name.
void ShowErrorBox(const std::string& text);

// Shows the exception being handled the way the window framework shows an
// error that escapes a handler: its text in a box with the stop icon.
void ShowCurrentException();
