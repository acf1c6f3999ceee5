#include "sidebar/SidebarContainerController.h"

#include "sidebar/AISidebarView.h"

#include "platform/IconTheme.h"
#include "platform/SettingsStore.h"
#include "sidebar/FavoritesSidebarController.h"
#include "sidebar/LocationsSidebarController.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPropertyAnimation>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {

struct TabRow {
    const char *title;
    const char *themeIcon;
    SidebarMode mode;
};

const TabRow Tabs[SidebarContainerController::TabCount] = {
    {"Files", "folder", SidebarMode::files},
    {"Locations", "network-workgroup", SidebarMode::locations},
    {"AI", "dialog-information", SidebarMode::ai},
};

constexpr int FadeMs = 150;

} // namespace

SidebarContainerController::SidebarContainerController(FavoritesStore &store, QObject *parent)
    : QObject(parent)
    , m_favoritesStore(store)
{
}

SidebarContainerController::~SidebarContainerController()
{
    // The children's views live in the container's view; the favourites sidebar deletes its own.
    m_filesSidebarController.reset();
    delete m_view;
}

QWidget *SidebarContainerController::view()
{
    if (m_view)
        return m_view;
    auto *view = new QWidget;
    view->setObjectName(QStringLiteral("sidebarContainer"));
    view->resize(200, 500);
    m_view = view;
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(4, 4, 4, 0);
    layout->setSpacing(4);

    setupTabBar(view);
    setupChildControllers();
    auto *content = new QStackedWidget(view);
    content->setObjectName(QStringLiteral("contentContainer"));
    m_contentContainerView = content;
    layout->addWidget(content, 1);

    bool ok = false;
    const int stored = SettingsStore::value(selectedTabKey).toInt(&ok);
    if (ok && stored >= 0 && stored < TabCount) {
        m_currentMode = SidebarMode(stored);
        m_selectedSegment = stored;
        updateTabButtonStates(stored);
    }
    showContent(m_currentMode, false);
    return view;
}

