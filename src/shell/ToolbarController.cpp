/*
 * Builds a window's toolbar from a list of identifiers and keeps it in step with the settings and
 * with the commands the window answers. Construction loads the lists and the display mode, then
 * creates the toolbar, whose controls come from a factory table or, failing that, from the item
 * catalogue. Commands travel from a QAction through perform to the target, and validation asks
 * that target by action name what to enable. m_itemViews pairs the shown identifiers with their
 * widgets and is refilled on a rebuild; display mode, validation and the view switcher work from
 * it.
 */
#include "shell/ToolbarController.h"

#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"
#include "shell/MainWindowController.h"
#include "shell/ToolbarCustomizeDialog.h"
#include "shell/ToolbarItem.h"
#include "platform/ui/SymbolIcons.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QSignalBlocker>
#include <QSplitter>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdio>

namespace {

using StandardOutput::printLine;

QString listText(const QStringList &items)
{
    return QLatin1Char('[') + items.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A gap as wide as the window's sidebar, so that the items after it start over the panes.
class TrackingSeparator : public QWidget
{
public:
    explicit TrackingSeparator(QSplitter *splitView)
        : m_splitView(splitView)
    {
        setObjectName(ToolbarController::TrackingSeparatorIdentifier);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        // The filter goes on whichever widget is first in the splitter at this moment; a sidebar
        // put there later would not be watched.
        if (QWidget *sidebar = splitView->widget(0))
            sidebar->installEventFilter(this);
        follow();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Show and Hide matter as well as Resize, because a collapsed sidebar must give its gap
        // back. The event is only observed and still reaches the sidebar.
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show || event->type() == QEvent::Hide)
            follow();
        return QWidget::eventFilter(watched, event);
    }

private:
    void follow()
    {
        // isHidden is true only for a sidebar hidden explicitly, so the gap already has its width
        // before the window is first shown. A sidebar 250 wide gives 238; one of 8, or none, gives
        // 0.
        QWidget *sidebar = m_splitView ? m_splitView->widget(0) : nullptr;
        const int width = sidebar && !sidebar->isHidden() ? sidebar->width() : 0;
        // The toolbar's own margin and handle come before the separator.
        setFixedWidth(std::max(0, width - 12));
    }

    QPointer<QSplitter> m_splitView;
};

} // namespace

// Also the fallback for an unreadable saved list. The flexible space stands in it twice, so
// identifiers are not unique keys.
const QStringList &ToolbarController::defaultItemIdentifiers()
{
    static const QStringList items{TrackingSeparatorIdentifier, "navigation", FlexibleSpaceIdentifier, "info", "view",
                                   "groupby", "favorites", "actions", "refresh", "clone", "sync", "delete",
                                   FlexibleSpaceIdentifier, "search"};
    return items;
}

// These names are what the settings store, and displayModeFromName must know each of them: a name
// it does not know reads back as IconAndLabel.
QString ToolbarController::displayModeName(DisplayMode mode)
{
    switch (mode) {
    case DisplayMode::IconOnly: return QStringLiteral("iconOnly");
    case DisplayMode::LabelOnly: return QStringLiteral("labelOnly");
    case DisplayMode::IconAndLabel: break;
    }
    return QStringLiteral("iconAndLabel");
}

// An absent setting arrives as an empty string and, like any unknown name, gives IconAndLabel.
ToolbarController::DisplayMode ToolbarController::displayModeFromName(const QString &name)
{
    if (name == QLatin1String("iconOnly"))
        return DisplayMode::IconOnly;
    if (name == QLatin1String("labelOnly"))
        return DisplayMode::LabelOnly;
    return DisplayMode::IconAndLabel;
}

