/*
 * Follows the toolbar from stored settings to widgets and back: the list of item identifiers is
 * read and corrected, shown as controls, changed by the customise dialog or a reset, and saved.
 * The fixture opens the window only when asked, so a test can store settings first and reopen the
 * window to see what the next start makes of them. Controls send named commands to the window, and
 * validateItems enables them according to what the window answers. A reset replaces the QToolBar,
 * so controls fetched earlier have to be fetched again.
 */
#include "MainWindowTestFixture.h"

#include "panes/ClickableTableView.h"
#include "platform/SettingsStore.h"
#include "settings/PreferencesManager.h"
#include "shell/ToolbarController.h"
#include "shell/ToolbarCustomizeDialog.h"
#include "shell/ToolbarItem.h"
#include "platform/ui/SymbolIcons.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSet>
#include <QToolBar>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

const QString sep = ToolbarController::TrackingSeparatorIdentifier;
const QString flex = ToolbarController::FlexibleSpaceIdentifier;

struct CorrectionCase {
    const char *name;
    QStringList saved;
    QStringList loaded;
    // The expected changed flag, true exactly in the rows where loaded differs from saved.
    bool rewritten;
};

class ToolbarCorrectionTest : public TempHomeTest, public ::testing::WithParamInterface<CorrectionCase>
{
};

TEST_P(ToolbarCorrectionTest, SavedItemListIsCorrected)
{
    const CorrectionCase &c = GetParam();
    bool changed = false;
    EXPECT_EQ(ToolbarController::correctedItems(c.saved, &changed), c.loaded);
    EXPECT_EQ(changed, c.rewritten);
}

// The rows share a few rules: one separator in front, further separators dropped, a missing
// "search" added at the end, and the other items left in their order. So {view, sep, refresh, sep,
// search} becomes {sep, view, refresh, search}.
INSTANTIATE_TEST_SUITE_P(
    Lists, ToolbarCorrectionTest,
    ::testing::Values(
        CorrectionCase{"SeparatorMovedToFrontAndSearchAdded", {"view", sep, "refresh"}, {sep, "view", "refresh", "search"}, true},
        CorrectionCase{"AlreadyRight", {sep, "view", "search"}, {sep, "view", "search"}, false},
        CorrectionCase{"TwoSeparatorsNeitherFirstLeaveOneInFront", {"view", sep, "refresh", sep, "search"},
                       {sep, "view", "refresh", "search"}, true},
        CorrectionCase{"MissingSeparatorIsAdded", {"view", "search"}, {sep, "view", "search"}, true},
        CorrectionCase{"SearchGoesLast", {sep, "info"}, {sep, "info", "search"}, true}),
    [](const auto &info) { return std::string(info.param.name); });

class ToolbarTest : public MainWindowTest
{
protected:
    // The window goes first, while everything the base fixture set up for it still exists.
    void TearDown() override
    {
        window.reset();
        MainWindowTest::TearDown();
    }

    // Reads the settings as they stand at this moment, so tests store theirs before calling it.
    // After window.reset() it can be called again to act as the next run of the program.
    void open()
    {
        window = openWindow();
        toolbar = window->toolbarController();
        ASSERT_NE(toolbar, nullptr);
    }

    // Gives null when the item is not shown, is not a plain QToolButton or has no default action.
    // The result belongs to the present toolbar, so ask again after a reset.
    QAction *command(const QString &identifier) const
    {
        auto *button = qobject_cast<QToolButton *>(toolbar->itemView(identifier));
        return button ? button->defaultAction() : nullptr;
    }

    std::unique_ptr<MainWindowController> window;
    // Borrowed from window and not to be used after window.reset(); open() sets it afresh.
    ToolbarController *toolbar = nullptr;
};

