/*
 * Shows one file's git diff as coloured text, either one listing or two columns, and stages,
 * unstages or discards its hunks. showDiff picks staged or working tree, loadDiff fetches that
 * diff into m_currentDiff, and render builds fresh documents from it for the current mode.
 * Rendering the unified listing also records in m_hunkRanges where each hunk header sits, which is
 * how clicks and the context menu find their hunk. After a successful hunk action
 * refreshAfterHunkOperation reads the file's status again, reloads and posts a notification. Git
 * calls and rendering run directly in the calling method, so hunk indexes hold just until the next
 * reload.
 */
#include "gitviews/DiffViewController.h"

#include "git/DescribedError.h"
#include "git/GitDiffManager.h"
#include "git/GitStatusManager.h"
#include "gitviews/DiffSideBySideRows.h"
#include "git/GitLogger.h"
#include "platform/AlertPresenter.h"
#include "platform/NotificationHub.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QMouseEvent>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QTabBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

namespace {

const QColor kRed(255, 59, 48), kGreen(52, 199, 89), kPurple(175, 82, 222), kBlue(0, 122, 255);

// Takes the colour by value, so the shared constants keep their full opacity.
QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

// Ignored counts as unchanged, so an ignored file is not taken for one with something to stage.
bool isChanged(const GitFileStatus &status)
{
    return status.kind() != GitFileStatus::Kind::Unmodified && status.kind() != GitFileStatus::Kind::Ignored;
}

// A gutter column four characters wide: 7 becomes three spaces and "7", and no number becomes four
// spaces, so the text after it stays aligned. A number of five digits or more is not cut and
// pushes its row to the right.
QString number(std::optional<int> n)
{
    return n ? QString::number(*n).rightJustified(4) : QStringLiteral("    ");
}

// Fonts and colours for one rendering. They are read from the application palette at construction,
// so a palette change shows up at the next render and not before.
struct Styles {
    QFont listing = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QFont numbers = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    QColor text = QGuiApplication::palette().color(QPalette::Text);
    QColor secondary = QGuiApplication::palette().color(QPalette::PlaceholderText);
    QColor base = QGuiApplication::palette().color(QPalette::Base);
    QColor alternate;
    Styles()
    {
        listing.setPointSize(12);
        numbers.setPointSize(11);
        // Mixes 97% background with 3% text colour, so the stripe suits light and dark palettes
        // alike: white under black text gives 0.97 per channel, a very light grey. It reads base
        // and text, which the member initialisers have set before this body runs.
        alternate = QColor::fromRgbF(base.redF() * 0.97f + text.redF() * 0.03f, base.greenF() * 0.97f + text.greenF() * 0.03f,
                                     base.blueF() * 0.97f + text.blueF() * 0.03f);
    }
    QTextCharFormat format(const QFont &font, const QColor &color, const QColor &background) const
    {
        QTextCharFormat f;
        f.setFont(font);
        f.setForeground(color);
        f.setBackground(background);
        return f;
    }
};

// A document the text views take over whole: built once, then shown.
QTextDocument *newDocument(QObject *parent)
{
    auto *document = new QTextDocument(parent);
    // QPlainTextEdit accepts just documents with this layout, so it has to be in place before
    // setDocument.
    document->setDocumentLayout(new QPlainTextDocumentLayout(document));
    document->setDocumentMargin(8);
    return document;
}

// The view deletes a document it made itself; one of ours, made by an earlier rendering, goes here.
void replaceDocument(QPlainTextEdit *view, QTextDocument *document)
{
    QTextDocument *old = view->document();
    // Ownership is read before the switch, because setDocument may delete the view's own document
    // and the old pointer must not be followed after that. newDocument gets the view as parent,
    // which is what marks a document as ours.
    const bool ours = old && old->parent() == view;
    view->setDocument(document);
    if (ours)
        delete old;
}

} // namespace

