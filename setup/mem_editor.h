#pragma once
// The up/down number editor of the setup window: a short text field with up
// and down arrows. The window decides what an arrow or a typed text does.

#include <QAbstractSpinBox>
#include <functional>
#include <string>

#include "setup/form/setup_form_model.h"

class TMEditor : public QAbstractSpinBox {
public:
    using TArrow = ::TArrow;
    using TButtonClick = std::function<void(TArrow)>;
    using TAcceptText = std::function<void(const std::string&)>;

    explicit TMEditor(QWidget* parent, int maxTypedChars = kMEditorTypedChars);

    std::string Text() const;
    // Text set by the program is never cut to the typing limit.
    void SetText(const std::string& text);

    void SetButtonClick(TButtonClick handler) { buttonClick_ = std::move(handler); }
    void SetAcceptText(TAcceptText handler) { acceptText_ = std::move(handler); }

    // Hands a pending typed text to the accept handler (the editor keeps focus).
    void AcceptPendingText();
    bool HasPendingText() const { return pending_; }

    void stepBy(int steps) override;
    // Wide enough for five digits, the largest value the arrows give.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    StepEnabled stepEnabled() const override;
    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString&) const override {}

private:
    int maxTypedChars_;
    bool settingText_ = false;
    bool pending_ = false;
    QString shownText_;
    TButtonClick buttonClick_;
    TAcceptText acceptText_;
};
