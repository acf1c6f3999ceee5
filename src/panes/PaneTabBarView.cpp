/*
 * Shows a pane's tabs as a row of buttons in a sideways-scrolling area beside a new-tab button,
 * and turns clicks, menu choices, drags and drops into requests to the delegate. The delegate's
 * side answers by handing in the new list through `reloadTabs`; nothing else here alters `m_tabs`,
 * so a request changes the row only once that call comes. A reload keeps or makes buttons, then
 * sizes them, then refreshes titles, colours and hover state, in that order. A tab drag runs
 * inside `beginTabDrag`, and `m_draggingTab` links its start with the drop or release that ends
 * it.
 */
#include "panes/PaneTabBarView.h"

#include "panes/PaneTab.h"
#include "panes/PaneTabBarViewDelegate.h"
#include "panes/PaneTabContent.h"
#include "panes/TabButton.h"
#include "panes/TabDragMimeData.h"

#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QStyle>
#include <QToolButton>

#include <algorithm>

namespace {

// Freedesktop names for the symbols the strip shows, with a style icon where a theme lacks one.
QIcon symbolIcon(const QString &symbol)
{
    struct Entry {
        const char *symbol;
        const char *themeName;
        QStyle::StandardPixmap fallback;
    };
    // Symbols are compared whole, so "xmark" does not match "xmark.square". The entries hold only
    // names and enum values; icons are looked up on each call and so follow the current theme and
    // style.
    static const Entry table[] = {
        {"server.rack", "network-server", QStyle::SP_DriveNetIcon},
        {"house.fill", "user-home", QStyle::SP_DirHomeIcon},
        {"menubar.dock.rectangle", "user-desktop", QStyle::SP_DesktopIcon},
        {"doc.fill", "folder-documents", QStyle::SP_DirIcon},
        {"arrow.down.circle.fill", "folder-download", QStyle::SP_ArrowDown},
        {"square.grid.2x2.fill", "applications-other", QStyle::SP_DirIcon},
        {"folder.fill", "folder", QStyle::SP_DirIcon},
        {"pin.fill", "view-pin-symbolic", QStyle::SP_DialogApplyButton},
        {"pin", "view-pin-symbolic", QStyle::SP_DialogApplyButton},
        {"pin.slash", "window-unpin", QStyle::SP_DialogResetButton},
        {"xmark.circle.fill", "window-close", QStyle::SP_TitleBarCloseButton},
        {"xmark", "window-close", QStyle::SP_TitleBarCloseButton},
        {"xmark.square", "edit-clear", QStyle::SP_DialogCloseButton},
        {"plus", "list-add", QStyle::SP_FileDialogNewFolder},
        {"star", "bookmark-new", QStyle::SP_DialogYesButton},
        {"doc.on.doc", "edit-copy", QStyle::SP_FileIcon},
    };
    for (const Entry &entry : table) {
        if (symbol != QLatin1String(entry.symbol))
            continue;
        // The style's picture only when the theme has none: making it decodes an image file.
        const QIcon themed = QIcon::fromTheme(QLatin1String(entry.themeName));
        // An icon object can be non-null and still offer no picture at any size, which would draw
        // as a blank; such a theme entry counts as lacking.
        if (!themed.isNull() && !themed.availableSizes().isEmpty())
            return themed;
        return QApplication::style()->standardIcon(entry.fallback);
    }
    // A symbol that is not in the table still gets a picture, the style's folder.
    return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
}

// The close or pin button is drawn faint until the pointer is over its tab.
void setCloseButtonOpacity(QToolButton *button, double opacity)
{
    // The effect is made once per button and reused, because this runs at every hover update; the
    // button owns it.
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(button->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(button);
        button->setGraphicsEffect(effect);
    }
    effect->setOpacity(opacity);
}

QString standardizedPath(const QString &path)
{
    // Works on the text alone: "/home/user//Desktop/" becomes "/home/user/Desktop", so paths can
    // be compared as strings. Symbolic links are not resolved.
    return QDir::cleanPath(path);
}

// Returns a pointer into `tabs`, null when no tab has the id. It is valid only until that list
// changes, so callers that go on to call the delegate copy the shared pointer first.
const std::shared_ptr<PaneTab> *findById(const QList<std::shared_ptr<PaneTab>> &tabs, const QUuid &id)
{
    for (const std::shared_ptr<PaneTab> &tab : tabs) {
        if (tab->id() == id)
            return &tab;
    }
    return nullptr;
}

// The tab drag data of a drag that started in this program, if it carries any. Our own drags
// carry our drag data object; the platform also names the source of a drag from this process.
std::optional<QByteArray> ownTabPayload(const QDropEvent *event)
{
    const QMimeData *mime = event->mimeData();
    if (!mime || !mime->hasFormat(TabDragData::pasteboardType))
        return std::nullopt;
    // Either sign is enough. The source test works because `beginTabDrag` creates its QDrag with
    // the strip as source; for a drag from another process Qt reports no source.
    const bool fromThisProgram = qobject_cast<const TabDragMimeData *>(mime) || qobject_cast<PaneTabBarView *>(event->source());
    if (!fromThisProgram)
        return std::nullopt;
    return mime->data(TabDragData::pasteboardType);
}

} // namespace

