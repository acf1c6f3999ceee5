#pragma once

#include "filesystem/FileItem.h"
#include "filesystem/SelectionStats.h"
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

// One side of a main window: its tab bar with the tabs and their contents. It keeps each tab's
// location in step with its pane (in the background too) and says when the side shows another
// tab; the window connects itself to the active pane's signals (see activeContentChanged).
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

    // Keeps the pane's tab's location in step with the pane, active or not. Following a pane
    // again replaces the earlier connection.
    void followPane(PaneViewController *pane);
    // Keeps a remote tab's title in step with its browser.
    void connectSFTPCallbacks(SFTPTabContent *browser);
    // After the active tab was selected: wires a remote tab's callbacks and announces the tab
    // unless it is announced already.
    void activeTabChanged();
    // The active side is drawn at full brightness with its pane's indicator bar; the other
    // side is dimmed.
    void setActiveAppearance(bool active);
    bool isDimmed() const;

signals:
    // Requests from the side's tab strip.
    void tabReceivedFromOtherPane(const TabDragData &data, int index);
    void tabTornOff(const std::shared_ptr<PaneTab> &tab, const QPoint &screenPoint);
    // The folder of a local tab to add to the favourites.
    void addToFavoritesRequested(const QUrl &folder);
    // The side shows another tab, whatever changed it (a click, a command, a close, a move):
    // the window connects to the new active pane and refreshes what it shows of the active side.
    void activeContentChanged();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void buildView();
    void applyIndicatorBar();
    void activeContentSwitched();
    void announceActiveContent();

    std::unique_ptr<PaneTabBarController> m_tabBarController;
    QPointer<QWidget> m_view;
    QPointer<QWidget> m_dimOverlay;
    bool m_isActiveSide = false;
    // The content last announced with activeContentChanged.
    const PaneTabContent *m_announcedContent = nullptr;
};
