/*
 * Builds the widget tree of one file pane and hands out its parts. The constructor stacks the bars
 * and the view stack in a column without gaps and creates the table at once. The icon and column
 * views are made on request, over the same model and the table's selection model, so a selection
 * made in one view shows in the others. That sharing holds while the table keeps the selection
 * model it got from setModel.
 */
#include "panes/PaneView.h"

#include "panes/ClickableTableView.h"
#include "panes/HoverPathControl.h"
#include "panes/PaneHeaderView.h"
#include "panes/PaneIconView.h"
#include "panes/PaneItemModel.h"
#include "panes/PaneTableStyle.h"
#include "panes/PictureScrollBar.h"

#include <QHeaderView>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

constexpr int PathBarHeight = 24;
constexpr int IndicatorBarHeight = 3;
constexpr int ActionBarHeight = 36;
const QColor systemOrange(255, 149, 0);

struct ColumnSetup {
    int width;
    int minimumWidth;
};
// Name, Size, Date Modified, Kind.
constexpr ColumnSetup columnSetup[PaneItemModel::ColumnCount] = {{250, 100}, {100, 60}, {150, 100}, {100, 60}};
// Equals the smallest minimumWidth in columnSetup; a larger value would keep Size and Kind from
// shrinking to their own 60.
constexpr int MinimumColumnWidth = 60;

ClickableTableView *makeTable(PaneItemModel *model, QWidget *parent)
{
    auto *table = new ClickableTableView(parent);
    auto *style = new PaneTableStyle;
    // setStyle takes no ownership, so the table is made the style's parent and deletes it.
    style->setParent(table);
    table->setStyle(style);
    table->setObjectName(QStringLiteral("pane.tableView"));
    table->setAccessibleName(QStringLiteral("File list"));
    table->setModel(model);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setShowGrid(false);
    // With wrapping on, cells would carry the WrapText feature and PaneTableStyle would fall back
    // to measuring and drawing them the ordinary way.
    table->setWordWrap(false);
    table->setTextElideMode(Qt::ElideRight);
    table->setIconSize(QSize(16, 16));
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollBar(new PictureScrollBar(Qt::Horizontal, table));
    table->setVerticalScrollBar(new PictureScrollBar(Qt::Vertical, table));
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->verticalHeader()->hide();
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Worked out once from the font the table has now: a font height of 16 gives rows of 22
    // pixels.
    table->verticalHeader()->setDefaultSectionSize(table->fontMetrics().height() + 6);
    table->setDragEnabled(true);
    table->setAcceptDrops(true);
    table->viewport()->setAcceptDrops(true);
    table->setDragDropMode(QAbstractItemView::DragDrop);
    table->setDropIndicatorShown(false);
    QHeaderView *header = table->horizontalHeader();
    header->setSectionsMovable(true);
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    header->setHighlightSections(false);
    header->setMinimumSectionSize(MinimumColumnWidth);
    // The last visible column takes the width left over: in a viewport 600 wide, 250 + 100 + 150
    // leaves 100 for Kind.
    header->setStretchLastSection(true);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Needs the model set above, since the header has no sections to resize before that.
    for (int column = 0; column < PaneItemModel::ColumnCount; ++column)
        header->resizeSection(column, columnSetup[column].width);
    // The header knows one minimum for all columns; Name and Date Modified keep a wider one.
    QObject::connect(header, &QHeaderView::sectionResized, header, [header](int column, int, int size) {
        // Narrowing Name to 80 sets it back to 100; that emits the signal again, but 100 is not
        // below the minimum, so it ends there.
        if (column >= 0 && column < PaneItemModel::ColumnCount && size < columnSetup[column].minimumWidth)
            header->resizeSection(column, columnSetup[column].minimumWidth);
    });
    return table;
}

} // namespace

PaneView::PaneView(PaneItemModel *model, const PaneCommandTable *commands, PaneDropTarget *dropTarget, QWidget *parent)
    : ClickableContainerView(parent), m_model(model), m_commands(commands), m_dropTarget(dropTarget)
{
    resize(600, 400);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_pathControl = new HoverPathControl(this);
    m_pathControl->setFixedHeight(PathBarHeight);
    QFont pathFont = m_pathControl->font();
    pathFont.setPixelSize(11);
    m_pathControl->setFont(pathFont);

    m_indicatorBar = new QWidget(this);
    m_indicatorBar->setFixedHeight(IndicatorBarHeight);
    QPalette indicatorPalette = m_indicatorBar->palette();
    indicatorPalette.setColor(QPalette::Window, systemOrange);
    m_indicatorBar->setPalette(indicatorPalette);
    m_indicatorBar->setAutoFillBackground(true);
    // A hidden bar takes no height in the layout, and one hidden explicitly stays so when the pane
    // is shown.
    m_indicatorBar->hide();

    m_actionBar = new QWidget(this);
    m_actionBar->setFixedHeight(ActionBarHeight);
    m_actionBar->setBackgroundRole(QPalette::Base);
    m_actionBar->setAutoFillBackground(true);
    m_actionBar->hide();

    m_viewStack = new QStackedWidget(this);
    m_tableView = makeTable(model, m_viewStack);
    m_tableView->setCommandTable(commands);
    m_tableView->setDropTarget(dropTarget);
    m_viewStack->addWidget(m_tableView);

    layout->addWidget(m_pathControl);
    layout->addWidget(m_indicatorBar);
    layout->addWidget(m_actionBar);
    // Only the stack stretches: of a height of 400 it gets 376 under the path bar alone, 337 with
    // both other bars shown.
    layout->addWidget(m_viewStack, 1);
}

PaneIconView *PaneView::addIconView()
{
    auto *icons = new PaneIconView(m_model, m_tableView->selectionModel(), m_viewStack);
    icons->setCommandTable(m_commands);
    icons->setDropTarget(m_dropTarget);
    return icons;
}

PaneColumnView *PaneView::addColumnView(PaneColumnView::PaneSource source)
{
    // `source` is a by-value copy, so whatever the caller put in these two fields is overwritten
    // here without touching its own object; both must be set before the move below.
    source.model = m_model;
    source.listSelection = m_tableView->selectionModel();
    auto *columns = new PaneColumnView(std::move(source), m_viewStack);
    columns->setCommandTable(m_commands);
    return columns;
}