TEST_F(ToolbarTest, WithoutSettingsTheDefaultSetIsShownWithIconsAndLabels)
{
    open();
    EXPECT_EQ(toolbar->currentItems(),
              QStringList({sep, "navigation", flex, "info", "view", "groupby", "favorites", "actions", "refresh", "clone",
                           "sync", "delete", flex, "search"}));
    EXPECT_EQ(toolbar->displayMode(), ToolbarController::DisplayMode::IconAndLabel);
    EXPECT_EQ(window->window()->findChildren<QToolBar *>().size(), 1);
    // Every item of the list has its control, in order.
    QList<QWidget *> views;
    for (QAction *action : toolbar->toolbar()->actions())
        views.append(toolbar->toolbar()->widgetForAction(action));
    // Fourteen is the length of the default list above. Index 3 is "info", after the separator,
    // the navigation control and the first flexible space.
    ASSERT_EQ(views.size(), 14);
    EXPECT_EQ(views.last(), toolbar->searchField());
    EXPECT_EQ(views[3], toolbar->itemView(QStringLiteral("info")));
    EXPECT_EQ(toolbar->searchField()->placeholderText(), QStringLiteral("Search"));
    EXPECT_FALSE(SettingsStore::contains(ToolbarController::ItemsKey)) << "nothing written at an ordinary start";
}

// A window too narrow for its toolbar keeps every shown label whole and moves the last items
// into the toolbar's overflow, in each mode that shows labels.
TEST_F(ToolbarTest, ANarrowWindowMovesItemsIntoTheOverflowInsteadOfCuttingLabels)
{
    open();
    QWidget *mainWindow = window->window();
    mainWindow->show();
    for (const ToolbarController::DisplayMode mode :
         {ToolbarController::DisplayMode::IconAndLabel, ToolbarController::DisplayMode::LabelOnly}) {
        toolbar->setDisplayMode(mode);
        mainWindow->resize(700, 600);
        QCoreApplication::processEvents();
        int shown = 0, hidden = 0;
        // Only items that are a QToolButton themselves are measured. "groupby", for one, wraps its
        // button in another widget, and the cast would give null.
        for (const QString identifier : {"info", "favorites", "actions", "refresh", "clone", "sync", "delete"}) {
            auto *button = qobject_cast<QToolButton *>(toolbar->itemView(identifier));
            ASSERT_NE(button, nullptr) << identifier.toStdString();
            // Items moved into the overflow are not visible and are only counted; their width says
            // nothing about a cut label.
            if (!button->isVisible()) {
                ++hidden;
                continue;
            }
            ++shown;
            EXPECT_GE(button->width(), button->sizeHint().width())
                << identifier.toStdString() << ": its label is cut";
        }
        EXPECT_GT(shown, 0);
        // Both counts must be above zero, or the loop would have checked no label or no overflow
        // at all.
        EXPECT_GT(hidden, 0) << "a 700-pixel window has no room for every item";
        // This is the object name Qt itself gives to a QToolBar's extension button.
        auto *overflow = toolbar->toolbar()->findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"));
        ASSERT_NE(overflow, nullptr);
        EXPECT_TRUE(overflow->isVisible());
    }
}

// One monochrome style: every item draws the theme's symbolic icon or the program's own
// line drawing, never a coloured theme icon beside pale ones.
TEST(ToolbarIcons, EveryItemDrawsOneStyle)
{
    int symbolic = 0;
    for (const ToolbarItem &item : ToolbarItem::allItems()) {
        const std::optional<QString> symbol = ToolbarItem::systemSymbolName(item.iconName);
        // Items whose icon name maps to no system symbol are left out of the check.
        if (!symbol)
            continue;
        const QIcon icon = SymbolIcons::icon(*symbol);
        EXPECT_FALSE(icon.pixmap(16).isNull()) << item.identifier.toStdString();
        // An icon taken from the theme carries its theme name, while the program's own drawing has
        // an empty one. A name without the "-symbolic" ending would therefore be a coloured theme
        // icon.
        const bool themedSymbolic = icon.name().endsWith(QLatin1String("-symbolic"));
        EXPECT_TRUE(themedSymbolic || icon.name().isEmpty()) << item.identifier.toStdString() << ": "
                                                              << icon.name().toStdString();
        symbolic += themedSymbolic ? 1 : 0;
    }
    // The fallback theme has symbolic icons for most of them.
    EXPECT_GT(symbolic, 5);
    EXPECT_EQ(SymbolIcons::icon(QStringLiteral("chevron.left")).name(), "go-previous-symbolic");
}

