#include "panes/PaneContainerController.h"

#include "panes/PaneViewController.h"

#include <QEvent>
#include <QVBoxLayout>
#include <QWidget>

namespace {

// The veil over the inactive side.
const QColor dimColor(0, 0, 0, 38);

} // namespace

PaneContainerController::PaneContainerController(QObject *parent)
    : QObject(parent)
{
}

PaneContainerController::~PaneContainerController()
{
    // The pane's view lives in ours: the pane takes it along, then our view goes.
    m_pane.reset();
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

    m_pane = std::make_unique<PaneViewController>();
    connectPaneCallbacks(m_pane.get());
    layout->addWidget(m_pane->view());

    // Drawn over the pane without taking its clicks, which make the side active.
    auto *overlay = new QWidget(root);
    overlay->setObjectName(QStringLiteral("activePaneIndicator"));
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents);
    QPalette palette = overlay->palette();
    palette.setColor(QPalette::Window, dimColor);
    overlay->setPalette(palette);
    overlay->setAutoFillBackground(true);
    overlay->hide();
    m_dimOverlay = overlay;
    root->installEventFilter(this);

    activeTabChanged();
}

PaneTabContent *PaneContainerController::activeContent() const
{
    return m_pane.get();
}

QList<PaneTabContent *> PaneContainerController::contents() const
{
    if (!m_pane)
        return {};
    return {m_pane.get()};
}

PaneViewController *PaneContainerController::paneViewController() const
{
    return m_pane.get();
}

bool PaneContainerController::holdsContent(const void *sender) const
{
    if (!sender)
        return false;
    for (const PaneTabContent *content : contents()) {
        if (content->notificationSender() == sender)
            return true;
    }
    return false;
}

bool PaneContainerController::isActive(const PaneViewController *pane) const
{
    return pane && activeContent() == static_cast<const PaneTabContent *>(pane);
}

void PaneContainerController::connectPaneCallbacks(PaneViewController *pane)
{
    if (!pane)
        return;
    QPointer<PaneContainerController> self(this);
    QPointer<PaneViewController> source(pane);
    // Forwards a report to one of our callbacks while `source` is the active content.
    auto route = [self, source](auto member) {
        return [self, source, member](const auto &...args) {
            PaneContainerController *container = self.data();
            if (container && container->isActive(source) && container->*member)
                (container->*member)(args...);
        };
    };
    pane->onSelectionChanged = route(&PaneContainerController::onSelectionChanged);
    pane->onDirectoryChanged = route(&PaneContainerController::onDirectoryChanged);
    pane->onNavigationOccurred = route(&PaneContainerController::onNavigationOccurred);
    pane->onShowStatusMessage = route(&PaneContainerController::onShowStatusMessage);
    pane->onHideStatusMessage = route(&PaneContainerController::onHideStatusMessage);
    pane->onShowItemPath = route(&PaneContainerController::onShowItemPath);
    pane->onHideItemPath = route(&PaneContainerController::onHideItemPath);
    pane->onFiltersChanged = route(&PaneContainerController::onFiltersChanged);
    pane->onGitViewDiff = route(&PaneContainerController::onGitViewDiff);
    pane->onGitViewHistory = route(&PaneContainerController::onGitViewHistory);
    pane->onGitCommit = route(&PaneContainerController::onGitCommit);
    pane->onGitViewRepoHistory = route(&PaneContainerController::onGitViewRepoHistory);
    pane->onGitViewDiffForStaging = route(&PaneContainerController::onGitViewDiffForStaging);
}

void PaneContainerController::activeTabChanged()
{
    PaneViewController *pane = paneViewController();
    if (!pane)
        return;
    connectPaneCallbacks(pane);
    if (onSelectionChanged)
        onSelectionChanged(pane->selectionManager().selectionStats());
    if (onFiltersChanged)
        onFiltersChanged(pane->filterSortManager().hasActiveFilters());
}

void PaneContainerController::setActiveAppearance(bool active)
{
    view();
    if (PaneViewController *pane = paneViewController(); pane && pane->viewIndicatorBar())
        pane->viewIndicatorBar()->setVisible(active);
    m_dimOverlay->setGeometry(m_view->rect());
    m_dimOverlay->setVisible(!active);
    m_dimOverlay->raise();
}

bool PaneContainerController::isDimmed() const
{
    return m_dimOverlay && !m_dimOverlay->isHidden();
}

bool PaneContainerController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_view && event->type() == QEvent::Resize && m_dimOverlay)
        m_dimOverlay->setGeometry(m_view->rect());
    return QObject::eventFilter(watched, event);
}
