/*
 * Qt boxes for MsgBox-style flags. The icon comes from the high four bits and the buttons from the
 * low four. TQtMsgBoxScope installs ShowQtMessageBox as the MsgBox handler and puts the previous
 * one back when it is destroyed. The error helpers go through MsgBox, so they use whichever
 * handler is installed.
 */
#include "setup/message_box.h"

#include <QApplication>
#include <QMessageBox>

#include "platform/exceptions.h"
#include "platform/text_tools.h"

namespace {

QMessageBox::Icon IconOf(int flags) {
    // Example: flags 16|4 = 20 give the critical icon with Yes and No buttons.
    switch (flags & 0xF0) {
        case kMsgBoxError:
            return QMessageBox::Critical;
        case 32:
            return QMessageBox::Question;
        case kMsgBoxWarning:
            return QMessageBox::Warning;
        case kMsgBoxInformation:
            return QMessageBox::Information;
        default:
            return QMessageBox::NoIcon;
    }
}

bool AsksYesNo(int flags) {
    // Only a low part of 4 gives Yes/No; any other value gives a single OK button.
    return (flags & 0x0F) == 4;
}

TMsgBoxHandler previousHandler;

}  // namespace

int ShowQtMessageBox(const std::string& text, const std::string& title, int flags) {
    QMessageBox box(IconOf(flags), QString::fromStdString(title), QString::fromStdString(text),
                    QMessageBox::NoButton, QApplication::activeWindow());
    if (AsksYesNo(flags)) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // Enter answers Yes, while Escape or closing the box answers No.
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    const int answer = box.exec();
    if (AsksYesNo(flags)) {
        // Any answer other than Yes counts as No.
        return answer == QMessageBox::Yes ? kMsgBoxResultYes : kMsgBoxResultNo;
    }
    return kMsgBoxResultOk;
}

TQtMsgBoxScope::TQtMsgBoxScope() {
    // The replaced handler is kept in a file-level variable until the scope ends.
    previousHandler = SetMsgBoxHandler(ShowQtMessageBox);
}

TQtMsgBoxScope::~TQtMsgBoxScope() {
    SetMsgBoxHandler(std::move(previousHandler));
}

void ShowErrorBox(const std::string& text) {
    MsgBox(text, QApplication::applicationName().toStdString(), kMsgBoxError);
}

void ShowCurrentException() {
    ShowErrorBox(CurrentExceptionText());
}