// Works on its own copy of the list and writes nothing to the settings; the caller saves the
// result when `changed` says so. For example, info, sidebarTrackingSeparator, view becomes
// sidebarTrackingSeparator, info, view, search.
QStringList ToolbarController::correctedItems(QStringList items, bool *changed)
{
    bool corrected = false;
    const int separators = int(items.count(TrackingSeparatorIdentifier));
    if (separators == 0) {
        printLine(QStringLiteral("ToolbarController: Adding tracking separator to saved items"));
        items.prepend(TrackingSeparatorIdentifier);
        corrected = true;
    } else if (items.first() != TrackingSeparatorIdentifier) {
        // Reached only with at least one separator in the list, so first() has an element to read.
        // Removing them all before prepending keeps a misplaced one from staying behind.
        items.removeAll(TrackingSeparatorIdentifier);
        items.prepend(TrackingSeparatorIdentifier);
        corrected = true;
    }
    if (!items.contains(QStringLiteral("search"))) {
        printLine(QStringLiteral("ToolbarController: Search not in saved items, adding it"));
        items.append(QStringLiteral("search"));
        corrected = true;
    }
    if (changed)
        *changed = corrected;
    return items;
}

ToolbarController::ToolbarController(QMainWindow *window, QSplitter *trackingSplitView, MainWindowController *target,
                                     QObject *parent)
    : QObject(parent)
    , m_window(window)
    , m_trackingSplitView(trackingSplitView)
    , m_target(target)
{
    // The settings come first: setupToolbar builds from m_shownItems and m_displayMode, which are
    // filled here.
    loadConfiguration();
    setupToolbar();
    // A focus change may alter which commands the window answers, so the controls are checked
    // again after it.
    connect(qApp, &QApplication::focusChanged, this, &ToolbarController::scheduleValidation);
}

ToolbarController::~ToolbarController()
{
    // A search field that no toolbar item holds has no owner but us.
    if (m_searchField && !m_searchField->parent())
        delete m_searchField.data();
}

QToolBar *ToolbarController::toolbar() const { return m_toolbar; }
QLineEdit *ToolbarController::searchField() const { return m_searchField; }
QToolButton *ToolbarController::filterButton() const { return m_filterButton; }

// Fills m_displayMode, m_currentItems and m_shownItems. A corrected list is written back at once,
// while the default list used in place of an unreadable one is not saved here.
void ToolbarController::loadConfiguration()
{
    m_displayMode = displayModeFromName(SettingsStore::value(DisplayModeKey).toString());
    const QVariant saved = SettingsStore::value(ItemsKey);
    QStringList items;
    bool valid = saved.canConvert<QStringList>() && !saved.toStringList().isEmpty();
    if (valid) {
        // Every entry must be text: a list holding anything else is unreadable.
        for (const QVariant &entry : saved.toList()) {
            if (entry.typeId() != QMetaType::QString)
                valid = false;
        }
        items = saved.toStringList();
    }
    if (valid) {
        bool changed = false;
        m_currentItems = correctedItems(items, &changed);
        if (changed)
            SettingsStore::setValue(ItemsKey, m_currentItems);
    } else {
        m_currentItems = defaultItemIdentifiers();
    }
    printLine(QStringLiteral("ToolbarController: Loaded items: ") + listText(m_currentItems));

    // The arrangement made in the customise dialog wins over the item list, as long as it is readable.
    const QVariant arranged = SettingsStore::value(ConfigurationKey);
    const QStringList arrangedItems = arranged.toStringList();
    // The arranged list is taken as it stands, without correctedItems, so it may leave out the
    // search field or the separator. An empty one counts as unreadable and gives way to
    // m_currentItems.
    m_shownItems = arranged.isValid() && !arrangedItems.isEmpty() ? arrangedItems : m_currentItems;
}