TEST_F(ToolbarTest, CorrectedListIsWrittenBackAndUnreadableListsFallBack)
{
    // Stored before the window opens, because the list is read at the start. The corrected list
    // must then be both shown and written back.
    SettingsStore::setValue(ToolbarController::ItemsKey, QStringList({"view", sep, "refresh"}));
    open();
    const QStringList corrected{sep, "view", "refresh", "search"};
    EXPECT_EQ(toolbar->currentItems(), corrected);
    EXPECT_EQ(SettingsStore::value(ToolbarController::ItemsKey).toStringList(), corrected);
    window.reset();

    // An empty list, a number and a list of numbers all lead to the default set. In particular, an
    // empty list is not taken as a wish for an empty toolbar.
    for (const QVariant &unreadable : {QVariant(QStringList()), QVariant(42), QVariant(QVariantList{1, 2})}) {
        SettingsStore::setValue(ToolbarController::ItemsKey, unreadable);
        open();
        EXPECT_EQ(toolbar->currentItems(), ToolbarController::defaultItemIdentifiers()) << qPrintable(unreadable.toString());
        window.reset();
    }
}

TEST_F(ToolbarTest, DisplayModeIsKeptAcrossRuns)
{
    open();
    toolbar->setDisplayMode(ToolbarController::DisplayMode::IconOnly);
    EXPECT_EQ(SettingsStore::value(ToolbarController::DisplayModeKey).toString(), QStringLiteral("iconOnly"));
    // Setting the mode saves the item list as well, although the list itself has not changed.
    EXPECT_EQ(SettingsStore::value(ToolbarController::ItemsKey).toStringList(), toolbar->currentItems());
    window.reset();
    open();
    EXPECT_EQ(toolbar->displayMode(), ToolbarController::DisplayMode::IconOnly);
    window.reset();

    // An unknown text gives IconAndLabel, the same mode as with no setting at all.
    const std::pair<const char *, ToolbarController::DisplayMode> stored[] = {
        {"labelOnly", ToolbarController::DisplayMode::LabelOnly},
        {"iconAndLabel", ToolbarController::DisplayMode::IconAndLabel},
        {"somethingElse", ToolbarController::DisplayMode::IconAndLabel}};
    for (const auto &[text, mode] : stored) {
        SettingsStore::setValue(ToolbarController::DisplayModeKey, QString::fromLatin1(text));
        open();
        EXPECT_EQ(toolbar->displayMode(), mode) << text;
        window.reset();
    }
}

TEST_F(ToolbarTest, ItemFactoryAndAllowedItems)
{
    open();
    // Spaces and unknown identifiers have no control, so callers must be ready for null.
    EXPECT_EQ(toolbar->createItemView(QStringLiteral("space"), true), nullptr);
    EXPECT_EQ(toolbar->createItemView(QStringLiteral("flexspace"), true), nullptr);
    EXPECT_EQ(toolbar->createItemView(QStringLiteral("nonsense"), true), nullptr);

    // "layout" is not in the default set, so its control is made here directly. The test takes
    // ownership of the returned widget.
    std::unique_ptr<QWidget> layout(toolbar->createItemView(QStringLiteral("layout"), true));
    auto *button = qobject_cast<QToolButton *>(layout.get());
    ASSERT_NE(button, nullptr);
    QByteArray sent;
    window->setActionHandler("changeLayout:", [&](QAction *) { sent = "changeLayout:"; });
    button->defaultAction()->trigger();
    EXPECT_EQ(sent, QByteArray("changeLayout:"));

    // The palette's search field is a disabled copy; the window's own stays the toolbar's.
    std::unique_ptr<QWidget> copy(toolbar->createItemView(QStringLiteral("search"), false));
    EXPECT_NE(copy.get(), toolbar->searchField());
    EXPECT_FALSE(copy->isEnabled());

    const QStringList allowed = toolbar->allowedItemIdentifiers();
    EXPECT_EQ(allowed.size(), 42);
    EXPECT_FALSE(allowed.contains(QStringLiteral("search")));
    // The 42 entries are 39 items followed by the flexible space, the space and the separator, so
    // mid(39) returns just those last three.
    EXPECT_EQ(allowed.mid(39), QStringList({flex, ToolbarController::SpaceIdentifier, sep}));
    EXPECT_EQ(ToolbarItem::allItems().size(), 40);
}

