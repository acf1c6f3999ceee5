/*
 * Shows who last changed each line of a file in two panes: a table of commits on the left and the
 * text on the right, both filled from m_blameLines so that row and text block numbers agree. A
 * load runs in the background, comes back through showLoadedLines, and is dropped there if a later
 * one has been started. The history list with its index drives Back, and "Blame at Parent" in the
 * commit alert adds to it. The repository, the file and the loaded view must be in place before a
 * load does anything.
 */
#include "gitviews/GitBlameViewController.h"

#include "gitviews/ToolWindowSupport.h"
#include "platform/AlertPresenter.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ToolWindowSupport;

namespace {

// Table columns from left to right. The arrays of widths, texts and colours further down are
// indexed in this same order, so a new column has to be added to each of them and to the literal
// 4s.
enum Column { HashColumn, AuthorColumn, DateColumn, LineColumn };
// History entries with this hash are reloaded by loadBlame; goBack hands any other hash to
// loadBlameAtCommit.
const QString head = QStringLiteral("HEAD");

QString linesText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" lines");
}

} // namespace

GitBlameViewController::GitBlameViewController(QWidget *parent) : DialogViewController(parent) {}

// The order matters: setFile needs the repository to work out the relative path, and loadBlame
// returns without loading until the view is loaded, so it comes after the window is presented.
GitBlameViewController *GitBlameViewController::showWindow(const QString &filePath, const GitRepositoryPtr &repository,
                                                           QWidget *parentWindow)
{
    auto *controller = new GitBlameViewController;
    controller->setRepository(repository);
    controller->setFile(filePath);
    presentToolWindow(controller, parentWindow, QStringLiteral("Git Blame"));
    controller->titleLabel()->setText(QStringLiteral("Git Blame - ") + QFileInfo(filePath).fileName());
    controller->loadBlame();
    return controller;
}

// Keeps the full path for titles and derives m_filePath, the path git is asked about. Without a
// repository, or when relativePath throws, this falls back to the bare file name. Call
// setRepository first, since a later change of repository does not recompute the path.
void GitBlameViewController::setFile(const QString &fileURL)
{
    m_fileURL = fileURL;
    try {
        m_filePath = m_repository ? relativePath(fileURL, m_repository->workingDirectory()) : QFileInfo(fileURL).fileName();
    } catch (const std::exception &) {
        m_filePath = QFileInfo(fileURL).fileName();
    }
}

QList<QWidget *> GitBlameViewController::makeHeaderControls()
{
    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText(QStringLiteral("Search in file..."));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(180);
    connect(m_searchField, &QLineEdit::textChanged, this, &GitBlameViewController::searchChanged);

    m_refreshButton = new QToolButton;
    m_refreshButton->setIcon(themeIcon(QStringLiteral("view-refresh")));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    m_refreshButton->setToolTip(QStringLiteral("Refresh"));
    connect(m_refreshButton, &QToolButton::clicked, this, &GitBlameViewController::refresh);

    m_backButton = new QToolButton;
    m_backButton->setIcon(themeIcon(QStringLiteral("go-previous")));
    m_backButton->setAccessibleName(QStringLiteral("Back"));
    m_backButton->setToolTip(QStringLiteral("Go to previous version"));
    // There is nothing to go back to until a second history entry exists; updateBackButton takes
    // over from here.
    m_backButton->setEnabled(false);
    connect(m_backButton, &QToolButton::clicked, this, &GitBlameViewController::goBack);
    return {m_searchField, m_refreshButton, m_backButton};
}

void GitBlameViewController::setupContent()
{
    setupSplitView();
    setupFooter();
}