// Called at construction and again by resetToDefaults. The search field has to exist before
// buildItems, which places it as the item "search".
void ToolbarController::setupToolbar()
{
    printLine(QStringLiteral("ToolbarController: setupToolbar called"));
    makeSearchField(QString());
    printLine(QStringLiteral("ToolbarController: Search field created"));

    auto *toolbar = new QToolBar(QStringLiteral("Toolbar"));
    toolbar->setObjectName(ToolbarIdentifier);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        if (!m_toolbar)
            return;
        // The menu is made anew for each request, so its check marks show the current mode. It
        // lives on the stack, which works because exec returns only after the menu has closed.
        QMenu menu;
        const std::pair<const char *, DisplayMode> modes[] = {{"Icon and Text", DisplayMode::IconAndLabel},
                                                              {"Icon Only", DisplayMode::IconOnly},
                                                              {"Text Only", DisplayMode::LabelOnly}};
        for (const auto &[title, mode] : modes) {
            QAction *entry = menu.addAction(QString::fromLatin1(title));
            entry->setCheckable(true);
            entry->setChecked(m_displayMode == mode);
            connect(entry, &QAction::triggered, this, [this, mode] { setDisplayMode(mode); });
        }
        menu.addSeparator();
        connect(menu.addAction(QStringLiteral("Customize Toolbar...")), &QAction::triggered, this,
                &ToolbarController::customize);
        menu.exec(m_toolbar->mapToGlobal(point));
    });
    m_toolbar = toolbar;
    printLine(QStringLiteral("ToolbarController: Toolbar created, setting on window"));
    // Without a window nothing would own the toolbar, so it is handed to the event loop for
    // deletion; m_toolbar then turns null and later calls return early.
    if (m_window)
        m_window->addToolBar(Qt::TopToolBarArea, toolbar);
    else
        toolbar->deleteLater();
    printLine(QStringLiteral("ToolbarController: Current items before load: ") + listText(m_currentItems));
    buildItems();
    printLine(QStringLiteral("ToolbarController: Toolbar setup complete"));
}

// The field is made without a parent, and having none is how the other methods tell that no
// toolbar item holds it. The text is set before the signal is connected, so filling it does not
// emit searchChanged.
void ToolbarController::makeSearchField(const QString &text)
{
    auto *search = new QLineEdit;
    search->setObjectName(QStringLiteral("toolbar.search"));
    search->setPlaceholderText(QStringLiteral("Search"));
    search->setClearButtonEnabled(true);
    search->setAccessibleName(QStringLiteral("Search files in current folder"));
    search->resize(200, 22);
    search->setText(text);
    connect(search, &QLineEdit::textChanged, this, &ToolbarController::searchChanged);
    m_searchField = search;
}

// Rebuilds the whole toolbar from m_shownItems. Controls are created afresh, apart from a search
// field that is still alive, so state that must survive has to be kept in members or read back
// from the target.
void ToolbarController::buildItems()
{
    if (!m_toolbar)
        return;
    // Clearing the toolbar deletes the widgets of its items, the search field among them.
    const QString searchText = m_searchField ? m_searchField->text() : QString();
    m_toolbar->clear();
    // m_searchField turns null by itself if the field was deleted with its item; the replacement
    // then takes over the text read before the clearing.
    if (!m_searchField)
        makeSearchField(searchText);
    for (const auto &[identifier, view] : std::as_const(m_itemViews)) {
        // The search field outlives its item: it is the window's, reused by the next one.
        if (view && view != m_searchField)
            view->deleteLater();
    }
    m_itemViews.clear();
    for (const QString &identifier : std::as_const(m_shownItems)) {
        // addWidget gives the field a parent, so from the second "search" in a list onwards this
        // test is true. Adding the same widget twice would move it instead of copying it.
        if (identifier == QLatin1String("search") && m_searchField->parent())
            continue; // one search field per toolbar
        // Identifiers without a control, such as a retired space or one the catalogue lacks, give
        // null. They are skipped here but stay in m_shownItems.
        if (QWidget *view = createItemView(identifier, true)) {
            m_toolbar->addWidget(view);
            view->show();
            m_itemViews.append({identifier, view});
        }
    }
    // New controls know neither the display mode nor which commands are answered, so both passes
    // follow each rebuild.
    applyDisplayMode();
    validateItems();
}

