/*
 * TMEditor is a QAbstractSpinBox with no number of its own: each arrow step is passed to the
 * button handler, and typed text is collected until editing ends. Typed text is marked pending by
 * the line edit's textChanged signal and handed to the accept handler on editingFinished or
 * through AcceptPendingText. The flag settingText_ stops program-set text from being marked
 * pending and from being cut by validate.
 */
#include "setup/mem_editor.h"

#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionSpinBox>

TMEditor::TMEditor(QWidget* parent, int maxTypedChars)
    : QAbstractSpinBox(parent), maxTypedChars_(maxTypedChars) {
    setButtonSymbols(QAbstractSpinBox::UpDownArrows);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    setKeyboardTracking(true);
    // shownText_ keeps the last text shown, so validate can compare an edit against the length it
    // had before.
    connect(lineEdit(), &QLineEdit::textChanged, this, [this](const QString& text) {
        shownText_ = text;
        if (!settingText_) {
            pending_ = true;
        }
    });
    connect(this, &QAbstractSpinBox::editingFinished, this, [this] { AcceptPendingText(); });
}

std::string TMEditor::Text() const {
    return lineEdit()->text().toStdString();
}

void TMEditor::SetText(const std::string& text) {
    settingText_ = true;
    lineEdit()->setText(QString::fromStdString(text));
    settingText_ = false;
}

void TMEditor::AcceptPendingText() {
    if (!pending_) {
        return;
    }
    // The flag is cleared before the handler runs, so a later editingFinished with no new typing
    // does not hand the same text on again.
    pending_ = false;
    if (acceptText_) {
        acceptText_(Text());
    }
}

void TMEditor::stepBy(int steps) {
    if (steps == 0 || !buttonClick_) {
        return;
    }
    const TArrow arrow = steps > 0 ? TArrow::Up : TArrow::Down;
    // One handler call per step, for example steps -3 gives three calls with Down.
    for (int i = 0; i < (steps > 0 ? steps : -steps); ++i) {
        buttonClick_(arrow);
    }
}

QSize TMEditor::sizeHint() const {
    ensurePolished();
    // The width of five digits plus 4 pixels; the style then adds the arrows and the frame.
    const int width = fontMetrics().horizontalAdvance(QStringLiteral("99999")) + 4;
    QStyleOptionSpinBox option;
    initStyleOption(&option);
    return style()->sizeFromContents(QStyle::CT_SpinBox, &option,
                                     QSize(width, lineEdit()->sizeHint().height()), this);
}

QAbstractSpinBox::StepEnabled TMEditor::stepEnabled() const {
    if (isReadOnly() || !isEnabled()) {
        return StepNone;
    }
    // Both arrows stay on because the editor holds no value to bound them; the handlers decide
    // what an arrow does.
    return StepUpEnabled | StepDownEnabled;
}

QValidator::State TMEditor::validate(QString& input, int&) const {
    // Typing may not make the text longer than the limit; the program may.
    if (settingText_ || input.size() <= maxTypedChars_ || input.size() <= shownText_.size()) {
        return QValidator::Acceptable;
    }
    return QValidator::Invalid;
}