TEST_F(ToolbarTest, ControlsSendTheirCommandsAndAreOffUntilTheWindowAnswers)
{
    open();
    QAction *refresh = command(QStringLiteral("refresh"));
    ASSERT_NE(refresh, nullptr);
    // Commands the window does not answer.
    for (const char *action : {"refreshPane:", "groupByNone:"})
        window->setActionHandler(action, {});
    toolbar->validateItems();
    EXPECT_FALSE(refresh->isEnabled());

    QList<QByteArray> sent;
    QList<QVariant> data;
    // groupByNone: is missing from this list on purpose: its menu entry must still be disabled
    // further down.
    for (const char *action : {"refreshPane:", "navigateBack:", "navigateForward:", "changeViewMode:", "groupByKind:"}) {
        const QByteArray name(action);
        // name is copied into the handler because it ends with each pass of the loop, while sent
        // and data live on and can be held by reference.
        window->setActionHandler(name, [&sent, &data, name](QAction *sender) {
            sent.append(name);
            data.append(sender ? sender->data() : QVariant());
        });
    }
    toolbar->validateItems();
    EXPECT_TRUE(refresh->isEnabled());
    refresh->trigger();
    toolbar->navigationSegmentClicked(0);
    toolbar->navigationSegmentClicked(1);
    // There is no third segment, so this call must send nothing. The list below accordingly holds
    // one command for back and one for forward.
    toolbar->navigationSegmentClicked(2);
    QList<QAction *> viewSegments;
    for (QAction *action : toolbar->itemView(QStringLiteral("view"))->findChildren<QAction *>())
        viewSegments.append(action);
    ASSERT_EQ(viewSegments.size(), 3);
    EXPECT_TRUE(viewSegments[1]->isChecked());
    // The action's data is the segment's index, so this sends 2 along with changeViewMode:.
    viewSegments[2]->trigger();
    QMenu *groups = toolbar->itemView(QStringLiteral("groupby"))->findChild<QToolButton *>()->menu();
    QStringList groupTitles;
    for (QAction *entry : groups->actions())
        groupTitles.append(entry->text());
    EXPECT_EQ(groupTitles, QStringList({"None", "Size", "Kind", "Modified", "Created", "Added"}));
    EXPECT_TRUE(groups->actions()[2]->isChecked());
    EXPECT_FALSE(groups->actions()[0]->isEnabled()) << "the window does not answer groupByNone:";
    // "Kind" is already checked, yet choosing it again must still send its command.
    groups->actions()[2]->trigger();

    EXPECT_EQ(sent, QList<QByteArray>({"refreshPane:", "navigateBack:", "navigateForward:", "changeViewMode:", "groupByKind:"}));
    // Index 3 is the fourth command received, changeViewMode:, after refresh, back and forward.
    EXPECT_EQ(data[3], QVariant(2));
}

