/*
 * Builds one side of the window, a tab bar and a dimming overlay, and keeps each tab's URL or
 * title in step with its content. Signals of the tab bar arrive in activeTabChanged and
 * activeContentSwitched, which connect the active tab's content to this side and announce it.
 * m_announcedContent remembers the last announcement so that one change is not announced twice.
 * Nothing exists until view() is first called; before that the lookups return null or empty
 * results.
 */
#include "panes/PaneContainerController.h"

#include "panes/PaneTab.h"
#include "panes/PaneTabBarController.h"
#include "panes/PaneTabBarView.h"
#include "panes/PaneViewController.h"
#include "panes/SFTPTabContent.h"
#include "platform/NotificationHub.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The veil over the inactive side.
const QColor dimColor(0, 0, 0, 38);

const void *senderOf(const PaneTabContent *content)
{
    return content ? content->notificationSender() : nullptr;
}

} // namespace

PaneContainerController::PaneContainerController(QObject *parent)
    : QObject(parent)
{
}

PaneContainerController::~PaneContainerController()
{
    // The tabs live in our view: they go with their views first, then our view goes.
    m_tabBarController.reset();
    // Null when view() was never called, and deleting null does nothing.
    delete m_view.data();
}

QWidget *PaneContainerController::view()
{
    if (!m_view)
        buildView();
    return m_view;
}

void PaneContainerController::buildView()
{
    auto *root = new QWidget;
    root->setObjectName(QStringLiteral("paneContainer"));
    m_view = root;
    auto *layout = new QVBoxLayout(root);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_tabBarController = std::make_unique<PaneTabBarController>();
    PaneTabBarController *tabBar = m_tabBarController.get();
    QPointer<PaneContainerController> self(this);
    tabBar->onNewTabRequested = [self] {
        auto pane = std::make_unique<PaneViewController>();
        // The pane is followed before a tab holds it. That works because followPane's handlers
        // look the tab up only when a signal arrives.
        if (self)
            self->followPane(pane.get());
        return pane;
    };
    connect(tabBar, &PaneTabBarController::activeTabChanged, this, &PaneContainerController::activeTabChanged);
    connect(tabBar, &PaneTabBarController::tabReceivedFromOtherPane, this,
            &PaneContainerController::tabReceivedFromOtherPane);
    connect(tabBar, &PaneTabBarController::tabTornOff, this, &PaneContainerController::tabTornOff);
    // Only local tabs pass their URL on; a request for a remote tab is dropped.
    connect(tabBar, &PaneTabBarController::addToFavoritesRequested, this, [this](const std::shared_ptr<PaneTab> &tab) {
        if (tab && !tab->isRemote())
            emit addToFavoritesRequested(tab->contentType().url());
    });
    // A click on the strip makes this side the active one, through the window.
    connect(tabBar, &PaneTabBarController::tabBarClicked, this, [this] {
        // Posted in the name of the active content, as if the click had been in it; without an
        // active tab nothing is posted.
        if (const void *sender = senderOf(activeContent()))
            NotificationHub::shared().post(PaneViewController::paneClickedNotification, sender);
    });
    connect(tabBar, &PaneTabBarController::activeTabSwitched, this, &PaneContainerController::activeContentSwitched);

    layout->addWidget(tabBar->view());

    // Drawn over the side without taking its clicks, which make the side active.
    auto *overlay = new QWidget(root);
    overlay->setObjectName(QStringLiteral("activePaneIndicator"));
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = overlay->palette();
    palette.setColor(QPalette::Window, dimColor);
    overlay->setPalette(palette);
    overlay->setAutoFillBackground(true);
    overlay->hide();
    m_dimOverlay = overlay;
    // The overlay is in no layout, so the filter has to resize it along with the root.
    root->installEventFilter(this);

    // Covers a tab that became active before the signals above were connected.
    activeTabChanged();
}

PaneTabContent *PaneContainerController::activeContent() const
{
    if (!m_tabBarController || !m_tabBarController->activeTab())
        return nullptr;
    return m_tabBarController->activeTab()->contentController();
}

QList<PaneTabContent *> PaneContainerController::contents() const
{
    QList<PaneTabContent *> all;
    if (!m_tabBarController)
        return all;
    for (const std::shared_ptr<PaneTab> &tab : m_tabBarController->tabs()) {
        if (tab->contentController())
            all.append(tab->contentController());
    }
    return all;
}

PaneViewController *PaneContainerController::paneViewController() const
{
    if (!m_tabBarController || !m_tabBarController->activeTab())
        return nullptr;
    return m_tabBarController->activeTab()->paneViewController();
}

bool PaneContainerController::holdsContent(const void *sender) const
{
    return tabHolding(sender) != nullptr;
}

std::shared_ptr<PaneTab> PaneContainerController::tabHolding(const void *sender) const
{
    return m_tabBarController ? m_tabBarController->tabWithContent(sender) : nullptr;
}