DiffViewController::DiffViewController(QWidget *parent) : QWidget(parent)
{
    resize(900, 600);
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    auto *header = new QWidget(this);
    header->setFixedHeight(40);
    auto *headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 0, 12, 0);
    m_titleLabel = new QLabel(QStringLiteral("No file selected"), header);
    headerLayout->addWidget(m_titleLabel, 1);
    m_commitButton = new QPushButton(QStringLiteral("Commit..."), header);
    m_commitButton->setToolTip(QStringLiteral("Open commit dialog"));
    m_commitButton->hide();
    connect(m_commitButton, &QPushButton::clicked, this, [this] {
        if (onCommitRequested)
            onCommitRequested();
    });
    headerLayout->addWidget(m_commitButton);
    m_hunkActionButton = new QPushButton(QStringLiteral("Stage All"), header);
    m_hunkActionButton->hide();
    connect(m_hunkActionButton, &QPushButton::clicked, this, &DiffViewController::stageOrUnstageAllHunks);
    headerLayout->addWidget(m_hunkActionButton);
    m_modeSelector = new QTabBar(header);
    m_modeSelector->addTab(QStringLiteral("Unified"));
    m_modeSelector->addTab(QStringLiteral("Side by Side"));
    // Connected after the tabs are added: the first addTab makes a tab current and emits this
    // signal, and setDisplayMode would then use text views that do not exist yet.
    connect(m_modeSelector, &QTabBar::currentChanged, this, [this](int index) {
        setDisplayMode(index == 0 ? DiffDisplayMode::unified : DiffDisplayMode::sideBySide);
    });
    headerLayout->addWidget(m_modeSelector);
    root->addWidget(header);

    // Shared set-up for the three text views. Without wrapping, each diff line takes one visual
    // row, which keeps the two columns level with each other.
    const auto textView = [this](QWidget *parent) {
        auto *view = new QPlainTextEdit(parent);
        view->setReadOnly(true);
        view->setLineWrapMode(QPlainTextEdit::NoWrap);
        view->setFrameShape(QFrame::NoFrame);
        view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        return view;
    };
    m_diffTextView = textView(this);
    // Mouse events of a scroll area arrive at its viewport, so the filter has to sit there and not
    // on the view itself.
    m_diffTextView->viewport()->installEventFilter(this);
    m_diffTextView->setContextMenuPolicy(Qt::CustomContextMenu);
    // For a scroll area this signal gives the position in viewport coordinates, which is what
    // cursorForPosition expects and why the viewport does the mapping to the screen.
    connect(m_diffTextView, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        contextMenuAt(m_diffTextView->cursorForPosition(pos).position())->popup(m_diffTextView->viewport()->mapToGlobal(pos));
    });
    root->addWidget(m_diffTextView, 1);

    m_sideBySideContainer = new QWidget(this);
    auto *sides = new QHBoxLayout(m_sideBySideContainer);
    sides->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, m_sideBySideContainer);
    // Takes the member pointers by reference and fills them in, so one lambda builds both columns.
    const auto side = [&](QLabel *&label, QPlainTextEdit *&view, const QString &title) {
        auto *column = new QWidget(split);
        auto *layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        label = new QLabel(title, column);
        label->setFixedHeight(24);
        label->setContentsMargins(12, 0, 0, 0);
        layout->addWidget(label);
        view = textView(column);
        layout->addWidget(view, 1);
        split->addWidget(column);
    };
    side(m_leftHeaderLabel, m_leftTextView, QStringLiteral("Old"));
    side(m_rightHeaderLabel, m_rightTextView, QStringLiteral("New"));
    sides->addWidget(split);
    m_sideBySideContainer->hide();
    root->addWidget(m_sideBySideContainer, 1);
    // Each side follows the other's scrolling; the guard stops the echo.
    const auto couple = [this](QPlainTextEdit *from, QPlainTextEdit *to) {
        // setValue emits valueChanged before it returns, so the other side's handler runs while
        // the flag is set and does nothing. Without the flag, a side with a shorter range would
        // pull the first one back: scrolling to 50 against a maximum of 40 would return both to
        // 40.
        connect(from->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, to](int value) {
            if (m_isSyncingScroll)
                return;
            m_isSyncingScroll = true;
            to->verticalScrollBar()->setValue(value);
            m_isSyncingScroll = false;
        });
    };
    couple(m_leftTextView, m_rightTextView);
    couple(m_rightTextView, m_leftTextView);
}

void DiffViewController::showDiff(const GitFileStatusEntry &entry)
{
    // The staged diff is chosen when the index holds the file's changes and the working tree adds
    // none. A file changed in both places opens on its working tree changes.
    const DiffSourceType source = isChanged(entry.indexStatus) && !isChanged(entry.workingStatus)
                                      ? DiffSourceType::staged
                                      : DiffSourceType::workingTree;
    showDiffFromSource(entry, source);
}

