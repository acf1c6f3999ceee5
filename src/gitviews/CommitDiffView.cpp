/*
 * Shows one commit as a list of changed files beside either a summary or the selected file's diff,
 * in two panes or one. configure starts loadDiff, which reads the diff and full message in the
 * background and hands over to diffArrived or diffFailed. diffArrived fills the list, writes the
 * summary and selects the first file; from then on the table's selection signal drives rendering
 * through renderSelected, as does a change of display mode. A shared flag per load lets a newer
 * load, or the destructor, stop an older one.
 */
#include "gitviews/CommitDiffView.h"

#include "gitviews/CommitMessageText.h"
#include "platform/VisibleName.h"

#include "git/DescribedError.h"
#include "git/GitDiffManager.h"
#include "git/GitHistoryManager.h"
#include "platform/NativePath.h"
#include "platform/FreedMemory.h"
#include "platform/HandBack.h"
#include "platform/ui/ToolWindow.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int ToolbarHeight = 44;
constexpr int FileListMinimumWidth = 250;
constexpr int StatsColumnWidth = 80;
constexpr int FileListInitialWidth = 350;
constexpr int DiffAreaMinimumWidth = 200;
constexpr int PaneHeaderHeight = 24;
// fillFileList stores these two roles on the name column's items, and FileCellDelegate reads them
// back when painting.
constexpr int StatusRole = Qt::UserRole;
constexpr int StatusColorRole = Qt::UserRole + 1;

// Two of the colours come from the palette, so untracked and unmodified files suit light and dark
// themes. fillFileList stores the result in the item, so a later palette change shows only when
// the list is filled again.
QColor statusColor(GitFileDiffStatus status)
{
    const QPalette palette = QGuiApplication::palette();
    QColor tertiary = palette.color(QPalette::Text);
    tertiary.setAlphaF(0.3f);
    switch (status) {
    case GitFileDiffStatus::added: return QColor(52, 199, 89);
    case GitFileDiffStatus::deleted: return QColor(255, 59, 48);
    case GitFileDiffStatus::modified: return QColor(255, 149, 0);
    case GitFileDiffStatus::renamed: return QColor(50, 173, 230);
    case GitFileDiffStatus::copied: return QColor(175, 82, 222);
    case GitFileDiffStatus::untracked: return tertiary;
    case GitFileDiffStatus::typeChanged: return QColor(255, 204, 0);
    case GitFileDiffStatus::unmodified: return palette.color(QPalette::PlaceholderText);
    case GitFileDiffStatus::conflicted: return QColor(255, 59, 48);
    }
    // Reached only for a value outside the cases above. Leaving out a default label lets the
    // compiler point to a status added later.
    return palette.color(QPalette::Text);
}

QFont fixedFont(int pointSize, QFont::Weight weight = QFont::Normal)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

// The file cell: the status letter in its colour, then the path, cut in the middle when narrow.
class FileCellDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem background = option;
        initStyleOption(&background, index);
        background.text.clear();
        QStyle *style = background.widget ? background.widget->style() : QApplication::style();
        // With the text cleared, the style draws the cell's background and selection, and the
        // letter and path go on top.
        style->drawControl(QStyle::CE_ItemViewItem, &background, painter, background.widget);

        painter->save();
        QRect area = option.rect.adjusted(2, 0, -2, 0);
        QFont letterFont = option.font;
        letterFont.setPointSize(10);
        painter->setFont(letterFont);
        const QString letter = index.data(StatusRole).toString();
        // The letter's cell is as wide as a "W" whatever the letter, so the paths of all rows line
        // up. If that is 10 pixels in a cell starting at 0, the path starts at 2 + 10 + 4 = 16.
        const int letterWidth = QFontMetrics(letterFont).horizontalAdvance(QStringLiteral("W"));
        painter->setPen(index.data(StatusColorRole).value<QColor>());
        painter->drawText(QRect(area.left(), area.top(), letterWidth, area.height()), Qt::AlignCenter, letter);
        // setLeft keeps the right edge in place, so the width shrinks by as much and the path is
        // elided to the room really left.
        area.setLeft(area.left() + letterWidth + 4);
        QFont pathFont = option.font;
        pathFont.setPointSize(11);
        painter->setFont(pathFont);
        // Only the path switches colour on a selected row; the letter keeps its status colour.
        painter->setPen(option.palette.color(option.state & QStyle::State_Selected ? QPalette::HighlightedText
                                                                                   : QPalette::Text));
        const QString path = QFontMetrics(pathFont).elidedText(index.data(Qt::DisplayRole).toString(),
                                                               Qt::ElideMiddle, area.width());
        painter->drawText(area, Qt::AlignVCenter | Qt::AlignLeft, path);
        painter->restore();
    }
};