void PaneContainerController::followPane(PaneViewController *pane)
{
    if (!pane)
        return;
    // A pane that comes back from the other side is followed once.
    disconnect(pane, nullptr, this, nullptr);
    const void *sender = static_cast<const PaneTabContent *>(pane)->notificationSender();
    // The sender serves as a key for the lookup. Once the tab has moved to the other side it is
    // not found here, and the update is dropped.
    auto followLocation = [this, sender](const QUrl &url) {
        if (!m_tabBarController)
            return;
        if (const std::shared_ptr<PaneTab> tab = m_tabBarController->tabWithContent(sender))
            m_tabBarController->updateTabURL(tab, url);
    };
    // A step back or forward through the history reports no navigation, only its listing:
    // the tab follows the folder all the same.
    auto shownFolder = std::make_shared<std::optional<QUrl>>(pane->currentDirectory());
    QPointer<PaneViewController> source(pane);
    connect(pane, &PaneViewController::directoryChanged, this, [followLocation, source, shownFolder] {
        if (source && source->currentDirectory() != *shownFolder) {
            *shownFolder = source->currentDirectory();
            if (*shownFolder)
                followLocation(**shownFolder);
        }
    });
    connect(pane, &PaneViewController::navigationOccurred, this, followLocation);
    connect(pane, &PaneViewController::browsePathChanged, this, followLocation);
}

void PaneContainerController::connectSFTPCallbacks(SFTPTabContent *browser)
{
    if (!browser)
        return;
    // These take over from the handlers the tab and its tab bar connected when they made it, and
    // from those of an earlier call (also from the other side, before the tab moved here).
    disconnect(browser, &SFTPTabContent::titleChanged, nullptr, nullptr);
    disconnect(browser, &SFTPTabContent::connectionStatusChanged, nullptr, nullptr);
    const void *sender = browser->notificationSender();
    connect(browser, &SFTPTabContent::titleChanged, this, [this, sender](const QString &title) {
        if (!m_tabBarController)
            return;
        if (const std::shared_ptr<PaneTab> tab = m_tabBarController->tabWithContent(sender))
            m_tabBarController->updateTabTitle(tab, title);
    });
    // The status dot follows the connection at once.
    connect(browser, &SFTPTabContent::connectionStatusChanged, this, [this] {
        if (m_tabBarController && m_tabBarController->tabBarView())
            m_tabBarController->tabBarView()->updateTabAppearance();
    });
}

void PaneContainerController::activeTabChanged()
{
    const std::shared_ptr<PaneTab> tab = m_tabBarController ? m_tabBarController->activeTab() : nullptr;
    if (!tab)
        return;
    if (SFTPTabContent *browser = tab->sftpBrowser())
        connectSFTPCallbacks(browser);
    // A switch to the tab was announced already.
    if (tab->contentController() != m_announcedContent)
        announceActiveContent();
}

void PaneContainerController::activeContentSwitched()
{
    const std::shared_ptr<PaneTab> tab = m_tabBarController ? m_tabBarController->activeTab() : nullptr;
    // A tab that came from the other side is followed here from now on.
    if (PaneViewController *pane = tab ? tab->paneViewController() : nullptr)
        followPane(pane);
    else if (SFTPTabContent *browser = tab ? tab->sftpBrowser() : nullptr)
        connectSFTPCallbacks(browser);
    // The pane may come from the other side or have been made before the last change of side, so
    // its bar is set anew.
    applyIndicatorBar();
    // Content added to the side later would otherwise lie above the veil.
    if (m_dimOverlay)
        m_dimOverlay->raise();
    announceActiveContent();
}

void PaneContainerController::announceActiveContent()
{
    // Stored before the signal, so a receiver that triggers activeTabChanged does not cause a
    // second announcement.
    m_announcedContent = activeContent();
    emit activeContentChanged();
}

void PaneContainerController::applyIndicatorBar()
{
    if (PaneViewController *pane = paneViewController(); pane && pane->viewIndicatorBar())
        pane->viewIndicatorBar()->setVisible(m_isActiveSide);
}

void PaneContainerController::setActiveAppearance(bool active)
{
    // Builds the view if needed; the overlay used below does not exist before that.
    view();
    // Remembered for tabs that become active later, whose bars are set from it by
    // applyIndicatorBar.
    m_isActiveSide = active;
    applyIndicatorBar();
    m_dimOverlay->setGeometry(m_view->rect());
    m_dimOverlay->setVisible(!active);
    m_dimOverlay->raise();
}

bool PaneContainerController::isDimmed() const
{
    // Asks for the overlay's own hidden state, because isVisible would also be false while the
    // window itself is not shown.
    return m_dimOverlay && !m_dimOverlay->isHidden();
}

bool PaneContainerController::eventFilter(QObject *watched, QEvent *event)
{
    // Only adjusts the overlay and never consumes the event, so the root still handles its resize.
    if (watched == m_view && event->type() == QEvent::Resize && m_dimOverlay)
        m_dimOverlay->setGeometry(m_view->rect());
    return QObject::eventFilter(watched, event);
}
