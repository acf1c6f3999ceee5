/*
 * Fills a sheet's branch pop-up and deals with an operation that stopped half-way. Branches are
 * read on a worker into a Branches value, which showBranches() then puts into the widgets on the
 * way back. After a stop, handleConflicts() asks the user, and the answer leads to the conflict
 * window, to an abort on a worker, or to closing the sheet with the repository left as it is.
 * Derived sheets supply the operation type and the alert's wording; the type selects the abort
 * call.
 */
#include "gitviews/BranchOperationSheet.h"

#include "git/GitRefNameText.h"
#include "gitviews/ConflictResolutionView.h"

#include "git/DescribedError.h"
#include "git/GitOperationsManager.h"
#include "git/GitStatusManager.h"
#include "platform/AlertPresenter.h"

#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

constexpr int LabelWidth = 100;
constexpr int RowGap = 16;
constexpr int ListedPaths = 10;
const QColor orange(255, 149, 0);

} // namespace

BranchOperationSheet::BranchOperationSheet(QWidget *parent) : GitOperationSheet(parent)
{
    setFormMetrics(LabelWidth, RowGap);
}

QColor BranchOperationSheet::secondaryColor() const
{
    return palette().color(QPalette::PlaceholderText);
}

// The branches to offer, read on a worker.
struct BranchOperationSheet::Branches {
    // Empty both for a detached HEAD and after a failed read; currentError tells the two apart.
    std::optional<QString> current;
    std::optional<QString> currentError;
    QList<GitBranch> local;
    QList<GitBranch> remote;
    std::optional<QString> branchesError;
};

BranchOperationSheet::Branches BranchOperationSheet::readBranches(const GitRepositoryPtr &repository)
{
    Branches read;
    try {
        // Read afresh: a branch checked out a moment ago must not be offered as the one to merge.
        read.current = GitStatusManager::shared().freshStatus(*repository).currentBranch;
    } catch (const std::exception &error) {
        read.currentError = describeError(error);
    }
    // A separate try, so that a failed status read does not keep the branches from being listed.
    // If the remote read throws, the local ones are already in the result, but showBranches()
    // ignores both lists once branchesError is set.
    try {
        for (const GitBranch &branch : repository->localBranches()) {
            if (branch.name != read.current)
                read.local.append(branch);
        }
        read.remote = repository->remoteBranches();
    } catch (const std::exception &error) {
        read.branchesError = describeError(error);
    }
    return read;
}

void BranchOperationSheet::loadBranches(QComboBox *popup, QLabel *currentLabel)
{
    if (!repository())
        return;
    // The answer arrives later, when the pop-up or the label may be gone; the guards turn null
    // then and the result is dropped. The worker uses only its own copy of the repository pointer
    // and touches no widget.
    QPointer<QComboBox> popupGuard(popup);
    QPointer<QLabel> labelGuard(currentLabel);
    loadForm<Branches>([repository = repository()] { return readBranches(repository); },
                       [this, popupGuard, labelGuard](QFuture<Branches> finished) {
                           if (popupGuard && labelGuard)
                               showBranches(finished.result(), popupGuard, labelGuard);
                       });
}

void BranchOperationSheet::showBranches(const Branches &read, QComboBox *popup, QLabel *currentLabel)
{
    m_currentBranch = read.current;
    if (read.currentError) {
        currentLabel->setText(QStringLiteral("(unknown)"));
        statusLabel()->setText(QStringLiteral("Error loading branch: ") + *read.currentError);
    } else {
        currentLabel->setText(m_currentBranch ? GitRefNameText::visible(*m_currentBranch) : QStringLiteral("(detached HEAD)"));
    }
    // Emptied before the error check, so a failed read leaves no branches of an earlier load on
    // offer. If both reads failed, the message set below replaces the one about the current
    // branch.
    popup->clear();
    m_localBranches.clear();
    if (read.branchesError) {
        statusLabel()->setText(QStringLiteral("Error loading branches: ") + *read.branchesError);
        actionButton()->setEnabled(false);
        return;
    }
    m_localBranches = read.local;
    // A row shows the name with any byte that is not UTF-8 marked; the action takes the name itself.
    for (const GitBranch &branch : m_localBranches)
        popup->addItem(GitRefNameText::visible(branch.name), branch.name);
    // The separator is an item too and shifts the rows after it: with two local and three remote
    // branches the count is 6 and the first remote one sits at index 3. It goes in only between
    // two non-empty groups, so it can't by itself enable the action button.
    if (!read.remote.isEmpty() && !m_localBranches.isEmpty())
        popup->insertSeparator(popup->count());
    for (const GitBranch &branch : read.remote)
        popup->addItem(GitRefNameText::visible(branch.shortName()), branch.shortName());
    actionButton()->setEnabled(popup->count() > 0);
}

void BranchOperationSheet::beginOperation(const QString &progressText)
{
    beginRun(progressText);
    setStatus(progressText, secondaryColor());
}