QPlainTextEdit *makeTextView(QWidget *parent)
{
    auto *view = new QPlainTextEdit(parent);
    view->setReadOnly(true);
    // Set after setReadOnly, which resets the interaction flags and would drop selection by
    // keyboard.
    view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Lines never wrap: a long line scrolls sideways.
    view->setLineWrapMode(QPlainTextEdit::NoWrap);
    view->setFrameShape(QFrame::NoFrame);
    view->setFont(fixedFont(11));
    view->document()->setDocumentMargin(4);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    return view;
}

} // namespace

// The order of the setup calls is fixed. The toolbar and splitter need the layout, the file list
// and diff area need the splitter, and the list must go in before the diff area because later
// calls address them as 0 and 1.
CommitDiffView::CommitDiffView(QWidget *parent) : QWidget(parent)
{
    resize(900, 700);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setupToolbar();
    setupSplitView();
    setupFileList();
    setupDiffViews();
}

CommitDiffView::~CommitDiffView()
{
    // A diff still being read for this window stops at its next file.
    if (m_loadCancelled)
        m_loadCancelled->store(true);
    // The worker shares ownership of the cancel flag set above, so it can go on reading it after
    // this object is gone.
    stopBackgroundRendering();
    // A large commit's lines and documents go with the window.
    FreedMemory::giveBackAfterWindowCloses();
}

// Gives "Changes in abc1234: Fix typo" for a window opened from the history and "Commit: abc1234 -
// Fix typo" otherwise.
QString CommitDiffView::windowTitle(const GitCommit &commit, WindowKind kind)
{
    if (kind == WindowKind::history)
        return QStringLiteral("Changes in ") + commit.shortHash + QStringLiteral(": ") + commit.summary();
    return QStringLiteral("Commit: ") + commit.shortHash + QStringLiteral(" - ") + commit.summary();
}

CommitDiffView *CommitDiffView::openWindow(const GitCommit &commit,
                                           const GitRepositoryPtr &repository, WindowKind kind,
                                           QWidget *opener)
{
    auto *controller = new CommitDiffView();
    // This only starts the load, so the window can appear before the diff is there; the answer
    // comes in later through diffArrived or diffFailed.
    controller->configure(commit, repository);
    const bool fromHistory = kind == WindowKind::history;
    ToolWindowFrame frame;
    frame.title = windowTitle(commit, kind);
    frame.size = fromHistory ? QSize(1100, 700) : QSize(900, 600);
    frame.minimum = fromHistory ? QSize(800, 500) : QSize(540, 360);
    presentToolWindow(controller, opener, frame);
    return controller;
}

// Building the view