void GitBlameViewController::setupSplitView()
{
    m_splitView = makeSplitView(contentContainer());
    m_splitView->setChildrenCollapsible(false);

    m_contentTextView = new QPlainTextEdit;
    m_contentTextView->setReadOnly(true);
    m_contentTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Wrapping would give one line of the file several rows on screen, and the text would drift
    // away from the gutter, which has exactly one row per line.
    m_contentTextView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_contentTextView->setFont(monospacedFont(12));
    m_contentTextView->setFrameShape(QFrame::NoFrame);
    // A margin above the first line would push the text down against the gutter's rows; the style
    // sheet below therefore pads only left and right.
    m_contentTextView->document()->setDocumentMargin(0);
    m_contentTextView->setStyleSheet(QStringLiteral("QPlainTextEdit { padding-left: 5px; padding-right: 5px; }"));

    m_blameGutterTableView = new QTableWidget(0, 4);
    m_blameGutterTableView->horizontalHeader()->hide();
    m_blameGutterTableView->verticalHeader()->hide();
    m_blameGutterTableView->setShowGrid(false);
    m_blameGutterTableView->setFrameShape(QFrame::NoFrame);
    m_blameGutterTableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_blameGutterTableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_blameGutterTableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_blameGutterTableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // One row per line of the text beside it: rows as high as the text's lines, scrolled a row
    // at a time like the text's own scroll bar, so following the gutter is exact.
    const int rowHeight = QFontMetrics(m_contentTextView->font()).lineSpacing();
    m_blameGutterTableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // The minimum has to be lowered before the default size is set: a header keeps its sections at
    // or above its minimum, which could make the rows taller than the text's lines.
    m_blameGutterTableView->verticalHeader()->setMinimumSectionSize(1);
    m_blameGutterTableView->verticalHeader()->setDefaultSectionSize(rowHeight);
    m_blameGutterTableView->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    // Together 295 pixels, which just fits the 300 the splitter first gives the gutter.
    const int widths[] = {70, 100, 80, 45};
    for (int column = 0; column < 4; ++column)
        m_blameGutterTableView->setColumnWidth(column, widths[column]);
    m_blameGutterTableView->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_blameGutterTableView, &QTableWidget::itemSelectionChanged, this,
            &GitBlameViewController::gutterSelectionChanged);
    connect(m_blameGutterTableView->verticalScrollBar(), &QScrollBar::valueChanged, this,
            &GitBlameViewController::gutterScrolled);
    connect(m_blameGutterTableView, &QTableWidget::cellDoubleClicked, this, [this](int row) {
        if (row >= 0 && row < m_blameLines.size())
            showCommitDetails(m_blameLines[row].commitHash);
    });
    // Sent only because the context menu policy above is CustomContextMenu.
    connect(m_blameGutterTableView, &QWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        const int row = m_blameGutterTableView->rowAt(point.y());
        // rowAt gives -1 for a point below the last row, where there is no commit to show.
        if (row < 0 || row >= m_blameLines.size())
            return;
        QMenu menu(this);
        // Copied before the menu opens: exec runs its own event loop, in which a load may finish
        // and replace m_blameLines.
        const QString hash = m_blameLines[row].commitHash;
        menu.addAction(QStringLiteral("View"), this, [this, hash] { showCommitDetails(hash); });
        // For a scroll area the requested point is in the viewport's coordinates, so it is the
        // viewport that maps it to the screen.
        menu.exec(m_blameGutterTableView->viewport()->mapToGlobal(point));
    });

    m_splitView->addWidget(m_blameGutterTableView);
    m_splitView->addWidget(m_contentTextView);
    // The gutter keeps its width when the window is resized; the text takes up the difference.
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    m_splitView->setSizes({300, 600});
    m_blameGutterTableView->setMinimumWidth(200);
    m_contentTextView->setMinimumWidth(200);
}

void GitBlameViewController::setupFooter()
{
    auto *footer = new QHBoxLayout(footerView());
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(12);
    m_filePathLabel = makeLabel(QString(), 11, false, QPalette::PlaceholderText, footerView());
    m_lineCountLabel = makeLabel(QString(), 11, false, QPalette::PlaceholderText, footerView());
    m_lineCountLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    footer->addWidget(m_filePathLabel, 1);
    footer->addWidget(m_lineCountLabel);
}

// Counts running work, both blame loads and commit lookups. Each call needs exactly one endLoad,
// whatever the outcome, or the loading state stays on.
void GitBlameViewController::beginLoad()
{
    ++m_loads;
    setLoading(true);
}

// The loading state ends only with the last piece of work: with two loads running, the first to
// finish takes the count from 2 to 1 and the window still shows loading. The count never drops
// below zero.
void GitBlameViewController::endLoad()
{
    m_loads = std::max(0, m_loads - 1);
    setLoading(m_loads > 0);
}