QString BranchOperationSheet::conflictsText(const QString &intro, const QStringList &paths, const QString &closing)
{
    // With 12 paths, ten are listed and "... and 2 more" follows; with exactly ten there is no
    // such line.
    QString text = intro + QStringLiteral("\n\n") + paths.mid(0, ListedPaths).join(QLatin1Char('\n'));
    if (paths.size() > ListedPaths)
        text += QStringLiteral("\n... and ") + QString::number(paths.size() - ListedPaths) + QStringLiteral(" more");
    return text + QStringLiteral("\n\n") + closing;
}

void BranchOperationSheet::handleConflicts(const QStringList &paths, const QString &reason)
{
    setControlsEnabled(true);
    const QString word = ConflictResolutionView::statusWord(operationType());
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    // The list of paths decides the case: empty means stopped without a conflict, and only then is
    // `reason` shown.
    if (paths.isEmpty()) {
        // Still in progress without a conflicted file: git was stopped (killed) or could not go on.
        setStatus(word + QStringLiteral(" stopped before it finished"), orange);
        alert.title = word + QStringLiteral(" Stopped");
        alert.message = QStringLiteral("The ") + ConflictResolutionView::alertWord(operationType())
            + QStringLiteral(" stopped before it finished, and no file is in conflict: git was stopped or could not "
                             "go on.\n\nContinue or abort it in the conflict window.");
        if (!reason.isEmpty())
            alert.message += QStringLiteral("\n\ngit said: ") + reason;
    } else {
        setStatus(QStringLiteral("Conflicts detected in ") + QString::number(paths.size()) + QStringLiteral(" file(s)"),
                  orange);
        alert.title = word + QStringLiteral(" Conflicts");
        alert.message = conflictsText(conflictsIntro(), paths, conflictsClosing());
    }
    // The order is tied to the switch below, which goes by button index: 0 opens the resolver, 1
    // aborts, and anything else just closes the sheet.
    alert.buttons = {QStringLiteral("Open Conflict Resolver"), QStringLiteral("Abort ") + word, QStringLiteral("Close")};
    alert.parentWindow = isVisible() ? this : nullptr;
    // The alert may outlive the sheet, so the answer is ignored if the sheet is gone or has no
    // repository by then.
    QPointer<BranchOperationSheet> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (!self || !self->repository())
            return;
        switch (response.buttonIndex) {
        case 0: {
            // Taken before finish(), so that opening the resolver does not depend on what the
            // sheet still holds after closing.
            const GitRepositoryPtr repository = self->repository();
            self->finish(false);
            self->openConflictResolver(repository);
            break;
        }
        case 1:
            self->abortStoppedOperation();
            break;
        default:
            // The repository stays in its stopped state for later.
            self->finish(false);
            break;
        }
    });
}

void BranchOperationSheet::openConflictResolver(const GitRepositoryPtr &repository)
{
    // Both callbacks hold a copy of the handler and not the sheet, so they can still report after
    // the sheet is destroyed. The handler may be empty, hence the checks.
    const CompletionHandler handler = completionHandler();
    ConflictResolutionView::open(
        // The sheet has closed by now; the window it was shown on is still there.
        repository, operationType(), parentWidget() ? parentWidget()->window() : nullptr,
        [handler] {
            if (handler)
                handler(true);
        },
        [handler] {
            if (handler)
                handler(false);
        });
}

void BranchOperationSheet::abortStoppedOperation()
{
    if (!repository())
        return;
    // Keeps a second abort from starting while a run is under way.
    if (isRunning())
        return;
    // Type, wording and repository are copied here because the worker must not call into the
    // sheet, whose operationType() is virtual.
    const ConflictOperationType type = operationType();
    const QString word = ConflictResolutionView::alertWord(type);
    const GitRepositoryPtr repo = repository();
    beginOperation(QStringLiteral("Aborting ") + word + QStringLiteral("..."));
    HandBack::run<void>(
        this,
        [repo, type] {
            if (type == ConflictOperationType::rebase)
                GitOperationsManager().abortRebase(repo);
            else
                GitOperationsManager().abortMerge(repo);
        },
        [this, type, word](QFuture<void> finished) {
            // Comes before the outcome is looked at, so the run is ended on failure as well as on
            // success.
            endRun();
            try {
                // The future has already finished, so this does not block; it is called because it
                // rethrows what the worker threw. On failure the sheet stays open with the error
                // showing.
                finished.waitForFinished();
            } catch (const std::exception &error) {
                showError(QStringLiteral("Failed to abort ") + word + QStringLiteral(": ") + describe(error));
                return;
            }
            setStatus(ConflictResolutionView::statusWord(type) + QStringLiteral(" aborted"),
                      secondaryColor());
            QPointer<BranchOperationSheet> self(this);
            // The half second leaves the "aborted" text readable before the sheet closes. With the
            // sheet as context, the timer does not fire once the sheet is destroyed.
            QTimer::singleShot(500, this, [self] {
                if (self)
                    self->finish(false);
            });
        });
}