void CommitDiffView::setupToolbar()
{
    m_toolbar = new QWidget(this);
    m_toolbar->setFixedHeight(ToolbarHeight);
    m_toolbar->setBackgroundRole(QPalette::Button);
    m_toolbar->setAutoFillBackground(true);
    auto *bar = new QHBoxLayout(m_toolbar);
    bar->setContentsMargins(12, 0, 12, 0);
    bar->setSpacing(12);
    m_summaryLabel = new QLabel(m_toolbar);
    QFont font = m_summaryLabel->font();
    font.setPointSize(12);
    font.setWeight(QFont::Medium);
    m_summaryLabel->setFont(font);
    m_summaryLabel->setMinimumWidth(0);
    // Ignoring the width hint keeps a long commit summary from forcing the window wider; the label
    // takes only what the mode selector leaves.
    m_summaryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bar->addWidget(m_summaryLabel, 1);
    m_modeSelector = new QTabBar(m_toolbar);
    m_modeSelector->setObjectName(QStringLiteral("commitDiff.modeSelector"));
    m_modeSelector->setDrawBase(false);
    m_modeSelector->addTab(QStringLiteral("Unified"));
    m_modeSelector->addTab(QStringLiteral("Side by Side"));
    // Chosen before the signal is connected, because setDisplayMode uses the diff container and
    // the file table, which later setup steps create. Connecting earlier would reach them while
    // they do not exist.
    m_modeSelector->setCurrentIndex(1);
    connect(m_modeSelector, &QTabBar::currentChanged, this, [this](int index) {
        setDisplayMode(index == 0 ? DiffDisplayMode::unified : DiffDisplayMode::sideBySide);
    });
    bar->addWidget(m_modeSelector);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_toolbar);
}

void CommitDiffView::setupSplitView()
{
    m_splitView = new QSplitter(Qt::Horizontal, this);
    m_splitView->setChildrenCollapsible(false);
    m_splitView->setHandleWidth(1);
    static_cast<QVBoxLayout *>(layout())->addWidget(m_splitView, 1);
}

