#include "gitviews/GitBlameDialog.h"

#include "git/GitRepository.h"
#include "git/GitStatusManager.h"
#include "gitviews/BlameGutterView.h"
#include "gitviews/ToolWindowSupport.h"
#include "platform/AlertPresenter.h"
#include "platform/FreedMemory.h"
#include "platform/HandBack.h"
#include "platform/NativePath.h"
#include "platform/UniqueFd.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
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
#include <QElapsedTimer>
#include <QSplitter>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <fcntl.h>
#include <thread>
#include <sys/stat.h>

using namespace ToolWindowSupport;

namespace {

const QString head = QStringLiteral("HEAD");
// Lines per piece handed to the GUI thread, and how long one turn of the event loop may spend
// adding pieces before the user's events get their turn.
constexpr qsizetype kPieceLines = 1024;
constexpr qint64 kFillBudgetMs = 12;
constexpr qsizetype kMostHighlights = 10000;
// From this many lines on, a working file's text is laid out with this many lines to a block.
// Each block costs its view some microseconds to build and to take over, whatever its length:
// a million blocks cost more than git's whole blame, sixteen thousand a few milliseconds.
constexpr qsizetype kGroupedFrom = 50000;
constexpr int kGroupLines = 64;
constexpr int kSearchAsYouTypeLines = 100000;

QString linesText(qsizetype count)
{
    return QString::number(count) + QStringLiteral(" lines");
}

// Marks, in the lines of `text` (separated by line feeds), the characters a text view would
// take for the end of a line, so each line stays one line beside its gutter row: a carriage
// return inside a line shows as "\u240D", a paragraph separator and the text's own frame marks
// as U+FFFD. One character for one: the positions stay those of the text.
void markLineBreaks(QString &text)
{
    QChar *characters = text.data();
    for (qsizetype i = 0, end = text.size(); i < end; ++i) {
        const char16_t c = characters[i].unicode();
        if (c == u'\r')
            characters[i] = QChar(0x240D);
        else if (c == QChar::ParagraphSeparator || c == 0xFDD0 || c == 0xFDD1)
            characters[i] = QChar::ReplacementCharacter;
    }
}

// Joins the lines of `text` (separated by line feeds) `group` to a block: the line feeds inside a
// group become line separators. False, and `text` left as it was, when a line holds a line
// separator of its own, which would join it with the next in the text view: such a text keeps
// one line to a block. (Other characters that end a line are marked first: markLineBreaks.)
bool groupLines(QString &text, int group)
{
    for (const QChar c : std::as_const(text)) {
        if (c == QChar::LineSeparator)
            return false;
    }
    qsizetype line = 0;
    QChar *characters = text.data();
    for (qsizetype i = 0, end = text.size(); i < end; ++i) {
        if (characters[i] == u'\n' && ++line % group != 0)
            characters[i] = QChar::LineSeparator;
    }
    return true;
}

} // namespace

struct GitBlameDialog::Stream {
    std::atomic<bool> cancelled{false};
    quint64 generation = 0;
    // Made on the GUI thread; the worker only hands them back with each piece.
    QPointer<QObject> guard;
    std::function<void(Piece)> deliver;
    QFont font; // the text view's, for a text laid out on the worker
};

GitBlameDialog::GitBlameDialog(QWidget *parent) : ToolDialog(parent)
{
    m_fillTimer.setSingleShot(true);
    m_fillTimer.setInterval(0);
    connect(&m_fillTimer, &QTimer::timeout, this, &GitBlameDialog::fill);
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(300);
    connect(&m_searchTimer, &QTimer::timeout, this, &GitBlameDialog::searchChanged);
}

GitBlameDialog::~GitBlameDialog()
{
    // git and the parsing stop; what they still hand back finds no receiver.
    if (m_stream)
        m_stream->cancelled = true;
    FreedMemory::giveBackAfterWindowCloses();
}