PaneTabBarView::PaneTabBarView(QWidget *parent)
    : QWidget(parent)
{
    setupViews();
}

PaneTabBarView::~PaneTabBarView() = default;

void PaneTabBarView::setupViews()
{
    setObjectName(QStringLiteral("paneTabBar"));
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    setFixedHeight(tabHeight);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    // Scrolled by the wheel and by the scroll to the active tab only: no scroll bars, no arrows.
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The row's width is set by `layoutTabButtons`; a resizable widget would be stretched or
    // shrunk by the scroll area instead.
    m_scrollView->setWidgetResizable(false);
    m_scrollView->setBackgroundRole(QPalette::Base);
    m_tabsContainerView = new QWidget;
    m_tabsContainerView->setObjectName(QStringLiteral("tabsContainer"));
    m_tabsContainerView->setGeometry(0, 0, 0, tabHeight);
    m_scrollView->setWidget(m_tabsContainerView);
    // Wheel and resize events arrive at the viewport, not at this widget, so `eventFilter` has to
    // watch it there.
    m_scrollView->viewport()->installEventFilter(this);
    layout->addWidget(m_scrollView, 1);

    m_addTabButton = new QToolButton(this);
    m_addTabButton->setObjectName(QStringLiteral("addTabButton"));
    m_addTabButton->setIcon(symbolIcon(QStringLiteral("plus")));
    m_addTabButton->setAccessibleName(QStringLiteral("New Tab"));
    m_addTabButton->setToolTip(QStringLiteral("New Tab (Ctrl+T)"));
    m_addTabButton->setAutoRaise(true);
    // A click on the button leaves the keyboard focus where it was.
    m_addTabButton->setFocusPolicy(Qt::NoFocus);
    m_addTabButton->setFixedSize(28, tabHeight);
    // The delegate is looked up at each click, so it may be set or replaced after construction.
    connect(m_addTabButton, &QToolButton::clicked, this, [this] {
        if (m_delegate)
            m_delegate->didRequestNewTab();
    });
    layout->addWidget(m_addTabButton);

    // The whole strip takes drops, including the empty space after the last tab; drop positions
    // therefore come in strip coordinates and `insertionIndex` converts them.
    setAcceptDrops(true);
}