void CommitDiffView::setupFileList()
{
    m_fileListTableView = new QTableWidget(0, 2, m_splitView);
    QTableWidget *table = m_fileListTableView;
    table->setHorizontalHeaderLabels({QStringLiteral("Changed Files"), QStringLiteral("+/-")});
    table->setMinimumWidth(FileListMinimumWidth);
    table->setFrameShape(QFrame::NoFrame);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setAlternatingRowColors(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(22);
    table->setWordWrap(false);
    table->setItemDelegateForColumn(0, new FileCellDelegate(table));
    QHeaderView *header = table->horizontalHeader();
    header->setMinimumSectionSize(60);
    // The name column takes whatever the counts column leaves, so widening the counts in
    // fillFileList narrows the names and needs no horizontal scroll bar.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    header->setSectionResizeMode(1, QHeaderView::Interactive);
    header->resizeSection(1, StatsColumnWidth);
    // The one route from a selection to a rendered diff, whether it came from the mouse, the
    // keyboard or selectFile.
    connect(table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { renderSelected(); });
    m_splitView->addWidget(table);
    m_splitView->setCollapsible(0, false);
}

// Tints the strip with the caption's colour at 15% opacity and writes the caption in the same
// colour at full strength.
QWidget *CommitDiffView::makePaneHeader(const QString &caption, const QColor &color, QWidget *parent)
{
    auto *header = new QWidget(parent);
    header->setFixedHeight(PaneHeaderHeight);
    QColor background = color;
    background.setAlphaF(0.15f);
    QPalette palette = header->palette();
    palette.setColor(QPalette::Window, background);
    header->setPalette(palette);
    // Without this the header would not paint the Window colour set on its palette.
    header->setAutoFillBackground(true);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(8, 0, 8, 0);
    auto *label = new QLabel(caption, header);
    QFont font = label->font();
    font.setPointSize(11);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    QPalette text = label->palette();
    text.setColor(QPalette::WindowText, color);
    label->setPalette(text);
    row->addWidget(label);
    row->addStretch(1);
    return header;
}

void CommitDiffView::setupDiffViews()
{
    m_diffContainer = new QStackedWidget(m_splitView);
    m_diffContainer->setMinimumWidth(DiffAreaMinimumWidth);
    m_diffSplitView = new QSplitter(Qt::Horizontal, m_diffContainer);
    m_diffSplitView->setChildrenCollapsible(false);
    m_diffSplitView->setHandleWidth(1);
    // `view` is a reference to the member pointer, so each call both builds a pane and stores its
    // text view. Panes join the splitter in call order, which puts the old side on the left.
    const auto side = [this](const QString &caption, const QColor &color, QPlainTextEdit *&view) {
        auto *pane = new QWidget(m_diffSplitView);
        pane->setMinimumWidth(100);
        auto *column = new QVBoxLayout(pane);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(0);
        column->addWidget(makePaneHeader(caption, color, pane));
        view = makeTextView(pane);
        column->addWidget(view, 1);
        m_diffSplitView->addWidget(pane);
    };
    side(QStringLiteral("Old"), QColor(255, 59, 48), m_leftTextView);
    side(QStringLiteral("New"), QColor(52, 199, 89), m_rightTextView);
    // Beneath the old side, where the summary is, while its message is cut.
    QWidget *leftPane = m_leftTextView->parentWidget();
    // The text view was created with the pane as parent, so parentWidget() is that pane and its
    // layout is the QVBoxLayout cast below.
    m_showAllButton = new QPushButton(QStringLiteral("Show all"), leftPane);
    m_showAllButton->setAutoDefault(false);
    m_showAllButton->hide();
    static_cast<QVBoxLayout *>(leftPane->layout())->addWidget(m_showAllButton, 0, Qt::AlignLeft);
    connect(m_showAllButton, &QPushButton::clicked, this, &CommitDiffView::showWholeMessage);
    m_unifiedTextView = makeTextView(m_diffContainer);
    m_diffContainer->addWidget(m_diffSplitView);
    m_diffContainer->addWidget(m_unifiedTextView);
    // Matches the "Side by Side" tab picked in setupToolbar, where no signal was connected yet to
    // switch the page.
    m_diffContainer->setCurrentWidget(m_diffSplitView);
    m_splitView->addWidget(m_diffContainer);
    m_splitView->setCollapsible(1, false);
    // A resized window resizes the diff area; the file list keeps its width.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    // Has to come last, as it connects the scroll bars of both text views.
    setupScrollSync();
}

void CommitDiffView::setupScrollSync()
{
    // Only the vertical positions are tied; each side keeps its own horizontal position. The
    // flag stops the scroll a handler causes from echoing back.
    const auto follow = [this](QPlainTextEdit *from, QPlainTextEdit *to) {
        // If the left side moves to 120, the flag goes down, the right side is set to 120, and the
        // right side's own handler sees the flag down and returns. setValue clamps to the target's
        // range, so a shorter side just stops at its end.
        const auto scrolled = [this, from, to] {
            if (!m_isScrollSyncEnabled)
                return;
            m_isScrollSyncEnabled = false;
            to->verticalScrollBar()->setValue(from->verticalScrollBar()->value());
            m_isScrollSyncEnabled = true;
        };
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
        // A view that scrolls itself to follow its cursor (Ctrl+End, Page Down, arrow keys) moves
        // its scroll bar with the bar's signals blocked; it reports the move only as an update
        // request with a vertical offset.
        connect(from, &QPlainTextEdit::updateRequest, this, [scrolled](const QRect &, int dy) {
            if (dy != 0)
                scrolled();
        });
    };
    follow(m_leftTextView, m_rightTextView);
    follow(m_rightTextView, m_leftTextView);
}

// Layout

void CommitDiffView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeDividers();
}

void CommitDiffView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeDividers();
}

