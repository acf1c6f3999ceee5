#pragma once

#include "git/GitOperationResults.h"
#include "git/GitRepository.h"
#include "git/RebaseCommitEntry.h"
#include "platform/ui/ToolDialog.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class RebasePlanModel;

// Prepares and runs an interactive rebase of the current branch onto a base: one row per commit
// after the base, oldest first, each with its action (pick, reword, edit, squash, fixup, drop),
// reworded messages, rows reordered by dragging, and Reset back to the plan as loaded. The plan
// always names every commit after the base: a base followed by more commits than the editor
// lists, or by a merge commit, is refused when loading, so a run can never lose commits.
//
// Results reach the opener once through the completion handler: true after a finished rebase
// (or once the conflict window reports the conflicts resolved), false after Cancel, Close or
// an abort.
class GitInteractiveRebaseDialog : public ToolDialog
{
    Q_OBJECT
public:
    using CompletionHandler = std::function<void(bool changed)>;
    // Opens the conflict window of a rebase that stopped; `outcome` gets true once the conflicts
    // are resolved and the rebase is done, false once it was aborted. `nearWindow` is the window
    // to centre over (none: the screen). Without one set, the conflict resolution window opens.
    using ConflictResolverOpener =
        std::function<void(const GitRepositoryPtr &repository, QWidget *nearWindow, std::function<void(bool)> outcome)>;

    static inline const QString rebaseRowPasteboardType = QStringLiteral("com.velmora.rebase.row");
    // The most commits one plan holds.
    static constexpr int maximumCommits = 50;

    explicit GitInteractiveRebaseDialog(QWidget *parent = nullptr);

    // Makes an editor for `baseCommit` (a reference as the user chose it, e.g. "HEAD~5"), shows
    // it as a sheet on `parentWindow` (a window of its own without one) and starts loading.
    // The editor deletes itself once closed.
    static GitInteractiveRebaseDialog *present(const GitRepositoryPtr &repository, const QString &baseCommit,
                                               QWidget *parentWindow, CompletionHandler completion);

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    const GitRepositoryPtr &repository() const { return m_repository; }
    void setBaseCommit(const QString &base) { m_baseCommit = base; }
    const QString &baseCommit() const { return m_baseCommit; }
    void setCompletionHandler(CompletionHandler handler) { m_completionHandler = std::move(handler); }
    void setConflictResolverOpener(ConflictResolverOpener opener) { m_conflictResolverOpener = std::move(opener); }

    const QList<RebaseCommitEntry> &entries() const;
    const QList<RebaseCommitEntry> &originalEntries() const { return m_originalEntries; }
    bool isRunning() const { return m_running; }

    QTableView *tableView() const { return m_tableView; }
    RebasePlanModel *planModel() const { return m_model; }
    // The action pop-up of a row; null outside the plan.
    QComboBox *actionPopup(int row) const;
    QLabel *baseCommitLabel() const { return m_baseCommitLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QWidget *progressIndicator() const { return m_progressIndicator; }
    QPushButton *rebaseButton() const { return m_rebaseButton; }
    QPushButton *cancelActionButton() const { return m_cancelActionButton; }
    QPushButton *resetButton() const { return m_resetButton; }

    QString dialogTitle() const override { return QStringLiteral("Interactive Rebase"); }
    QSize preferredSize() const override { return {700, 500}; }
    int footerHeight() const override { return 50; }
    // Escape is Cancel; it does nothing while the rebase runs.
    void cancelDialog(QObject *sender = nullptr) override;

    // Reads the commits after the base in the background.
    void loadCommits();
    void cancelRebase();
    void resetEntries();
    void performRebase();
    // The action pop-up `sender` changed.
    void actionChanged(QComboBox *sender);
    void setControlsEnabled(bool enabled);
    void updateSummary();
    // Offers the entry's new message, or its commit's whole message (read in the background), in
    // a multi-line field.
    void promptForRewordMessage(int row);
    void showSuccess(const QString &text);
    // `reason`: git's words when it stopped with no file in conflict.
    void handleConflicts(const QStringList &files, const QString &reason = {});
    void openConflictResolver(const GitRepositoryPtr &repository);
    void abortStoppedRebase();
    void showError(const QString &text);

signals:
    // Loading ended, with the plan or with an error.
    void commitsLoaded();

protected:
    void setupContent() override;

private:
    void presentRewordPrompt(const QUuid &id, const QString &offered);
    void setupTableView();
    void setupInfoLabels();
    void setupFooterButtons();
    void rebuildActionPopups();
    QComboBox *makeActionPopup(RebaseAction action);
    void setStatus(const QString &text, const QColor &color);
    void handleResult(const RebaseResult &result);
    void handlePause();
    // Closes the editor and reports once.
    void finish(bool changed);
    void closeEditor();

    GitRepositoryPtr m_repository;
    QString m_baseCommit;
    QList<RebaseCommitEntry> m_originalEntries;
    CompletionHandler m_completionHandler;
    ConflictResolverOpener m_conflictResolverOpener;
    RebasePlanModel *m_model = nullptr;
    QTableView *m_tableView = nullptr;
    QLabel *m_baseCommitLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QWidget *m_progressIndicator = nullptr;
    QPushButton *m_rebaseButton = nullptr;
    QPushButton *m_cancelActionButton = nullptr;
    QPushButton *m_resetButton = nullptr;
    bool m_running = false;
    bool m_finished = false;
};
