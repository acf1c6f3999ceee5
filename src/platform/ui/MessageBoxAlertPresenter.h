#pragma once

#include "platform/AlertPresenter.h"

// Shows alerts as QMessageBox dialogs, window-modal on their parent window when one is given.
// An alert with a text field is a small dialog of its own, laid out as desktop prompts are: the
// title, the message, the field, and the buttons under them.
class MessageBoxAlertPresenter final : public AlertPresenter
{
public:
    void present(const Alert &alert, Completion completion) override;

private:
    static void presentPrompt(const Alert &alert, Completion completion);
};