void DiffViewController::showDiffFromSource(const GitFileStatusEntry &entry, DiffSourceType source)
{
    m_currentFile = entry;
    m_titleLabel->setText(entry.path);
    // Set before updateHunkActionButton, which takes its wording from this field.
    m_diffSourceType = source;
    updateHunkActionButton();
    if (m_repository) {
        loadDiff(entry, m_repository, source);
    } else {
        m_diffTextView->setPlainText(QStringLiteral("No repository"));
        m_hunkActionButton->hide();
    }
}

// Writes to the hidden views as well as the visible one, because a change of mode without a diff
// renders nothing and just reveals what the other view already holds.
void DiffViewController::showAllTexts(const QString &unified, const QString &sides)
{
    m_diffTextView->setPlainText(unified);
    m_leftTextView->setPlainText(sides);
    m_rightTextView->setPlainText(sides);
}

// Fetches and shows the diff of one file. A thrown error replaces the text in each view and ends
// the load there; an empty result means the file has no changes on that side of the index.
void DiffViewController::loadDiff(const GitFileStatusEntry &entry, const GitRepositoryPtr &repository,
                                  DiffSourceType source)
{
    std::optional<GitFileDiff> diff;
    try {
        // Only this file's diff is computed.
        const GitDiffManager manager;
        diff = source == DiffSourceType::staged ? manager.stagedFileDiff(entry.path, *repository)
                                                : manager.workingDirectoryFileDiff(entry.path, *repository);
    } catch (const std::exception &error) {
        const QString text = QStringLiteral("Error loading diff: ") + describeError(error);
        showAllTexts(text, text);
        m_hunkActionButton->hide();
        m_commitButton->hide();
        return;
    }
    m_currentDiff = diff;
    // The ranges are positions in the previous listing. Side by side rendering does not fill them
    // again, so they stay empty until the unified listing is next built.
    m_hunkRanges.clear();
    if (diff) {
        // A diff can exist without hunks, and then there is nothing for the button to act on.
        m_hunkActionButton->setVisible(m_showStagingControls && !diff->hunks.isEmpty());
        render();
    } else {
        m_diffTextView->setPlainText(QStringLiteral("No changes found for this file"));
        m_leftTextView->setPlainText(QStringLiteral("No changes"));
        m_rightTextView->setPlainText(QStringLiteral("No changes"));
        m_hunkActionButton->hide();
    }
    updateCommitButton();
}

// Rebuilds the view of the current mode alone; the other one is brought up to date when
// setDisplayMode switches to it. Without a diff it leaves any message on screen in place.
void DiffViewController::render()
{
    if (!m_currentDiff)
        return;
    if (m_displayMode == DiffDisplayMode::unified)
        renderUnifiedDiff(*m_currentDiff);
    else
        renderSideBySideDiff(*m_currentDiff);
}

