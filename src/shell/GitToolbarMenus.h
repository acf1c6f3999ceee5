#pragma once

#include <QPoint>
#include <QString>

#include <functional>

class GitRepositoryQueue;
class MainWindowController;
class QAction;
class QMenu;
class QWidget;

// The toolbar's Git, Actions and Recent Activities menus: built for the active pane when their
// item is pressed and popped up below it. Every entry sends an action name to the window (or, in
// the Actions menu, calls the pane's file command). Owned by the window's Git commands. GUI thread.
class GitToolbarMenus
{
public:
    GitToolbarMenus(MainWindowController &window, GitRepositoryQueue &queue);

    // The sender is the toolbar's item.
    void showSCM(QAction *sender);
    void showActions(QAction *sender);
    void showActivities(QAction *sender);
    // The menus as built for the active pane (the caller owns them).
    QMenu *makeSCMMenu() const;
    QMenu *makeActionsMenu() const;
    QMenu *makeActivitiesMenu() const;
    // Whether `folder` or one of its ancestors holds a ".git" folder; the root "/" counts only
    // as the folder itself.
    static bool isInsideGitFolder(const QString &folder);

    // Shows a built menu (a blocking popup unless replaced).
    std::function<void(QMenu &menu, const QPoint &globalPosition)> menuPresenter;

private:
    void popUp(QMenu *menu, QAction *sender);
    QWidget *window() const;

    MainWindowController &m_window;
    GitRepositoryQueue &m_queue;
};