bool PaneTabBarView::eventFilter(QObject *watched, QEvent *event)
{
    // The tabs share the strip's width as it changes.
    if (watched == m_scrollView->viewport() && event->type() == QEvent::Resize)
        layoutTabButtons();
    // The row only scrolls sideways: an upright wheel turn scrolls it too.
    if (watched == m_scrollView->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        // A mouse without pixel deltas reports 120 per notch, which gives 60 pixels here;
        // touchpads that report pixels are followed exactly.
        const QPoint delta = wheel->pixelDelta().isNull() ? wheel->angleDelta() / 2 : wheel->pixelDelta();
        QScrollBar *bar = m_scrollView->horizontalScrollBar();
        // A sideways delta wins over an upright one. Turning the wheel down gives y = -60, so the
        // value grows by 60 and the row moves on to later tabs; the scroll bar stops the value at
        // its ends.
        bar->setValue(bar->value() - (delta.x() != 0 ? delta.x() : delta.y()));
        // Consumed even at the end of the row, so the scroll area does not handle the same turn a
        // second time.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Showing tabs

void PaneTabBarView::reloadTabs(const QList<std::shared_ptr<PaneTab>> &tabs, const std::shared_ptr<PaneTab> &activeTab)
{
    m_tabs = tabs;
    m_activeTab = activeTab;
    // A tab keeps its button while the button still fits it (a pin or a close button, a status
    // dot or none): every visit of a folder reloads the strip, and remaking the buttons each
    // time cost more than listing a small folder.
    QHash<QUuid, TabButton *> kept;
    for (auto it = m_tabButtons.cbegin(); it != m_tabButtons.cend(); ++it) {
        TabButton *button = it.value();
        const std::shared_ptr<PaneTab> shown = button->tab();
        const std::shared_ptr<PaneTab> *listed = findById(m_tabs, it.key());
        // The button must show the very same tab object, not just one with the same id, since its
        // handlers act on the object it holds. The pin state must match because `makeTabButton`
        // fixes the icon and the click handler of the corner button once.
        if (shown && listed && listed->get() == shown.get() && button->isPinnedLook() == shown->isPinned()
            && (button->statusDot() != nullptr) == shown->isRemote()) {
            kept.insert(it.key(), button);
            continue;
        }
        // The map is keyed by pointer, so the entry has to go before the button does.
        m_closeButtonToTabId.remove(button->closeButton());
        // Later: a reload may run inside one of these buttons' own handlers.
        button->hide();
        button->deleteLater();
    }
    // Cleared only after the loop that iterates over it; the kept buttons are put back below in
    // the same pass that makes the new ones.
    m_tabButtons.clear();

    for (const std::shared_ptr<PaneTab> &tab : m_tabs) {
        TabButton *button = kept.take(tab->id());
        if (button) {
            // The tab may have moved to another folder since the last reload, so even a kept
            // button needs its icon checked. Title, tooltip and status colour follow in
            // `updateTabAppearance`.
            showTabIcon(button, *tab);
        } else {
            button = makeTabButton(tab);
            // A child added to a parent that is already visible stays hidden until it is shown.
            button->show();
        }
        m_tabButtons.insert(tab->id(), button);
    }
    // Widths come first: `updateTabAppearance` shortens each title to the current width of its
    // label.
    layoutTabButtons();
    updateTabAppearance();
}

void PaneTabBarView::showTabIcon(TabButton *button, const PaneTab &tab)
{
    const QString symbol = tabIconSymbolName(tab);
    // Skips the theme lookup and the rendering when the symbol is unchanged, the usual case on a
    // reload.
    if (button->iconSymbol() == symbol)
        return;
    button->setIconSymbol(symbol);
    button->iconView()->setPixmap(symbolIcon(symbol).pixmap(14, 14));
}

int PaneTabBarView::fittedTabWidth() const
{
    // Also keeps the division below from dividing by zero.
    if (m_tabs.isEmpty())
        return tabWidth;
    const int available = m_scrollView->viewport()->width();
    // Each tab gets an equal slot less the spacing: 600 pixels for 4 tabs make slots of 150, and
    // the tab is 150 minus `tabSpacing` wide. The result is then held between `minimumTabWidth`
    // and `tabWidth`; once the minimum applies, the row may outgrow the viewport and scrolls.
    const int each = available / int(m_tabs.size()) - tabSpacing;
    return std::clamp(each, minimumTabWidth, int(tabWidth));
}

void PaneTabBarView::layoutTabButtons()
{
    const int width = fittedTabWidth();
    int x = 0;
    for (const std::shared_ptr<PaneTab> &tab : std::as_const(m_tabs)) {
        if (TabButton *button = m_tabButtons.value(tab->id())) {
            button->setFixedSize(width, tabHeight);
            button->move(x, 0);
        }
        // Advances even for a tab without a button, so that each position still matches the tab's
        // place in the list.
        x += width + tabSpacing;
    }
    // Resized in place: the scroll area keeps the row where its scroll bar says it is.
    m_tabsContainerView->resize(int(m_tabs.size()) * (width + tabSpacing), tabHeight);
    // Done after the row has its new size, because the scroll range depends on it. This also
    // brings the active tab back into view whenever the viewport is resized.
    if (m_activeTab) {
        if (TabButton *button = m_tabButtons.value(m_activeTab->id()))
            m_scrollView->ensureWidgetVisible(button, 0, 0);
    }
}

TabButton *PaneTabBarView::makeTabButton(const std::shared_ptr<PaneTab> &tab)
{
    auto *button = new TabButton(tab, this, m_tabsContainerView);
    // Only a remote tab is given a status colour, grey while it has no content. `reloadTabs`
    // relies on this split when it keeps a button only if it has a dot exactly when its tab is
    // remote.
    const bool remote = tab->isRemote();
    if (remote && tab->contentController())
        button->setStatusColor(statusDotColor(tab->contentController()->connectionStatus()));
    else if (remote)
        button->setStatusColor(statusDotColor(std::nullopt));
    showTabIcon(button, *tab);
    button->iconView()->setAccessibleName(remote ? QStringLiteral("Server") : QStringLiteral("Folder"));

    // One corner button serves as either pin or close button, and which one is settled here.
    // Pinning or unpinning therefore takes effect on the strip by replacing the whole tab button
    // at the next reload.
    QToolButton *close = button->closeButton();
    button->setPinnedLook(tab->isPinned());
    if (tab->isPinned()) {
        close->setIcon(symbolIcon(QStringLiteral("pin.fill")));
        close->setAccessibleName(QStringLiteral("Pinned Tab"));
        close->setToolTip(QStringLiteral("Click to unpin tab"));
        connect(close, &QToolButton::clicked, this, [this, close] { pinButtonClicked(close); });
    } else {
        close->setIcon(symbolIcon(QStringLiteral("xmark.circle.fill")));
        close->setAccessibleName(QStringLiteral("Close Tab"));
        close->setToolTip(QStringLiteral("Close Tab (Ctrl+W)"));
        connect(close, &QToolButton::clicked, this, [this, close] { closeButtonClicked(close); });
    }
    // Stores the id rather than the tab, so a click is resolved against the list as it stands at
    // that moment.
    m_closeButtonToTabId.insert(close, tab->id());
    return button;
}

void PaneTabBarView::updateTabAppearance()
{
    for (auto it = m_tabButtons.cbegin(); it != m_tabButtons.cend(); ++it) {
        const std::shared_ptr<PaneTab> *found = findById(m_tabs, it.key());
        if (!found)
            continue;
        const PaneTab &tab = **found;
        TabButton *button = it.value();
        const bool active = m_activeTab && m_activeTab->id() == tab.id();
        // A connection can change state while its button is kept, so the dot is recoloured at
        // every refresh.
        if (tab.isRemote())
            button->setStatusColor(statusDotColor(tab.contentController() ? tab.contentController()->connectionStatus()
                                                                          : std::nullopt));
        button->setActiveLook(active);
        QLabel *title = button->titleLabel();
        // The width is kept from going below zero for a label not yet given any room. The tooltip
        // carries the full title, since the label may show only its start.
        title->setText(title->fontMetrics().elidedText(tab.title(), Qt::ElideRight, std::max(title->width(), 0)));
        button->setToolTip(tab.title());
    }
    // Comes last, as a change of the active tab also changes which corner buttons are visible.
    updateHoverState();
}

void PaneTabBarView::updateHoverState()
{
    for (TabButton *button : std::as_const(m_tabButtons)) {
        const std::shared_ptr<PaneTab> tab = button->tab();
        if (!tab)
            continue;
        const bool active = m_activeTab && m_activeTab->id() == tab->id();
        const bool hovered = button->isHovered();
        // A pinned tab always shows its pin; an unpinned one shows its close button only while it
        // is active or under the pointer.
        button->closeButton()->setVisible(tab->isPinned() || active || hovered);
        // Full strength under the pointer, otherwise 0.8 for a pin and 0.6 for a close button. The
        // 0.6 is only ever seen on the active tab, as other unpinned tabs hide the button when not
        // hovered.
        setCloseButtonOpacity(button->closeButton(), hovered ? 1.0 : tab->isPinned() ? 0.8 : 0.6);
    }
}

QString PaneTabBarView::tabIconSymbolName(const PaneTab &tab)
{
    // Tested first, so a server's path is not compared with the local folders below.
    if (tab.isRemote())
        return QStringLiteral("server.rack");
    // Only the folder itself gets a special symbol: "/home/user/Documents" shows the document
    // symbol, while "/home/user/Documents/Work" falls through to the plain folder.
    const QString path = standardizedPath(tab.contentType().url().toLocalFile());
    const QString home = standardizedPath(QDir::homePath());
    if (path == home)
        return QStringLiteral("house.fill");
    if (path == home + QLatin1String("/Desktop"))
        return QStringLiteral("menubar.dock.rectangle");
    if (path == home + QLatin1String("/Documents"))
        return QStringLiteral("doc.fill");
    if (path == home + QLatin1String("/Downloads"))
        return QStringLiteral("arrow.down.circle.fill");
    // The folders of installed and of the user's own applications (desktop entries).
    if (path == QLatin1String("/usr/share/applications") || path == home + QLatin1String("/.local/share/applications"))
        return QStringLiteral("square.grid.2x2.fill");
    return QStringLiteral("folder.fill");
}

QColor PaneTabBarView::statusDotColor(const std::optional<TabConnectionStatus> &status)
{
    // No status at all looks the same as a disconnected one: grey.
    if (!status)
        return QColor(Qt::gray);
    // There is no default case, so a compiler can warn when a new status case is added without a
    // colour.
    switch (status->statusCase()) {
    case TabConnectionStatus::Case::connected:
        return QColor(52, 199, 89);
    case TabConnectionStatus::Case::connecting:
        return QColor(255, 204, 0);
    case TabConnectionStatus::Case::error:
        return QColor(255, 59, 48);
    case TabConnectionStatus::Case::disconnected:
        break;
    }
    return QColor(Qt::gray);
}

// Buttons

void PaneTabBarView::tabButtonClicked(TabButton *button)
{
    // The local shared pointer keeps the tab alive through the delegate call, which may reload the
    // strip and drop the button.
    if (const std::shared_ptr<PaneTab> tab = button ? button->tab() : nullptr; tab && m_delegate)
        m_delegate->didSelectTab(tab);
}

// Goes from button to id to the tab now in `m_tabs`. Null when the button is unknown or its tab
// has left the list, and the click handlers then do nothing.
std::shared_ptr<PaneTab> PaneTabBarView::tabForCloseButton(QToolButton *button) const
{
    const auto id = m_closeButtonToTabId.constFind(button);
    if (id == m_closeButtonToTabId.cend())
        return nullptr;
    const std::shared_ptr<PaneTab> *tab = findById(m_tabs, id.value());
    return tab ? *tab : nullptr;
}

void PaneTabBarView::closeButtonClicked(QToolButton *button)
{
    // Only asks: the button stays until the delegate's side reloads the strip, so a close that is
    // refused or postponed needs no undoing here.
    if (const std::shared_ptr<PaneTab> tab = tabForCloseButton(button); tab && m_delegate)
        m_delegate->didRequestCloseTab(tab);
}

void PaneTabBarView::pinButtonClicked(QToolButton *button)
{
    if (const std::shared_ptr<PaneTab> tab = tabForCloseButton(button); tab && m_delegate)
        m_delegate->didTogglePin(tab);
}

// Context menu

QMenu *PaneTabBarView::makeContextMenu(const std::shared_ptr<PaneTab> &tab)
{
    // `tab` must not be null, as it is read while the menu is built. The strip is the menu's
    // parent, and `showContextMenu` has the menu delete itself earlier, when it closes.
    auto *menu = new QMenu(this);
    // Taken when the menu is made: with a single tab both closing items are shown disabled.
    const bool several = m_tabs.size() > 1;
    QPointer<PaneTabBarView> self(this);
    // Each item acts on its tab, and only while the strip and its delegate are there.
    auto add = [&](const QString &title, const QString &symbol, bool enabled,
                   void (PaneTabBarViewDelegate::*request)(const std::shared_ptr<PaneTab> &)) {
        QAction *action = menu->addAction(symbolIcon(symbol), title);
        action->setEnabled(enabled);
        // The captured shared pointer keeps the tab alive as long as the menu, even if it is
        // closed elsewhere meanwhile.
        connect(action, &QAction::triggered, this, [self, tab, request] {
            if (self && self->m_delegate && tab)
                (self->m_delegate->*request)(tab);
        });
    };
    if (!tab->isRemote())
        add(QStringLiteral("Add to Favorites"), QStringLiteral("star"), true,
            &PaneTabBarViewDelegate::didRequestAddToFavorites);
    add(QStringLiteral("Copy Path"), QStringLiteral("doc.on.doc"), true, &PaneTabBarViewDelegate::didRequestCopyPath);
    // Both wordings send the same toggle request; the label follows the pin state at the time the
    // menu is made.
    add(tab->isPinned() ? QStringLiteral("Unpin Tab") : QStringLiteral("Pin Tab"),
        tab->isPinned() ? QStringLiteral("pin.slash") : QStringLiteral("pin"), true, &PaneTabBarViewDelegate::didTogglePin);
    menu->addSeparator();
    add(QStringLiteral("Close"), QStringLiteral("xmark"), several, &PaneTabBarViewDelegate::didRequestCloseTab);
    add(QStringLiteral("Close Other Tabs"), QStringLiteral("xmark.square"), several,
        &PaneTabBarViewDelegate::didRequestCloseOtherTabs);
    return menu;
}

void PaneTabBarView::showContextMenu(const std::shared_ptr<PaneTab> &tab, const QPoint &globalPosition)
{
    QMenu *menu = makeContextMenu(tab);
    // `popup` returns at once while the menu is still open, so the menu cannot be deleted here and
    // must do so on closing.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(globalPosition);
}

// Dragging a tab

QMimeData *PaneTabBarView::beginDragSession(const std::shared_ptr<PaneTab> &tab)
{
    if (!tab || !m_delegate)
        return nullptr;
    const std::optional<TabDragData> data = m_delegate->dragDataForTab(tab);
    // The button check lets `beginTabDrag` use the tab's button without testing it again.
    if (!data || !m_tabButtons.contains(tab->id()))
        return nullptr;
    // Set only after every check has passed, so a drag that cannot start leaves the drag state
    // untouched. The caller owns the returned object.
    m_draggingTab = tab;
    m_isDragging = true;
    return new TabDragMimeData(*data);
}

void PaneTabBarView::endDragSession(Qt::DropAction action, const QPoint &screenPoint)
{
    // A drop on this strip has already run `concludeDrop`, which empties `m_draggingTab`, so it
    // does not count as a tear-off here. When another strip took the tab, the action is not
    // `IgnoreAction` and only the state is cleared.
    m_isDragging = false;
    // Released where no strip took it (or cancelled): the owner decides; the tab stays for now.
    if (action == Qt::IgnoreAction && m_draggingTab && m_delegate)
        m_delegate->didTearOffTab(m_draggingTab, screenPoint);
    m_draggingTab.reset();
}

void PaneTabBarView::beginTabDrag(const std::shared_ptr<PaneTab> &tab)
{
    QMimeData *mime = beginDragSession(tab);
    if (!mime)
        return;
    TabButton *button = m_tabButtons.value(tab->id());

    // The drag image: the tab's title on a rounded card, no icon.
    const QSize size = button->size();
    // The image is made in device pixels but painted in widget units: at a ratio of 2, a 100 by 28
    // button gives 200 by 56 pixels.
    const qreal ratio = devicePixelRatioF();
    QPixmap image(size * ratio);
    image.setDevicePixelRatio(ratio);
    // A new pixmap has undefined contents, and the corners outside the rounded card are not
    // painted over.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is handed to the drag.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor card = palette().color(QPalette::Base);
        card.setAlphaF(0.9f);
        QPainterPath path;
        path.addRoundedRect(QRectF(QPointF(0, 0), QSizeF(size)), 6, 6);
        painter.fillPath(path, card);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.setFont(button->titleLabel()->font());
        const int indent = tab->isRemote() ? 40 : 28;
        // Leaves 20 free on the right: a 180 wide local tab has 180 - 20 - 28 = 132 for its title,
        // a remote one 120. A longer title is elided to that width.
        const QRect textRect(indent, (size.height() - 16) / 2, size.width() - 20 - indent, 16);
        painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                         painter.fontMetrics().elidedText(tab->title(), Qt::ElideRight, textRect.width()));
    }

    // The strip is the drag's source, which `ownTabPayload` checks on the receiving side. The drag
    // takes ownership of `mime`.
    auto *drag = new QDrag(this);
    drag->setMimeData(mime);
    drag->setPixmap(image);
    // The pointer's place within the button becomes its place within the image, so the card
    // appears under the pointer just as the tab lies.
    drag->setHotSpot(button->mapFromGlobal(QCursor::pos()));
    // Moves inside the program only: the payload means nothing elsewhere.
    const Qt::DropAction result = drag->exec(Qt::MoveAction);
    endDragSession(result, QCursor::pos());
}