// Gives the first match, so for flexibleSpace, which may be listed twice, the later one is not
// reachable here. The result is also null when the widget has since been deleted.
QWidget *ToolbarController::itemView(const QString &identifier) const
{
    for (const auto &[id, view] : m_itemViews) {
        if (id == identifier)
            return view;
    }
    return nullptr;
}

QStringList ToolbarController::allowedItemIdentifiers() const
{
    QStringList allowed;
    for (const ToolbarItem &item : ToolbarItem::allItems()) {
        // Left out of this loop so that "search" can enter the list only through the test on
        // m_currentItems further down, and not twice.
        if (item.identifier != QLatin1String("search"))
            allowed.append(item.identifier);
    }
    allowed << FlexibleSpaceIdentifier << SpaceIdentifier << TrackingSeparatorIdentifier;
    if (!m_currentItems.contains(QStringLiteral("search")))
        allowed.append(QStringLiteral("search"));
    return allowed;
}

QAction *ToolbarController::commandAction(const QString &title, const QByteArray &action, QObject *parent)
{
    auto *command = new QAction(title, parent);
    // validateItems and showViewMode find the command through this property. An action without it
    // is passed over by both, so a new kind of command control should be made here.
    command->setProperty("velmoraAction", action);
    connect(command, &QAction::triggered, this, [this, command, action] { perform(action, command); });
    return command;
}

// Does nothing once the target is gone. `sender` is null for the navigation commands, so the
// target cannot count on having an action.
void ToolbarController::perform(const QByteArray &action, QAction *sender)
{
    if (m_target)
        m_target->performAction(action, sender);
}

namespace {

// The view switcher's segments, left to right.
int viewModeSegment(ViewMode mode)
{
    switch (mode) {
    case ViewMode::icon: return 0;
    case ViewMode::list: return 1;
    case ViewMode::column: return 2;
    }
    return 1;
}

// A control with its label underneath, as toolbar items show it.
QWidget *labelled(QWidget *control, const QString &label)
{
    auto *box = new QWidget;
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(1);
    layout->addWidget(control, 0, Qt::AlignHCenter);
    auto *text = new QLabel(label);
    // applyDisplayMode finds the label by this name to hide it in icon-only mode.
    text->setObjectName(QStringLiteral("itemLabel"));
    text->setAlignment(Qt::AlignHCenter);
    QFont font = text->font();
    // A 10 point font becomes 8.5 points.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    text->setFont(font);
    layout->addWidget(text);
    return box;
}

QToolButton *segmentButton(QAction *segment, const QString &symbol)
{
    auto *button = new QToolButton;
    button->setDefaultAction(segment);
    const QIcon icon = SymbolIcons::icon(symbol);
    if (!icon.isNull())
        segment->setIcon(icon);
    // With no icon for the symbol the button shows the action's text, so that it is never blank.
    button->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonIconOnly);
    button->setAutoRaise(true);
    return button;
}

} // namespace

// The controls that are not plain command buttons; every other identifier of the catalogue
// becomes a command button.
const QList<QPair<QString, ToolbarController::ItemFactory>> &ToolbarController::itemFactories()
{
    // The table is searched by identifier before the catalogue is asked, so an entry here takes
    // precedence over a catalogue item of the same name.
    static const QList<QPair<QString, ItemFactory>> factories = {
        {QStringLiteral("search"), &ToolbarController::makeSearchItem},
        {FlexibleSpaceIdentifier, &ToolbarController::makeSpaceItem},
        {SpaceIdentifier, &ToolbarController::makeSpaceItem},
        {TrackingSeparatorIdentifier, &ToolbarController::makeTrackingSeparator},
        // Identifiers of an older item list that stood for spaces of their own.
        {QStringLiteral("space"), &ToolbarController::makeRetiredSpaceItem},
        {QStringLiteral("flexspace"), &ToolbarController::makeRetiredSpaceItem},
        {QStringLiteral("navigation"), &ToolbarController::makeNavigationItem},
        {QStringLiteral("groupby"), &ToolbarController::makeGroupByItem},
        {QStringLiteral("view"), &ToolbarController::makeViewModeItem},
    };
    return factories;
}

