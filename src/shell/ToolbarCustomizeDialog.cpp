#include "shell/ToolbarCustomizeDialog.h"

#include "shell/ToolbarController.h"
#include "shell/ToolbarItem.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int IdentifierRole = Qt::UserRole;

QListWidgetItem *makeRow(const QString &identifier)
{
    auto *row = new QListWidgetItem(ToolbarCustomizeDialog::titleFor(identifier));
    row->setData(IdentifierRole, identifier);
    return row;
}

} // namespace

ToolbarCustomizeDialog::ToolbarCustomizeDialog(ToolbarController *controller, QWidget *parent)
    : QDialog(parent)
    , m_controller(controller)
    , m_available(new QListWidget)
    , m_shown(new QListWidget)
    , m_displayMode(new QComboBox)
    , m_defaultSet(new QPushButton(QStringLiteral("Use Default Set")))
    , m_done(new QPushButton(QStringLiteral("Done")))
{
    setWindowTitle(QStringLiteral("Customize Toolbar"));
    resize(560, 420);

    for (const QString &identifier : controller->shownItems())
        m_shown->addItem(makeRow(identifier));
    fillAvailable();
    m_available->setSelectionMode(QAbstractItemView::ExtendedSelection);

    auto *add = new QPushButton(QStringLiteral("Add"));
    auto *remove = new QPushButton(QStringLiteral("Remove"));
    auto *up = new QPushButton(QStringLiteral("Move Up"));
    auto *down = new QPushButton(QStringLiteral("Move Down"));
    connect(add, &QPushButton::clicked, this, &ToolbarCustomizeDialog::addSelected);
    connect(remove, &QPushButton::clicked, this, &ToolbarCustomizeDialog::removeSelected);
    connect(up, &QPushButton::clicked, this, [this] { moveSelected(-1); });
    connect(down, &QPushButton::clicked, this, [this] { moveSelected(1); });
    connect(m_available, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizeDialog::addSelected);
    connect(m_shown, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizeDialog::removeSelected);

    auto *buttons = new QVBoxLayout;
    buttons->addStretch();
    for (QPushButton *button : {add, remove, up, down})
        buttons->addWidget(button);
    buttons->addStretch();

    auto *lists = new QGridLayout;
    lists->addWidget(new QLabel(QStringLiteral("Available items:")), 0, 0);
    lists->addWidget(new QLabel(QStringLiteral("Toolbar items:")), 0, 2);
    lists->addWidget(m_available, 1, 0);
    lists->addLayout(buttons, 1, 1);
    lists->addWidget(m_shown, 1, 2);

    m_displayMode->addItem(QStringLiteral("Icon and Text"), int(ToolbarController::DisplayMode::IconAndLabel));
    m_displayMode->addItem(QStringLiteral("Icon Only"), int(ToolbarController::DisplayMode::IconOnly));
    m_displayMode->addItem(QStringLiteral("Text Only"), int(ToolbarController::DisplayMode::LabelOnly));
    m_displayMode->setCurrentIndex(m_displayMode->findData(int(controller->displayMode())));

    auto *footer = new QHBoxLayout;
    footer->addWidget(new QLabel(QStringLiteral("Show:")));
    footer->addWidget(m_displayMode);
    footer->addStretch();
    footer->addWidget(m_defaultSet);
    footer->addWidget(m_done);
    m_done->setDefault(true);
    connect(m_defaultSet, &QPushButton::clicked, this, &ToolbarCustomizeDialog::useDefaultSet);
    connect(m_done, &QPushButton::clicked, this, &ToolbarCustomizeDialog::applyAndClose);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(lists, 1);
    layout->addLayout(footer);
}

QString ToolbarCustomizeDialog::titleFor(const QString &identifier)
{
    if (identifier == ToolbarController::FlexibleSpaceIdentifier)
        return QStringLiteral("Flexible Space");
    if (identifier == ToolbarController::SpaceIdentifier)
        return QStringLiteral("Space");
    if (identifier == ToolbarController::TrackingSeparatorIdentifier)
        return QStringLiteral("Sidebar Separator");
    if (identifier == QLatin1String("groupby"))
        return QStringLiteral("Group By");
    const std::optional<ToolbarItem> item = ToolbarItem::find(identifier);
    return item ? item->title : identifier;
}

QStringList ToolbarCustomizeDialog::shownIdentifiers() const
{
    QStringList identifiers;
    for (int row = 0; row < m_shown->count(); ++row)
        identifiers.append(m_shown->item(row)->data(IdentifierRole).toString());
    return identifiers;
}

void ToolbarCustomizeDialog::fillAvailable()
{
    m_available->clear();
    if (!m_controller)
        return;
    QStringList allowed = m_controller->allowedItemIdentifiers();
    // One search field and one separator per toolbar: offered only while the list lacks them.
    const QStringList shown = shownIdentifiers();
    for (const QString &single : {QStringLiteral("search"), ToolbarController::TrackingSeparatorIdentifier}) {
        allowed.removeAll(single);
        if (!shown.contains(single))
            allowed.append(single);
    }
    for (const QString &identifier : allowed)
        m_available->addItem(makeRow(identifier));
}

void ToolbarCustomizeDialog::addSelected()
{
    const int at = m_shown->currentRow() >= 0 ? m_shown->currentRow() + 1 : m_shown->count();
    int offset = 0;
    for (QListWidgetItem *row : m_available->selectedItems())
        m_shown->insertItem(at + offset++, makeRow(row->data(IdentifierRole).toString()));
    fillAvailable();
}

void ToolbarCustomizeDialog::removeSelected()
{
    for (QListWidgetItem *row : m_shown->selectedItems())
        delete row;
    fillAvailable();
}

void ToolbarCustomizeDialog::moveSelected(int offset)
{
    const int row = m_shown->currentRow();
    const int target = row + offset;
    if (row < 0 || target < 0 || target >= m_shown->count())
        return;
    QListWidgetItem *item = m_shown->takeItem(row);
    m_shown->insertItem(target, item);
    m_shown->setCurrentRow(target);
}

void ToolbarCustomizeDialog::useDefaultSet()
{
    if (m_controller)
        m_controller->resetToDefaults();
    reject();
}

void ToolbarCustomizeDialog::applyAndClose()
{
    if (m_controller) {
        const auto mode = ToolbarController::DisplayMode(m_displayMode->currentData().toInt());
        if (mode != m_controller->displayMode())
            m_controller->setDisplayMode(mode);
        if (shownIdentifiers() != m_controller->shownItems())
            m_controller->setShownItems(shownIdentifiers());
    }
    accept();
}