// Drops

int PaneTabBarView::insertionIndex(const QPoint &stripPoint) const
{
    // Mapping into the row also accounts for how far it is scrolled.
    const QPoint point = m_tabsContainerView->mapFrom(this, stripPoint);
    for (int i = 0; i < m_tabs.size(); ++i) {
        const TabButton *button = m_tabButtons.value(m_tabs.at(i)->id());
        // The first tab whose middle lies right of the pointer gives the gap before it. With tabs
        // 100 wide at 0 and 102, x = 40 gives 0, x = 60 gives 1 and x = 160 gives 2, the end.
        if (button && button->x() + button->width() / 2.0 > point.x())
            return i;
    }
    return int(m_tabs.size());
}

void PaneTabBarView::showDropIndicator(int index)
{
    removeDropIndicator();
    // Remembered for `dropEvent`, which uses this gap instead of working it out again, so the tab
    // lands where the line was shown.
    m_dropTargetIndex = index;
    // Centred in the 2-point gap beside the tab.
    double x = 0;
    const TabButton *before = index < m_tabs.size() ? m_tabButtons.value(m_tabs.at(index)->id()) : nullptr;
    const TabButton *last = m_tabs.isEmpty() ? nullptr : m_tabButtons.value(m_tabs.last()->id());
    // The line is 3 wide, so its left edge lies 1.5 before the middle of the gap: for a tab at 102
    // the middle is 101, and 99.5 rounds to 100. At the end of the row the middle is taken 1 past
    // the last tab's right edge.
    if (before)
        x = before->geometry().left() - 1 - 1.5;
    else if (last)
        x = last->geometry().left() + last->width() + 1 - 1.5;
    auto *indicator = new QWidget(m_tabsContainerView);
    indicator->setObjectName(QStringLiteral("dropIndicator"));
    indicator->setStyleSheet(QStringLiteral("background-color: %1; border-radius: 1px;")
                                 .arg(palette().color(QPalette::Highlight).name()));
    indicator->setGeometry(int(std::lround(x)), 4, 3, 20);
    // The line must not catch pointer events meant for the tabs beneath it.
    indicator->setAttribute(Qt::WA_TransparentForMouseEvents);
    indicator->show();
    indicator->raise();
    m_dropIndicatorView = indicator;
}

