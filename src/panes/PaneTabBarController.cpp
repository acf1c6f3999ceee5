/*
 * Manages the ordered tabs of one pane: a strip on top, the active tab's content below. The strip
 * calls the did... methods, which pass the request to an operation here or send it out as a
 * signal. A change of active tab runs through setActiveTab, which brings the tabs' flags, the
 * strip and the content area into line. Tabs are matched by id, not by position. The widgets are
 * built on the first call of view(), so the methods also cope with a missing strip or area. The
 * onNewTabRequested callback must be set before tabs are added.
 */
#include "panes/PaneTabBarController.h"

#include "panes/ClickableTableView.h"
#include "panes/PaneColumnView.h"
#include "panes/PaneTab.h"
#include "panes/PaneTabBarView.h"
#include "panes/PaneViewController.h"
#include "panes/SFTPTabContent.h"
#include "platform/NativePath.h"

#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QListView>
#include <QStackedWidget>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <QVBoxLayout>
#include <QWidget>

#include <algorithm>

#include <sys/stat.h>

PaneTabBarController::PaneTabBarController(QObject *parent)
    : QObject(parent)
    , m_paneId(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper())
{
}

PaneTabBarController::~PaneTabBarController()
{
    // The tabs go first and take their content views along; then the strip and the area.
    if (m_tabBarView) {
        // Cut off first, so the strip can't call back into a controller that is being destroyed.
        m_tabBarView->setDelegate(nullptr);
        m_tabBarView->reloadTabs({}, nullptr);
    }
    m_activeTab.reset();
    m_tabs.clear();
    m_recentlyClosedTabs.clear();
    // Null when view() was never called, which delete accepts.
    delete m_view.data();
}

QWidget *PaneTabBarController::view()
{
    // The widgets must exist before the first tab is made, because activating it fills the strip
    // and the content area.
    if (!m_view) {
        buildView();
        createInitialTab();
    }
    return m_view;
}

PaneTabBarView *PaneTabBarController::tabBarView() const
{
    return m_tabBarView;
}

QWidget *PaneTabBarController::contentContainerView() const
{
    return m_contentContainerView;
}

void PaneTabBarController::buildView()
{
    // The root starts without a parent; the strip and the content area become its children through
    // the layout and go with it.
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("paneTabBarController"));
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto *strip = new PaneTabBarView;
    strip->setDelegate(this);
    layout->addWidget(strip);

    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("tabContentContainer"));
    auto *contentLayout = new QVBoxLayout(content);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    // The stretch gives the content area the height the strip leaves over.
    layout->addWidget(content, 1);

    m_view = root;
    m_tabBarView = strip;
    m_contentContainerView = content;
}

// Activation

void PaneTabBarController::setActiveTab(const TabRef &tab)
{
    // This copy keeps the old tab alive through the switch and allows the comparison at the end.
    // The strip and the area are refreshed even when the same tab is set again, but
    // activeTabSwitched is sent only for a real change. Null is allowed and leaves the area empty.
    const TabRef previous = m_activeTab;
    if (previous)
        previous->setActive(false);
    m_activeTab = tab;
    if (m_activeTab)
        m_activeTab->setActive(true);
    reloadStrip();
    updateContentView();
    if (previous != m_activeTab)
        emit activeTabSwitched();
}

void PaneTabBarController::reloadStrip()
{
    if (m_tabBarView)
        m_tabBarView->reloadTabs(m_tabs, m_activeTab);
}

void PaneTabBarController::updateContentView()
{
    if (!m_contentContainerView)
        return;
    QLayout *layout = m_contentContainerView->layout();
    PaneTabContent *content = m_activeTab ? m_activeTab->contentController() : nullptr;
    QWidget *shown = content ? content->view() : nullptr;
    // The keyboard stays in the tab area: the tab shown in place of the focused one takes it,
    // before the old view goes and Qt hands the focus to some other widget of the window.
    const QWidget *focused = m_contentContainerView->window()->focusWidget();
    // True when the focus is inside the area but not in the view about to be shown, so a refresh
    // of the same tab leaves the user's focus where it was.
    const bool takeFocus = focused && m_contentContainerView->isAncestorOf(focused)
                           && !(shown && (shown == focused || shown->isAncestorOf(focused)));
    QList<QWidget *> leaving;
    // takeAt hands over the layout item, not the widget: deleting the item leaves the view intact.
    // The view to be shown is taken out as well and added again below.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget(); widget && widget != shown)
            leaving.append(widget);
        delete item;
    }
    if (shown) {
        layout->addWidget(shown);
        shown->show();
        if (takeFocus)
            focusContent(content);
    }
    // The content owns its view; out of the area it waits hidden and without a parent.
    for (QWidget *widget : std::as_const(leaving)) {
        widget->hide();
        widget->setParent(nullptr);
    }
}