// Called on show, on resize and on each return to two panes, because a splitter cannot be divided
// sensibly before it has a width. Each flag drops only once its sizes are applied, so a divider
// the user has dragged is not reset by later resizing.
void CommitDiffView::placeDividers()
{
    const int total = m_splitView->width();
    if (m_needsInitialSplitViewLayout && total > 0) {
        // A 900 pixel splitter gives 350 and 550. At 500 the remainder would be 150, so 200 is
        // asked for instead and the splitter scales both sizes to fit.
        m_splitView->setSizes({FileListInitialWidth, std::max(DiffAreaMinimumWidth, total - FileListInitialWidth)});
        m_needsInitialSplitViewLayout = false;
    }
    // Skipped in unified mode, where the flag stays up until the two panes are shown again.
    if (m_needsInitialDiffLayout && m_displayMode == DiffDisplayMode::sideBySide) {
        // Forces pending geometry through first; otherwise the width read next could be from
        // before the resize or page switch.
        m_diffContainer->layout()->activate();
        const int width = m_diffSplitView->width();
        if (width > 0) {
            // A width of 541 with a 1 pixel handle gives 270 for each side.
            const int half = (width - m_diffSplitView->handleWidth()) / 2;
            m_diffSplitView->setSizes({half, half});
            m_needsInitialDiffLayout = false;
        }
    }
}

// Loading

void CommitDiffView::configure(const GitCommit &commit, const GitRepositoryPtr &repository)
{
    m_commit = commit;
    m_repository = repository;
    loadDiff();
}

void CommitDiffView::loadDiff()
{
    // Without both a commit and a repository nothing starts, and diffLoaded is not emitted.
    if (!m_commit || !m_repository)
        return;
    m_summaryLabel->setText(m_commit->shortHash + QStringLiteral(": ") + m_commit->summary());
    // Local copies for the worker, which does not capture `this` and so never reads members the
    // GUI thread may change.
    const GitCommit commit = *m_commit;
    const GitRepositoryPtr repository = m_repository;
    struct Loaded {
        QList<GitFileDiff> files;
        QString message;
    };
    // Only the newest load is shown: an older one still running stops and its answer is dropped.
    if (m_loadCancelled)
        m_loadCancelled->store(true);
    // Each load has a flag of its own, shared by the window, the worker and the callback. Reusing
    // one flag would revive an older load as soon as it was reset for the new one.
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_loadCancelled = cancelled;
    HandBack::run<Loaded>(this, [commit, repository, cancelled] {
        Loaded loaded;
        // An exception from here is not caught in the worker; it surfaces at finished.result() in
        // the callback, which shows it as the load's error.
        loaded.files = GitDiffManager()
                           .commitDiff(commit, *repository, [cancelled] { return cancelled->load(); })
                           .fileDiffs;
        // The history hands over commits that carry only their subject line.
        loaded.message = commit.message;
        try {
            // Failing to read the full message does not fail the load: the message assigned above
            // stays, and the diff is still shown.
            loaded.message = GitHistoryManager().fullCommitMessage(commit.id, *repository);
        } catch (const std::exception &) {
        }
        return loaded;
    }, [this, cancelled](QFuture<Loaded> finished) {
        // Tested before result() is called, so neither the files nor the error of a superseded
        // load reaches the window.
        if (cancelled->load())
            return;
        Loaded loaded;
        try {
            loaded = finished.result();
        } catch (const std::exception &error) {
            diffFailed(describeError(error));
            return;
        }
        diffArrived(loaded.files, loaded.message);
    });
}

// The list is filled without signals and the summary written before the first file is selected,
// since that selection triggers rendering. A commit without files selects nothing, so its summary
// stays on view. The signal comes last, when list and panes are set.
void CommitDiffView::diffArrived(const QList<GitFileDiff> &files, const QString &message)
{
    m_diffFiles = files;
    m_message = message;
    fillFileList();
    showCommitSummary(m_diffFiles);
    if (!m_diffFiles.isEmpty())
        selectFile(0);
    emit diffLoaded();
}

void CommitDiffView::diffFailed(const QString &description)
{
    stopBackgroundRendering();
    leaveSummary();
    m_leftTextView->setPlainText(QStringLiteral("Error loading diff: ") + description);
    m_rightTextView->setPlainText(QString());
    // Also emitted on failure, so a listener learns that loading has ended, not that it succeeded.
    emit diffLoaded();
}