// Removes only the line; `m_dropTargetIndex` stays, and callers that end the hover reset it
// themselves.
void PaneTabBarView::removeDropIndicator()
{
    if (m_dropIndicatorView) {
        // Hidden at once because deletion waits for the event loop, and a new line may be shown in
        // the meantime.
        m_dropIndicatorView->hide();
        m_dropIndicatorView->deleteLater();
    }
    m_dropIndicatorView = nullptr;
}

void PaneTabBarView::dragEnterEvent(QDragEnterEvent *event)
{
    if (!ownTabPayload(event)) {
        event->ignore();
        return;
    }
    showDropIndicator(insertionIndex(event->position().toPoint()));
    event->setDropAction(Qt::MoveAction);
    // Without acceptance here Qt would send the strip no move or drop events for this drag.
    event->accept();
}

void PaneTabBarView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!ownTabPayload(event)) {
        removeDropIndicator();
        m_dropTargetIndex.reset();
        event->ignore();
        return;
    }
    showDropIndicator(insertionIndex(event->position().toPoint()));
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void PaneTabBarView::dragLeaveEvent(QDragLeaveEvent *event)
{
    removeDropIndicator();
    // A drop needs a gap, so forgetting it ends the hover. `m_draggingTab` is kept, since the
    // strip's own drag goes on outside and may still end as a tear-off or come back.
    m_dropTargetIndex.reset();
    QWidget::dragLeaveEvent(event);
}

