#pragma once

#include "git/GitRepositoryStatus.h"
#include "panes/PaneGitSupport.h"

#include <QByteArray>
#include <QList>
#include "git/RepositoryState.h"

#include <QLabel>
#include <QPointer>
#include <QString>

#include <optional>

class QAbstractButton;

class QPushButton;
class QToolButton;
class QWidget;

// The Git side of a local pane as far as the Git core goes: status badges on item icons and the
// Git action bar. Inside a repository the bar shows the branch label (" main [+2 ~1]"), which
// opens the branch manager, and the buttons of the main window's Git commands; outside one,
// the clone and initialise buttons. The label's status is read off the GUI thread; an answer
// for a folder the pane has left is dropped. After the folder's contents changed the status is
// read afresh rather than from the status manager's cache.
class PaneGitDecorations : public PaneGitSupport
{
public:
    // One button of the bar: where it sits, its symbol, its tool tip and what it sends.
    struct ActionButton {
        int x = 0;
        const char *symbol = nullptr;
        const char *toolTip = nullptr;
        // The main window's command; empty for the clone and initialise buttons.
        const char *action = nullptr;
        bool insideRepository = true;
    };
    static const QList<ActionButton> &actionButtons();

    PaneGitDecorations();
    ~PaneGitDecorations() override;

    std::optional<QIcon> decoratedIcon(const FileItem &item) const override;
    void updateActionBar(PaneViewController &pane) override;
    void folderContentsChanged() override { ++m_contentsChanges; }

    // " " + branch (or "detached"), then " [+staged ~modified ?untracked]" for the counts above
    // zero; " unknown" when the repository could not be opened or read. A repository without
    // commits has no current branch in its status; `unbornBranch` names the branch HEAD waits for.
    static QString statusLabelText(const std::optional<GitRepositoryStatus> &status,
                                   const std::optional<QString> &unbornBranch = std::nullopt);
    // The branch that HEAD in `gitPath` names, read from the HEAD file; none for a detached HEAD.
    static std::optional<QString> headBranchName(const QString &gitPath);
    // "Merging …", "Rebasing …", "Cherry-picking …", "Reverting …"; none for a repository that is
    // not in the middle of one of them.
    static std::optional<QString> operationTitle(RepositoryState state);
    // The bar's label and buttons for an operation in progress.
    QWidget *operationStrip() const { return m_operationStrip; }
    QLabel *operationLabel() const { return m_operationLabel; }

private:
    void buildBar(PaneViewController &pane);
    void showRepositoryButtons(bool inRepository);

    QPointer<PaneViewController> m_pane;
    QPointer<QWidget> m_bar;
    QPointer<QPushButton> m_label;
    QPointer<QWidget> m_operationStrip;
    QPointer<QLabel> m_operationLabel;
    QList<QPointer<QAbstractButton>> m_repositoryButtons;
    QList<QPointer<QAbstractButton>> m_outsideButtons;
    quint64 m_run = 0;
    quint64 m_observer = 0;
    // Changes of the folder's contents, and how many of them the label shown has seen: until it
    // has seen the last one, every update reads the status afresh.
    quint64 m_contentsChanges = 0;
    quint64 m_contentsChangesShown = 0;
};