void CommitDiffView::fillFileList()
{
    QTableWidget *table = m_fileListTableView;
    // Keeps renderSelected from running while rows are being replaced. The blocker ends with this
    // method, before diffArrived calls selectFile, which depends on the signal.
    const QSignalBlocker quiet(table->selectionModel());
    table->clearContents();
    table->setRowCount(int(m_diffFiles.size()));
    const QColor secondary = palette().color(QPalette::PlaceholderText);
    // Table row n must stay file n of m_diffFiles, because renderSelected uses the selected row as
    // an index into that list. Sorting the table on its own would show the wrong diff.
    for (int row = 0; row < m_diffFiles.size(); ++row) {
        const GitFileDiff &file = m_diffFiles.at(row);
        // A byte that is not UTF-8 shows as "\xFF" and a line break as a symbol: one row per file,
        // and look-alike names that differ.
        const QString shown = NativePath::visibleName(file.exactPath());
        auto *name = new QTableWidgetItem(shown);
        name->setData(StatusRole, gitFileDiffStatusRawValue(file.status));
        name->setData(StatusColorRole, statusColor(file.status));
        name->setToolTip(shown);
        table->setItem(row, 0, name);
        auto *stats = new QTableWidgetItem(statsText(file));
        stats->setFont(fixedFont(9));
        stats->setForeground(secondary);
        table->setItem(row, 1, stats);
    }
    // Large counts ("+5000/-5000") need more than the column's usual width: widen it rather than
    // cut the figures; the name column gives up the room.
    table->resizeColumnToContents(1);
    // The column has been fitted to its contents, which may have made it narrower than usual:
    // fitted to 52 it goes back to 80, while 110 stays.
    table->setColumnWidth(1, std::max(StatsColumnWidth, table->columnWidth(1)));
}

// A row outside the list is ignored and the present selection kept.
void CommitDiffView::selectFile(int row)
{
    if (row < 0 || row >= m_diffFiles.size())
        return;
    // A change of selection renders the file itself; only a row chosen again is rendered here.
    if (selectedRow() == row) {
        renderSelected();
        return;
    }
    m_fileListTableView->selectRow(row);
}

