#pragma once

#include "git/GitCommit.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"
#include "platform/ui/ToolDialog.h"

#include <QFuture>
#include <QList>
#include <QString>

#include <exception>
#include <functional>
#include <optional>

class QCloseEvent;
class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;

// How the current branch stands against the same branch on "origin": the commits a pull would
// bring in and the ones a push would send, side by side, with Pull, Push and "Sync All". It
// fetches first, when it opens and on Refresh. It never reports the branches in sync when it
// could not tell: a failed fetch shows the fetch's error, a branch that origin lacks is named as
// such (Push then publishes it with tracking), and a failed or rejected push is no success.
//
// Every run can be ended: while a fetch, pull or push is under way Cancel (and Escape) ends git
// at once and the dialog stays; closing the window ends its run too, and the window goes once
// git has exited. There is one Sync window per repository: opening Sync again while one is
// open, or still ending its run, brings that one forward instead of starting a second fetch.
class GitSyncWindow : public ToolDialog
{
    Q_OBJECT
public:
    // Called with true when Cancel closes the dialog (the opener refreshes its pane).
    using CompletionHandler = std::function<void(bool changed)>;

    explicit GitSyncWindow(QWidget *parent = nullptr);

    // Makes the dialog for `repository` and shows it as a window of its own, centred over
    // `parentWindow` (over the screen without one); it deletes itself once closed. The repository's
    // Sync window, when one is open (or closing), is shown and raised instead.
    static GitSyncWindow *present(const GitRepositoryPtr &repository, QWidget *parentWindow,
                                  CompletionHandler completion);

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    const GitRepositoryPtr &repository() const { return m_repository; }
    void setCompletionHandler(CompletionHandler handler) { m_completionHandler = std::move(handler); }

    QString dialogTitle() const override { return QStringLiteral("Sync"); }
    QSize preferredSize() const override { return {700, 500}; }
    int footerHeight() const override { return 50; }
    QList<QWidget *> makeHeaderControls() override;
    void cancelDialog(QObject *sender = nullptr) override;

    const std::optional<QString> &currentBranch() const { return m_currentBranch; }
    QString remoteName() const { return m_remoteName; }
    const QList<GitCommit> &incomingCommits() const { return m_incomingCommits; }
    const QList<GitCommit> &outgoingCommits() const { return m_outgoingCommits; }
    // The branch is not on the remote: Push publishes it and sets it to track.
    bool branchMissingOnRemote() const { return m_branchMissingOnRemote; }
    // A fetch, pull or push is under way.
    bool isBusy() const { return m_busy; }

    QLabel *branchLabel() const { return m_branchLabel; }
    QTableWidget *incomingTableView() const { return m_incomingTableView; }
    QTableWidget *outgoingTableView() const { return m_outgoingTableView; }
    QLabel *incomingCountLabel() const { return m_incomingCountLabel; }
    QLabel *outgoingCountLabel() const { return m_outgoingCountLabel; }
    QWidget *progressIndicator() const { return m_progressIndicator; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QPushButton *pullButton() const { return m_pullButton; }
    QPushButton *pushButton() const { return m_pushButton; }
    QPushButton *syncButton() const { return m_syncButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QPushButton *refreshButton() const { return m_refreshButton; }

    // Reads the branch, fetches and compares, as Refresh does: each step on a worker, the dialog
    // busy until the comparison is shown.
    void loadData();
    void performPull();
    void performPush();
    void performSync();
    // Cancel: ends the run under way, if any; otherwise closes the dialog and reports true.
    void cancelSyncDialog();

    // The text of the conflicts alert: at most ten paths, then how many more.
    static QString conflictsText(const QStringList &paths);

protected:
    void setupContent() override;
    void closeEvent(QCloseEvent *event) override;

private:

    void setupBranchLabel();
    void setupCommitPanes();
    QWidget *makeCommitPane(const QString &title, bool incoming);
    void setupFooter();
    void fetchAndLoadCommits();
    // Compares the current branch with the remote's on a worker; the run ends when it is shown.
    void loadCommits();
    struct Comparison;
    static Comparison compare(const GitRepositoryPtr &repository, const QString &branch, const QString &tracking);
    void showComparison(QFuture<Comparison> compared, const QString &branch);
    void updateCommitDisplay();
    void fillTable(QTableWidget *table, const QList<GitCommit> &commits);
    void updateButtonStates();
    void setControlsEnabled(bool enabled);
    // Disables the controls, shows the spinner and `text`.
    void startOperation(const QString &text);
    void stopSpinner();
    // Keeps the way to end the git run just started, until it has ended.
    template<typename T>
    void holdRun(const QFuture<T> &future);
    // Ends the git run under way; its end handler then says it was cancelled.
    void cancelRun();
    void handlePullResult(const PullResult &result);
    void handlePushResult(const PushResult &result);
    void showOperationError(const QString &prefix, const QString &description);
    void finishSync(const std::optional<QString> &failure);
    void showConflictAlert(const QStringList &paths);
    void syncPush();
    bool needsPush() const { return !m_outgoingCommits.isEmpty() || m_branchMissingOnRemote; }
    void setStatus(const QString &text);

    static QString describe(const std::exception &error);

    GitRepositoryPtr m_repository;
    std::optional<QString> m_currentBranch;
    const QString m_remoteName = QStringLiteral("origin");
    QList<GitCommit> m_incomingCommits;
    QList<GitCommit> m_outgoingCommits;
    bool m_branchMissingOnRemote = false;
    bool m_busy = false;
    std::function<void()> m_cancelRun;
    // Cancel was asked for during the present load or operation.
    bool m_cancelRequested = false;
    // Closed while a run was under way: hidden, and deleted once the run has ended.
    bool m_closeWhenIdle = false;
    // A pull, push or sync has run: "Cancel" has become "Close".
    bool m_operationRan = false;
    CompletionHandler m_completionHandler;
    QSplitter *m_splitView = nullptr;
    QTableWidget *m_incomingTableView = nullptr;
    QTableWidget *m_outgoingTableView = nullptr;
    QLabel *m_incomingCountLabel = nullptr;
    QLabel *m_outgoingCountLabel = nullptr;
    QWidget *m_progressIndicator = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_pullButton = nullptr;
    QPushButton *m_pushButton = nullptr;
    QPushButton *m_syncButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_refreshButton = nullptr;
    QLabel *m_branchLabel = nullptr;
};