// Blames the file through blameRange, with no commit given, and records a "HEAD" history entry
// only once the lines are on show, so a failed or overtaken load leaves the history as it was.
void GitBlameViewController::loadBlame()
{
    if (!m_repository || m_filePath.isEmpty() || !isViewLoaded())
        return;
    beginLoad();
    m_filePathLabel->setText(m_filePath);
    // Makes every earlier load stale; showLoadedLines compares this number with the newest one.
    const quint64 generation = ++m_loadGeneration;
    // The worker gets its own copies of the repository pointer and path, so it never reads members
    // that the GUI thread may change meanwhile.
    const GitRepositoryPtr repository = m_repository;
    const QString path = m_filePath;
    runInBackground<QList<GitHistoryManager::BlameLine>>(
        this, [repository, path] { return GitHistoryManager().blameRange(path, *repository); },
        [this, generation, path](QFuture<QList<GitHistoryManager::BlameLine>> finished) {
            if (!showLoadedLines(finished, generation))
                return;
            titleLabel()->setText(QStringLiteral("Git Blame - ") + QFileInfo(m_fileURL).fileName());
            // Back onto (or a refresh of) the current state records no second entry for it.
            const HistoryEntry current{head, path};
            if (m_historyIndex < 0 || m_commitHistory.value(m_historyIndex) != current)
                pushHistory(head, path);
        });
}

// The common end of both kinds of load; true means the new lines are on show, and only then may
// the caller set the title or history. endLoad comes first so that stale and failed loads are
// counted off too. A stale load is dropped before its error is looked at, so its failure raises no
// alert, while a failure of the newest load leaves the previous lines standing.
bool GitBlameViewController::showLoadedLines(QFuture<QList<GitHistoryManager::BlameLine>> &finished,
                                             quint64 generation)
{
    endLoad();
    QList<GitHistoryManager::BlameLine> lines;
    QString error;
    const bool ok = outcome(finished, lines, error);
    if (generation != m_loadGeneration)
        return false; // a later load was asked for; its answer is the one to show
    if (!ok) {
        showBlameError(error);
        return false;
    }
    m_blameLines = lines;
    // Colours must be assigned before the display is rebuilt, because the rows look up their tints
    // in m_commitColors.
    assignCommitColors();
    updateBlameDisplay();
    m_lineCountLabel->setText(linesText(m_blameLines.size()));
    return true;
}

// Blames the file as of `commitHash`. It leaves the history alone: "Blame at Parent" pushes its
// entry beforehand, and goBack has already moved the index.
void GitBlameViewController::loadBlameAtCommit(const QString &commitHash)
{
    if (!m_repository || m_filePath.isEmpty() || !isViewLoaded())
        return;
    beginLoad();
    const quint64 generation = ++m_loadGeneration;
    const GitRepositoryPtr repository = m_repository;
    const QString path = m_filePath;
    runInBackground<QList<GitHistoryManager::BlameLine>>(
        this, [repository, path, commitHash] { return GitHistoryManager().blameFile(path, commitHash, *repository); },
        [this, generation, path, commitHash](QFuture<QList<GitHistoryManager::BlameLine>> finished) {
            if (!showLoadedLines(finished, generation))
                return;
            titleLabel()->setText(QStringLiteral("Git Blame - ") + path + QStringLiteral(" @ ") + commitHash.left(7));
        });
}

// Spreads the hues evenly round the colour wheel: with 4 commits the step is 0.25, so index 2 gets
// hue 0.5. Indexes run from 0 to count - 1, which keeps the hue below 1, and a count of 0 is
// treated as 1 to avoid dividing by zero.
QColor GitBlameViewController::commitColor(int index, int count)
{
    const double step = 1.0 / std::max(1, count);
    return QColor::fromHsvF(float(index * step), 0.3f, 0.95f, 1.0f);
}

// Two passes, because a hue depends on the total number of commits: lines from commits A, B, A
// give the order A, B and the hues 0 and 0.5.
void GitBlameViewController::assignCommitColors()
{
    m_commitColors.clear();
    // In order of first appearance, so a file keeps its colours from one load to the next.
    QStringList order;
    QSet<QString> seen;
    for (const GitHistoryManager::BlameLine &line : std::as_const(m_blameLines))
        if (!seen.contains(line.commitHash)) {
            seen.insert(line.commitHash);
            order.append(line.commitHash);
        }
    for (int i = 0; i < order.size(); ++i)
        m_commitColors.insert(order[i], commitColor(i, int(order.size())));
}

