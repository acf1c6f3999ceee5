#pragma once

#include "sidebar/AISidebarView.h"
#include "workflows/Workflow.h"
#include "sidebar/SidebarMode.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>

class FavoritesSidebarController;
class FavoritesStore;
class LocationsSidebarController;
struct SFTPConnection;
class QStackedWidget;
class QToolButton;
class QWidget;

// The sidebar beside the panes: a strip of three tab buttons (Files, Locations, AI) over the
// content of the chosen tab. The chosen tab is kept under "SidebarSelectedTab" when the user
// changes it. The children's requests reach the window as the container's signals, whoever
// is connected at the moment a child fires. GUI thread only.
class SidebarContainerController : public QObject
{
    Q_OBJECT
public:
    static inline const QString selectedTabKey = QStringLiteral("SidebarSelectedTab");
    static constexpr int TabCount = 3;

    explicit SidebarContainerController(FavoritesStore &store, QObject *parent = nullptr);
    ~SidebarContainerController() override;

    // Builds the tab strip and the children on the first call and shows the stored tab.
    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }

    SidebarMode currentMode() const { return m_currentMode; }
    int selectedSegment() const { return m_selectedSegment; }
    const QList<QToolButton *> &tabButtons() const { return m_tabButtons; }
    // The child views, made with the view; null before.
    FavoritesSidebarController *filesSidebarController() const { return m_filesSidebarController.get(); }
    LocationsSidebarController *locationsSidebarController() const { return m_locationsSidebarController.get(); }
    QWidget *locationsView() const;
    // The AI tab's view, made the first time the tab is shown (null before).
    AISidebarView *aiSidebarController() const { return m_aiSidebar; }
    // The view of the tab shown now.
    QWidget *currentContentView() const;

    // A tab button was clicked: shows its tab with a short fade and stores the index.
    void customTabClicked(int index);
    // Highlights the button at `index` and dims the others.
    void updateTabButtonStates(int index);

signals:
    // A row of the Files or Locations tab was chosen.
    void favoriteSelected(const QUrl &folder);
    void openInNewTabRequested(const QUrl &folder);
    void openInOtherPaneRequested(const QUrl &folder);
    void openInNewWindowRequested(const QUrl &folder);
    // Servers chosen in the Locations tab, connected already.
    void openSFTPInTabRequested(const SFTPConnection &server);
    void openSFTPInOtherPaneRequested(const SFTPConnection &server);
    void openSFTPInNewWindowRequested(const SFTPConnection &server);
    // The AI tab's requests: run or edit a workflow, open the model settings.
    void runWorkflowRequested(const Workflow &workflow);
    void editWorkflowRequested(const Workflow &workflow);
    void modelSettingsRequested();
    // The AI tab is about to show (also the first time, once its view is made).
    void aiTabShown();

private:
    void setupTabBar(QWidget *view);
    void setupChildControllers();
    void showContent(SidebarMode mode, bool animated);
    QWidget *childView(SidebarMode mode);

    FavoritesStore &m_favoritesStore;
    SidebarMode m_currentMode = SidebarMode::files;
    int m_selectedSegment = 0;
    QPointer<QWidget> m_view;
    QPointer<QStackedWidget> m_contentContainerView;
    QList<QToolButton *> m_tabButtons;
    std::unique_ptr<FavoritesSidebarController> m_filesSidebarController;
    std::unique_ptr<LocationsSidebarController> m_locationsSidebarController;
    QPointer<AISidebarView> m_aiSidebar;
};