// Picks the widget that should receive keys: for remote content its own view, for a local pane the
// current page of its stack, or the table when there is no such page.
void PaneTabBarController::focusContent(PaneTabContent *content)
{
    QWidget *target = content ? content->view() : nullptr;
    if (auto *pane = dynamic_cast<PaneViewController *>(content)) {
        const auto *stack = pane->view()->findChild<QStackedWidget *>();
        target = stack && stack->currentWidget() ? stack->currentWidget() : pane->tableView();
        if (auto *columns = qobject_cast<PaneColumnView *>(target)) {
            if (QListView *first = columns->columnAt(0))
                target = first;
            // Searches from the deepest column back for one with a selection. With four columns
            // and selections in the first three, column 3 is skipped and column 2 gets the focus.
            // Column 0 is left out because it is already the fallback.
            for (int i = columns->columnCount() - 1; i > 0; --i) {
                QListView *column = columns->columnAt(i);
                if (column && column->selectionModel() && column->selectionModel()->hasSelection()) {
                    target = column;
                    break;
                }
            }
        }
    }
    if (target)
        target->setFocus(Qt::OtherFocusReason);
}

// Opening tabs

PaneTabBarController::TabRef PaneTabBarController::makeLocalTab(const QUrl &folder)
{
    // Calls onNewTabRequested unchecked, so callers test it first. The callback must return a
    // pane, which is sent to the folder before the tab takes it over.
    std::unique_ptr<PaneViewController> pane = onNewTabRequested();
    pane->navigate(folder);
    return PaneTab::makeLocal(std::move(pane), folder);
}

void PaneTabBarController::createInitialTab()
{
    // Without the callback the view simply starts with no tab, whereas addNewTab ends the program.
    if (!onNewTabRequested)
        return;
    const TabRef tab = makeLocalTab(QUrl::fromLocalFile(QDir::homePath()));
    m_tabs.append(tab);
    setActiveTab(tab);
}

PaneTabBarController::TabRef PaneTabBarController::addNewTab(const std::optional<QUrl> &folder)
{
    if (!onNewTabRequested)
        qFatal("onNewTabRequested must be set before adding tabs");
    // The folder passed in wins, then that of the active local tab. Home remains when the active
    // tab is remote or there is none.
    QUrl location = QUrl::fromLocalFile(QDir::homePath());
    if (folder)
        location = *folder;
    else if (m_activeTab && !m_activeTab->isRemote())
        location = m_activeTab->contentType().url();
    const TabRef tab = makeLocalTab(location);
    m_tabs.append(tab);
    setActiveTab(tab);
    reloadStrip();
    return tab;
}

PaneTabBarController::TabRef PaneTabBarController::addSFTPTab(const TabContentType::Connection &connection)
{
    std::unique_ptr<SFTPTabContent> browser = onSFTPBrowserRequested ? onSFTPBrowserRequested(connection) : nullptr;
    // No callback or no browser means no tab; the caller gets null and the strip stays as it was.
    if (!browser)
        return nullptr;
    // Connected while `browser` still holds the object, as the next line moves it into the tab.
    connect(browser.get(), &SFTPTabContent::connectionStatusChanged, this, &PaneTabBarController::reloadStrip);
    const TabRef tab = PaneTab::makeSFTP(std::move(browser), connection);
    m_tabs.append(tab);
    setActiveTab(tab);
    reloadStrip();
    return tab;
}

// Closing and reopening