TEST_F(ToolbarTest, EveryCommandOfTheCatalogueAndTheControlsIsAnsweredByTheWindow)
{
    open();
    // Commands that arrive with the Git layer, and the pop-up menus the window does not offer yet.
    const QSet<QString> later{"showGitStatus:", "gitPush:", "gitPull:", "showGitBranches:", "showGitHistory:",
                              "gitMerge:", "showSCM:", "showActivities:", "showActions:"};
    QStringList actions;
    for (const ToolbarItem &item : ToolbarItem::allItems()) {
        if (!item.action.isEmpty() && !later.contains(item.action))
            actions.append(item.action);
    }
    // The view and group controls send these commands from their segments and menu entries, so
    // they are added by hand to those named in the catalogue.
    actions << "changeViewMode:" << "groupByNone:" << "groupBySize:" << "groupByKind:" << "groupByModified:"
            << "groupByCreated:" << "groupByAdded:";
    // The commands on the selection answer while one item is selected.
    window->setActivePane(window->leftPaneController());
    PaneViewController *pane = leftPane(*window);
    ASSERT_TRUE(show(pane, at(QStringLiteral("alpha"))));
    pane->tableView()->selectRow(0);
    ASSERT_EQ(pane->selectionManager().selectedCount(), 1);
    for (const QString &action : std::as_const(actions))
        EXPECT_TRUE(window->respondsToAction(action.toLatin1())) << qPrintable(action);
}

TEST_F(ToolbarTest, BackAndForwardFollowTheActivePanesHistory)
{
    open();
    // Both commands get an answer, so what decides the state of the segments is the history alone.
    window->setActionHandler("navigateBack:", [](QAction *) {});
    window->setActionHandler("navigateForward:", [](QAction *) {});
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("beta"))));
    // Two folders were shown in turn, so alpha lies behind beta and there is nothing ahead.
    window->updateNavigationButtons();
    EXPECT_TRUE(toolbar->backSegment()->isEnabled());
    EXPECT_FALSE(toolbar->forwardSegment()->isEnabled());

    // A pane without history: both off.
    window->setActivePane(window->rightPaneController());
    window->updateNavigationButtons();
    // Compared with the pane's own back stack and not with a fixed value, so the check holds
    // whether or not opening the window left an entry there.
    EXPECT_EQ(rightPane(*window)->navigationManager().backStack().isEmpty(), !toolbar->backSegment()->isEnabled());
    EXPECT_FALSE(toolbar->forwardSegment()->isEnabled());
}

TEST_F(ToolbarTest, SearchTextReachesTheActivePaneAndFocusSearchFocusesTheField)
{
    open();
    ASSERT_TRUE(show(leftPane(*window), at(QStringLiteral("alpha"))));
    toolbar->searchField()->setText(QStringLiteral("one"));
    ASSERT_TRUE(waitUntil([this] { return !leftPane(*window)->isSearching(); }));
    // Not searching is also true before a search has begun, so this second wait looks at the items
    // themselves.
    ASSERT_TRUE(waitUntil([this] {
        const auto items = leftPane(*window)->displayedItems();
        return items.size() == 1 && items.first().name == QStringLiteral("one.txt");
    }));

    // Wide enough that no item overflows into the toolbar's extension menu.
    window->window()->resize(2400, 800);
    ASSERT_TRUE(waitUntil([this] { return toolbar->searchField()->isVisible(); }));
    // A widget gets the keyboard focus only in the active window, so activation has to be complete
    // before the command is sent.
    window->window()->activateWindow();
    ASSERT_TRUE(waitUntil([this] { return QApplication::activeWindow() == window->window(); }));
    ASSERT_TRUE(window->performAction("focusSearch:"));
    EXPECT_TRUE(waitUntil([this] { return QApplication::focusWidget() == toolbar->searchField(); }));
}

