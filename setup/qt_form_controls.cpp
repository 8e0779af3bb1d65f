/*
 * Implements TFormControlAccess by looking up the window's child widget with the control's object
 * name on every call. The widget is cast to the kind the call needs, and Find throws
 * std::logic_error when there is no child with that name or it is of another kind. Text fields may
 * be TMEditor or QLineEdit; TMEditor is tried first.
 */
#include "setup/qt_form_controls.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>

#include <stdexcept>

#include "setup/date_edit.h"
#include "setup/mem_editor.h"

template <typename T>
T* TQtFormControls::Find(const char* name) const {
    // findChild searches all descendants and returns the first child with that name. A widget of
    // the wrong kind gives null from the cast and so raises the same error.
    auto* found = dynamic_cast<T*>(window_.findChild<QWidget*>(QString::fromLatin1(name)));
    if (found == nullptr) {
        throw std::logic_error(std::string("The window has no control ") + name);
    }
    return found;
}

std::string TQtFormControls::Text(const TFormControl& control) const {
    const auto* widget = window_.findChild<QWidget*>(QString::fromLatin1(control.Name));
    // TMEditor is a spin box, not a QLineEdit, so Find<QLineEdit> would throw for it.
    if (const auto* editor = dynamic_cast<const TMEditor*>(widget)) {
        return editor->Text();
    }
    return Find<QLineEdit>(control.Name)->text().toStdString();
}

void TQtFormControls::SetText(const TFormControl& control, const std::string& text) {
    auto* widget = window_.findChild<QWidget*>(QString::fromLatin1(control.Name));
    if (auto* editor = dynamic_cast<TMEditor*>(widget)) {
        // Going through TMEditor::SetText means the text is neither cut to the typing limit nor
        // marked pending.
        editor->SetText(text);
        return;
    }
    Find<QLineEdit>(control.Name)->setText(QString::fromStdString(text));
}

bool TQtFormControls::Checked(const TFormControl& control) const {
    // QAbstractButton covers both check boxes and radio buttons.
    return Find<QAbstractButton>(control.Name)->isChecked();
}

void TQtFormControls::SetChecked(const TFormControl& control, bool checked) {
    Find<QAbstractButton>(control.Name)->setChecked(checked);
}

int TQtFormControls::Index(const TFormControl& control) const {
    return Find<QComboBox>(control.Name)->currentIndex();
}

void TQtFormControls::SetIndex(const TFormControl& control, int index) {
    Find<QComboBox>(control.Name)->setCurrentIndex(index);
}

void TQtFormControls::SetItems(const TFormControl& control, const std::vector<std::string>& items) {
    QComboBox* list = Find<QComboBox>(control.Name);
    QStringList shown;
    for (int i = 0; i < list->count(); ++i) {
        shown.push_back(list->itemText(i));
    }
    QStringList wanted;
    for (const std::string& item : items) {
        wanted.push_back(QString::fromStdString(item));
    }
    // The list is rebuilt only when its items differ, because clear drops the current selection to
    // -1.
    if (shown != wanted) {
        list->clear();
        list->addItems(wanted);
    }
}

TDateTime TQtFormControls::Date(const TFormControl& control) const {
    return DateOf(Find<QDateEdit>(control.Name));
}

void TQtFormControls::SetDate(const TFormControl& control, TDateTime day) {
    SetDateOf(Find<QDateEdit>(control.Name), day);
}

void TQtFormControls::SetEnabled(const TEnabledControl& control, bool enabled) {
    // An entry without a name has no widget and is skipped.
    if (control.Name != nullptr) {
        Find<QWidget>(control.Name)->setEnabled(enabled);
    }
}