void PaneTabBarController::closeTab(const TabRef &tab)
{
    // The last tab stays open.
    if (!tab || m_tabs.size() < 2)
        return;
    if (onTabClosing) {
        QPointer<PaneTabBarController> self(this);
        // A true result means the decision comes later through the callback. By then the
        // controller may be gone or the tab may have left the strip, so both are checked. The tab
        // is captured by value to keep it alive meanwhile.
        const bool asking = onTabClosing(tab, [self, tab] {
            if (self && self->indexOf(tab) >= 0)
                self->closeTabNow(tab);
        });
        if (asking)
            return;
    }
    closeTabNow(tab);
}

void PaneTabBarController::closeTabNow(const TabRef &tab)
{
    if (!tab || m_tabs.size() < 2)
        return;
    if (tab->isRemote()) {
        // Not awaited: the tab has left the strip when the connection closes.
        // It also runs when this pane goes first: the server must not stay connected.
        const QUuid connectionId = tab->contentType().connection().id;
        // The lambda holds copies of the callback and the id instead of `this`, and the timer has
        // no context object, so destroying the controller doesn't cancel it.
        QTimer::singleShot(0, [disconnect = onDisconnectRequested, connectionId] {
            if (disconnect)
                disconnect(connectionId);
        });
    } else {
        // The list runs from newest to oldest with one entry per tab. Beyond the limit the oldest
        // entry drops out, and its content is freed with it if nobody else holds the tab.
        m_recentlyClosedTabs.removeIf([&tab](const TabRef &kept) { return kept->id() == tab->id(); });
        m_recentlyClosedTabs.prepend(tab);
        while (m_recentlyClosedTabs.size() > maxRecentlyClosedTabs)
            m_recentlyClosedTabs.removeLast();
    }
    // Read before the removal, after which the same position belongs to the right-hand neighbour.
    // Closing position 1 of three activates the former position 2; closing position 2 gives min(2,
    // 1) = 1, the new last tab.
    const int position = indexOf(tab);
    const bool wasActive = m_activeTab && m_activeTab->id() == tab->id();
    m_tabs.removeIf([&tab](const TabRef &shown) { return shown->id() == tab->id(); });
    if (position >= 0 && wasActive && !m_tabs.isEmpty())
        setActiveTab(m_tabs.at(std::min(position, int(m_tabs.size()) - 1)));
    emit tabClosed(tab);
    reloadStrip();
}

PaneTabBarController::TabRef PaneTabBarController::reopenClosedTab()
{
    if (m_recentlyClosedTabs.isEmpty())
        return nullptr;
    // The same tab object returns with its id and content, at the end of the strip and not at its
    // former place.
    const TabRef tab = m_recentlyClosedTabs.takeFirst();
    m_tabs.append(tab);
    setActiveTab(tab);
    reloadStrip();
    return tab;
}

// Selection

int PaneTabBarController::indexOf(const TabRef &tab) const
{
    if (!tab)
        return -1;
    for (int i = 0; i < m_tabs.size(); ++i) {
        if (m_tabs.at(i)->id() == tab->id())
            return i;
    }
    return -1;
}

void PaneTabBarController::selectTab(const TabRef &tab)
{
    const int position = indexOf(tab);
    if (position < 0)
        return;
    setActiveTab(m_tabs.at(position));
    // Sent even when the tab was already active, unlike activeTabSwitched. Stepping to the next or
    // previous tab doesn't send it.
    emit activeTabChanged(m_activeTab);
}

void PaneTabBarController::selectNextTab()
{
    const int position = indexOf(m_activeTab);
    if (position < 0)
        return;
    setActiveTab(m_tabs.at((position + 1) % m_tabs.size()));
}

void PaneTabBarController::selectPreviousTab()
{
    const int position = indexOf(m_activeTab);
    if (position < 0)
        return;
    const int count = int(m_tabs.size());
    // Adding count keeps the left side from going negative, as -1 % 3 is -1 in C++. From position
    // 0 of three: (0 - 1 + 3) % 3 = 2.
    setActiveTab(m_tabs.at((position - 1 + count) % count));
}

// Tab state

