#include "support/ScriptedAlertPresenter.h"

void ScriptedAlertPresenter::present(const Alert &alert, Completion completion)
{
    m_shown.push_back(alert);
    Response response{0, alert.textField.value_or(QString())};
    if (!m_answers.empty()) {
        response = m_answers.front();
        m_answers.pop_front();
    }
    if (completion)
        completion(response);
}

ScriptedAlertPresenter &ScriptedAlertPresenter::installNew()
{
    auto presenter = std::make_unique<ScriptedAlertPresenter>();
    ScriptedAlertPresenter &ref = *presenter;
    AlertPresenter::install(std::move(presenter));
    return ref;
}
