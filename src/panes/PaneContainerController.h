#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/SelectionStats.h"
#include "filesystem/ViewMode.h"
#include "panes/DiffSourceType.h"
#include "panes/TabDragData.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class PaneTab;
class PaneTabBarController;
class PaneTabContent;
class PaneViewController;
class SFTPTabContent;
class QWidget;

// One side of a main window: its tab bar with the tabs and their contents. It is the one way
// that side talks to the window: a pane's reports reach the callbacks below only while that
// pane is the side's active tab content (a background tab's navigation still renames its tab).
// GUI thread only.
class PaneContainerController : public QObject
{
    Q_OBJECT
public:
    explicit PaneContainerController(QObject *parent = nullptr);
    ~PaneContainerController() override;

    // The side's widget, built with its first tab on the first call.
    QWidget *view();
    // Null before the view is built.
    PaneTabBarController *tabBarController() const { return m_tabBarController.get(); }

    // The active tab's content; null without an active tab.
    PaneTabContent *activeContent() const;
    // Every content of the side's tabs, the active one included.
    QList<PaneTabContent *> contents() const;
    // The active tab's content when it is a local file pane, else null. Commands that get
    // null leave their work undone.
    PaneViewController *paneViewController() const;
    // Whether `sender` (the sender of a pane notification) is one of this side's tab contents.
    bool holdsContent(const void *sender) const;
    // The tab whose content is `sender`, or null.
    std::shared_ptr<PaneTab> tabHolding(const void *sender) const;

    // Routes the pane's reports to this side's callbacks while it is the active content, and
    // keeps its tab's location in step. Wiring a pane again replaces the earlier wiring.
    void connectPaneCallbacks(PaneViewController *pane);
    // Keeps a remote tab's title in step with its browser.
    void connectSFTPCallbacks(SFTPTabContent *browser);
    // After the active tab changed: wires its content and reports its selection and filters.
    void activeTabChanged();
    // The active side is drawn at full brightness with its pane's indicator bar; the other
    // side is dimmed.
    void setActiveAppearance(bool active);
    bool isDimmed() const;

    std::function<void(const SelectionStats &)> onSelectionChanged;
    std::function<void(int count, qint64 totalSize)> onDirectoryChanged;
    std::function<void(const QUrl &)> onNavigationOccurred;
    std::function<void(const QString &)> onShowStatusMessage;
    std::function<void()> onHideStatusMessage;
    std::function<void(const QUrl &)> onShowItemPath;
    std::function<void()> onHideItemPath;
    std::function<void(bool)> onFiltersChanged;
    std::function<void(const FileItem &)> onGitViewDiff;
    std::function<void(const FileItem &)> onGitViewHistory;
    std::function<void()> onGitCommit;
    std::function<void()> onGitViewRepoHistory;
    std::function<void(const FileItem &, DiffSourceType)> onGitViewDiffForStaging;
    std::function<void(const TabDragData &, int index)> onTabReceivedFromOtherPane;
    std::function<void(const std::shared_ptr<PaneTab> &, const QPoint &screenPoint)> onTabTearOff;
    // The folder of a local tab to add to the favourites.
    std::function<void(const QUrl &)> onAddToFavorites;
    // The side shows another tab, whatever changed it (a click, a command, a close, a move);
    // the window refreshes what it shows of the active side.
    std::function<void()> onActiveContentChanged;
    // The active pane switched its view (list, icon, column).
    std::function<void(ViewMode)> onViewModeChanged;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private slots:
    void paneViewModeChanged(ViewMode mode);

private:
    void buildView();
    bool isActive(const PaneViewController *pane) const;
    void applyIndicatorBar();
    void activeContentSwitched();

    std::unique_ptr<PaneTabBarController> m_tabBarController;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_dimOverlay;
    bool m_isActiveSide = false;
};
