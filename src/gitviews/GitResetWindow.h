#pragma once

#include "git/GitCommit.h"
#include "git/GitOperationsManager.h"
#include "git/GitRepository.h"
#include "platform/ui/ToolDialog.h"

#include <QPointer>

#include <exception>
#include <functional>
#include <optional>

class QButtonGroup;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTableWidget;

// Moves HEAD (and the current branch) to one of the repository's 30 newest commits with a soft,
// mixed or hard reset. A hard reset over staged or modified files is confirmed first; the
// working tree is read afresh for the warning and again for the confirmation, and when it
// cannot be read the dialog assumes there is work to lose.
//
// The commit list, the details and the reset run on the thread pool; the dialog drops answers
// that arrive after it closed.
class GitResetWindow : public ToolDialog
{
    Q_OBJECT
public:
    using ResetMode = GitOperationsManager::ResetMode;
    // Called with true after a reset, false after Cancel; not when the window is closed otherwise.
    using DismissHandler = std::function<void(bool changed)>;

    explicit GitResetWindow(QWidget *parent = nullptr);

    // Opens the dialog in a window of its own, centred over `openerWindow` (on the screen
    // without one), with the commit `preselectedCommitHash` (full or short hash) selected once
    // loaded. The window deletes itself when closed.
    static GitResetWindow *present(const GitRepositoryPtr &repository,
                                   const std::optional<QString> &preselectedCommitHash,
                                   QWidget *openerWindow, DismissHandler onDismiss);

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    const GitRepositoryPtr &repository() const { return m_repository; }
    void setPreselectedCommitHash(const std::optional<QString> &hash) { m_preselectedCommitHash = hash; }
    void setParentWindow(QWidget *window) { m_parentWindow = window; }
    QWidget *parentWindow() const { return m_parentWindow; }
    void setOnDismiss(DismissHandler handler) { m_onDismiss = std::move(handler); }

    const QList<GitCommit> &commits() const { return m_commits; }
    ResetMode selectedMode() const { return m_selectedMode; }
    bool isResetting() const { return m_isResetting; }
    // The working tree's status is being read, for the hard-reset warning or before a hard reset.
    bool isCheckingWorkingTree() const { return m_checkingForWarning || m_checkingBeforeReset; }

    QSplitter *splitView() const { return m_splitView; }
    QTableWidget *commitTableView() const { return m_commitTableView; }
    QPlainTextEdit *detailsTextView() const { return m_detailsTextView; }
    QButtonGroup *modeSegmentedControl() const { return m_modeSegmentedControl; }
    QLabel *modeDescriptionLabel() const { return m_modeDescriptionLabel; }
    QWidget *warningBanner() const { return m_warningBanner; }
    QLabel *warningLabel() const { return m_warningLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QPushButton *resetButton() const { return m_resetButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

    QString dialogTitle() const override { return QStringLiteral("Reset HEAD"); }
    int headerHeight() const override { return 44; }
    QSize preferredSize() const override { return {700, 500}; }
    int footerHeight() const override { return 50; }
    // Escape is Cancel, and reports false.
    void cancelDialog(QObject *sender = nullptr) override;

    void loadCommits();
    void modeChanged(int segment);
    void resetClicked();
    void cancelClicked();
    void updateStatusLabel();
    // The hard-reset warning, from the working tree's status read afresh on a worker.
    void updateWarning();

    // "Soft", "Mixed", "Hard".
    static QString modeWord(ResetMode mode);
    static QString modeDescription(ResetMode mode);

protected:
    void setupContent() override;

private:
    // Whether the working tree holds staged or modified files; none when the status cannot be
    // read, with the reason in `error`. Blocks: read on a worker.
    struct TreeCheck {
        std::optional<bool> changes;
        QString error;
    };
    static TreeCheck checkWorkingTree(const GitRepositoryPtr &repository);
    void showWarning(std::optional<bool> uncommittedChanges);
    // After Reset in hard mode: resets at once when nothing would be lost, else asks first.
    void confirmHardReset(const GitCommit &target, const TreeCheck &check);
    void setupModeRow(QWidget *container);
    void setupWarningBanner(QWidget *container);
    void setupSplitView(QWidget *container);
    void setupFooter();
    QWidget *makeRowCell(int row) const;
    void commitsLoaded(const QList<GitCommit> &commits);
    void applyPreselection();
    void selectionChanged();
    std::optional<GitCommit> selectedCommit() const;
    void loadCommitDetails(const GitCommit &commit);
    void performReset(const GitCommit &target);
    // `mode` is the mode the reset ran with, whatever the control shows by now.
    void resetFinished(const ResetResult &result, ResetMode mode);
    void setModeControlEnabled(bool enabled);
    void resetFailed(const QString &description);
    void finish(bool changed);
    void showError(const QString &operation, const QString &description);

    GitRepositoryPtr m_repository;
    QList<GitCommit> m_commits;
    std::optional<QString> m_preselectedCommitHash;
    QPointer<QWidget> m_parentWindow;
    DismissHandler m_onDismiss;
    QSplitter *m_splitView = nullptr;
    QTableWidget *m_commitTableView = nullptr;
    QPlainTextEdit *m_detailsTextView = nullptr;
    QButtonGroup *m_modeSegmentedControl = nullptr;
    QLabel *m_modeDescriptionLabel = nullptr;
    QWidget *m_warningBanner = nullptr;
    QLabel *m_warningLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_resetButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    ResetMode m_selectedMode = ResetMode::mixed;
    bool m_isResetting = false;
    bool m_checkingBeforeReset = false;
    bool m_checkingForWarning = false;
    quint64 m_warningCheck = 0;
    // Details asked for an earlier selection are dropped.
    quint64 m_detailsGeneration = 0;
};
