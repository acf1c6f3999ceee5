#pragma once

#include "shell/TerminalMenuHandler.h"

#include <QByteArray>
#include <QHash>
#include <QKeySequence>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>
#include <memory>

class MainWindowController;
class QAction;
class QMainWindow;
class QMenu;
class QMenuBar;

// The program's menus, built once and shared: every main window's menu bar shows the same
// QMenu objects. An item either belongs to the application delegate (a handler registered
// here) or has no target and travels the responder chain: the focus widget, the key window,
// the key main window's controller, the application. An item is enabled exactly when its
// command would be answered, so the shortcut of an unanswered item never fires. GUI thread only.
class MainMenuBar : public QObject
{
    Q_OBJECT
public:
    enum class Target { Responder, Delegate };
    using Handler = std::function<void(QAction *sender)>;

    // Property names on each item's QAction.
    static constexpr const char *ActionProperty = "velmoraAction";
    static constexpr const char *TargetsDelegateProperty = "velmoraTargetsDelegate";

    explicit MainMenuBar(QObject *parent = nullptr);
    ~MainMenuBar() override;

    // The top-level menus in bar order: "Velmora", "File", "Edit", "Favorites", "View", "Go",
    // "Git", "Window", "Help".
    const QList<QMenu *> &menus() const { return m_menus; }
    QMenu *menu(const QString &title) const;
    // Empty until the favourites menu's controller fills it.
    QMenu *favoritesMenu() const { return m_favoritesMenu; }
    // View ▸ Default Terminal: one checkable entry per installed terminal, the preferred one checked.
    QMenu *terminalChooserMenu() const { return m_terminalChooser; }

    // The first item sending `action`, searching nested menus too; null when none.
    QAction *findAction(const QByteArray &action) const;
    QList<QAction *> itemsFor(const QByteArray &action) const;
    static QByteArray actionName(const QAction *item);

    // A command of the application delegate. Its items are enabled while `enabled` (default:
    // always) says so; an item whose handler is not registered stays disabled.
    void setDelegateHandler(const QByteArray &action, Handler handler, std::function<bool()> enabled = {});
    // The main window whose window is the key window; null when the key window is none.
    std::function<MainWindowController *()> keyMainWindow;
    // "Merging …" while the key window's repository is in the middle of an operation; the Git
    // menu then shows it with Resolve Conflicts, Continue and Abort.
    std::function<std::optional<QString>()> operationInProgressTitle;

    // A menu bar for `window` holding the shared menus.
    QMenuBar *installOn(QMainWindow *window);

    // Recomputes every item's enabled state now.
    void validateItems();
    // Runs the item's command as a click would; false when nobody answers it.
    bool trigger(QAction *item);

private:
    struct DelegateCommand {
        Handler handler;
        std::function<bool()> enabled;
    };

    void build();
    QMenu *addMenu(const QString &title);
    QAction *addItem(QMenu *menu, const QString &title, const QKeySequence &key, const QByteArray &action,
                     Target target = Target::Responder, const QVariant &data = {});
    void scheduleValidation();
    bool isEnabled(const QAction *item) const;
    void refreshWindowList();
    void fillTerminalChooser();

    QList<QMenu *> m_menus;
    // Owns every menu; the menu bars of the windows only show them.
    std::vector<std::unique_ptr<QMenu>> m_ownedMenus;
    QMenu *m_favoritesMenu = nullptr;
    QMenu *m_windowMenu = nullptr;
    QMenu *m_terminalChooser = nullptr;
    TerminalMenuHandler m_terminalHandler;
    QList<QAction *> m_items;
    QList<QAction *> m_windowListItems;
    QHash<QByteArray, DelegateCommand> m_delegateCommands;
    bool m_validationScheduled = false;
    QAction *m_operationSeparator = nullptr;
    QAction *m_operationTitleItem = nullptr;
    QList<QAction *> m_operationItems;
};