TEST_F(ToolbarTest, CustomisedListIsKeptAndUseDefaultSetResetsEverything)
{
    open();
    ToolbarCustomizeDialog dialog(toolbar);
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Customize Toolbar"));
    EXPECT_EQ(dialog.shownIdentifiers(), toolbar->currentItems());
    // Drop everything after the separator but the search field, then add "Terminal".
    while (dialog.shownList()->count() > 1) {
        // Removes row 1 again and again until only the separator in row 0 is left. The search
        // field goes as well and is offered among the available items.
        dialog.shownList()->setCurrentRow(1);
        dialog.shownList()->item(1)->setSelected(true);
        dialog.removeSelected();
    }
    const QList<QListWidgetItem *> terminal = dialog.availableList()->findItems(QStringLiteral("Terminal"), Qt::MatchExactly);
    ASSERT_EQ(terminal.size(), 1);
    terminal.first()->setSelected(true);
    dialog.addSelected();
    ASSERT_EQ(dialog.availableList()->findItems(QStringLiteral("Search"), Qt::MatchExactly).size(), 1)
        << "a removed search field is offered again";
    dialog.applyAndClose();
    // The customised set is kept apart from the item list. It is shown as chosen, without the
    // search field that the correction of a saved list would add.
    EXPECT_EQ(toolbar->shownItems(), QStringList({sep, "terminal"}));
    EXPECT_NE(toolbar->itemView(QStringLiteral("terminal")), nullptr);
    EXPECT_EQ(toolbar->currentItems(), ToolbarController::defaultItemIdentifiers()) << "the item list stays";
    window.reset();

    open();
    EXPECT_EQ(toolbar->shownItems(), QStringList({sep, "terminal"}));
    toolbar->setDisplayMode(ToolbarController::DisplayMode::IconOnly);
    // Kept only to compare addresses after the reset, which must build a new toolbar and not
    // refill this one.
    QToolBar *before = toolbar->toolbar();
    ToolbarCustomizeDialog second(toolbar);
    second.defaultSetButton()->click();
    QCoreApplication::processEvents();
    EXPECT_FALSE(SettingsStore::contains(ToolbarController::ConfigurationKey));
    // The reset removes the customised set but writes the default list out in full.
    EXPECT_EQ(SettingsStore::value(ToolbarController::ItemsKey).toStringList(), ToolbarController::defaultItemIdentifiers());
    // The display mode is not reset: the value set before the dialog opened is still stored.
    EXPECT_EQ(SettingsStore::value(ToolbarController::DisplayModeKey).toString(), QStringLiteral("iconOnly"));
    EXPECT_EQ(toolbar->shownItems(), ToolbarController::defaultItemIdentifiers());
    EXPECT_NE(toolbar->toolbar(), before);
    // The old toolbar is deleted later, by an event that processEvents need not deliver. Sending
    // it here makes sure that only the new toolbar is counted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->window()->findChildren<QToolBar *>().size(), 1);
    EXPECT_EQ(toolbar->toolbar()->parentWidget(), window->window());
}

TEST_F(ToolbarTest, TheSyncButtonFollowsTheWindowAndARebuiltToolbarKeepsItsState)
{
    open();
    QAction *sync = command(QStringLiteral("sync"));
    ASSERT_NE(sync, nullptr);
    EXPECT_TRUE(sync->isCheckable());
    EXPECT_FALSE(sync->isChecked());
    // Triggering the action must change the window's state and the button's check mark together.
    sync->trigger();
    EXPECT_TRUE(window->syncBrowsingEnabled());
    EXPECT_TRUE(sync->isChecked());

    toolbar->resetToDefaults();
    // The reset replaced the controls, so the action is fetched again. It must start out checked,
    // because the window is still syncing.
    QAction *rebuilt = command(QStringLiteral("sync"));
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_TRUE(rebuilt->isChecked());
    // Shows that the new action is connected to the window and does not merely copy the check
    // mark.
    rebuilt->trigger();
    EXPECT_FALSE(window->syncBrowsingEnabled());
    EXPECT_FALSE(rebuilt->isChecked());
}

TEST_F(ToolbarTest, HiddenToolbarStaysHiddenAfterAReset)
{
    // Set before the window opens, so the toolbar starts out hidden and the reset below has to
    // carry that state over to the new one.
    PreferencesManager::shared().setShowToolbar(false);
    open();
    EXPECT_TRUE(toolbar->toolbar()->isHidden());
    toolbar->resetToDefaults();
    EXPECT_TRUE(toolbar->toolbar()->isHidden());
    // The open window must follow the preference at once. This also puts the shared preferences
    // back to showing the toolbar.
    PreferencesManager::shared().setShowToolbar(true);
    EXPECT_FALSE(toolbar->toolbar()->isHidden());
}

} // namespace
