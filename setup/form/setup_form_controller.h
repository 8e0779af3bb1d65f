#pragma once
// What a window does when the operator uses a control: the controls' values into
// the form, the form's action, and the outcome back into the controls.

#include <functional>

#include "setup/form/setup_form_controls.h"
#include "setup/form/setup_form_model.h"

class TSetupFormController {
public:
    // All three outlive the controller.
    TSetupFormController(TSetupFormModel& model, TSetupFormView& view, TFormControlAccess& controls)
        : model_(model), view_(view), controls_(controls) {}

    // Takes what the controls show into the model, runs the action and shows the
    // values and what they enable, also when the action fails half way; an error
    // that escapes the action is shown and the window stays open. An action asked
    // for while another runs (a box of the first takes the focus from an editor) is
    // not run; false then.
    bool Handle(const std::function<void()>& action);

    // The model's values and what they enable into the controls.
    void Show();

    bool Handling() const { return handling_; }

private:
    TSetupFormModel& model_;
    TSetupFormView& view_;
    TFormControlAccess& controls_;
    bool handling_ = false;
};