GitBlameDialog *GitBlameDialog::showWindow(const QByteArray &filePath, const GitRepositoryPtr &repository,
                                                           QWidget *parentWindow)
{
    auto *controller = new GitBlameDialog;
    controller->setRepository(repository);
    controller->setFile(filePath);
    // git starts before the window is made and shown: its blame takes the longest.
    controller->loadViewIfNeeded();
    controller->loadBlame();
    presentToolWindow(controller, parentWindow, QStringLiteral("Git Blame"));
    controller->titleLabel()->setText(QStringLiteral("Git Blame - ") + controller->m_fileName);
    return controller;
}

void GitBlameDialog::setFile(const QByteArray &filePath)
{
    const QByteArray fileName = filePath.mid(filePath.lastIndexOf('/') + 1);
    m_fileName = NativePath::visibleName(fileName);
    std::optional<QByteArray> relative;
    try {
        if (m_repository)
            relative = GitStatusManager::relativeNativePath(QFile::encodeName(m_repository->workingDirectory()), filePath);
    } catch (const std::exception &) {
    }
    m_nativePath = relative && !relative->isEmpty() ? *relative : fileName;
    m_filePath = NativePath::visibleName(m_nativePath);
}

QList<QWidget *> GitBlameDialog::makeHeaderControls()
{
    m_searchField = new QLineEdit;
    m_searchField->setPlaceholderText(QStringLiteral("Search in file..."));
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setFixedWidth(180);
    connect(m_searchField, &QLineEdit::textChanged, this, [this] {
        // In a long file each search reads the whole text: it waits for a pause in the typing
        // instead of holding every keystroke.
        if (m_blameGutterView && m_blameGutterView->rowCount() > kSearchAsYouTypeLines)
            m_searchTimer.start();
        else
            searchChanged();
    });

    m_refreshButton = new QToolButton;
    m_refreshButton->setIcon(themeIcon(QStringLiteral("view-refresh")));
    m_refreshButton->setAccessibleName(QStringLiteral("Refresh"));
    m_refreshButton->setToolTip(QStringLiteral("Refresh"));
    connect(m_refreshButton, &QToolButton::clicked, this, &GitBlameDialog::refresh);

    m_backButton = new QToolButton;
    m_backButton->setIcon(themeIcon(QStringLiteral("go-previous")));
    m_backButton->setAccessibleName(QStringLiteral("Back"));
    m_backButton->setToolTip(QStringLiteral("Go to previous version"));
    m_backButton->setEnabled(false);
    connect(m_backButton, &QToolButton::clicked, this, &GitBlameDialog::goBack);
    return {m_searchField, m_refreshButton, m_backButton};
}

void GitBlameDialog::setupContent()
{
    setupSplitView();
    setupFooter();
}

void GitBlameDialog::setupSplitView()
{
    m_splitView = makeSplitView(contentContainer());
    m_splitView->setChildrenCollapsible(false);

    m_contentTextView = new QPlainTextEdit;
    m_contentTextView->setReadOnly(true);
    m_contentTextView->setUndoRedoEnabled(false); // a million lines are not kept twice
    m_contentTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_contentTextView->setLineWrapMode(QPlainTextEdit::NoWrap);
    m_contentTextView->setFont(monospacedFont(12));
    m_contentTextView->setFrameShape(QFrame::NoFrame);
    m_contentTextView->document()->setDocumentMargin(0);
    m_contentTextView->setStyleSheet(QStringLiteral("QPlainTextEdit { padding-left: 5px; padding-right: 5px; }"));

    // Each gutter row is drawn beside its line of the text, wherever the text scrolls.
    m_blameGutterView = new BlameGutterView(m_contentTextView);
    connect(m_blameGutterView, &BlameGutterView::rowSelected, this, &GitBlameDialog::gutterSelectionChanged);
    connect(m_blameGutterView, &BlameGutterView::rowActivated, this, [this](qsizetype row) {
        if (const GitBlameReader::Origin *origin = m_blameGutterView->originOf(row))
            showCommitDetails(origin->commitHash);
    });
    connect(m_blameGutterView, &BlameGutterView::rowMenuRequested, this, [this](qsizetype row, const QPoint &at) {
        const GitBlameReader::Origin *origin = m_blameGutterView->originOf(row);
        if (!origin)
            return;
        QMenu menu(this);
        const QString hash = origin->commitHash;
        menu.addAction(QStringLiteral("View"), this, [this, hash] { showCommitDetails(hash); });
        menu.exec(at);
    });

    m_splitView->addWidget(m_blameGutterView);
    m_splitView->addWidget(m_contentTextView);
    m_splitView->setStretchFactor(0, 0);
    m_splitView->setStretchFactor(1, 1);
    m_splitView->setSizes({300, 600});
    m_blameGutterView->setMinimumWidth(200);
    connect(m_contentTextView->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        if (m_contentTextView->document()->lineCount() == m_blameGutterView->rowCount())
            m_topLine = value;
    });
    m_contentTextView->setMinimumWidth(200);
}

