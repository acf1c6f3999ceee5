#pragma once

#include "git/GitBranch.h"
#include "git/GitRepository.h"
#include "platform/ui/ToolDialog.h"

#include <QList>

#include <functional>
#include <memory>
#include <optional>

class GitViewWorkQueue;
class QLabel;
class QSplitter;
class QToolButton;
class BranchListModel;
class QTreeView;

// The "Branches" window of one repository: local and remote-tracking branches in two groups, the
// selected branch's details, and buttons to create, check out, rename, delete and refresh. It
// reloads whenever any part of the program changes a branch. Its git work runs on a queue of its
// own, away from the GUI thread and in the order asked; while a change runs the buttons are off.
class BranchDialog : public ToolDialog
{
    Q_OBJECT
public:
    static inline const QString localBranchesItem = QStringLiteral("Local Branches");
    static inline const QString remoteBranchesItem = QStringLiteral("Remote Branches");

    explicit BranchDialog(QWidget *parent = nullptr);
    ~BranchDialog() override;

    // Git work is queued, running or awaiting its answer on the GUI thread.
    bool isBusy() const;

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    GitRepositoryPtr repository() const { return m_repository; }
    const QList<GitBranch> &localBranches() const { return m_localBranches; }
    const QList<GitBranch> &remoteBranches() const { return m_remoteBranches; }
    std::optional<QString> currentBranchName() const { return m_currentBranchName; }

    QTreeView *branchOutlineView() const { return m_branchOutlineView; }
    BranchListModel *branchListModel() const { return m_branchListModel; }
    QLabel *branchNameLabel() const { return m_branchNameLabel; }
    QLabel *trackingLabel() const { return m_trackingLabel; }
    QLabel *aheadBehindLabel() const { return m_aheadBehindLabel; }
    QLabel *commitHashLabel() const { return m_commitHashLabel; }
    QToolButton *createButton() const { return m_createButton; }
    QToolButton *checkoutButton() const { return m_checkoutButton; }
    QToolButton *renameButton() const { return m_renameButton; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }

    QString dialogTitle() const override { return QStringLiteral("Branches"); }
    QSize preferredSize() const override { return {750, 500}; }
    int headerHeight() const override { return 60; }
    QList<QWidget *> makeHeaderControls() override;

    // Reads the branches in the background and shows them.
    void loadBranches();
    void updateDetails(const std::optional<GitBranch> &branch);
    std::optional<GitBranch> selectedBranch() const;
    // Selects the row of `branch` (by full name); false when it has none.
    bool selectBranch(const QString &fullName);

    void createBranch();
    void deleteBranch();
    void renameBranch();
    void checkoutBranch();

    void showError(const QString &description, const QString &operation);
    void showSuccess(const QString &text);

protected:
    void setupContent() override;

private:
    QToolButton *makeHeaderButton(const QString &icon, const QString &title);
    void setupSplitView();
    void setupBranchList();
    void setupDetailsPane();
    void scheduleReload();
    void showCreateBranchError(const QString &description);
    void checkout(const GitBranch &branch, bool keepChanges = false);
    void showBranches(const QList<GitBranch> &local, const QList<GitBranch> &remote,
                      const std::optional<QString> &current);
    // Runs `work` in the background with the buttons off; `done` gets its failure, if any.
    void runAction(std::function<std::optional<QString>(const GitRepositoryPtr &)> work,
                   std::function<void(const std::optional<QString> &)> done);
    void updateActionButtons();

    GitRepositoryPtr m_repository;
    QList<GitBranch> m_localBranches;
    QList<GitBranch> m_remoteBranches;
    std::optional<QString> m_currentBranchName;
    QSplitter *m_splitView = nullptr;
    QTreeView *m_branchOutlineView = nullptr;
    BranchListModel *m_branchListModel = nullptr;
    QWidget *m_detailsView = nullptr;
    QLabel *m_branchNameLabel = nullptr;
    QLabel *m_trackingLabel = nullptr;
    QLabel *m_aheadBehindLabel = nullptr;
    QLabel *m_commitHashLabel = nullptr;
    QToolButton *m_createButton = nullptr;
    QToolButton *m_renameButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QToolButton *m_checkoutButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    bool m_actionRunning = false;
    quint64 m_loadGeneration = 0;
    std::unique_ptr<GitViewWorkQueue> m_work;
};
