/*
 * Shows the alert for a failed git action and adds a way to remove a lock file when the error text
 * names one. Control passes through up to three steps: the first alert, a removal handed to
 * HandBack, and then either the caller's callback or a second alert. The view is held only by a
 * guarded pointer, since it may be destroyed between these steps.
 */
#include "gitviews/IndexLockOffer.h"

#include "git/GitIndexLock.h"
#include "platform/HandBack.h"

#include <QPointer>
#include <QWidget>

void IndexLockOffer::present(QWidget *view, AlertPresenter::Alert alert, const QString &errorText,
                             const GitRepositoryPtr &repository, std::function<void()> removed)
{
    // Without a repository the text isn't searched, so the alert is shown unchanged.
    const std::optional<QString> lock = repository ? GitIndexLock::lockNamedIn(errorText) : std::nullopt;
    if (!lock) {
        AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
        return;
    }
    alert.buttons = {QStringLiteral("Remove Lock"), QStringLiteral("OK")};
    alert.defaultButton = 1;
    QPointer<QWidget> guard(view);
    AlertPresenter::shared().present(alert, [guard, lock, repository, removed](const AlertPresenter::Response &response) {
        // Index 0 is "Remove Lock" and index 1 is "OK", matching the order of the button list
        // above.
        if (!guard || response.buttonIndex != 0)
            return;
        // Both paths are read before the handover, so the work captures plain strings and not the
        // repository.
        const QString workingDirectory = repository->isBare() ? QString() : repository->workingDirectory();
        const QString gitDirectory = repository->gitDirectory();
        HandBack::run<bool>(
            guard,
            [lock, workingDirectory, gitDirectory] { return GitIndexLock::removeStale(*lock, workingDirectory, gitDirectory); },
            [guard, lock, removed](QFuture<bool> done) {
                // The count is tested first because a run that ended without a result has nothing
                // to read; it counts as not removed.
                if (done.resultCount() && done.result()) {
                    if (removed)
                        removed();
                    return;
                }
                AlertPresenter::Alert kept;
                kept.style = AlertPresenter::Style::Warning;
                kept.title = QStringLiteral("Lock Kept");
                kept.message = QStringLiteral("The lock file '%1' was not removed: a git process is working in this "
                                              "repository, or the file is no longer there.").arg(*lock);
                kept.buttons = {QStringLiteral("OK")};
                kept.parentWindow = guard && guard->isVisible() ? guard->window() : nullptr;
                AlertPresenter::shared().present(kept, [](const AlertPresenter::Response &) {});
            });
    });
}
