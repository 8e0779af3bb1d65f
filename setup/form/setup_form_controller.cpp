/*
 * Wraps each operator action so that the controls' values reach the model first, and the model's
 * values and enabling go back to the controls afterwards. Errors are shown rather than thrown.
 */
#include "setup/form/setup_form_controller.h"

#include "platform/exceptions.h"

bool TSetupFormController::Handle(const std::function<void()>& action) {
    if (handling_) {
        return false;
    }
    handling_ = true;
    // The guard clears the flag on every exit, including when ShowError itself throws, so a failed
    // action never blocks later ones.
    struct TDone {
        bool& flag;
        ~TDone() { flag = false; }
    } done{handling_};
    try {
        TakeFormValues(model_.Values(), controls_);
        try {
            action();
        } catch (...) {
            // Shows the half-done state before rethrowing, so the outer handler reports the error
            // over up-to-date controls.
            Show();
            throw;
        }
        Show();
    } catch (...) {
        view_.ShowError(CurrentExceptionText());
    }
    return true;
}

void TSetupFormController::Show() {
    ShowFormValues(model_.Values(), controls_);
    ShowFormEnabling(model_.Enabling(), controls_);
}