// Builds the listing in a document no view shows yet and hands it over at the end, so the view
// does not have to follow each insertion. m_hunkRanges is rebuilt in the same pass and must match
// this document's text exactly.
void DiffViewController::renderUnifiedDiff(const GitFileDiff &diff)
{
    const Styles s;
    m_hunkRanges.clear();
    QTextDocument *document = newDocument(m_diffTextView);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    const QTextCharFormat fileHeader = s.format(s.listing, kBlue, s.base);
    cursor.insertText(QStringLiteral("--- ") + diff.oldPath.value_or(diff.path), fileHeader);
    cursor.insertBlock();
    cursor.insertText(QStringLiteral("+++ ") + diff.path, fileHeader);
    const bool staged = m_diffSourceType == DiffSourceType::staged;
    const QTextCharFormat hunkHeader = s.format(s.listing, kPurple, withAlpha(kPurple, 0.1));
    int row = 0;
    for (int i = 0; i < diff.hunks.size(); ++i) {
        const GitDiffHunk &hunk = diff.hunks.at(i);
        cursor.insertBlock();
        const QString header = QStringLiteral("  ") + (staged ? QStringLiteral("[Unstage]") : QStringLiteral("[Stage]"))
                               + QStringLiteral(" @@ -%1,%2 +%3,%4 @@").arg(hunk.oldStart).arg(hunk.oldLines).arg(hunk.newStart).arg(hunk.newLines);
        // The position has to be taken before the header is inserted, since inserting moves the
        // cursor. With path a.c and no old path, the two file lines take 7 characters and a line
        // break each, so the first header starts at 16; "  [Stage] @@ -1,3 +1,4 @@" is 25 long and
        // covers positions 16 to 40.
        m_hunkRanges.append({i, cursor.position(), int(header.size())});
        QTextCharFormat headerFormat = hunkHeader;
        headerFormat.setToolTip(QStringLiteral("Click to ") + (staged ? QStringLiteral("unstage") : QStringLiteral("stage"))
                                + QStringLiteral(" this hunk, right-click for more options"));
        cursor.insertText(header, headerFormat);
        // Both counters restart from each hunk's header and advance as its lines are read, so the
        // numbers depend on the lines being in order.
        int oldLine = hunk.oldStart, newLine = hunk.newStart;
        for (const GitDiffLine &line : hunk.lines) {
            // The row count runs on across hunks, so striping does not restart at a header. Added
            // and deleted lines advance it too, though their own tint replaces the stripe.
            const QColor alternating = row++ % 2 ? s.alternate : s.base;
            std::optional<int> oldColumn, newColumn;
            QChar prefix = u' ';
            QColor color = s.text, background = alternating;
            // Context advances both counters, a deletion the old one and an addition the new one.
            // In a hunk starting at 10 on both sides, context, deletion, addition show as 10 and
            // 10, 11 and blank, blank and 11. A contextEOF line has no number and advances
            // neither.
            switch (line.type) {
            case GitDiffLineType::context: oldColumn = oldLine++; newColumn = newLine++; break;
            case GitDiffLineType::deletion:
            case GitDiffLineType::deletionEOF:
                oldColumn = oldLine++; prefix = u'-'; color = kRed; background = withAlpha(kRed, 0.1); break;
            case GitDiffLineType::addition:
            case GitDiffLineType::additionEOF:
                newColumn = newLine++; prefix = u'+'; color = kGreen; background = withAlpha(kGreen, 0.1); break;
            case GitDiffLineType::contextEOF: color = s.secondary; break;
            }
            cursor.insertBlock();
            cursor.insertText(number(oldColumn) + u' ' + number(newColumn) + u' ', s.format(s.numbers, s.secondary, background));
            cursor.insertText(prefix + diffDisplayText(line.content), s.format(s.listing, color, background));
        }
    }
    cursor.endEditBlock();
    // Swapped in after the edit block is closed, when text and ranges are both complete.
    replaceDocument(m_diffTextView, document);
}

// Builds both columns in step: a separator or a pair adds one line to each document, so they have
// equal line counts and the coupled scroll bars keep matching rows level.
void DiffViewController::renderSideBySideDiff(const GitFileDiff &diff)
{
    const Styles s;
    m_leftHeaderLabel->setText(QStringLiteral("Old: ") + diff.oldPath.value_or(diff.path));
    m_rightHeaderLabel->setText(QStringLiteral("New: ") + diff.path);
    QTextDocument *left = newDocument(m_leftTextView), *right = newDocument(m_rightTextView);
    QTextCursor l(left), r(right);
    bool first = true;
    const auto append = [&](QTextCursor &cursor, const QString &gutter, const QString &text, const QTextCharFormat &gutterFormat,
                            const QTextCharFormat &textFormat) {
        // A new document already has one empty line, so the first append must not add another. The
        // flag is cleared after both sides have their first separator; clearing it between them
        // would put the right side one line lower.
        if (!first)
            cursor.insertBlock();
        cursor.insertText(gutter, gutterFormat);
        cursor.insertText(text, textFormat);
    };
    // The five leading spaces match the gutter of the rows below, four for the number and one
    // after it.
    const QString separator = QStringLiteral("     \u2500\u2500\u2500 @@ \u2500\u2500\u2500");
    const QTextCharFormat separatorFormat = s.format(s.listing, kPurple, withAlpha(kPurple, 0.1));
    int pairCount = 0;
    for (const GitDiffHunk &hunk : diff.hunks) {
        append(l, QString(), separator, separatorFormat, separatorFormat);
        append(r, QString(), separator, separatorFormat, separatorFormat);
        first = false;
        for (const DiffSideBySidePair &pair : pairSideBySide(hunk)) {
            // Counted once per pair and not per side, so both halves of a row get the same stripe.
            const QColor alternating = pairCount++ % 2 ? s.alternate : s.base;
            // Runs the same formatting for the left and right half of the pair, each with its own
            // cursor. A filler half keeps the stripe and gets faded text.
            for (const auto &[cursor, row] : {std::pair<QTextCursor *, const DiffSideRow *>{&l, &pair.left}, {&r, &pair.right}}) {
                QColor color = s.text, background = alternating;
                if (row->kind == DiffSideRow::Kind::deletion) {
                    color = kRed; background = withAlpha(kRed, 0.15);
                } else if (row->kind == DiffSideRow::Kind::addition) {
                    color = kGreen; background = withAlpha(kGreen, 0.15);
                } else if (row->kind == DiffSideRow::Kind::filler) {
                    color = withAlpha(s.text, 0.3);
                }
                append(*cursor, number(row->lineNumber) + u' ', row->text, s.format(s.numbers, s.secondary, background),
                       s.format(s.listing, color, background));
            }
        }
    }
    replaceDocument(m_leftTextView, left);
    replaceDocument(m_rightTextView, right);
}

