#pragma once

#include "platform/AlertPresenter.h"
#include "platform/ui/MessageBoxAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>

#include <memory>
#include <vector>

// The program's own alert boxes, shown as a user sees them, with every alert and its answer
// recorded; installed as the shared presenter for the test's life.
class ShownAlerts final : public AlertPresenter
{
public:
    struct Answered {
        Alert alert;
        std::optional<Response> response;
    };

    static ShownAlerts &installNew()
    {
        auto presenter = std::make_unique<ShownAlerts>();
        ShownAlerts &made = *presenter;
        AlertPresenter::install(std::move(presenter));
        return made;
    }

    void present(const Alert &alert, Completion completion) override
    {
        m_alerts.push_back({alert, std::nullopt});
        const size_t index = m_alerts.size() - 1;
        m_boxes.present(alert, [this, index, completion](const Response &response) {
            m_alerts[index].response = response;
            if (completion)
                completion(response);
        });
    }

    const std::vector<Answered> &alerts() const { return m_alerts; }

    // The alert box on screen, or none.
    static QMessageBox *shownBox()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                return box;
        }
        return nullptr;
    }

private:
    MessageBoxAlertPresenter m_boxes;
    std::vector<Answered> m_alerts;
};