void PaneTabBarController::updateTabURL(const TabRef &tab, const QUrl &url)
{
    if (!tab || tab->isRemote())
        return;
    // A selected file stands for its folder: a tab's location is always a folder, which a new
    // tab and a favourite can open.
    QUrl location = url;
    if (url.isLocalFile()) {
        const QByteArray path = NativePath::fromUrl(url);
        struct stat info {};
        // stat follows symbolic links, so a link to a folder counts as a folder. If the call
        // fails, for instance because the path is gone, the URL is kept as given.
        if (!path.isEmpty() && ::stat(path.constData(), &info) == 0 && !S_ISDIR(info.st_mode)) {
            location = NativePath::toUrl(NativePath::parentFolder(path));
        }
    }
    const QString title = PaneTab::lastPathComponent(location);
    // A pane reports its folder both when it goes there and when the listing arrives.
    if (!tab->contentType().isRemote() && tab->contentType().url() == location && tab->title() == title)
        return;
    tab->setContentType(TabContentType::localFileSystem(location));
    tab->setTitle(title);
    reloadStrip();
}

void PaneTabBarController::updateTabTitle(const TabRef &tab, const QString &title)
{
    if (!tab)
        return;
    tab->setTitle(title);
    reloadStrip();
}

// Expects the pinned flag to be set already. The tab is taken out and put before the first
// unpinned one, so a newly pinned tab becomes the last pinned and an unpinned one the first
// unpinned. With P1 P2 pinned before A B, pinning B gives P1 P2 B A, and unpinning P1 instead
// gives P2 P1 A B.
void PaneTabBarController::placeAmongPinned(const TabRef &tab)
{
    const int position = indexOf(tab);
    if (position < 0)
        return;
    m_tabs.removeAt(position);
    const auto firstUnpinned = std::find_if(m_tabs.begin(), m_tabs.end(), [](const TabRef &t) { return !t->isPinned(); });
    m_tabs.insert(firstUnpinned, tab);
}

void PaneTabBarController::pinTab(const TabRef &tab)
{
    if (!tab || tab->isPinned())
        return;
    tab->setPinned(true);
    placeAmongPinned(tab);
    reloadStrip();
}

void PaneTabBarController::unpinTab(const TabRef &tab)
{
    if (!tab || !tab->isPinned())
        return;
    tab->setPinned(false);
    placeAmongPinned(tab);
    reloadStrip();
}

void PaneTabBarController::toggleTabBar()
{
    if (!m_tabBarView)
        return;
    // isHidden reflects the strip's own setting. isVisible would also be false while the window is
    // not shown, and the toggle would then go wrong.
    m_tabBarView->setVisible(m_tabBarView->isHidden());
}

// Moving tabs

std::optional<TabDragData> PaneTabBarController::makeTabDragData(const TabRef &tab) const
{
    const int position = indexOf(tab);
    if (position < 0)
        return std::nullopt;
    // Reads from the controller's own entry, which has the same id as the tab passed in.
    const TabRef &shown = m_tabs.at(position);
    TabDragData data;
    data.tabId = shown->id();
    data.sourcePaneId = m_paneId;
    data.sourceIndex = position;
    data.tabTitle = shown->title();
    data.isRemoteTab = shown->isRemote();
    return data;
}

// `to` names a gap between tabs, from 0 to count, counted before the tab is taken out. Moving A in
// A B C D from 0 to 3 leaves B C D and inserts at 2, giving B C A D. A gap directly after the tab
// leaves the order as it was.
void PaneTabBarController::moveTab(int from, int to)
{
    const int count = int(m_tabs.size());
    if (from < 0 || to < 0 || from >= count || from == to || to > count)
        return;
    const TabRef tab = m_tabs.takeAt(from);
    m_tabs.insert(from < to ? to - 1 : to, tab);
    reloadStrip();
}

void PaneTabBarController::insertTab(const TabRef &tab, int index)
{
    if (!tab)
        return;
    // The position is clamped, so with three tabs -1 becomes 0 and 9 becomes 3, the end.
    m_tabs.insert(std::clamp(index, 0, int(m_tabs.size())), tab);
    setActiveTab(tab);
    reloadStrip();
}

