#pragma once

#include "filesystem/ViewMode.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

class MainWindowController;
class QAction;
class QLineEdit;
class QMainWindow;
class QSplitter;
class QToolBar;
class QToolButton;
class QWidget;

// The toolbar of one main window: builds its controls from the catalogue of toolbar items,
// keeps the item list and the display mode in the settings, offers a customise dialog, and
// sends each control's command by name to the window's controller. A control whose command
// the window does not answer is disabled. GUI thread only.
class ToolbarController : public QObject
{
    Q_OBJECT
public:
    enum class DisplayMode { IconAndLabel, IconOnly, LabelOnly };

    static inline const QString ToolbarIdentifier = QStringLiteral("VelmoraMainToolbar");
    static inline const QString TrackingSeparatorIdentifier = QStringLiteral("sidebarTrackingSeparator");
    static inline const QString FlexibleSpaceIdentifier = QStringLiteral("flexibleSpace");
    static inline const QString SpaceIdentifier = QStringLiteral("fixedSpace");
    static inline const QString ItemsKey = QStringLiteral("ToolbarItems");
    static inline const QString DisplayModeKey = QStringLiteral("ToolbarDisplayMode");
    // The item list as the user arranged it in the customise dialog; a reset removes it.
    static inline const QString ConfigurationKey = QStringLiteral("NSToolbar Configuration VelmoraMainToolbar");

    static const QStringList &defaultItemIdentifiers();
    static QString displayModeName(DisplayMode mode);
    static DisplayMode displayModeFromName(const QString &name);
    // The saved item list with its corrections: the tracking separator first (once), the
    // search field present. `changed` tells whether the list had to be corrected.
    static QStringList correctedItems(QStringList items, bool *changed = nullptr);

    // `trackingSplitView` is the split view whose sidebar the first item lines up with;
    // `target` receives the commands. Loads the settings and puts the toolbar on `window`.
    ToolbarController(QMainWindow *window, QSplitter *trackingSplitView, MainWindowController *target,
                      QObject *parent = nullptr);
    ~ToolbarController() override;

    QToolBar *toolbar() const;
    DisplayMode displayMode() const { return m_displayMode; }
    // The list loaded at start or reset.
    const QStringList &currentItems() const { return m_currentItems; }
    // What the toolbar shows now (the customised list, or currentItems).
    const QStringList &shownItems() const { return m_shownItems; }
    QLineEdit *searchField() const;
    QToolButton *filterButton() const;
    // The back and forward segments; null while the toolbar has no navigation control.
    QAction *backSegment() const { return m_backSegment; }
    QAction *forwardSegment() const { return m_forwardSegment; }
    // The control standing for an item of the shown list; null for none.
    QWidget *itemView(const QString &identifier) const;

    // Identifiers the customise dialog offers: the catalogue without the search field, the
    // spaces and the separator, and the search field when the current list lacks it.
    QStringList allowedItemIdentifiers() const;
    // The control for `identifier`: the window's own search field and navigation control when
    // `willBeInserted`, separate disabled copies for the dialog's preview otherwise. Null for
    // an unknown identifier.
    QWidget *createItemView(const QString &identifier, bool willBeInserted);

    void setDisplayMode(DisplayMode mode);
    // The toolbar shows `identifiers` from now on and across runs (the customise dialog's result).
    void setShownItems(const QStringList &identifiers);
    void saveConfiguration() const;
    // The default list, the customised arrangement forgotten, and a fresh toolbar.
    void resetToDefaults();
    // Opens the customise dialog on the window.
    void customize();

    // 0 goes back, 1 forward; anything else does nothing.
    void navigationSegmentClicked(int segment);
    // Whether the active pane can go back and forward; a segment is on when it can and the
    // window answers the command.
    void setNavigationAvailable(bool back, bool forward);
    // Enables each control exactly when the window answers its command.
    void validateItems();
    // The same once the event loop is back; what the commands act on (a selection) has changed.
    void scheduleValidation();
    // The view switcher shows the active pane's view; also kept for a rebuilt toolbar.
    void showViewMode(ViewMode mode);
    ViewMode shownViewMode() const { return m_viewMode; }

signals:
    // The search field's text, at each change.
    void searchChanged(const QString &text);

private:
    // Makes the control for an identifier (second argument: willBeInserted).
    using ItemFactory = QWidget *(ToolbarController::*)(const QString &, bool);
    static const QList<QPair<QString, ItemFactory>> &itemFactories();
    QWidget *makeSearchItem(const QString &identifier, bool willBeInserted);
    QWidget *makeSpaceItem(const QString &identifier, bool willBeInserted);
    QWidget *makeTrackingSeparator(const QString &identifier, bool willBeInserted);
    QWidget *makeRetiredSpaceItem(const QString &identifier, bool willBeInserted);
    QWidget *makeNavigationItem(const QString &identifier, bool willBeInserted);
    QWidget *makeGroupByItem(const QString &identifier, bool willBeInserted);
    QWidget *makeViewModeItem(const QString &identifier, bool willBeInserted);
    QWidget *makeCommandButton(const QString &identifier, bool willBeInserted);

    void loadConfiguration();
    void setupToolbar();
    void makeSearchField(const QString &text);
    void buildItems();
    QAction *commandAction(const QString &title, const QByteArray &action, QObject *parent);
    void perform(const QByteArray &action, QAction *sender);
    void applyDisplayMode();

    QPointer<QMainWindow> m_window;
    QPointer<QSplitter> m_trackingSplitView;
    QPointer<MainWindowController> m_target;
    QPointer<QToolBar> m_toolbar;
    QPointer<QLineEdit> m_searchField;
    QPointer<QToolButton> m_filterButton;
    QPointer<QAction> m_backSegment;
    QPointer<QAction> m_forwardSegment;
    QList<QPair<QString, QPointer<QWidget>>> m_itemViews;
    DisplayMode m_displayMode = DisplayMode::IconAndLabel;
    QStringList m_currentItems;
    QStringList m_shownItems;
    bool m_canGoBack = false;
    bool m_canGoForward = false;
    bool m_validationScheduled = false;
    ViewMode m_viewMode = ViewMode::list;
};