// Rebuilds both panes from m_blameLines. Row n of the table and block n of the text must stay the
// same line, since selection and scrolling carry the number across unchanged.
void GitBlameViewController::updateBlameDisplay()
{
    {
        // Keeps the table from reporting selection changes while its rows are replaced;
        // gutterSelectionChanged would otherwise act on new lines with the old text still beside
        // them.
        const QSignalBlocker quiet(m_blameGutterTableView);
        m_blameGutterTableView->clearContents();
        m_blameGutterTableView->setRowCount(int(m_blameLines.size()));
        const QFont font = monospacedFont(11);
        const QColor secondary = palette().color(QPalette::PlaceholderText);
        QColor tertiary = secondary;
        tertiary.setAlphaF(0.6f);
        for (int row = 0; row < m_blameLines.size(); ++row) {
            const GitHistoryManager::BlameLine &line = m_blameLines[row];
            const QColor background = m_commitColors.value(line.commitHash);
            // The tints are pale: the texts keep dark colours on them in any theme.
            const QString texts[] = {line.commitHash.left(7), line.author,
                                     line.timestamp.toLocalTime().toString(QStringLiteral("MM/dd/yy")),
                                     QString::number(line.lineNumber)};
            // By column: the alpha values 153 and 76 of 255 draw the date at 60 percent and the
            // line number at about 30 percent.
            const QColor colors[] = {systemBlue, QColor(Qt::black), QColor(60, 60, 67, 153), QColor(60, 60, 67, 76)};
            for (int column = 0; column < 4; ++column) {
                auto *item = new QTableWidgetItem(texts[column]);
                item->setFont(font);
                item->setForeground(colors[column]);
                // A hash without an assigned colour yields an invalid QColor, and its cells then
                // keep the table's own background.
                if (background.isValid())
                    item->setBackground(background);
                if (column == LineColumn)
                    item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                // The table takes ownership of the item.
                m_blameGutterTableView->setItem(row, column, item);
            }
        }
    }
    QStringList contents;
    contents.reserve(m_blameLines.size());
    for (const GitHistoryManager::BlameLine &line : std::as_const(m_blameLines))
        contents.append(line.content);
    m_contentTextView->setPlainText(contents.join(QLatin1Char('\n')));
    // The matches belong to the text just replaced, so the current query is run again on the new
    // one.
    searchChanged();
}

// Adds a state after the current one and moves to it. States that Back had stepped away from are
// discarded first: at index 1 of 4 entries the list is cut to 2, the new entry becomes the third
// and the index 2.
void GitBlameViewController::pushHistory(const QString &commitHash, const QString &path)
{
    if (m_historyIndex < m_commitHistory.size() - 1)
        m_commitHistory.resize(m_historyIndex + 1);
    m_commitHistory.append({commitHash, path});
    m_historyIndex = int(m_commitHistory.size()) - 1;
    updateBackButton();
}

// Index 0 is the oldest state and -1 means no history, so Back needs an index above 0.
void GitBlameViewController::updateBackButton()
{
    if (m_backButton)
        m_backButton->setEnabled(m_historyIndex > 0);
}

void GitBlameViewController::goBack()
{
    if (m_historyIndex <= 0)
        return;
    // Moved before the load starts, so that when a "HEAD" load finishes, loadBlame finds its own
    // entry already current and pushes no duplicate, which would also cut off the entries after
    // it.
    --m_historyIndex;
    const QString commit = m_commitHistory[m_historyIndex].commitHash;
    if (commit == head)
        loadBlame();
    else
        loadBlameAtCommit(commit);
    updateBackButton();
}

// Highlights each match of the search field's text, ignoring case. It also runs after each change
// of the text, and does nothing while either widget has yet to be made.
void GitBlameViewController::searchChanged()
{
    if (!m_contentTextView || !m_searchField)
        return;
    const QString query = m_searchField->text();
    QList<QTextEdit::ExtraSelection> selections;
    // An empty query only clears the highlights. It must not reach the loop, where it would match
    // at 0 and advance by 0 for ever.
    if (!query.isEmpty()) {
        // Matched on the text itself, letter case folded one character at a time: a character
        // whose lower case is longer ("İ") cannot shift the ranges after it.
        const QString text = m_contentTextView->toPlainText();
        QColor yellow = systemYellow;
        yellow.setAlphaF(0.5f);
        QTextCharFormat format;
        format.setBackground(yellow);
        // The search resumes behind each match, so matches do not overlap: "aa" is found once in
        // "aaa".
        for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0;
             at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive)) {
            QTextCursor cursor(m_contentTextView->document());
            cursor.setPosition(int(at));
            cursor.setPosition(int(at + query.size()), QTextCursor::KeepAnchor);
            selections.append({cursor, format});
        }
    }
    m_contentTextView->setExtraSelections(selections);
}