void SidebarContainerController::setupTabBar(QWidget *view)
{
    auto *strip = new QWidget(view);
    strip->setObjectName(QStringLiteral("tabContainer"));
    strip->setFixedHeight(28);
    strip->setBackgroundRole(QPalette::Button);
    strip->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(strip);
    row->setContentsMargins(4, 2, 4, 2);
    row->setSpacing(2);
    for (int index = 0; index < TabCount; ++index) {
        const TabRow &tab = Tabs[index];
        const QString title = QString::fromLatin1(tab.title);
        auto *button = new QToolButton(strip);
        button->setObjectName(title);
        button->setAutoRaise(true);
        button->setToolTip(title);
        button->setAccessibleName(title);
        // Symbolic like the toolbar; without an icon that draws, the tab keeps its title.
        const QIcon icon = IconTheme::preferSymbolic(QString::fromLatin1(tab.themeIcon));
        if (icon.isNull())
            button->setText(title);
        else
            button->setIcon(icon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(button, &QToolButton::clicked, this, [this, index] { customTabClicked(index); });
        row->addWidget(button, 1);
        m_tabButtons.append(button);
    }
    static_cast<QVBoxLayout *>(view->layout())->addWidget(strip);
    updateTabButtonStates(0);
}

void SidebarContainerController::setupChildControllers()
{
    m_filesSidebarController = std::make_unique<FavoritesSidebarController>(m_favoritesStore);
    FavoritesSidebarController *files = m_filesSidebarController.get();
    // The children's requests go out as the container's own signals.
    using Files = FavoritesSidebarController;
    using Container = SidebarContainerController;
    connect(files, &Files::favoriteSelected, this, &Container::favoriteSelected);
    connect(files, &Files::openInNewTabRequested, this, &Container::openInNewTabRequested);
    connect(files, &Files::openInOtherPaneRequested, this, &Container::openInOtherPaneRequested);
    connect(files, &Files::openInNewWindowRequested, this, &Container::openInNewWindowRequested);
    m_locationsSidebarController = std::make_unique<LocationsSidebarController>();
    LocationsSidebarController *locations = m_locationsSidebarController.get();
    using Locations = LocationsSidebarController;
    connect(locations, &Locations::locationSelected, this, &Container::favoriteSelected);
    connect(locations, &Locations::openInNewTabRequested, this, &Container::openInNewTabRequested);
    connect(locations, &Locations::openInOtherPaneRequested, this, &Container::openInOtherPaneRequested);
    connect(locations, &Locations::openInNewWindowRequested, this, &Container::openInNewWindowRequested);
    connect(locations, &Locations::openSFTPInTabRequested, this, &Container::openSFTPInTabRequested);
    connect(locations, &Locations::openSFTPInOtherPaneRequested, this, &Container::openSFTPInOtherPaneRequested);
    connect(locations, &Locations::openSFTPInNewWindowRequested, this, &Container::openSFTPInNewWindowRequested);
}

QWidget *SidebarContainerController::childView(SidebarMode mode)
{
    switch (mode) {
    case SidebarMode::files:
        return m_filesSidebarController->view();
    case SidebarMode::locations:
        return m_locationsSidebarController->view();
    case SidebarMode::ai:
        if (!m_aiSidebar) {
            // Made when the tab is first shown: only then does it look for a model to load.
            m_aiSidebar = new AISidebarView(nullptr, nullptr, nullptr, m_view);
            m_aiSidebar->hide();
            connect(m_aiSidebar, &AISidebarView::runWorkflowRequested, this, &SidebarContainerController::runWorkflowRequested);
            connect(m_aiSidebar, &AISidebarView::editWorkflowRequested, this, &SidebarContainerController::editWorkflowRequested);
            connect(m_aiSidebar, &AISidebarView::modelSettingsRequested, this, &SidebarContainerController::modelSettingsRequested);
        }
        return m_aiSidebar;
    }
    return nullptr;
}

QWidget *SidebarContainerController::locationsView() const
{
    return m_locationsSidebarController && m_locationsSidebarController->isViewLoaded()
        ? m_locationsSidebarController->view()
        : nullptr;
}

QWidget *SidebarContainerController::currentContentView() const
{
    return m_contentContainerView ? m_contentContainerView->currentWidget() : nullptr;
}

void SidebarContainerController::updateTabButtonStates(int index)
{
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        QToolButton *button = m_tabButtons[i];
        const bool selected = i == index;
        button->setCheckable(true);
        button->setChecked(selected);
        button->setProperty("selectedTab", selected);
        button->setStyleSheet(selected ? QStringLiteral("QToolButton { background-color: palette(highlight); "
                                                        "border-radius: 4px; color: palette(window-text); }")
                                       : QStringLiteral("QToolButton { background: transparent; border-radius: 4px; }"));
    }
}

void SidebarContainerController::customTabClicked(int index)
{
    if (index < 0 || index >= TabCount)
        return;
    m_selectedSegment = index;
    updateTabButtonStates(index);
    showContent(SidebarMode(index), true);
    SettingsStore::setValue(selectedTabKey, index);
}

void SidebarContainerController::showContent(SidebarMode mode, bool animated)
{
    m_currentMode = mode;
    QStackedWidget *content = m_contentContainerView;
    if (!content)
        return;
    QWidget *child = childView(mode);
    // Once the AI tab's view exists, so that the window can bind it to itself.
    if (mode == SidebarMode::ai)
        emit aiTabShown();
    if (!child)
        return;
    if (content->indexOf(child) < 0)
        content->addWidget(child);
    content->setCurrentWidget(child);
    if (!animated) {
        child->setGraphicsEffect(nullptr);
        return;
    }
    auto *effect = new QGraphicsOpacityEffect(child);
    effect->setOpacity(0);
    child->setGraphicsEffect(effect);
    auto *fade = new QPropertyAnimation(effect, "opacity", effect);
    fade->setDuration(FadeMs);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    connect(fade, &QPropertyAnimation::finished, child, [child, effect] {
        // An opacity effect renders the view off-screen; drop it once the fade is done.
        if (child->graphicsEffect() == effect)
            child->setGraphicsEffect(nullptr);
    });
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}