// Takes a tab out without closing it: it is neither disconnected nor listed as recently closed,
// and the returned reference keeps it and its content alive. Null means that nothing was removed.
PaneTabBarController::TabRef PaneTabBarController::detachTab(const TabRef &tab)
{
    const int position = indexOf(tab);
    if (position < 0)
        return nullptr;
    const TabRef removed = m_tabs.at(position);
    // The last local tab can't leave. A remote tab can, even if that empties the strip.
    if (!removed->isRemote()) {
        const auto localTabs = std::count_if(m_tabs.cbegin(), m_tabs.cend(), [](const TabRef &t) { return !t->isRemote(); });
        if (localTabs < 2)
            return nullptr;
    }
    m_tabs.removeAt(position);
    if (m_activeTab && m_activeTab->id() == removed->id()) {
        removed->setActive(false);
        // With the active tab cleared first, setActiveTab sees null as the previous one. Setting
        // null is then no change to it and sends no signal, so the empty case sends its own below.
        m_activeTab.reset();
        setActiveTab(m_tabs.isEmpty() ? nullptr : m_tabs.at(std::min(position, int(m_tabs.size()) - 1)));
        // The removed tab's view leaves with it.
        if (m_tabs.isEmpty())
            emit activeTabSwitched();
    }
    reloadStrip();
    return removed;
}

void PaneTabBarController::copyTabPath(const TabRef &tab)
{
    if (!tab)
        return;
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (tab->isRemote()) {
        // If the tab has no browser, the clipboard keeps its contents.
        if (const SFTPTabContent *browser = tab->sftpBrowser())
            clipboard->setText(browser->currentRemotePath());
        return;
    }
    const QUrl &url = tab->contentType().url();
    clipboard->setText(url.isLocalFile() ? url.toLocalFile() : url.path());
}

PaneTabBarController::TabRef PaneTabBarController::tabWithContent(const void *content) const
{
    if (!content)
        return nullptr;
    for (const TabRef &tab : m_tabs) {
        // `content` is only compared as an address and not dereferenced, so it may point to an
        // object of any type.
        if (tab->contentController() && tab->contentController()->notificationSender() == content)
            return tab;
    }
    return nullptr;
}

// Strip requests

void PaneTabBarController::didSelectTab(const TabRef &tab)
{
    // activeTabChanged goes out before tabBarClicked, and the click is reported even if the tab is
    // unknown here.
    selectTab(tab);
    emit tabBarClicked();
}

void PaneTabBarController::didRequestCloseTab(const TabRef &tab)
{
    closeTab(tab);
}

void PaneTabBarController::didTogglePin(const TabRef &tab)
{
    if (tab && tab->isPinned())
        unpinTab(tab);
    else
        pinTab(tab);
}

void PaneTabBarController::didRequestNewTab()
{
    addNewTab();
    // The pane that got the tab is the one the next command should act on.
    emit tabBarClicked();
}

std::optional<TabDragData> PaneTabBarController::dragDataForTab(const TabRef &tab)
{
    return makeTabDragData(tab);
}

void PaneTabBarController::didMoveTab(int from, int to)
{
    moveTab(from, to);
}

void PaneTabBarController::didReceiveTab(const TabDragData &data, int index)
{
    // The tab belongs to another controller, so the request is passed on as a signal.
    emit tabReceivedFromOtherPane(data, index);
}

void PaneTabBarController::didTearOffTab(const TabRef &tab, const QPoint &screenPoint)
{
    emit tabTornOff(tab, screenPoint);
}

void PaneTabBarController::didRequestAddToFavorites(const TabRef &tab)
{
    emit addToFavoritesRequested(tab);
}

void PaneTabBarController::didRequestCopyPath(const TabRef &tab)
{
    copyTabPath(tab);
}

void PaneTabBarController::didRequestCloseOtherTabs(const TabRef &tab)
{
    if (!tab)
        return;
    // Collected first, because closeTab changes m_tabs and would disturb a loop over it. Pinned
    // tabs are spared. Each of the others goes through closeTab, so onTabClosing can hold one back
    // while the rest close.
    QList<TabRef> others;
    for (const TabRef &shown : std::as_const(m_tabs)) {
        if (shown->id() != tab->id() && !shown->isPinned())
            others.append(shown);
    }
    for (const TabRef &other : std::as_const(others))
        closeTab(other);
}