// Read back from the text view's own selections as start and length, so the content must have been
// set up.
QList<std::pair<int, int>> GitBlameViewController::highlightedRanges() const
{
    QList<std::pair<int, int>> ranges;
    for (const QTextEdit::ExtraSelection &selection : m_contentTextView->extraSelections())
        ranges.append({selection.cursor.selectionStart(),
                       selection.cursor.selectionEnd() - selection.cursor.selectionStart()});
    return ranges;
}

void GitBlameViewController::gutterSelectionChanged()
{
    const QList<QTableWidgetSelectionRange> ranges = m_blameGutterTableView->selectedRanges();
    if (ranges.isEmpty())
        return;
    // Single selection of whole rows leaves at most one range, whose top row is the selected line.
    const int row = ranges.first().topRow();
    if (row < 0 || row >= m_blameLines.size())
        return;
    m_selectedLineIndex = row;
    const QTextBlock block = m_contentTextView->document()->findBlockByNumber(row);
    QTextCursor cursor(block);
    // Selects the whole line without its line break, which also makes it the visible cursor
    // position.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    m_contentTextView->setTextCursor(cursor);
    m_contentTextView->ensureCursorVisible();
}

// Both scroll bars count in lines, so a gutter value of 120 is also the text's value for having
// line index 120 at the top.
void GitBlameViewController::gutterScrolled()
{
    // The text follows the gutter row for row; scrolling the text leaves the gutter alone.
    QScrollBar *text = m_contentTextView->verticalScrollBar();
    const int row = m_blameGutterTableView->verticalScrollBar()->value();
    if (text->value() != row)
        text->setValue(row);
}

// Looks the commit up in the background and shows it in an alert. Lookups take no generation
// number: they neither overtake a blame load nor are dropped by one.
void GitBlameViewController::showCommitDetails(const QString &commitHash)
{
    if (!m_repository)
        return;
    beginLoad();
    const GitRepositoryPtr repository = m_repository;
    runInBackground<GitCommit>(
        this, [repository, commitHash] { return GitHistoryManager().commitDetails(commitHash, *repository); },
        [this](QFuture<GitCommit> finished) {
            endLoad();
            GitCommit commit;
            QString error;
            if (!outcome(finished, commit, error)) {
                showBlameError(error);
                return;
            }
            AlertPresenter::Alert alert;
            alert.title = QStringLiteral("Commit ") + commit.shortHash;
            alert.message = QStringLiteral("Author: ") + commit.author.name + QStringLiteral(" <") + commit.author.email
                            + QStringLiteral(">\nDate: ") + mediumDateTime(commit.timestamp) + QStringLiteral("\n\n")
                            + commit.message;
            alert.buttons = {QStringLiteral("OK"), QStringLiteral("Blame at Parent")};
            alert.parentWindow = window();
            // The alert's answer can come after the window is gone; the guarded pointer is then
            // null and the answer is ignored.
            QPointer<GitBlameViewController> self(this);
            const QStringList parents = commit.parentHashes;
            AlertPresenter::shared().present(alert, [self, parents](const AlertPresenter::Response &response) {
                // Button 1 is "Blame at Parent", by its place in the list above. A root commit has
                // no parent to step to, so nothing happens; for a merge the first parent is taken.
                if (!self || response.buttonIndex != 1 || parents.isEmpty())
                    return;
                // Recorded before the load, since loadBlameAtCommit adds no entry itself; Back
                // then returns to the state shown until now.
                self->pushHistory(parents.first(), self->m_filePath);
                self->loadBlameAtCommit(parents.first());
            });
        });
}

// A window that is not visible is not used as the alert's parent.
void GitBlameViewController::showBlameError(const QString &message)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Blame Failed"), message,
                                            isVisible() ? window() : nullptr);
}