// The one place where an identifier turns into a widget, for the toolbar and for previews alike.
// The result has no parent, so the caller has to place it or delete it.
QWidget *ToolbarController::createItemView(const QString &identifier, bool willBeInserted)
{
    printLine(QStringLiteral("ToolbarController: Creating item for identifier: ") + identifier
              + QStringLiteral(", willBeInserted: ") + (willBeInserted ? "true" : "false"));
    for (const auto &[id, make] : itemFactories()) {
        if (id == identifier)
            return (this->*make)(identifier, willBeInserted);
    }
    return makeCommandButton(identifier, willBeInserted);
}

QWidget *ToolbarController::makeSearchItem(const QString &, bool willBeInserted)
{
    printLine(QStringLiteral("ToolbarController: Creating search field item"));
    QLineEdit *field = willBeInserted ? m_searchField.data() : nullptr;
    if (!field) {
        field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("Search"));
        field->setEnabled(false);
    }
    field->setToolTip(QStringLiteral("Search files"));
    field->setMinimumWidth(150);
    field->setMaximumWidth(300);
    return field;
}

QWidget *ToolbarController::makeSpaceItem(const QString &identifier, bool)
{
    auto *space = new QWidget;
    space->setObjectName(identifier);
    // An expanding space takes up the free width, and several of them share it; that is what
    // pushes the items after it to the right. The other kind is a fixed 16 pixels.
    if (identifier == FlexibleSpaceIdentifier)
        space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    else
        space->setFixedWidth(16);
    return space;
}

// Without a split view there is no sidebar to follow, so null is returned and buildItems leaves
// the item out.
QWidget *ToolbarController::makeTrackingSeparator(const QString &, bool)
{
    if (!m_trackingSplitView) {
        printLine(QStringLiteral("ToolbarController: Tracking separator requested but no split view set"));
        return nullptr;
    }
    printLine(QStringLiteral("ToolbarController: Creating tracking separator with split view"));
    return new TrackingSeparator(m_trackingSplitView);
}

// Returning null lets a saved list that still holds these identifiers load, with the entries
// simply not shown.
QWidget *ToolbarController::makeRetiredSpaceItem(const QString &, bool)
{
    printLine(QStringLiteral("ToolbarController: WARNING - custom space identifier used, returning nil"));
    return nullptr;
}

// Back and forward are plain actions without the command property, because being answered by the
// window is not enough to enable them: validateItems also weighs the history flags.
QWidget *ToolbarController::makeNavigationItem(const QString &, bool willBeInserted)
{
    auto *control = new QWidget;
    control->setObjectName(QStringLiteral("navigation"));
    control->setToolTip(QStringLiteral("Navigate back/forward"));
    auto *layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    auto *back = new QAction(QStringLiteral("Back"), control);
    back->setToolTip(QStringLiteral("Go back"));
    back->setData(0);
    auto *forward = new QAction(QStringLiteral("Forward"), control);
    forward->setToolTip(QStringLiteral("Go forward"));
    forward->setData(1);
    layout->addWidget(segmentButton(back, QStringLiteral("chevron.left")));
    layout->addWidget(segmentButton(forward, QStringLiteral("chevron.right")));
    // The members must point at the toolbar's own segments. If a preview set them, validateItems
    // would switch the preview's actions and leave the real ones alone. The actions belong to the
    // control, so the pointers turn null when it is deleted.
    if (willBeInserted) {
        connect(back, &QAction::triggered, this, [this] { navigationSegmentClicked(0); });
        connect(forward, &QAction::triggered, this, [this] { navigationSegmentClicked(1); });
        m_backSegment = back;
        m_forwardSegment = forward;
    } else {
        control->setEnabled(false);
    }
    return control;
}

