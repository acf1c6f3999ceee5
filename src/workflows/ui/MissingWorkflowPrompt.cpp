#include "workflows/ui/MissingWorkflowPrompt.h"

#include "git/DescribedError.h"
#include "platform/AlertPresenter.h"
#include "workflows/WorkflowStore.h"
#include "workflows/WorkflowTemplates.h"

#include <QPointer>
#include <QWidget>

namespace MissingWorkflowPrompt {

void present(const QString &name, WorkflowStore &store, QWidget *parent,
             const std::function<void(const Workflow &)> &onRestored)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Workflow Not Found");
    alert.parentWindow = parent ? parent->window() : nullptr;
    const std::optional<Workflow> builtIn = WorkflowTemplates::named(name);
    if (!builtIn) {
        alert.message = QStringLiteral("The workflow \"") + name
                        + QStringLiteral("\" no longer exists. Make one of that name with \"+ New Workflow\".");
        alert.buttons = {QStringLiteral("OK")};
        AlertPresenter::shared().present(alert, {});
        return;
    }
    alert.message = QStringLiteral("The workflow \"") + name
                    + QStringLiteral("\" no longer exists. Restore the built-in template to run it again, or make a "
                                     "workflow of that name with \"+ New Workflow\".");
    alert.buttons = {QStringLiteral("Restore and Run"), QStringLiteral("Cancel")};
    QPointer<QWidget> guard(parent);
    WorkflowStore *into = &store;
    const Workflow restored = *builtIn;
    AlertPresenter::shared().present(alert, [guard, into, restored, onRestored](const AlertPresenter::Response &response) {
        if (response.buttonIndex != 0 || !guard)
            return;
        try {
            into->save(restored);
        } catch (const std::exception &error) {
            AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, describeError(error), QString(),
                                                    guard->window());
            return;
        }
        if (onRestored)
            onRestored(restored);
    });
}

} // namespace MissingWorkflowPrompt