void GitBlameDialog::setupFooter()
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

void GitBlameDialog::updateLoading()
{
    setLoading(isLoading());
}

void GitBlameDialog::loadBlame()
{
    if (!m_repository || m_nativePath.isEmpty() || !isViewLoaded())
        return;
    m_filePathLabel->setText(m_filePath);
    const QString path = m_filePath;
    startLoad(std::nullopt, [this, path] {
        titleLabel()->setText(QStringLiteral("Git Blame - ") + m_fileName);
        // Back onto (or a refresh of) the current state records no second entry for it.
        const HistoryEntry current{head, path};
        if (m_historyIndex < 0 || m_commitHistory.value(m_historyIndex) != current)
            pushHistory(head, path);
    });
}

void GitBlameDialog::loadBlameAtCommit(const QString &commitHash)
{
    if (!m_repository || m_nativePath.isEmpty() || !isViewLoaded())
        return;
    const QString path = m_filePath;
    startLoad(commitHash, [this, path, commitHash] {
        titleLabel()->setText(QStringLiteral("Git Blame - ") + path + QStringLiteral(" @ ") + commitHash.left(7));
    });
}

void GitBlameDialog::startLoad(const std::optional<QString> &revision, std::function<void()> shown)
{
    // A later load replaces an earlier one: its git is ended and its pieces are dropped.
    if (m_stream)
        m_stream->cancelled = true;
    m_pending.clear();
    auto state = std::make_shared<Stream>();
    state->generation = ++m_loadGeneration;
    state->guard = this;
    state->deliver = [this](Piece piece) { receive(std::move(piece)); };
    state->font = m_contentTextView->font();
    m_stream = state;
    m_streaming = true;
    m_started = false;
    m_onShown = std::move(shown);
    updateLoading();
    const GitRepositoryPtr repository = m_repository;
    const QByteArray path = m_nativePath;
    HandBack::start<void>([state, repository, path, revision](QPromise<void> &) { stream(state, repository, path, revision); });
}

