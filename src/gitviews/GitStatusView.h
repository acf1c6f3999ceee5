#pragma once

#include "git/GitFileStatusEntry.h"
#include "git/GitRepository.h"
#include "gitviews/GitChangesOperations.h"
#include "gitviews/ConflictOperationType.h"
#include "gitviews/GitStatusSnapshot.h"
#include "platform/NotificationHub.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class ButtonFriendlyOutlineView;
class GitStatusManager;
class QCheckBox;
class QCloseEvent;
class QKeyEvent;
class QLabel;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QToolButton;
class QTreeWidgetItem;
class GitViewWorkQueue;

// The "Git Changes" window of one repository: the branch line with its distance to the
// upstream, an outline of the files of unpushed commits, staged changes, changes and untracked
// files, a commit message and the buttons to stage, unstage, commit, commit and push, and push.
//
// Git work runs on the window's own serial queue, one piece at a time in the order it was
// asked for, and comes back to the GUI thread; a status read that a newer one has overtaken is
// dropped. The window only refreshes after its own actions and on its refresh button.
//
// A commit takes exactly the staged files the window shows: the index is read again first, and
// when something was staged or unstaged elsewhere meanwhile, the window shows the new list and
// asks again. Without a message nothing is committed. "Amend Last Commit" puts HEAD's message
// into the field and makes Commit amend HEAD instead.
//
// Stage All and Unstage All are one git run each; while one takes longer than a moment, the
// footer shows it running with a Cancel button, which ends git: the index is then as it was
// before (git replaces it whole or not at all). Closing the window ends such a run too.
//
// Return in the message inserts a line; Ctrl+Return there commits and pushes. No button of the
// window answers a plain Return. It is a window of its own: its diffs and the other Git windows
// take input beside it, and its alerts block only it.
class GitStatusView : public QWidget
{
    Q_OBJECT
public:
    enum class Section { unpushed, staged, unstaged, untracked };
    static constexpr Section allSections[] = {Section::unpushed, Section::staged, Section::unstaged, Section::untracked};
    // "Unpushed Commits", "Staged Changes", "Changes", "Untracked Files".
    static QString sectionTitle(Section section);

    using ShowDiffHandler = std::function<void(const GitFileStatusEntry &entry)>;
    using RefreshHandler = std::function<void()>;

    explicit GitStatusView(QWidget *parent = nullptr);
    ~GitStatusView() override;

    // Opens the window on `repository`, centred over `parentWindow` (on the screen without one),
    // as a window of its own that closes with `parentWindow`, with `onShowDiff` and `onRefresh`
    // connected to its signals. The window deletes itself once closed; the pointer is for
    // callers that want to watch it (hold it in a QPointer).
    static GitStatusView *present(const GitRepositoryPtr &repository, QWidget *parentWindow,
                                  ShowDiffHandler onShowDiff, RefreshHandler onRefresh);

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    const GitRepositoryPtr &repository() const { return m_repository; }

    const QList<GitFileStatusEntry> &stagedFiles() const { return m_stagedFiles; }
    const QList<GitFileStatusEntry> &unstagedFiles() const { return m_unstagedFiles; }
    const QList<GitFileStatusEntry> &untrackedFiles() const { return m_untrackedFiles; }
    const QStringList &unpushedFiles() const { return m_unpushedFiles; }
    bool hasPendingPush() const { return m_hasPendingPush; }
    // Git work is queued, running or awaiting its answer on the GUI thread.
    bool isBusy() const;