void DiffViewController::setDisplayMode(DiffDisplayMode mode)
{
    m_displayMode = mode;
    {
        // The tab bar's currentChanged calls this method, so without the blocker a mode set from
        // code would enter it a second time and render twice.
        const QSignalBlocker blocker(m_modeSelector);
        m_modeSelector->setCurrentIndex(mode == DiffDisplayMode::unified ? 0 : 1);
    }
    m_diffTextView->setVisible(mode == DiffDisplayMode::unified);
    m_sideBySideContainer->setVisible(mode == DiffDisplayMode::sideBySide);
    render();
}

// Forgets the file and its diff but keeps the repository, which refreshAfterHunkOperation still
// uses after calling this.
void DiffViewController::clearDiff()
{
    m_currentFile.reset();
    m_currentDiff.reset();
    m_hunkRanges.clear();
    m_titleLabel->setText(QStringLiteral("No file selected"));
    m_hunkActionButton->hide();
    showAllTexts(QString(), QString());
}

// Sets the wording alone; whether the button is visible is decided where the diff is loaded or
// cleared.
void DiffViewController::updateHunkActionButton()
{
    const bool staged = m_diffSourceType == DiffSourceType::staged;
    m_hunkActionButton->setText(staged ? QStringLiteral("Unstage All") : QStringLiteral("Stage All"));
    m_hunkActionButton->setToolTip(staged ? QStringLiteral("Unstage all hunks in this file")
                                          : QStringLiteral("Stage all hunks in this file"));
}

// Depends on the staged count in the repository's status and not on the file shown, so the button
// can appear beside a file with nothing staged. If the status cannot be read, the button is
// hidden.
void DiffViewController::updateCommitButton()
{
    bool show = false;
    if (m_showStagingControls && m_repository) {
        try {
            show = GitStatusManager::shared().getStatus(*m_repository).stagedCount >= 1;
        } catch (const std::exception &) {
        }
    }
    m_commitButton->setVisible(show);
}

void DiffViewController::clickAt(int position)
{
    for (const HunkRange &range : std::as_const(m_hunkRanges)) {
        // The end is exclusive: a header at 16 with length 25 matches 16 to 40, while a click to
        // the right of its text gives 41 and does nothing.
        if (position >= range.start && position < range.start + range.length) {
            if (m_diffSourceType == DiffSourceType::staged)
                unstageHunk(range.hunkIndex);
            else
                stageHunk(range.hunkIndex);
            // Leaving at once is required: a successful action reloads the diff and refills
            // m_hunkRanges, so neither the loop nor range may be used afterwards.
            return;
        }
    }
}

bool DiffViewController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_diffTextView->viewport() && event->type() == QEvent::MouseButtonRelease) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // Acting on release and checking the selection keeps a drag that selects text across a
        // header from staging the hunk. The event is still passed on, so the view handles it as
        // usual.
        if (mouse->button() == Qt::LeftButton && !m_diffTextView->textCursor().hasSelection())
            clickAt(m_diffTextView->cursorForPosition(mouse->position().toPoint()).position());
    }
    return QWidget::eventFilter(watched, event);
}