// Selection is limited to a single whole row, so the first entry is the only one; -1 means that
// nothing is selected.
int CommitDiffView::selectedRow() const
{
    const QModelIndexList rows = m_fileListTableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void CommitDiffView::renderSelected()
{
    const int row = selectedRow();
    // Covers the -1 of an empty selection, so switching modes with no file chosen leaves the
    // panes' text alone.
    if (row < 0 || row >= m_diffFiles.size())
        return;
    render(m_diffFiles.at(row), m_displayMode);
}

void CommitDiffView::setDisplayMode(DiffDisplayMode mode)
{
    // Stored first, because placeDividers tests it and renderSelected passes it on.
    m_displayMode = mode;
    {
        // Moving the tab would emit currentChanged and call this method again. When the call came
        // from the tab itself, the index already matches.
        const QSignalBlocker quiet(m_modeSelector);
        m_modeSelector->setCurrentIndex(mode == DiffDisplayMode::unified ? 0 : 1);
    }
    if (mode == DiffDisplayMode::sideBySide) {
        m_diffContainer->setCurrentWidget(m_diffSplitView);
        // Each return to the two sides centres their divider again.
        m_needsInitialDiffLayout = true;
        // Follows the page switch, so the two panes are the current page when their width is read.
        placeDividers();
    } else {
        m_diffContainer->setCurrentWidget(m_unifiedTextView);
    }
    // The file was rendered for the other mode, so it is rendered again for the views now showing.
    renderSelected();
}

// Summary and counts

int CommitDiffView::addedLines(const GitFileDiff &file)
{
    // Counted afresh from the hunks on each call; a file without hunks gives 0.
    int count = 0;
    for (const GitDiffHunk &hunk : file.hunks)
        for (const GitDiffLine &line : hunk.lines)
            count += line.type == GitDiffLineType::addition ? 1 : 0;
    return count;
}

int CommitDiffView::deletedLines(const GitFileDiff &file)
{
    int count = 0;
    for (const GitDiffHunk &hunk : file.hunks)
        for (const GitDiffLine &line : hunk.lines)
            count += line.type == GitDiffLineType::deletion ? 1 : 0;
    return count;
}

QString CommitDiffView::statsText(const GitFileDiff &file)
{
    return QStringLiteral("+%1/-%2").arg(addedLines(file)).arg(deletedLines(file));
}

QString CommitDiffView::summaryText(const std::optional<GitCommit> &commit, const QString &message,
                                    const QList<GitFileDiff> &files, qsizetype messageLimit)
{
    // Adds an "s" for every number but 1: "1 file", "0 files", "3 files".
    const auto plural = [](int n, const char *word) {
        return QStringLiteral("%1 %2%3").arg(n).arg(QLatin1String(word), n == 1 ? QString() : QStringLiteral("s"));
    };
    int added = 0, deleted = 0;
    for (const GitFileDiff &file : files) {
        added += addedLines(file);
        deleted += deletedLines(file);
    }
    QStringList lines;
    // The labels are written even without a commit; their values are then empty, as in "Author:
    // <>".
    lines << QStringLiteral("Commit: ") + (commit ? commit->id : QString());
    lines << QStringLiteral("Author: ") + (commit ? VisibleName::of(commit->author.name) : QString()) + QStringLiteral(" <")
                 + (commit ? VisibleName::of(commit->author.email) : QString()) + QLatin1Char('>');
    // A message of megabytes would hold the GUI thread while it is laid out: its beginning, and
    // the rest when "Show all" asks for it.
    const CommitMessageText::Shown shown = CommitMessageText::forDisplay(message, messageLimit);
    // The omission note is joined straight onto the shortened text, and only when something was
    // left out.
    lines << QString()
          << (shown.omitted > 0 ? shown.text + CommitMessageText::omissionNote(shown.omitted) : shown.text)
          << QString() << QStringLiteral("---");
    lines << plural(int(files.size()), "file") + QStringLiteral(" changed");
    lines << plural(added, "insertion") + QStringLiteral("(+)");
    lines << plural(deleted, "deletion") + QStringLiteral("(-)");
    lines << QString() << QStringLiteral("Files:");
    for (const GitFileDiff &file : files) {
        const QString letter = gitFileDiffStatusRawValue(file.status).toUpper().left(1);
        // A line reads like "  [M] src/main.cpp (+3/-1)". Names go through visibleName as in the
        // file list, so a line break in one cannot split its entry.
        lines << QStringLiteral("  [") + letter + QStringLiteral("] ") + NativePath::visibleName(file.exactPath()) + QStringLiteral(" (+")
                     + QString::number(addedLines(file)) + QStringLiteral("/-") + QString::number(deletedLines(file))
                     + QLatin1Char(')');
    }
    return lines.join(QLatin1Char('\n'));
}

void CommitDiffView::showCommitSummary(const QList<GitFileDiff> &files)
{
    stopBackgroundRendering();
    // Falls back to the message the commit came with when no loaded one is held. Both choices are
    // members, so the reference stays valid and a long message is not copied.
    const QString &message = m_message.isEmpty() && m_commit ? m_commit->message : m_message;
    m_leftTextView->setPlainText(summaryText(m_commit, message, files));
    m_rightTextView->setPlainText(QStringLiteral("Select a file to view changes"));
    // The test uses the length of the whole message, not of the text shown, so the button appears
    // only when there is more than the preview holds.
    m_showAllButton->setVisible(message.size() > CommitMessageText::previewLimit);
}

// "Show all" belongs to the summary alone, so it is hidden when other text takes the pane;
// showCommitSummary decides afresh whether to show it.
void CommitDiffView::leaveSummary()
{
    m_showAllButton->hide();
}