    ButtonFriendlyOutlineView *outlineView() const { return m_outlineView; }
    QLabel *headerLabel() const { return m_headerLabel; }
    QLabel *branchLabel() const { return m_branchLabel; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QPushButton *commitButton() const { return m_commitButton; }
    QPushButton *commitAndPushButton() const { return m_commitAndPushButton; }
    QPushButton *stageAllButton() const { return m_stageAllButton; }
    QPushButton *unstageAllButton() const { return m_unstageAllButton; }
    QPushButton *pushButton() const { return m_pushButton; }
    QPushButton *closeButton() const { return m_closeButton; }
    // The running Stage All or Unstage All: its row (shown once the run takes a moment), its text
    // and its Cancel button.
    QWidget *bulkProgressRow() const { return m_bulkProgressRow; }
    QLabel *bulkProgressLabel() const { return m_bulkProgressLabel; }
    QPushButton *bulkCancelButton() const { return m_bulkCancelButton; }
    bool isBulkRunning() const { return m_bulkCancel != nullptr; }
    // Ends the running Stage All or Unstage All, as its Cancel button does.
    void cancelBulkAction();
    QLabel *commitMessageLabel() const { return m_commitMessageLabel; }
    QToolButton *commitMessageHistoryButton() const { return m_commitMessageHistoryButton; }
    QPlainTextEdit *commitMessageTextView() const { return m_commitMessageTextView; }
    QLabel *successMessageLabel() const { return m_successMessageLabel; }
    QCheckBox *amendCheckBox() const { return m_amendCheckBox; }
    // The recent-messages menu last shown; null before the first.
    QMenu *commitHistoryMenu() const;

    // The group row of a section; null while the section has no rows.
    QTreeWidgetItem *sectionItem(Section section) const;
    // The file row of `path` under `section`; null when there is none.
    QTreeWidgetItem *fileItem(Section section, const QString &path) const;
    // The entry a row stands for; none for group rows and unpushed paths.
    std::optional<GitFileStatusEntry> entryForItem(QTreeWidgetItem *item) const;

    // Reads the repository's state anew and shows it.
    void refreshStatus();
    void updateButtons();
    void showSuccessMessage(const QString &text);
    void showOperationFailedAlert(const QString &operation, const QString &text);

    // File actions.
    void stageAllClicked();
    void unstageAllClicked();
    void stageFile(const GitFileStatusEntry &entry);
    void unstageFile(const GitFileStatusEntry &entry);
    // Asks, then restores the working copy from the index.
    void discardChanges(const GitFileStatusEntry &entry);
    // Asks, then removes the untracked file (or folder) for good.
    void deleteFile(const GitFileStatusEntry &entry);
    void viewDiff(const GitFileStatusEntry &entry);
    // The icon of a row: stages (or unstages) the entry of that path in the current lists.
    void handleRowAction(QTreeWidgetItem *item);
    // The context menu of a file row; the caller owns it.
    QMenu *contextMenu(const GitFileStatusEntry &entry, Section section);

    // Commit and push.
    void commitClicked();
    void commitAndPushClicked();
    void pushClicked();
    void closeClicked();
    void showCommitHistoryMenu();
    void selectCommitMessage(const QString &subject);
    // The bar shown while a merge, rebase, cherry-pick or revert is in progress.
    void resolveConflictsClicked();
    void continueOperationClicked();
    // Asks (Return answers Cancel), then aborts the operation.
    void abortOperationClicked();
    QWidget *operationBar() const { return m_operationBar; }
    QLabel *operationLabel() const { return m_operationLabel; }
    QPushButton *resolveConflictsButton() const { return m_resolveConflictsButton; }
    QPushButton *continueOperationButton() const { return m_continueOperationButton; }
    QPushButton *abortOperationButton() const { return m_abortOperationButton; }

    // "Amend Last Commit" turned on (HEAD's message fills the field) or off (the earlier text is
    // back unless the message was edited).
    void amendToggled(bool on);

signals:
    // Asks the owner to show a file's diff (double click, "View Diff").
    void showDiffRequested(const GitFileStatusEntry &entry);
    // Sent once when the window closes, after possible changes.
    void closedAfterChanges();
    // A status read was shown (or its error).
    void statusRefreshed();
    void commitHistoryMenuShown(QMenu *menu);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void setupUI();
    QWidget *makeHeader();
    QWidget *makeCommitArea();
    QWidget *makeFooter();
    void statusChangedElsewhere(const NotificationHub::Notification &note);
    void applySnapshot(const GitStatusSnapshot &snapshot, const QByteArray &indexFingerprint,
                       const std::optional<ConflictOperationType> &inProgress);
    QWidget *makeOperationBar();
    void rebuildOutline();
    void showContextMenuAt(const QPoint &position);
    void doubleClicked(QTreeWidgetItem *item);
    void runCommit(bool thenPush);
    void commitFinished(bool thenPush, bool amend, int committedFiles, const std::optional<QString> &failure);
    // The staged list changed since the window read it: the new list is shown; ask again.
    void askAfterStagedChanges(bool thenPush);
    // Stages `entries` through `staging` once any unmerged file among them that still has
    // conflict markers is confirmed.
    void stageAfterMarkerCheck(const QList<GitFileStatusEntry> &entries, const QString &operation,
                               std::function<std::optional<QString>(const GitRepositoryPtr &)> staging);
    void startPush(bool afterCommit, int committedFiles);
    // Stage All / Unstage All: `work` runs with a check that answers true once the user
    // cancelled; the progress row stands meanwhile.
    using BulkWork = std::function<void(const GitRepositoryPtr &, const std::function<bool()> &isCancelled)>;
    void runBulkAction(const QString &operation, const QString &progressText, BulkWork work);
    void endBulkAction();
    void confirm(const QString &title, const QString &message, const QString &button, bool critical,
                 std::function<void()> accepted);
    // Runs `work` on the window's queue with the repository and hands its failure text (none on
    // success) to `done` on the GUI thread, if the window still exists.
    void runFileAction(std::function<GitChangesOperations::Failure(const GitRepositoryPtr &)> work,
                       std::function<void(const GitChangesOperations::Failure &)> done);
    // The same for a file action: success reads the lists again, a failure shows the alert of
    // `operation`.
    void runFileAction(const QString &operation, std::function<GitChangesOperations::Failure(const GitRepositoryPtr &)> work);

    GitRepositoryPtr m_repository;
    QList<GitFileStatusEntry> m_stagedFiles;
    QList<GitFileStatusEntry> m_unstagedFiles;
    QList<GitFileStatusEntry> m_untrackedFiles;
    QStringList m_unpushedFiles;
    bool m_hasPendingPush = false;
    // What the index held when the lists were read (GitIndexFingerprint).
    QByteArray m_indexFingerprint;
    GitStatusManager &m_statusManager;
    std::unique_ptr<GitViewWorkQueue> m_work;
    quint64 m_refreshGeneration = 0;
    bool m_committing = false;
    bool m_pushRunning = false;
    bool m_commitAndPushRunning = false;
    bool m_closeReported = false;
    // The message typed before "Amend Last Commit" replaced it, and HEAD's message put there.
    QString m_messageBeforeAmend;
    QString m_amendMessage;

    ButtonFriendlyOutlineView *m_outlineView = nullptr;
    QLabel *m_headerLabel = nullptr;
    QLabel *m_branchLabel = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QPushButton *m_commitButton = nullptr;
    QPushButton *m_commitAndPushButton = nullptr;
    QPushButton *m_stageAllButton = nullptr;
    QPushButton *m_unstageAllButton = nullptr;
    QPushButton *m_pushButton = nullptr;
    QPushButton *m_closeButton = nullptr;
    QWidget *m_bulkProgressRow = nullptr;
    QLabel *m_bulkProgressLabel = nullptr;
    QPushButton *m_bulkCancelButton = nullptr;
    // Set while Stage All or Unstage All runs; the worker's cancel check reads it.
    std::shared_ptr<std::atomic<bool>> m_bulkCancel;
    QLabel *m_commitMessageLabel = nullptr;
    QToolButton *m_commitMessageHistoryButton = nullptr;
    QPlainTextEdit *m_commitMessageTextView = nullptr;
    QLabel *m_successMessageLabel = nullptr;
    QCheckBox *m_amendCheckBox = nullptr;
    QWidget *m_operationBar = nullptr;
    QLabel *m_operationLabel = nullptr;
    QPushButton *m_resolveConflictsButton = nullptr;
    QPushButton *m_continueOperationButton = nullptr;
    QPushButton *m_abortOperationButton = nullptr;
    std::optional<ConflictOperationType> m_operationInProgress;
    bool m_operationRunning = false;
    QPointer<QMenu> m_commitHistoryMenu;
};