// The button and the box around it are separate widgets: m_itemViews holds the box, and
// validateItems looks inside it for the button by its object name.
QWidget *ToolbarController::makeGroupByItem(const QString &, bool)
{
    auto *button = new QToolButton;
    button->setObjectName(QStringLiteral("groupby"));
    button->setToolTip(QStringLiteral("Group files by criteria"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    const QIcon face = SymbolIcons::icon(QStringLiteral("square.grid.3x2"));
    if (face.isNull())
        button->setText(QStringLiteral("Group By"));
    else
        button->setIcon(face);
    button->setAccessibleName(QStringLiteral("Group By"));
    auto *menu = new QMenu(button);
    const std::pair<const char *, const char *> entries[] = {
        {"None", "groupByNone:"}, {"Size", "groupBySize:"}, {"Kind", "groupByKind:"},
        {"Modified", "groupByModified:"}, {"Created", "groupByCreated:"}, {"Added", "groupByAdded:"}};
    for (const auto &[title, action] : entries) {
        // Each entry is owned by the menu and the menu by the button, so the recursive search in
        // validateItems reaches the entries from the item's view.
        QAction *entry = commandAction(QString::fromLatin1(title), action, menu);
        entry->setCheckable(true);
        entry->setChecked(QLatin1String(title) == QLatin1String("Kind"));
        menu->addAction(entry);
    }
    button->setMenu(menu);
    return labelled(button, QStringLiteral("Group"));
}

QWidget *ToolbarController::makeViewModeItem(const QString &, bool)
{
    auto *control = new QWidget;
    control->setObjectName(QStringLiteral("viewModeControl"));
    control->setToolTip(QStringLiteral("Change view mode"));
    auto *layout = new QHBoxLayout(control);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The exclusive group unchecks the other segments when one is checked, which is why
    // showViewMode can set them one after another.
    auto *group = new QActionGroup(control);
    group->setExclusive(true);
    const std::pair<const char *, const char *> segments[] = {
        {"Icon View", "square.grid.2x2"}, {"List View", "list.bullet"}, {"Column View", "rectangle.split.3x1"}};
    int index = 0;
    for (const auto &[title, symbol] : segments) {
        QAction *segment = commandAction(QString::fromLatin1(title), "changeViewMode:", control);
        // The three segments share one command, so this index is what tells them apart, both for a
        // receiver of the action and in showViewMode.
        segment->setData(index);
        segment->setCheckable(true);
        segment->setChecked(index == viewModeSegment(m_viewMode));
        group->addAction(segment);
        layout->addWidget(segmentButton(segment, QString::fromLatin1(symbol)));
        ++index;
    }
    return labelled(control, QStringLiteral("View"));
}

// The fallback for identifiers without a factory: title, action and icon come from the catalogue,
// and an identifier it does not know gives null.
QWidget *ToolbarController::makeCommandButton(const QString &identifier, bool willBeInserted)
{
    const std::optional<ToolbarItem> item = ToolbarItem::find(identifier);
    if (!item)
        return nullptr;
    auto *button = new QToolButton;
    button->setObjectName(identifier);
    QAction *command = commandAction(item->title, item->action.toLatin1(), button);
    command->setToolTip(item->title);
    // setChecked does not emit triggered, so restoring the state sends no command back to the
    // window. A preview stays unchecked.
    if (identifier == QLatin1String("sync")) {
        command->setCheckable(true);
        // A rebuilt toolbar shows the window's synchronised browsing as it stands.
        command->setChecked(willBeInserted && m_target && m_target->syncBrowsingEnabled());
    }
    if (const std::optional<QString> symbol = ToolbarItem::systemSymbolName(item->iconName)) {
        const QIcon icon = SymbolIcons::icon(*symbol);
        if (!icon.isNull())
            command->setIcon(icon);
    }
    button->setDefaultAction(command);
    button->setAutoRaise(true);
    button->setMinimumSize(32, 32);
    // Only the inserted button is remembered, so filterButton never returns a preview's copy.
    if (identifier == QLatin1String("filter") && willBeInserted)
        m_filterButton = button;
    if (!willBeInserted)
        button->setEnabled(false);
    return button;
}

void ToolbarController::applyDisplayMode()
{
    if (!m_toolbar)
        return;
    for (const auto &[identifier, view] : std::as_const(m_itemViews)) {
        if (!view)
            continue;
        // Only bare command buttons are restyled here. Composite controls such as the navigation
        // pair or the view switcher are plain widgets, so the cast fails and their inner buttons
        // keep the style they were made with.
        if (auto *button = qobject_cast<QToolButton *>(view.data()); button && identifier != QLatin1String("groupby")) {
            const bool hasIcon = !button->icon().isNull();
            Qt::ToolButtonStyle style = Qt::ToolButtonTextUnderIcon;
            // A button without an icon falls through to text only in every mode, icon-only
            // included, since it would otherwise show nothing.
            if (m_displayMode == DisplayMode::IconOnly && hasIcon)
                style = Qt::ToolButtonIconOnly;
            else if (m_displayMode == DisplayMode::LabelOnly || !hasIcon)
                style = Qt::ToolButtonTextOnly;
            // The style is set before the size is asked for, because the size hint depends on it.
            // A hint of 58 by 40 is kept as the minimum, while 24 by 22 is raised to 32 by 32.
            button->setToolButtonStyle(style);
            // Never narrower than its label: a toolbar too short for its items moves the last
            // ones into its overflow menu instead of cutting every label to a few letters.
            button->setMinimumSize(button->sizeHint().expandedTo(QSize(32, 32)));
        }
        if (auto *label = view->findChild<QLabel *>(QStringLiteral("itemLabel")))
            label->setVisible(m_displayMode != DisplayMode::IconOnly);
    }
}

// Restyles the existing controls without a rebuild, so the search text and the check marks stay as
// they are.
void ToolbarController::setDisplayMode(DisplayMode mode)
{
    m_displayMode = mode;
    applyDisplayMode();
    saveConfiguration();
}

// Writes m_currentItems and not the shown list: the user's arrangement has its own key, written by
// setShownItems.
void ToolbarController::saveConfiguration() const
{
    SettingsStore::setValue(DisplayModeKey, displayModeName(m_displayMode));
    SettingsStore::setValue(ItemsKey, m_currentItems);
}

void ToolbarController::setShownItems(const QStringList &identifiers)
{
    // m_currentItems stays untouched, so it remains the list to go back to if the arrangement
    // cannot be read at a later start.
    m_shownItems = identifiers;
    SettingsStore::setValue(ConfigurationKey, identifiers);
    buildItems();
}

// The display mode is kept and saved again. Without a window only the lists and the settings
// change, and no toolbar is built.
void ToolbarController::resetToDefaults()
{
    m_currentItems = defaultItemIdentifiers();
    m_shownItems = m_currentItems;
    SettingsStore::remove(ConfigurationKey);
    saveConfiguration();
    // Read before the old toolbar is removed, since removeToolBar hides it and the answer would
    // then be wrong. A toolbar the user had hidden stays hidden after the reset.
    if (m_window) {
        // A fresh toolbar and search field in place of the old ones.
        const bool visible = !m_toolbar || !m_toolbar->isHidden();
        QPointer<QToolBar> old = m_toolbar;
        if (old) {
            m_window->removeToolBar(old);
            old->deleteLater();
        }
        QPointer<QLineEdit> oldSearch = m_searchField;
        // The pane goes on showing the search: the new field keeps its text.
        const QString searchText = oldSearch ? oldSearch->text() : QString();
        m_itemViews.clear();
        m_toolbar = nullptr;
        // A field held by a toolbar item goes with the old toolbar. One without a parent would be
        // lost when setupToolbar overwrites m_searchField, so it is deleted here.
        if (oldSearch && !oldSearch->parent())
            oldSearch->deleteLater();
        setupToolbar();
        if (m_searchField && !searchText.isEmpty()) {
            // The new field is already connected, so without the blocker restoring the text would
            // emit searchChanged as if the user had typed it.
            const QSignalBlocker quiet(m_searchField);
            m_searchField->setText(searchText);
        }
        if (m_toolbar)
            m_toolbar->setVisible(visible);
    }
    printLine(QStringLiteral("ToolbarController: Reset to default items: ") + listText(m_currentItems));
}

void ToolbarController::customize()
{
    if (!m_window)
        return;
    auto *dialog = new ToolbarCustomizeDialog(this, m_window);
    // open returns at once and nobody here keeps the pointer, so the dialog has to delete itself
    // when it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->open();
}

void ToolbarController::navigationSegmentClicked(int segment)
{
    if (segment == 0)
        perform("navigateBack:", nullptr);
    else if (segment == 1)
        perform("navigateForward:", nullptr);
}

// The flags are stored as well as applied, so that navigation buttons created by a later rebuild
// start in the right state.
void ToolbarController::setNavigationAvailable(bool back, bool forward)
{
    m_canGoBack = back;
    m_canGoForward = forward;
    validateItems();
}

void ToolbarController::validateItems()
{
    // Cleared first, so that a change arriving from here on can schedule another pass.
    m_validationScheduled = false;
    // Without a target no command counts as answered, so every command control ends up disabled.
    auto answers = [this](const QByteArray &action) { return m_target && m_target->respondsToAction(action); };
    if (m_backSegment)
        m_backSegment->setEnabled(m_canGoBack && answers("navigateBack:"));
    if (m_forwardSegment)
        m_forwardSegment->setEnabled(m_canGoForward && answers("navigateForward:"));
    for (const auto &[identifier, view] : std::as_const(m_itemViews)) {
        if (!view)
            continue;
        // The search covers all descendants, which takes in the entries of the group-by menu and
        // the segments of the view switcher. Actions without a command name keep their state.
        for (QAction *command : view->findChildren<QAction *>()) {
            const QByteArray action = command->property("velmoraAction").toByteArray();
            if (!action.isEmpty())
                command->setEnabled(answers(action));
        }
    }
    // The group-by button opens its menu as long as one entry works.
    if (auto *group = qobject_cast<QWidget *>(itemView(QStringLiteral("groupby")))) {
        if (auto *button = group->findChild<QToolButton *>(QStringLiteral("groupby"))) {
            bool any = false;
            for (QAction *entry : button->menu()->actions())
                any = any || entry->isEnabled();
            button->setEnabled(any);
        }
    }
}

void ToolbarController::showViewMode(ViewMode mode)
{
    // Stored before the early return, so that a view switcher added later still starts on the
    // right segment.
    m_viewMode = mode;
    const QWidget *control = itemView(QStringLiteral("view"));
    if (!control)
        return;
    for (QAction *segment : control->findChildren<QAction *>()) {
        // The name check leaves any other action inside the control alone. Checking a segment from
        // code does not emit triggered, so the target is not told to change the view again.
        if (segment->property("velmoraAction").toByteArray() == "changeViewMode:")
            segment->setChecked(segment->data().toInt() == viewModeSegment(mode));
    }
}

// Merges bursts into one pass: three focus changes before the event loop runs again lead to a
// single validateItems. The timer is tied to this object and does not fire after its destruction.
void ToolbarController::scheduleValidation()
{
    if (m_validationScheduled)
        return;
    m_validationScheduled = true;
    QTimer::singleShot(0, this, &ToolbarController::validateItems);
}