bool GitBlameDialog::streamWorkingFile(const std::shared_ptr<Stream> &state, const GitRepositoryPtr &repository,
                                       const QByteArray &path)
{
    // Only a regular file is read (not through a link, whose blame is of the link itself), and
    // never one so large that its text would not fit beside the blame.
    constexpr qsizetype kLargestText = qsizetype(1) << 30;
    const QByteArray absolute = QFile::encodeName(repository->workingDirectory()) + '/' + path;
    UniqueFd file(::open(absolute.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!file.isValid() || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;

    // git works out the origins while the text is read and laid out here: it is the longer of
    // the two, so it starts first.
    std::atomic<bool> abandoned{false};
    std::optional<QString> failure;
    GitBlameReader reader;
    QList<GitBlameReader::Range> ranges;
    std::thread blaming;
    try {
        blaming = std::thread([&] {
            try {
                // The porcelain form rather than the incremental one: git writes it in one go, where
                // the incremental form costs it a write per run (a quarter longer for a million
                // lines). Its runs are read from it as it arrives, so little is left when git
                // exits; the texts come from the file.
                const bool finished = GitHistoryManager().blamePorcelain(
                    path, std::nullopt, *repository,
                    [&reader, &ranges](QByteArrayView chunk) { reader.readRanges(chunk, ranges); },
                    [&state, &abandoned] { return state->cancelled.load() || abandoned.load(); });
                if (finished)
                    reader.finishRanges(ranges);
            } catch (const std::exception &error) {
                failure = describeError(error);
            }
        });
    } catch (const std::system_error &) {
        return false;
    }
    std::optional<QByteArray> contents = UniqueFd::readAll(file.get(), kLargestText);
    if (!contents) {
        abandoned = true;
        blaming.join();
        return false;
    }
    file.reset();

    const auto hand = [&state](Piece piece) {
        piece.generation = state->generation;
        HandBack::post(state->guard, state->deliver, std::move(piece));
    };
    // Lines as git counts them: split at line feeds, a last line without one counts, and a
    // carriage return before the feed is not part of the text.
    const QByteArrayView all(*contents);
    qsizetype totalLines = all.count('\n') + (all.isEmpty() || all.endsWith('\n') ? 0 : 1);
    qsizetype position = 0;
    qint64 lineNumber = 0;
    // The lines from `position` on, up to `most` of them (all when negative), as one text.
    const auto takeLines = [&](Piece &piece, qsizetype most) {
        QString text;
        while (position < all.size() && (most < 0 || piece.lines.size() < most)) {
            const qsizetype end = all.indexOf('\n', position);
            QByteArrayView line = all.sliced(position, (end < 0 ? all.size() : end) - position);
            position = end < 0 ? all.size() : end + 1;
            if (line.endsWith('\r'))
                line.chop(1);
            if (!piece.lines.isEmpty())
                text += QLatin1Char('\n');
            text += QString::fromUtf8(line); // invalid sequences become U+FFFD, as in a porcelain blame
            piece.lines.append({-1, ++lineNumber, 0});
        }
        return text;
    };
    // The first lines go into the window's text at once. The rest of a long file is laid out
    // here, in a document of its own that then replaces the text shown: putting a million lines
    // into the shown text piece by piece cost the GUI thread several times git's whole blame.
    if (position < all.size()) {
        Piece head;
        head.totalLines = totalLines;
        head.text = takeLines(head, kPieceLines);
        markLineBreaks(head.text);
        const QString shown = head.text;
        hand(std::move(head));
        if (position < all.size() && !state->cancelled) {
            Piece rest;
            QString text = takeLines(rest, -1);
            markLineBreaks(text);
            text = shown + QLatin1Char('\n') + text;
            if (totalLines >= kGroupedFrom && groupLines(text, kGroupLines))
                rest.linesPerBlock = kGroupLines;
            rest.document = DiffListing::plainText(text, state->font);
            text = QString();
            hand(std::move(rest));
        }
    }
    contents.reset();
    blaming.join();
    if (state->cancelled)
        return true;

    Piece blamed;
    blamed.last = true;
    if (failure) {
        blamed.error = failure;
    } else {
        blamed.ranges = std::move(ranges);
        blamed.newOrigins = reader.origins();
        blamed.describedCommits = reader.describedCommitsRead();
        if (totalLines == 0)
            blamed.totalLines = 0;
    }
    hand(std::move(blamed));
    return true;
}

void GitBlameDialog::stream(const std::shared_ptr<Stream> &state, const GitRepositoryPtr &repository,
                                    const QByteArray &path, const std::optional<QString> &revision)
{
    if (!revision && streamWorkingFile(state, repository, path))
        return;
    const auto hand = [&state](Piece piece) {
        piece.generation = state->generation;
        HandBack::post(state->guard, state->deliver, std::move(piece));
    };
    // The file's lines and texts are read from git's output as it arrives and handed on a
    // piece at a time: a long file's first lines show while git still writes the rest.
    GitBlameReader reader;
    QList<GitBlameReader::Line> lines;
    QStringList texts;
    qsizetype originsHanded = 0;
    const auto handLines = [&](qsizetype count, bool last) {
        Piece piece;
        piece.lines = lines.first(count);
        lines.remove(0, count);
        piece.text = texts.first(count).join(QLatin1Char('\n'));
        texts.remove(0, count);
        markLineBreaks(piece.text);
        piece.newOrigins = reader.origins().mid(originsHanded);
        originsHanded = reader.origins().size();
        if (last)
            piece.describedCommits = reader.describedCommitsRead();
        piece.last = last;
        hand(std::move(piece));
    };
    try {
        const bool finished = GitHistoryManager().blamePorcelain(
            path, revision, *repository,
            [&](QByteArrayView chunk) {
                reader.read(chunk, lines, texts);
                while (lines.size() >= kPieceLines && !state->cancelled)
                    handLines(kPieceLines, false);
            },
            [&state] { return state->cancelled.load(); });
        if (!finished || state->cancelled)
            return;
    } catch (const std::exception &error) {
        Piece failed;
        failed.last = true;
        failed.error = describeError(error);
        hand(std::move(failed));
        return;
    }
    reader.finish(lines, texts);
    while (lines.size() > kPieceLines)
        handLines(kPieceLines, false);
    handLines(lines.size(), true);
}

void GitBlameDialog::receive(Piece piece)
{
    if (piece.generation != m_loadGeneration)
        return;
    m_pending.push_back(std::move(piece));
    if (!m_fillTimer.isActive())
        m_fillTimer.start();
}

void GitBlameDialog::fill()
{
    // Pieces go in until the budget of this turn is spent; the rest waits for the next turn, so
    // clicks, keys and painting are never held up for long.
    QElapsedTimer spent;
    spent.start();
    while (!m_pending.empty() && spent.elapsed() < kFillBudgetMs) {
        Piece piece = std::move(m_pending.front());
        m_pending.pop_front();
        if (piece.generation == m_loadGeneration)
            apply(piece);
    }
    if (!m_pending.empty())
        m_fillTimer.start();
}

void GitBlameDialog::apply(Piece &piece)
{
    if (piece.error) {
        // The lines shown before stay.
        m_streaming = false;
        updateLoading();
        showBlameError(*piece.error);
        emit loadFinished();
        return;
    }
    if (!m_started) {
        m_started = true;
        m_blameGutterView->clear();
        m_contentTextView->clear();
        m_commitColors.clear();
        m_selectedLineIndex.reset();
        m_blameGutterView->setLinesPerBlock(1);
        m_describedCommits = 0;
        m_blameGutterView->reserve(piece.totalLines);
    }
    if (piece.describedCommits >= 0)
        m_describedCommits = piece.describedCommits;
    m_blameGutterView->appendOrigins(piece.newOrigins);
    if (!piece.newOrigins.isEmpty())
        assignCommitColors(false);
    m_blameGutterView->appendLines(piece.lines);
    m_blameGutterView->assignRanges(piece.ranges);
    if (QTextDocument *document = piece.document ? piece.document->take() : nullptr) {
        // The whole text in place of its first lines, where the reader had scrolled to.
        const int scrolled = m_contentTextView->verticalScrollBar()->value();
        // The view deletes the document it showed (its child) and owns this one from now on.
        document->setParent(m_contentTextView);
        m_blameGutterView->setLinesPerBlock(piece.linesPerBlock);
        m_contentTextView->setDocument(document);
        if (piece.linesPerBlock > 1) {
            m_topLine = scrolled;
            countBlockLines();
            // The view forgets the counts whenever it lays the whole text out anew (a new width).
            connect(document->documentLayout(), &QAbstractTextDocumentLayout::update, this,
                    [this, document] {
                        if (m_contentTextView->document() == document)
                            countBlockLines();
                    });
        }
        m_contentTextView->verticalScrollBar()->setValue(scrolled);
        searchChanged();
    } else if (!piece.lines.isEmpty()) {
        QTextCursor end(m_contentTextView->document());
        end.movePosition(QTextCursor::End);
        const bool first = m_contentTextView->document()->isEmpty() && m_blameGutterView->rowCount() == piece.lines.size();
        end.insertText(first ? piece.text : QLatin1Char('\n') + piece.text);
    }
    emit linesShown(m_blameGutterView->rowCount());
    if (!piece.last)
        return;
    m_streaming = false;
    updateLoading();
    assignCommitColors(true);
    m_lineCountLabel->setText(linesText(m_blameGutterView->rowCount()));
    searchChanged();
    if (std::function<void()> shown = std::exchange(m_onShown, nullptr))
        shown();
    emit loadFinished();
}

void GitBlameDialog::countBlockLines()
{
    QTextDocument *document = m_contentTextView->document();
    const int group = m_blameGutterView->linesPerBlock();
    const qsizetype rows = m_blameGutterView->rowCount();
    if (group <= 1 || document->lineCount() == rows)
        return;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        const qsizetype first = qsizetype(block.blockNumber()) * group;
        const int lines = int(std::clamp<qsizetype>(rows - first, 1, group));
        if (block.lineCount() != lines)
            block.setLineCount(lines);
    }
    QAbstractTextDocumentLayout *layout = document->documentLayout();
    emit layout->documentSizeChanged(layout->documentSize());
    m_contentTextView->verticalScrollBar()->setValue(m_topLine);
}

std::pair<int, int> GitBlameDialog::lineSpan(qsizetype row) const
{
    const int group = m_blameGutterView->linesPerBlock();
    const QTextBlock block = m_contentTextView->document()->findBlockByNumber(int(row / group));
    if (group <= 1)
        return {block.position(), block.position() + block.length() - 1};
    const QString text = block.text();
    qsizetype start = 0;
    for (qsizetype skipped = row % group; skipped > 0 && start >= 0; --skipped) {
        start = text.indexOf(QChar::LineSeparator, start);
        start = start < 0 ? -1 : start + 1;
    }
    if (start < 0)
        return {block.position(), block.position()};
    qsizetype end = text.indexOf(QChar::LineSeparator, start);
    if (end < 0)
        end = text.size();
    return {block.position() + int(start), block.position() + int(end)};
}

QList<GitHistoryManager::BlameLine> GitBlameDialog::blameLines() const
{
    QList<GitHistoryManager::BlameLine> lines;
    const QTextDocument *document = m_contentTextView->document();
    QTextBlock block = document->begin();
    const int group = m_blameGutterView->linesPerBlock();
    QStringList grouped;
    for (qsizetype row = 0; row < m_blameGutterView->rowCount(); ++row) {
        if (group > 1 && row % group == 0) {
            if (row > 0)
                block = block.next();
            grouped = block.isValid() ? block.text().split(QChar::LineSeparator) : QStringList();
        }
        const GitBlameReader::Line &line = m_blameGutterView->lines()[row];
        const GitBlameReader::Origin *origin = m_blameGutterView->originOf(row);
        GitHistoryManager::BlameLine blame;
        blame.lineNumber = line.lineNumber;
        blame.originalLineNumber = line.originalLineNumber;
        if (origin) {
            blame.commitHash = origin->commitHash;
            blame.author = origin->author;
            blame.authorEmail = origin->authorEmail;
            blame.timestamp = origin->authorTime;
            blame.originalFilename = origin->filename;
        }
        if (group > 1)
            blame.content = grouped.value(row % group);
        else
            blame.content = block.isValid() ? block.text() : QString();
        lines.append(blame);
        if (group <= 1)
            block = block.next();
    }
    return lines;
}

qsizetype GitBlameDialog::lineCount() const
{
    return m_blameGutterView ? m_blameGutterView->rowCount() : 0;
}

QColor GitBlameDialog::commitColor(int index, int count)
{
    const double step = 1.0 / std::max(1, count);
    return QColor::fromHsvF(float(index * step), 0.3f, 0.95f, 1.0f);
}

void GitBlameDialog::assignCommitColors(bool exact)
{
    // In order of first appearance, so a file keeps its colours from one load to the next. While
    // lines arrive the count is that of the commits seen so far, or of those a piece said git
    // described; at the end it is the exact count of distinct commits (a commit seen under two
    // paths was described twice).
    QStringList order;
    QSet<QString> seen;
    for (const GitBlameReader::Origin &origin : m_blameGutterView->origins()) {
        if (!seen.contains(origin.commitHash)) {
            seen.insert(origin.commitHash);
            order.append(origin.commitHash);
        }
    }
    const int count = int(exact ? order.size() : std::max<qsizetype>(order.size(), m_describedCommits));
    m_commitColors.clear();
    for (int i = 0; i < order.size(); ++i)
        m_commitColors.insert(order[i], commitColor(i, count));
    m_blameGutterView->setCommitColors(m_commitColors);
}

void GitBlameDialog::pushHistory(const QString &commitHash, const QString &path)
{
    if (m_historyIndex < m_commitHistory.size() - 1)
        m_commitHistory.resize(m_historyIndex + 1);
    m_commitHistory.append({commitHash, path});
    m_historyIndex = int(m_commitHistory.size()) - 1;
    updateBackButton();
}

void GitBlameDialog::updateBackButton()
{
    if (m_backButton)
        m_backButton->setEnabled(m_historyIndex > 0);
}

void GitBlameDialog::goBack()
{
    if (m_historyIndex <= 0)
        return;
    --m_historyIndex;
    const QString commit = m_commitHistory[m_historyIndex].commitHash;
    if (commit == head)
        loadBlame();
    else
        loadBlameAtCommit(commit);
    updateBackButton();
}

void GitBlameDialog::searchChanged()
{
    if (!m_contentTextView || !m_searchField)
        return;
    const QString query = m_searchField->text();
    QList<QTextEdit::ExtraSelection> selections;
    if (!query.isEmpty()) {
        // Matched on the text itself, letter case folded one character at a time: a character
        // whose lower case is longer ("İ") cannot shift the ranges after it.
        const QString text = m_contentTextView->toPlainText();
        QColor yellow = systemYellow;
        yellow.setAlphaF(0.5f);
        QTextCharFormat format;
        format.setBackground(yellow);
        // Every match of a query common in a long file would hold the window on each keystroke
        // and on each repaint: the first ones are marked, which a reader can look through.
        for (qsizetype at = text.indexOf(query, 0, Qt::CaseInsensitive); at >= 0 && selections.size() < kMostHighlights;
             at = text.indexOf(query, at + query.size(), Qt::CaseInsensitive)) {
            QTextCursor cursor(m_contentTextView->document());
            cursor.setPosition(int(at));
            cursor.setPosition(int(at + query.size()), QTextCursor::KeepAnchor);
            selections.append({cursor, format});
        }
    }
    m_contentTextView->setExtraSelections(selections);
}

QList<std::pair<int, int>> GitBlameDialog::highlightedRanges() const
{
    QList<std::pair<int, int>> ranges;
    for (const QTextEdit::ExtraSelection &selection : m_contentTextView->extraSelections())
        ranges.append({selection.cursor.selectionStart(),
                       selection.cursor.selectionEnd() - selection.cursor.selectionStart()});
    return ranges;
}

void GitBlameDialog::gutterSelectionChanged(qsizetype row)
{
    if (row < 0 || row >= m_blameGutterView->rowCount())
        return;
    m_selectedLineIndex = int(row);
    const auto [start, end] = lineSpan(row);
    QTextCursor cursor(m_contentTextView->document());
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    m_contentTextView->setTextCursor(cursor);
    m_contentTextView->ensureCursorVisible();
}

void GitBlameDialog::showCommitDetails(const QString &commitHash)
{
    if (!m_repository)
        return;
    ++m_lookups;
    updateLoading();
    const GitRepositoryPtr repository = m_repository;
    runInBackground<GitCommit>(
        this, [repository, commitHash] { return GitHistoryManager().commitDetails(commitHash, *repository); },
        [this](QFuture<GitCommit> finished) {
            --m_lookups;
            updateLoading();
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
            QPointer<GitBlameDialog> self(this);
            const QStringList parents = commit.parentHashes;
            AlertPresenter::shared().present(alert, [self, parents](const AlertPresenter::Response &response) {
                if (!self || response.buttonIndex != 1 || parents.isEmpty())
                    return;
                self->pushHistory(parents.first(), self->m_filePath);
                self->loadBlameAtCommit(parents.first());
            });
        });
}

void GitBlameDialog::showBlameError(const QString &message)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Blame Failed"),
                                            GitRepository::explainedFailure(message),
                                            isVisible() ? window() : nullptr);
}
