#pragma once

#include "panes/TabConnectionStatus.h"
#include "panes/TabDragData.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUuid>
#include <QWidget>

#include <memory>
#include <optional>

class PaneTab;
class PaneTabBarViewDelegate;
class QMenu;
class QMimeData;
class QScrollArea;
class QToolButton;
class TabButton;

// The row of tab buttons at the top of a pane, with a "+" button at its end. It draws the tabs
// it was last given and is the drag source and drop target of tabs; every change it asks of its
// delegate, which changes the list and reloads the strip. GUI thread only.
class PaneTabBarView : public QWidget
{
    Q_OBJECT
public:
    // A tab's width while there is room; tabs shrink to fit the strip down to the minimum,
    // beyond which the strip scrolls to the active tab.
    static constexpr int tabWidth = 180;
    static constexpr int minimumTabWidth = 90;
    static constexpr int tabHeight = 28;
    static constexpr int tabSpacing = 2;

    explicit PaneTabBarView(QWidget *parent = nullptr);
    ~PaneTabBarView() override;

    // Held weakly: the owner clears it before it goes.
    void setDelegate(PaneTabBarViewDelegate *delegate) { m_delegate = delegate; }
    PaneTabBarViewDelegate *delegate() const { return m_delegate; }

    // Shows a new tab list; no button survives a reload.
    void reloadTabs(const QList<std::shared_ptr<PaneTab>> &tabs, const std::shared_ptr<PaneTab> &activeTab);
    const QList<std::shared_ptr<PaneTab>> &tabs() const { return m_tabs; }
    const std::shared_ptr<PaneTab> &activeTab() const { return m_activeTab; }

    TabButton *buttonForTab(const QUuid &id) const { return m_tabButtons.value(id); }
    QWidget *tabsContainerView() const { return m_tabsContainerView; }
    QToolButton *addTabButton() const { return m_addTabButton; }
    QWidget *dropIndicatorView() const { return m_dropIndicatorView; }
    std::optional<int> dropTargetIndex() const { return m_dropTargetIndex; }
    bool isDragging() const { return m_isDragging; }
    const std::shared_ptr<PaneTab> &draggingTab() const { return m_draggingTab; }

    // The insertion index for a point in the strip: before the first tab whose middle lies to
    // the right of the point, else after the last tab.
    int insertionIndex(const QPoint &stripPoint) const;
    void showDropIndicator(int index);
    void removeDropIndicator();

    // Drags one of this strip's tabs through the platform's drag loop; a release where no strip
    // takes it is reported as a tear-off.
    void beginTabDrag(const std::shared_ptr<PaneTab> &tab);
    // The two halves of beginTabDrag around the drag loop. The first answers the drag data, or
    // null when no drag may start.
    QMimeData *beginDragSession(const std::shared_ptr<PaneTab> &tab);
    void endDragSession(Qt::DropAction action, const QPoint &screenPoint);

    // The tab's context menu; the caller owns it.
    QMenu *makeContextMenu(const std::shared_ptr<PaneTab> &tab);
    void showContextMenu(const std::shared_ptr<PaneTab> &tab, const QPoint &globalPosition);

    void tabButtonClicked(TabButton *button);
    void closeButtonClicked(QToolButton *button);
    void pinButtonClicked(QToolButton *button);
    void updateHoverState();
    void updateTabAppearance();

    // The symbol a tab shows: "server.rack" for a remote tab, else by the folder.
    static QString tabIconSymbolName(const PaneTab &tab);
    // The colour of a remote tab's status dot.
    static QColor statusDotColor(const std::optional<TabConnectionStatus> &status);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void setupViews();
    // The tabs' width for the strip's present width.
    int fittedTabWidth() const;
    void layoutTabButtons();
    TabButton *makeTabButton(const std::shared_ptr<PaneTab> &tab);
    void showTabIcon(TabButton *button, const PaneTab &tab);
    std::shared_ptr<PaneTab> tabForCloseButton(QToolButton *button) const;
    void concludeDrop();

    PaneTabBarViewDelegate *m_delegate = nullptr;
    QList<std::shared_ptr<PaneTab>> m_tabs;
    std::shared_ptr<PaneTab> m_activeTab;
    QScrollArea *m_scrollView = nullptr;
    QWidget *m_tabsContainerView = nullptr;
    QToolButton *m_addTabButton = nullptr;
    QHash<QUuid, TabButton *> m_tabButtons;
    QHash<QToolButton *, QUuid> m_closeButtonToTabId;
    QPointer<QWidget> m_dropIndicatorView;
    std::optional<int> m_dropTargetIndex;
    bool m_isDragging = false;
    std::shared_ptr<PaneTab> m_draggingTab;
};
