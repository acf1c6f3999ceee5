#pragma once

#include "panes/PaneTabBarViewDelegate.h"
#include "panes/TabContentType.h"
#include "panes/TabDragData.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class PaneTab;
class PaneTabBarView;
class PaneTabContent;
class PaneViewController;
class SFTPTabContent;
class QWidget;

// The tabs of one pane: their list in strip order, the active tab, the recently closed local
// tabs, the strip and the area that shows the active tab's content. Carries out every tab
// operation; tabs are always matched by id. Only `selectTab` reports a change of the active
// tab through `activeTabChanged`; `activeTabSwitched` is emitted whenever the shown tab
// changes, whatever changed it. GUI thread only.
class PaneTabBarController : public QObject, public PaneTabBarViewDelegate
{
    Q_OBJECT
public:
    using TabRef = std::shared_ptr<PaneTab>;
    static constexpr int maxRecentlyClosedTabs = 10;

    explicit PaneTabBarController(QObject *parent = nullptr);
    ~PaneTabBarController() override;

    // Upper-case UUID text naming this pane in tab drags.
    const QString &paneId() const { return m_paneId; }
    const QList<TabRef> &tabs() const { return m_tabs; }
    const TabRef &activeTab() const { return m_activeTab; }
    // Newest first.
    const QList<TabRef> &recentlyClosedTabs() const { return m_recentlyClosedTabs; }

    // The strip above the content area; the first call builds them and opens the first tab.
    QWidget *view();
    bool isViewLoaded() const { return !m_view.isNull(); }
    PaneTabBarView *tabBarView() const;
    QWidget *contentContainerView() const;

    // Callbacks, where the tab bar takes an answer back or the call outlives it:
    // A fresh, wired file pane for every new local tab; set before the view is loaded.
    std::function<std::unique_ptr<PaneViewController>()> onNewTabRequested;
    // A browser for a remote tab; without one no remote tab opens.
    std::function<std::unique_ptr<SFTPTabContent>(const TabContentType::Connection &)> onSFTPBrowserRequested;
    // Ends a server's connection when its tab closes. Called on a later turn of the event loop,
    // when this tab bar may be gone already, which a signal's connection would not survive.
    std::function<void(const QUuid &connectionId)> onDisconnectRequested;
    // Asked before a tab closes: true when the answer is not in yet (for example the user is asked
    // about transfers that are running); the tab then closes only when `close` is called.
    std::function<bool(const TabRef &, std::function<void()> close)> onTabClosing;

    void createInitialTab();
    // On `folder`; else the active local tab's folder; else the home folder.
    TabRef addNewTab(const std::optional<QUrl> &folder = std::nullopt);
    // Null when no browser can be made.
    TabRef addSFTPTab(const TabContentType::Connection &connection);
    // The last tab stays. A local tab is kept for reopening; a remote one is disconnected.
    void closeTab(const TabRef &tab);
    void selectTab(const TabRef &tab);
    TabRef reopenClosedTab();
    // The tab's location follows its pane; a file's location is its folder.
    void updateTabURL(const TabRef &tab, const QUrl &url);
    void updateTabTitle(const TabRef &tab, const QString &title);
    void pinTab(const TabRef &tab);
    void unpinTab(const TabRef &tab);
    void updateContentView();
    void selectNextTab();
    void selectPreviousTab();
    void toggleTabBar();
    std::optional<TabDragData> makeTabDragData(const TabRef &tab) const;
    // `to` is a gap among the current tabs: 0 before the first, n after the last.
    void moveTab(int from, int to);
    // At `index`, clamped; the tab becomes active.
    void insertTab(const TabRef &tab, int index);
    // Null when the tab is not here, or is the pane's only local tab.
    TabRef detachTab(const TabRef &tab);
    void copyTabPath(const TabRef &tab);

    // Gives the keyboard to what a content shows: a file pane's current view (the list, the
    // icons, or the column holding the selection), else the content's own view.
    static void focusContent(PaneTabContent *content);

    // The tab whose content is `content` (compared as the notification sender), or null.
    TabRef tabWithContent(const void *content) const;

    // PaneTabBarViewDelegate
    void didSelectTab(const TabRef &tab) override;
    void didRequestCloseTab(const TabRef &tab) override;
    void didTogglePin(const TabRef &tab) override;
    void didRequestNewTab() override;
    std::optional<TabDragData> dragDataForTab(const TabRef &tab) override;
    void didMoveTab(int from, int to) override;
    void didReceiveTab(const TabDragData &data, int index) override;
    void didTearOffTab(const TabRef &tab, const QPoint &screenPoint) override;
    void didRequestAddToFavorites(const TabRef &tab) override;
    void didRequestCopyPath(const TabRef &tab) override;
    void didRequestCloseOtherTabs(const TabRef &tab) override;

signals:
    // The content area shows another tab (or none).
    void activeTabSwitched();
    // `selectTab` made `tab` the active one.
    void activeTabChanged(const TabRef &tab);
    void tabClosed(const TabRef &tab);
    // The strip's tab was dragged out of every window's strip and dropped at `screenPoint`.
    void tabTornOff(const TabRef &tab, const QPoint &screenPoint);
    void tabReceivedFromOtherPane(const TabDragData &data, int index);
    void addToFavoritesRequested(const TabRef &tab);
    // The user selected a tab or added one on the strip.
    void tabBarClicked();

private:
    // Closes without asking `onTabClosing`.
    void closeTabNow(const TabRef &tab);
    void buildView();
    void setActiveTab(const TabRef &tab);
    void reloadStrip();
    int indexOf(const TabRef &tab) const;
    TabRef makeLocalTab(const QUrl &folder);
    // Pinned tabs stay in front: the tab goes before the first unpinned one.
    void placeAmongPinned(const TabRef &tab);

    const QString m_paneId;
    QList<TabRef> m_tabs;
    TabRef m_activeTab;
    QList<TabRef> m_recentlyClosedTabs;
    QPointer<QWidget> m_view;
    QPointer<PaneTabBarView> m_tabBarView;
    QPointer<QWidget> m_contentContainerView;
};
