#pragma once
// The controls of the configuration window that show the form's values, described
// once for both windows: the object name (Qt), the dialog id (Win32), the kind of
// control and the field of the form's values it shows. A window only gets and sets
// one value per kind of control; showing and taking the whole record is done here.

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/date_time.h"
#include "setup/form/setup_form_model.h"

enum class TControlKind {
    Text,   // an edit field or a number editor: the text as typed
    Check,  // a check box
    List,   // a drop-down list: the index of its selection (-1: none)
    Radio,  // a radio button: checked when its field holds the button's value
    Date,   // a date picker: the day
};

struct TFormControl {
    const char* Name;
    int Id;
    TControlKind Kind;
    std::variant<std::string TSetupFormValues::*, bool TSetupFormValues::*, int TSetupFormValues::*,
                 TDateTime TSetupFormValues::*>
        Field;
    // Radio: the value of the field the button stands for. The button of 0 comes
    // first in its group and also stands for any value no other button has.
    int RadioValue = 0;
    // List: the field of its items when the form fills them, else nullptr.
    std::vector<std::string> TSetupFormValues::*Items = nullptr;
};

// A control whose use the form's choices allow or not (TSetupFormEnabling).
struct TEnabledControl {
    // nullptr where only the Win32 dialog has the control (the arrows of a number
    // editor, which are part of the editor in Qt).
    const char* Name;
    int Id;
    bool TSetupFormEnabling::*By;
};

// The value controls, in the order of the window.
std::span<const TFormControl> FormControls();
// The controls that TSetupFormEnabling names.
std::span<const TEnabledControl> EnabledControls();

// What a window does for each kind of control, by the control's name or id.
class TFormControlAccess {
public:
    virtual ~TFormControlAccess() = default;
    virtual std::string Text(const TFormControl& control) const = 0;
    virtual void SetText(const TFormControl& control, const std::string& text) = 0;
    virtual bool Checked(const TFormControl& control) const = 0;
    virtual void SetChecked(const TFormControl& control, bool checked) = 0;
    virtual int Index(const TFormControl& control) const = 0;
    virtual void SetIndex(const TFormControl& control, int index) = 0;
    // Replaces the list's items when they differ from those it shows.
    virtual void SetItems(const TFormControl& control, const std::vector<std::string>& items) = 0;
    virtual TDateTime Date(const TFormControl& control) const = 0;
    virtual void SetDate(const TFormControl& control, TDateTime day) = 0;
    virtual void SetEnabled(const TEnabledControl& control, bool enabled) = 0;
};

// The values into the controls, setting only those that differ.
void ShowFormValues(const TSetupFormValues& values, TFormControlAccess& controls);
// What the controls show into the values.
void TakeFormValues(TSetupFormValues& values, const TFormControlAccess& controls);
void ShowFormEnabling(const TSetupFormEnabling& enabling, TFormControlAccess& controls);