// Stages one hunk of the diff on screen, whatever m_diffSourceType says; choosing between this and
// unstageHunk is left to the caller. An index outside the current diff is ignored, and after an
// error the display stays as it was.
void DiffViewController::stageHunk(int index)
{
    if (!m_repository || !m_currentFile || !m_currentDiff || index < 0 || index >= m_currentDiff->hunks.size())
        return;
    try {
        // The patch is written from the hunk's own bytes by the status manager.
        GitStatusManager::shared().stageHunk(m_currentDiff->hunks.at(index), *m_currentDiff, m_repository);
    } catch (const std::exception &error) {
        showHunkActionError(error);
        return;
    }
    showHunkActionFeedback(QStringLiteral("Staged hunk %1").arg(index + 1));
    refreshAfterHunkOperation();
}

// The counterpart of stageHunk, with the same checks and the same refresh. Indexes count from 0
// and messages from 1, so index 0 is reported as hunk 1.
void DiffViewController::unstageHunk(int index)
{
    if (!m_repository || !m_currentFile || !m_currentDiff || index < 0 || index >= m_currentDiff->hunks.size())
        return;
    try {
        GitStatusManager::shared().unstageHunk(m_currentDiff->hunks.at(index), *m_currentDiff, m_repository);
    } catch (const std::exception &error) {
        showHunkActionError(error);
        return;
    }
    showHunkActionFeedback(QStringLiteral("Unstaged hunk %1").arg(index + 1));
    refreshAfterHunkOperation();
}

// Passes the whole hunk list in one call, in the direction set by m_diffSourceType.
void DiffViewController::stageOrUnstageAllHunks()
{
    if (!m_repository || !m_currentFile || !m_currentDiff || m_currentDiff->hunks.isEmpty())
        return;
    try {
        if (m_diffSourceType == DiffSourceType::staged)
            GitStatusManager::shared().unstageHunks(m_currentDiff->hunks, *m_currentDiff, m_repository);
        else
            GitStatusManager::shared().stageHunks(m_currentDiff->hunks, *m_currentDiff, m_repository);
    } catch (const std::exception &error) {
        showHunkActionError(error);
        return;
    }
    // The message has to be made before the refresh, which can switch m_diffSourceType and replace
    // or clear m_currentDiff, both read here.
    showHunkActionFeedback((m_diffSourceType == DiffSourceType::staged ? QStringLiteral("Unstaged %1 hunk(s)")
                                                                         : QStringLiteral("Staged %1 hunk(s)"))
                               .arg(m_currentDiff->hunks.size()));
    refreshAfterHunkOperation();
}

// Brings the viewer in line with the repository after a hunk action, then tells the rest of the
// program. The diff is loaded anew because the remaining hunks have new indexes and line numbers.
void DiffViewController::refreshAfterHunkOperation()
{
    if (!m_repository || !m_currentFile) {
        clearDiff();
        return;
    }
    // Stays empty when the lookup throws, which is then handled like a file without changes.
    std::optional<GitFileStatusEntry> fresh;
    try {
        fresh = GitStatusManager::shared().fileStatus(m_repository->workingDirectory() + u'/' + m_currentFile->path,
                                                      *m_repository);
    } catch (const std::exception &) {
    }
    if (!fresh) {
        clearDiff(); // no changes left in this file
    } else {
        // Working tree changes come first. Staging the last unstaged hunk therefore moves the view
        // to the staged diff, and unstaging a hunk moves it to the working tree diff, where that
        // hunk now appears.
        if (isChanged(fresh->workingStatus))
            m_diffSourceType = DiffSourceType::workingTree;
        else if (isChanged(fresh->indexStatus))
            m_diffSourceType = DiffSourceType::staged;
        updateHunkActionButton();
        updateCommitButton();
        loadDiff(*fresh, m_repository, m_diffSourceType);
        m_currentFile = fresh;
    }
    // Posted after the viewer has updated itself, and also when it was just cleared. The "action"
    // value lets a receiver tell a hunk operation from other status changes.
    NotificationHub::shared().post(GitStatusManager::statusChangedNotification, this,
                                   {{QStringLiteral("repository"), QVariant::fromValue(m_repository)},
                                    {QStringLiteral("repositoryPath"), m_repository->gitDirectory()},
                                    {QStringLiteral("action"), QStringLiteral("hunkOperation")}});
}

