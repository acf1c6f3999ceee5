#pragma once

#include "platform/AlertPresenter.h"

// Shows alerts as QMessageBox dialogs: window-modal on their parent window when one is given.
class MessageBoxAlertPresenter final : public AlertPresenter
{
public:
    void present(const Alert &alert, Completion completion) override;
};