void PaneTabBarView::dropEvent(QDropEvent *event)
{
    const std::optional<QByteArray> payload = ownTabPayload(event);
    const std::optional<TabDragData> data = payload ? TabDragData::fromJson(*payload) : std::nullopt;
    // Copied before the reset below clears it.
    const std::optional<int> index = m_dropTargetIndex;
    removeDropIndicator();
    m_dropTargetIndex.reset();
    // Unreadable data or a missing gap refuses the drop. For this strip's own drag, `concludeDrop`
    // also forgets the tab, so the refusal is not reported as a tear-off.
    if (!data || !index) {
        event->ignore();
        concludeDrop();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
    // Whether the tab is this strip's own is told by the drag it runs, not by the pane id.
    const std::shared_ptr<PaneTab> dragging = m_draggingTab;
    concludeDrop();
    if (!m_delegate)
        return;
    if (dragging && dragging->id() == data->tabId) {
        // A negative index, or one above the number of tabs, is passed on as -1. The target is a
        // gap rather than a tab's place: with three tabs, 2 means between the second and the
        // third.
        const int from = data->sourceIndex >= 0 && data->sourceIndex <= m_tabs.size() ? int(data->sourceIndex) : -1;
        m_delegate->didMoveTab(from, *index);
    }
    else
        m_delegate->didReceiveTab(*data, *index);
}

// Clears everything a hover or drag has left behind. When the drag is this strip's own,
// `endDragSession` runs later and finds no tab to tear off.
void PaneTabBarView::concludeDrop()
{
    removeDropIndicator();
    m_dropTargetIndex.reset();
    m_isDragging = false;
    m_draggingTab.reset();
}