void DiffViewController::showHunkActionError(const std::exception &error)
{
    GitLogger::shared().error(QStringLiteral("Hunk operation failed: ") + describeError(error), __FILE__, __func__, __LINE__);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Hunk Operation Failed");
    alert.message = describeError(error);
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = window();
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

// Goes to the log alone; what the user sees of a success is the refreshed diff.
void DiffViewController::showHunkActionFeedback(const QString &message)
{
    GitLogger::shared().info(message, __FILE__, __func__, __LINE__);
}

// Asks for confirmation and does the work in the answer's callback. It does nothing on the staged
// diff, where the hunk lies in the index and not in the working tree.
void DiffViewController::discardHunk(int index)
{
    if (m_diffSourceType == DiffSourceType::staged || !m_repository || !m_currentFile || !m_currentDiff || index < 0
        || index >= m_currentDiff->hunks.size())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Discard Hunk?");
    alert.message = QStringLiteral("This will permanently discard this hunk from your working directory. This cannot be undone.");
    // The order matters: the callback takes button 0 as consent, so "Discard" has to stay first.
    alert.buttons = {QStringLiteral("Discard"), QStringLiteral("Cancel")};
    alert.parentWindow = window();
    // What was shown when the question was asked is what gets discarded, whatever the viewer shows by then.
    const GitFileDiff diff = *m_currentDiff;
    const GitRepositoryPtr repository = m_repository;
    // The viewer may be destroyed before the answer comes. The guarded pointer is null by then,
    // and the callback leaves without discarding anything.
    QPointer<DiffViewController> self(this);
    AlertPresenter::shared().present(alert, [self, diff, repository, index](const AlertPresenter::Response &response) {
        if (!self || response.buttonIndex != 0)
            return;
        try {
            // The index needs no second check, because it was tested against the same diff that
            // was copied for the callback.
            GitStatusManager::shared().discardHunk(diff.hunks.at(index), diff, repository);
        } catch (const std::exception &error) {
            self->showHunkActionError(error);
            return;
        }
        self->showHunkActionFeedback(QStringLiteral("Discarded hunk %1").arg(index + 1));
        self->refreshAfterHunkOperation();
    });
}

// Builds a new menu for each call. On a hunk header it starts with that hunk's actions; elsewhere
// it has just the entries for the whole file and the selection, and it may be empty.
QMenu *DiffViewController::contextMenuAt(int position)
{
    auto *menu = new QMenu(this);
    // The menu deletes itself once closed, so a caller must not keep the pointer past that. One
    // that is never shown lives until the viewer, its parent, is destroyed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const bool staged = m_diffSourceType == DiffSourceType::staged;
    for (const HunkRange &range : std::as_const(m_hunkRanges)) {
        if (position < range.start || position >= range.start + range.length)
            continue;
        // Copied so the actions capture a plain number; the range itself is gone once the listing
        // is rebuilt.
        const int index = range.hunkIndex;
        if (staged) {
            menu->addAction(QStringLiteral("Unstage This Hunk"), QKeySequence(QStringLiteral("U")), this,
                            [this, index] { unstageHunk(index); });
        } else {
            menu->addAction(QStringLiteral("Stage This Hunk"), QKeySequence(QStringLiteral("S")), this,
                            [this, index] { stageHunk(index); });
            menu->addSeparator();
            menu->addAction(QStringLiteral("Discard This Hunk"), this, [this, index] { discardHunk(index); });
        }
        menu->addSeparator();
        // Each hunk has one header and headers do not overlap, so no later range can match.
        break;
    }
    if (m_currentDiff && !m_currentDiff->hunks.isEmpty())
        menu->addAction(staged ? QStringLiteral("Unstage All Hunks") : QStringLiteral("Stage All Hunks"), this,
                        &DiffViewController::stageOrUnstageAllHunks);
    if (m_diffTextView->textCursor().hasSelection()) {
        menu->addSeparator();
        menu->addAction(QStringLiteral("Copy"), QKeySequence::Copy, m_diffTextView, &QPlainTextEdit::copy);
    }
    return menu;
}
