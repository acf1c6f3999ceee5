/*
 * Turns a checkout that failed part way into an alert with an offer to undo what was written.
 * writtenPaths extracts the file list from the error, and present shows the alert, runs the
 * restore in the background if chosen, then reports the result. The view may be destroyed at
 * either wait, so each callback first tests a guarded pointer and drops out without calling
 * `done`.
 */
#include "gitviews/CheckoutRestoreOffer.h"

#include "git/DescribedError.h"
#include "git/GitError.h"
#include "git/GitOperationsManager.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"

#include <QPointer>
#include <QWidget>

#include <optional>

QList<QByteArray> CheckoutRestoreOffer::writtenPaths(const std::exception &error)
{
    const auto *git = dynamic_cast<const GitError *>(&error);
    if (!git || git->kind() != GitError::Case::checkoutIncomplete)
        return {};
    return git->nativePaths();
}

void CheckoutRestoreOffer::present(QWidget *view, const QString &title, const QString &description,
                                   const QList<QByteArray> &written, const GitRepositoryPtr &repository,
                                   std::function<void()> done)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = title;
    alert.message = description
        + QStringLiteral("\n\nRestore puts the files it wrote back as HEAD has them (files HEAD does not have are "
                         "removed); no other file is touched.");
    // The order matters: the response handler takes index 0 as Restore, and defaultButton 1 is OK.
    alert.buttons = {QStringLiteral("Restore"), QStringLiteral("OK")};
    alert.defaultButton = 1;
    alert.parentWindow = view->window();
    QPointer<QWidget> guard(view);
    AlertPresenter::shared().present(alert, [guard, written, repository,
                                             done = std::move(done)](const AlertPresenter::Response &response) {
        if (!guard)
            return;
        // Whatever index other than 0 comes back counts as declining, so nothing is restored by
        // default.
        if (response.buttonIndex != 0) {
            if (done)
                done();
            return;
        }
        struct Outcome {
            QString report;
            std::optional<QString> failure;
        };
        HandBack::run<Outcome>(
            guard,
            [written, repository] {
                // This part works on its own copies of the paths and repository and never touches
                // the view, so closing the window does not stop a restore already under way.
                Outcome outcome;
                try {
                    outcome.report = GitOperationsManager().restoreCheckoutFiles(written, repository);
                } catch (const std::exception &error) {
                    // The error becomes text here, on the worker's side, so the callback has a
                    // plain value to test.
                    outcome.failure = describeError(error);
                }
                return outcome;
            },
            [guard, done](QFuture<Outcome> finished) {
                if (!guard)
                    return;
                const Outcome outcome = finished.result();
                if (outcome.failure)
                    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning,
                                                            QStringLiteral("Restore Failed"),
                                                            GitRepository::explainedFailure(*outcome.failure),
                                                            guard->window());
                else
                    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Informational,
                                                            QStringLiteral("Files Restored"), outcome.report,
                                                            guard->window());
                // Reached after success and failure alike, since a failed restore may also have
                // changed files.
                if (done)
                    done();
            });
    });
}
