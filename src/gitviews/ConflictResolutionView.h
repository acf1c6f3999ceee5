#pragma once

#include "gitviews/ConflictOperationType.h"

#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"

#include <QStringList>
#include <QWidget>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;
class GitViewWorkQueue;

// Lists the unmerged files of a repository whose merge, rebase, cherry-pick or revert stopped on
// conflicts, shows the base, our and their version of the selected file side by side, and
// settles files one at a time (Accept Ours, Accept Theirs, Mark Resolved). Continue completes
// the operation once no file is left; Abort cancels it after a confirmation. The window stays
// open after either and reports them through its two callbacks.
//
// Its git work runs on a queue of its own, away from the GUI thread and in the order asked; while
// an action (resolve, mark resolved, abort, continue) runs, the buttons are off. The list follows
// "GitStatusManager.statusChanged" from any repository. A rebase that continues into a later
// "edit" entry is shown as paused, not as done.
class ConflictResolutionView : public QWidget
{
    Q_OBJECT
public:
    using Callback = std::function<void()>;

    explicit ConflictResolutionView(QWidget *parent = nullptr);
    ~ConflictResolutionView() override;

    // Opens the window for `repository`, titled for `type` ("Resolve Merge Conflicts"), centred
    // over `opener`'s window (on the screen without one), with its list filled. The window
    // deletes itself when closed; the opener needs to keep nothing. `onConflictsResolved` runs
    // after a Continue that completed the operation, `onOperationAborted` after a successful
    // Abort.
    static ConflictResolutionView *open(const GitRepositoryPtr &repository, ConflictOperationType type,
                                        QWidget *opener, Callback onConflictsResolved = {},
                                        Callback onOperationAborted = {});

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    const GitRepositoryPtr &repository() const { return m_repository; }
    void setOperationType(ConflictOperationType type) { m_operationType = type; }
    ConflictOperationType operationType() const { return m_operationType; }
    void setOnConflictsResolved(Callback callback) { m_onConflictsResolved = std::move(callback); }
    void setOnOperationAborted(Callback callback) { m_onOperationAborted = std::move(callback); }

    // The conflicted paths as shown, and as the file system's bytes that act on them.
    QStringList conflictedFiles() const;
    const QList<QByteArray> &conflictedNativeFiles() const { return m_conflictedFiles; }
    std::optional<QString> selectedFile() const;
    const std::optional<QByteArray> &selectedNativeFile() const { return m_selectedFile; }

    QSplitter *splitView() const { return m_splitView; }
    QTableWidget *filesTableView() const { return m_filesTableView; }
    QPlainTextEdit *baseTextView() const { return m_baseTextView; }
    QPlainTextEdit *oursTextView() const { return m_oursTextView; }
    QPlainTextEdit *theirsTextView() const { return m_theirsTextView; }
    QPushButton *resolveOursButton() const { return m_resolveOursButton; }
    QPushButton *resolveTheirsButton() const { return m_resolveTheirsButton; }
    QPushButton *markResolvedButton() const { return m_markResolvedButton; }
    QPushButton *abortButton() const { return m_abortButton; }
    QPushButton *continueButton() const { return m_continueButton; }
    QLabel *statusLabel() const { return m_statusLabel; }
    // Git work is queued, running or awaiting its answer on the GUI thread.
    bool isBusy() const;

    // Reads the unmerged files again; selects and shows the first one when none is selected.
    void refreshConflicts();
    void loadConflictVersions(const QByteArray &path);
    void updateStatusLabel();
    void updateButtonStates();
    void clearVersions();

    void resolveOursClicked();
    void resolveTheirsClicked();
    void markResolvedClicked();
    void abortClicked();
    void continueClicked();

    // "Merge", "Rebase", "Cherry-pick", "Revert": the status line's and the title's word.
    static QString statusWord(ConflictOperationType type);
    // The same in lower case, as alerts use it.
    static QString alertWord(ConflictOperationType type);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void setupUI();
    void selectionChanged();
    void selectRow(int row);
    void resolve(GitOperationsManager::ConflictResolution resolution);
    void markResolved(const QByteArray &path);
    void abortOperation();
    void handleStatusChanged();
    void showConflicts(const QList<QByteArray> &files, quint64 generation);
    // Runs `work` in the background with the buttons off; a failure is shown under
    // `failureTitle`, success calls `succeeded`.
    void runAction(const QString &failureTitle, std::function<std::optional<QString>(const GitRepositoryPtr &)> work,
                   std::function<void()> succeeded);
    void showFailure(const QString &title, const QString &description);

    QSplitter *m_splitView = nullptr;
    QTableWidget *m_filesTableView = nullptr;
    QWidget *m_diffContainer = nullptr;
    QPlainTextEdit *m_baseTextView = nullptr;
    QPlainTextEdit *m_oursTextView = nullptr;
    QPlainTextEdit *m_theirsTextView = nullptr;
    QLabel *m_baseLabel = nullptr;
    QLabel *m_oursLabel = nullptr;
    QLabel *m_theirsLabel = nullptr;
    QPushButton *m_resolveOursButton = nullptr;
    QPushButton *m_resolveTheirsButton = nullptr;
    QPushButton *m_markResolvedButton = nullptr;
    QPushButton *m_abortButton = nullptr;
    QPushButton *m_continueButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    GitRepositoryPtr m_repository;
    QList<QByteArray> m_conflictedFiles;
    std::optional<QByteArray> m_selectedFile;
    // Set once Continue or Abort has ended the operation ("completed", "aborted"): a second
    // Continue or Abort would only fail, so both stay off until new conflicts appear.
    std::optional<QString> m_endedAs;
    // A continued rebase stopped at a later "edit" entry.
    bool m_paused = false;
    bool m_actionRunning = false;
    quint64 m_refreshGeneration = 0;
    std::unique_ptr<GitViewWorkQueue> m_work;
    ConflictOperationType m_operationType = ConflictOperationType::merge;
    GitOperationsManager m_operationsManager;
    Callback m_onConflictsResolved;
    Callback m_onOperationAborted;
};
