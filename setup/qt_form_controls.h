#pragma once
// The controls of the Qt configuration window, found by their object names.

#include <QWidget>

#include "setup/form/setup_form_controls.h"

class TQtFormControls : public TFormControlAccess {
public:
    // The window whose children carry the names of the table; it outlives this.
    explicit TQtFormControls(QWidget& window) : window_(window) {}

    std::string Text(const TFormControl& control) const override;
    void SetText(const TFormControl& control, const std::string& text) override;
    bool Checked(const TFormControl& control) const override;
    void SetChecked(const TFormControl& control, bool checked) override;
    int Index(const TFormControl& control) const override;
    void SetIndex(const TFormControl& control, int index) override;
    void SetItems(const TFormControl& control, const std::vector<std::string>& items) override;
    TDateTime Date(const TFormControl& control) const override;
    void SetDate(const TFormControl& control, TDateTime day) override;
    void SetEnabled(const TEnabledControl& control, bool enabled) override;

private:
    // The named child as T; an error when there is none of that kind.
    template <typename T>
    T* Find(const char* name) const;

    QWidget& window_;
};
