#pragma once

#include "platform/AlertPresenter.h"

#include <deque>
#include <vector>

// Answers alerts from a script of responses and records every alert shown.
class ScriptedAlertPresenter final : public AlertPresenter
{
public:
    void present(const Alert &alert, Completion completion) override;

    // Queues the answer to the next alert; without one, the default button is chosen.
    void answer(int buttonIndex, const QString &text = {}) { m_answers.push_back({buttonIndex, text}); }
    const std::vector<Alert> &shown() const { return m_shown; }

    // Installs a new scripted presenter as the shared one and returns it.
    static ScriptedAlertPresenter &installNew();

private:
    std::deque<Response> m_answers;
    std::vector<Alert> m_shown;
};
