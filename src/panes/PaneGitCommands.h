#pragma once

#include "filesystem/FileItem.h"
#include "git/GitRepository.h"
#include "panes/PaneCommand.h"
#include "panes/PaneContextMenu.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

class PaneViewController;
class QWidget;

// The Git actions of one local pane: the entries of its context menus' Git submenus and the
// buttons of its Git action bar. Staging, unstaging, discarding and the hunk actions run on the
// thread pool and report on the GUI thread (an answer for a pane that is gone is dropped);
// failures are shown, never swallowed. What opens a window of another part of the program
// (diffs, history, the Git Changes window, the clone sheet, the main window's Git commands)
// is asked for with the pane's signals. Adds its rows to the pane's command table and answers
// the menus' Git entries (PaneFileCommands::gitActionRequested, completeGitState).
class PaneGitCommands : public QObject
{
    Q_OBJECT
public:
    explicit PaneGitCommands(PaneViewController &pane);
    ~PaneGitCommands() override;

    // Rows of the pane's command table, one per Git action the menus send by name.
    QList<PaneCommand> commandTable();
    // Runs a Git entry of a menu: its action's name and, for a folder entry, the folder's URL.
    void perform(const QString &action, const QVariant &folder = {});
    // Fills in the menu state's Git side: the repository and the selection's changes.
    void completeMenuState(PaneContextMenu::State &state) const;

    // Selection actions.
    void handleGitStage();
    void handleGitUnstage();
    void handleGitStageAllHunks();
    void handleGitUnstageAllHunks();
    // Asks first, then restores the selected items from the index, one after the other.
    void handleGitDiscardChanges();
    void handleGitAddToIgnore();
    void handleGitViewDiff();
    void handleGitViewHistory();
    void handleGitViewAndStageHunks();
    void handleGitViewAndUnstageHunks();
    // Repository actions.
    void handleGitStageAll();
    void handleGitUnstageAll();
    void handleGitCommitMenu();
    void handleGitViewHistoryForRepo();
    // Outside a repository, for `folder`.
    void initRepository(const QUrl &folder);
    void presentCloneDialog(const QUrl &folder);

    // The action bar: the main window's Git command `action` for this pane (after the pane
    // has been made the active one), and the clone and initialise buttons.
    void forwardGitCommand(const QByteArray &action);
    void gitCloneClicked();
    void gitInitClicked();

    // The line a .gitignore gets for an item at `relativePath`: anchored at the repository's
    // root ("/name"), folders ending in "/", the pattern characters escaped so the line names
    // exactly that item. None for a name that no line can hold (a line break in it).
    static std::optional<QByteArray> gitignoreEntry(const QByteArray &relativePath, bool isFolder);
    // `existing` with `entries` appended, one a line, the last line of `existing` completed first.
    static QByteArray appendedGitignore(const QByteArray &existing, const QList<QByteArray> &entries);

private:
    GitRepositoryPtr repository() const;
    QList<FileItem> selection() const;
    QWidget *paneWindow() const;
    // Runs `work` on the thread pool; `done` gets its failure (empty on success) on the GUI thread.
    void runInBackground(std::function<void()> work, std::function<void(const QString &failure)> done);
    // Stages on the thread pool; a folder that holds a repository of its own is handed to the
    // window's question, after which `staging` runs again for the rest.
    void runStaging(const GitRepositoryPtr &repository, std::function<void()> staging, const QString &failureTitle);
    void changeStagingOfSelection(bool stage);
    void changeStagingOfEverything(bool stage);
    void changeAllHunksOfSelection(bool stage);
    void discardChanges(const QList<FileItem> &items, const GitRepositoryPtr &repository);
    void showMessage(const QString &title, const QString &message, bool onWindow = false, bool warning = false);
    // The repository's status changed behind the cache: drop it and list the folder again.
    void statusChanged(const GitRepositoryPtr &repository);

    PaneViewController &m_pane;
};
