#pragma once

#include "filesystem/SelectionStats.h"
#include "git/GitBranch.h"
#include "git/GitCommit.h"
#include "git/GitRepositoryStatus.h"
#include "platform/ui/ElidedLabel.h"

#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class BusyIndicator;
class HoverPathControl;
class QLabel;
class QMenu;
class QToolButton;

// The strip along the bottom of a main window: the active pane's selection and its repository's
// branch and change figures on the left, a status message with a spinner or the clickable
// folder of one item in the middle, the shown folder's size on the right. The window pushes
// every text into it and learns of clicks through the signals; it reads nothing itself.
class StatusBarController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 24;

    explicit StatusBarController(QWidget *parent = nullptr);

    // Take effect at once; GUI thread only.
    void updateSelectionInfo(const SelectionStats &stats);
    void updateDirectoryInfo(int itemCount, qint64 totalSize, int hiddenCount = 0);
    // A pane whose first listing has not come yet has no figures to show: an empty folder text,
    // not "Empty folder" for a folder not read yet.
    void clearDirectoryInfo();
    // An SFTP tab shows no figures of its own.
    void showRemoteFolderInfo();

    // Take effect on the next turn of the event loop, in the order called; any thread.
    void showStatusMessage(const QString &message);
    void hideStatusMessage();
    void showItemPath(const QUrl &item);
    void hideItemPath();
    // Branch, ahead/behind and change figures; an absent status or branch hides them.
    void updateGitStatus(const std::optional<GitRepositoryStatus> &status);
    // The operation the shown repository was in the middle of at the last status read.
    RepositoryState gitRepositoryState() const { return m_repositoryState; }
    void hideGitInfo();
    // The reason the shown repository could not be read ("repository damaged: ..."), in place of
    // figures the read could not vouch for.
    void showGitError(const QString &message);

    QLabel *selectionInfoLabel() const { return m_selectionInfoLabel; }
    QLabel *directoryInfoLabel() const { return m_directoryInfoLabel; }
    QLabel *statusMessageLabel() const { return m_statusMessageLabel; }
    BusyIndicator *progressIndicator() const { return m_progressIndicator; }
    HoverPathControl *itemPathControl() const { return m_itemPathControl; }
    QLabel *gitConflictIndicator() const { return m_gitConflictIndicator; }
    QToolButton *gitBranchButton() const { return m_gitBranchButton; }
    QToolButton *gitStatusButton() const { return m_gitStatusButton; }
    QToolButton *gitSyncButton() const { return m_gitSyncButton; }
    QToolButton *gitHistoryButton() const { return m_gitHistoryButton; }
    const std::optional<QString> &currentBranchName() const { return m_currentBranchName; }

    // A size as the bar shows it: bytes below a kilobyte ("Zero bytes", "1 byte", "512 bytes"),
    // then KB to TB counted in thousands.
    static QString sizeText(qint64 bytes);
    static QString selectionText(const SelectionStats &stats);
    // `hiddenCount`: listed items the pane's filters leave out. A folder is called empty only
    // when nothing is hidden either.
    static QString directoryText(int itemCount, qint64 totalSize, int hiddenCount = 0);
    // The folders the item path shows for an item: the root, then each folder down to the
    // item's own; none for an item directly in the root.
    static QList<QUrl> pathFolders(const QUrl &item);
    // "↑2 ↓1 • 5 modified": ahead, behind and the change count; empty when all are zero.
    static QString gitStatusText(const GitRepositoryStatus &status);
    static int changeCount(const GitRepositoryStatus &status);
    // "<short hash> - <summary>", the summary cut to 47 characters and "..." from 51 on.
    static QString commitMenuTitle(const GitCommit &commit);
    static QString commitToolTip(const GitCommit &commit, const QDateTime &now);

    // The menus the branch and history buttons pop up; the branch menu is none without local
    // branches (the button then opens the branch manager).
    QMenu *makeBranchMenu(QWidget *parent);
    QMenu *makeHistoryMenu(QWidget *parent);

    // Set by the window; they answer the menus as they open, so they stay callbacks. An unset
    // provider gives no branches.
    // Branches for the quick switch menu (remote ones are left out), the current one first.
    std::function<QList<GitBranch>()> getBranchesForQuickSwitch;
    // Reads the branches off the GUI thread and says on it when getBranchesForQuickSwitch has
    // them; the branch menu asks when it opens (without it the menu takes what that gives).
    using BranchesLoaded = std::function<void()>;
    std::function<void(BranchesLoaded)> loadBranchesForQuickSwitch;
    // The newest commits for the recent-commits menu.
    std::function<QList<GitCommit>()> getRecentCommits;
    // Reads the recent commits off the GUI thread and hands them, or why they could not be read,
    // to the callback on it; the history menu asks when it opens (without it the menu takes
    // getRecentCommits).
    using RecentCommitsLoaded = std::function<void(QList<GitCommit>, std::optional<QString> failure)>;
    std::function<void(RecentCommitsLoaded)> loadRecentCommits;

signals:
    // A folder of the item path.
    void pathClicked(const QUrl &folder);
    // The branch button without local branches, or "All Branches..." of its menu.
    void branchClicked();
    // A branch of the quick switch menu.
    void branchSwitchRequested(const QString &branch);
    // A commit of the recent-commits menu.
    void commitSelected(const GitCommit &commit);
    void changesClicked();
    void syncClicked();
    // "View Full History..." of the recent-commits menu.
    void historyClicked();

private:
    void applyGitStatus(const GitRepositoryStatus &status);
    void applyHideGitInfo();
    void applyGitError(const QString &message);
    void branchButtonClicked();

    ElidedLabel *m_selectionInfoLabel;
    ElidedLabel *m_statusMessageLabel;
    BusyIndicator *m_progressIndicator;
    HoverPathControl *m_itemPathControl;
    ElidedLabel *m_directoryInfoLabel;
    QLabel *m_gitConflictIndicator;
    QToolButton *m_gitBranchButton;
    QToolButton *m_gitStatusButton;
    QToolButton *m_gitSyncButton;
    QToolButton *m_gitHistoryButton;
    std::optional<QString> m_currentBranchName;
    RepositoryState m_repositoryState = RepositoryState::normal;
    // Why the last read of the recent commits failed, for the history menu.
    std::optional<QString> m_recentCommitsFailure;
};
