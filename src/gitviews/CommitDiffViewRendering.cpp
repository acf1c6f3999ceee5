// How one file of a commit is turned into styled text: side by side, with changed blocks kept on
// the same rows of both views, and unified, with two number columns and stripes. Each rendering
// builds a new document and hands it to its view whole. A large file's documents are built on the
// thread pool (building costs some tens of microseconds a line), so the window stays responsive;
// the styles are taken on the GUI thread first.

#include "gitviews/CommitDiffView.h"

#include "platform/HandBack.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPair>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <atomic>
#include <exception>
#include <memory>
#include <system_error>
#include <thread>

namespace {

const QColor systemRed(255, 59, 48);
const QColor systemGreen(52, 199, 89);
const QColor systemCyan(50, 173, 230);
const QColor systemPurple(175, 82, 222);
const QString verticalLine = QStringLiteral("\u2502");

QColor withAlpha(QColor color, float alpha)
{
    color.setAlphaF(alpha);
    return color;
}

QTextCharFormat format(int pointSize, QFont::Weight weight, const QColor &color,
                       const std::optional<QColor> &background = std::nullopt)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(pointSize);
    font.setWeight(weight);
    QTextCharFormat result;
    result.setFont(font);
    result.setForeground(color);
    if (background)
        result.setBackground(*background);
    return result;
}

// The colours of the palette the text is drawn with.
struct Palette {
    QColor label = QGuiApplication::palette().color(QPalette::Text);
    QColor secondary = QGuiApplication::palette().color(QPalette::PlaceholderText);
    QColor tertiary = withAlpha(QGuiApplication::palette().color(QPalette::Text), 0.3f);
    QColor separator = QGuiApplication::palette().color(QPalette::Mid);
    QColor textBackground = QGuiApplication::palette().color(QPalette::Base);
    // The stripe of odd lines: the text background with 3 % of the label colour.
    QColor stripe() const
    {
        return QColor::fromRgbF(textBackground.redF() * 0.97f + label.redF() * 0.03f,
                                textBackground.greenF() * 0.97f + label.greenF() * 0.03f,
                                textBackground.blueF() * 0.97f + label.blueF() * 0.03f);
    }
};

// A document built for a view, on whichever thread built it. One not yet taken over by a view is
// deleted on its own thread when the last copy goes.
using Document = std::shared_ptr<QTextDocument>;

Document ownedDocument(QTextDocument *document)
{
    return Document(document, [](QTextDocument *unused) {
        if (unused && !unused->parent())
            unused->deleteLater();
    });
}

// Appends runs of text to a new document of its own; a line feed in a run starts a new line.
class DocumentWriter
{
public:
    // An inactive writer writes nothing and finishes with no document.
    explicit DocumentWriter(const QFont &font, bool active = true)
        : m_document(active ? new QTextDocument : nullptr), m_cursor(active ? QTextCursor(m_document.get()) : QTextCursor())
    {
        if (!active)
            return;
        m_document->setDocumentLayout(new QPlainTextDocumentLayout(m_document.get()));
        m_document->setDocumentMargin(4);
        m_document->setDefaultFont(font);
        m_cursor.beginEditBlock();
    }

    void append(const QString &text, const QTextCharFormat &charFormat = {})
    {
        if (!m_document)
            return;
        qsizetype start = 0;
        while (start <= text.size()) {
            const qsizetype end = text.indexOf(QLatin1Char('\n'), start);
            const QString part = text.mid(start, end < 0 ? -1 : end - start);
            if (!part.isEmpty())
                m_cursor.insertText(part, charFormat);
            if (end < 0)
                break;
            m_cursor.insertBlock(QTextBlockFormat(), charFormat);
            start = end + 1;
        }
    }

    // The document, handed to the GUI thread when built elsewhere.
    Document finish()
    {
        if (!m_document)
            return nullptr;
        m_cursor.endEditBlock();
        m_cursor = QTextCursor();
        QThread *gui = QCoreApplication::instance()->thread();
        if (m_document->thread() != gui)
            m_document->moveToThread(gui);
        return ownedDocument(m_document.release());
    }

private:
    std::unique_ptr<QTextDocument> m_document;
    QTextCursor m_cursor;
};

// Gives `view` the document, which it takes over whole; an earlier one of ours is deleted.
void install(const Document &document, QPlainTextEdit *view)
{
    if (!document)
        return;
    QTextDocument *old = view->document();
    // The view deletes a document it made itself; one of ours, from an earlier rendering, is
    // deleted here. Asked before the swap: the view's own is gone after it.
    const bool ours = old && old != document.get() && old->parent() == view;
    document->setParent(view);
    view->setDocument(document.get());
    if (ours) {
        old->setParent(nullptr);
        // Once the new text is on screen: a large document takes a while to take apart.
        old->deleteLater();
    }
}

// The styles of both renderings, taken from the palette and fonts on the GUI thread.
struct Styles {
    QFont font;
    Palette colors;
    QColor stripe;
    QTextCharFormat sideFileHeader, numberColumn, context, deleted, added, filler, sideHunkHeader;
    QTextCharFormat unifiedFileHeader, unifiedHunkHeader;

    static std::shared_ptr<const Styles> current()
    {
        auto styles = std::make_shared<Styles>();
        // A font of its own, made from the system font's family: a copy of that font would share
        // its cached font engines with the GUI thread, which draws with it meanwhile.
        const QFont system = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        styles->font = QFont(system.families(), 11);
        styles->font.setStyleHint(QFont::Monospace);
        styles->font.setFixedPitch(true);
        const Palette &colors = styles->colors;
        styles->stripe = colors.stripe();
        styles->sideFileHeader = format(11, QFont::Bold, colors.label);
        styles->numberColumn = format(10, QFont::Normal, colors.tertiary);
        styles->context = format(11, QFont::Normal, colors.label);
        styles->deleted = format(11, QFont::Normal, systemRed, withAlpha(systemRed, 0.15f));
        styles->added = format(11, QFont::Normal, systemGreen, withAlpha(systemGreen, 0.15f));
        styles->filler = format(11, QFont::Normal, colors.tertiary, withAlpha(colors.separator, 0.1f));
        styles->sideHunkHeader = format(11, QFont::Medium, systemCyan, withAlpha(systemCyan, 0.1f));
        styles->unifiedFileHeader = format(11, QFont::Normal, colors.secondary);
        styles->unifiedHunkHeader = format(11, QFont::Normal, systemPurple, withAlpha(systemPurple, 0.1f));
        // The unified gutter and text formats are made from the palette as lines need them.
        for (const QColor &background : {colors.textBackground, styles->stripe, withAlpha(systemRed, 0.1f),
                                         withAlpha(systemGreen, 0.1f)}) {
            styles->gutterFormats.insert({colors.secondary.rgba(), background.rgba()},
                                         format(10, QFont::Normal, colors.secondary, background));
            for (const QColor &color : {colors.label, colors.secondary, systemRed, systemGreen})
                styles->textFormats.insert({color.rgba(), background.rgba()}, format(11, QFont::Normal, color, background));
        }
        return styles;
    }

    QHash<QPair<QRgb, QRgb>, QTextCharFormat> gutterFormats, textFormats;
};

// Stops a rendering that is no longer wanted; never set for one made on the GUI thread.
using CancelFlag = std::shared_ptr<std::atomic<bool>>;

bool isStopped(const CancelFlag &cancelled)
{
    return cancelled && cancelled->load();
}

QString lineContent(const QString &content)
{
    qsizetype begin = 0, end = content.size();
    const auto isBreak = [](QChar c) { return c == QLatin1Char('\n') || c == QLatin1Char('\r'); };
    while (begin < end && isBreak(content.at(begin)))
        ++begin;
    while (end > begin && isBreak(content.at(end - 1)))
        --end;
    return content.mid(begin, end - begin) + QLatin1Char('\n');
}

QString numberField(int number)
{
    return QString::asprintf("%4d", number);
}

bool isDeletion(GitDiffLineType type)
{
    return type == GitDiffLineType::deletion || type == GitDiffLineType::deletionEOF;
}

bool isAddition(GitDiffLineType type)
{
    return type == GitDiffLineType::addition || type == GitDiffLineType::additionEOF;
}

} // namespace

namespace {

struct SideBySide {
    Document left, right;
};

enum class Sides { both, left, right };

// The documents of `sides` (the other one stays empty); nothing when stopped on the way.
SideBySide buildSideBySide(const GitFileDiff &file, const Styles &styles, const CancelFlag &cancelled,
                           Sides sides = Sides::both)
{
    DocumentWriter left(styles.font, sides != Sides::right), right(styles.font, sides != Sides::left);
    left.append(QStringLiteral("--- a/") + file.oldPath.value_or(file.path) + QStringLiteral("\n\n"), styles.sideFileHeader);
    right.append(QStringLiteral("+++ b/") + file.path + QStringLiteral("\n\n"), styles.sideFileHeader);

    const auto numbered = [&](DocumentWriter &side, int number, const QString &content,
                              const QTextCharFormat &textFormat) {
        side.append(numberField(number) + QLatin1Char(' ') + verticalLine + QLatin1Char(' '), styles.numberColumn);
        side.append(lineContent(content), textFormat);
    };
    // As wide as the number column of a number below 10000.
    const QString fillerRow = QStringLiteral("     ") + verticalLine + QStringLiteral(" \n");

    for (const GitDiffHunk &hunk : file.hunks) {
        if (isStopped(cancelled))
            return {};
        QString header = QString::fromUtf8(hunk.header);
        while (header.endsWith(QLatin1Char('\n')) || header.endsWith(QLatin1Char('\r')))
            header.chop(1);
        left.append(header + QLatin1Char('\n'), styles.sideHunkHeader);
        right.append(header + QLatin1Char('\n'), styles.sideHunkHeader);
        int oldLine = hunk.oldStart;
        int newLine = hunk.newStart;
        const GitDiffLines &lines = hunk.lines;
        qsizetype i = 0;
        while (i < lines.size()) {
            const GitDiffLine &line = lines.at(i);
            if (line.type == GitDiffLineType::context || line.type == GitDiffLineType::contextEOF) {
                numbered(left, oldLine++, line.content(), styles.context);
                numbered(right, newLine++, line.content(), styles.context);
                ++i;
            } else if (isDeletion(line.type)) {
                // A changed block: the deletions, then the additions that follow them directly,
                // row beside row; the shorter run is padded with filler rows.
                QList<QPair<int, QString>> deletions, additions;
                while (i < lines.size() && isDeletion(lines.at(i).type))
                    deletions.append({oldLine++, lines.at(i++).content()});
                while (i < lines.size() && isAddition(lines.at(i).type))
                    additions.append({newLine++, lines.at(i++).content()});
                const qsizetype rows = std::max(deletions.size(), additions.size());
                for (qsizetype k = 0; k < rows; ++k) {
                    if (k < deletions.size())
                        numbered(left, deletions.at(k).first, deletions.at(k).second, styles.deleted);
                    else
                        left.append(fillerRow, styles.filler);
                    if (k < additions.size())
                        numbered(right, additions.at(k).first, additions.at(k).second, styles.added);
                    else
                        right.append(fillerRow, styles.filler);
                }
            } else {
                left.append(fillerRow, styles.filler);
                numbered(right, newLine++, line.content(), styles.added);
                ++i;
            }
        }
        left.append(QStringLiteral("\n"));
        right.append(QStringLiteral("\n"));
    }
    return {left.finish(), right.finish()};
}

Document buildUnified(const GitFileDiff &file, const Styles &styles, const CancelFlag &cancelled)
{
    const Palette &colors = styles.colors;
    const QString blank = QStringLiteral("    ");
    DocumentWriter text(styles.font);
    text.append(QStringLiteral("--- ") + file.oldPath.value_or(file.path) + QStringLiteral("\n+++ ") + file.path
                    + QLatin1Char('\n'),
                styles.unifiedFileHeader);
    int count = 0;
    for (const GitDiffHunk &hunk : file.hunks) {
        if (isStopped(cancelled))
            return {};
        text.append(QStringLiteral("        @@ -%1,%2 +%3,%4 @@\n")
                        .arg(hunk.oldStart)
                        .arg(hunk.oldLines)
                        .arg(hunk.newStart)
                        .arg(hunk.newLines),
                    styles.unifiedHunkHeader);
        int oldLine = hunk.oldStart;
        int newLine = hunk.newStart;
        for (const GitDiffLine &line : hunk.lines) {
            const QColor striped = count % 2 == 0 ? colors.textBackground : styles.stripe;
            QString oldField = blank, newField = blank;
            QChar prefix = QLatin1Char(' ');
            QColor color = colors.label, background = striped;
            if (line.type == GitDiffLineType::context) {
                oldField = numberField(oldLine++);
                newField = numberField(newLine++);
            } else if (isDeletion(line.type)) {
                oldField = numberField(oldLine++);
                prefix = QLatin1Char('-');
                color = systemRed;
                background = withAlpha(systemRed, 0.1f);
            } else if (isAddition(line.type)) {
                newField = numberField(newLine++);
                prefix = QLatin1Char('+');
                color = systemGreen;
                background = withAlpha(systemGreen, 0.1f);
            } else {
                color = colors.secondary;
            }
            // A handful of colour pairs serve every line: made once, with the styles.
            text.append(oldField + QLatin1Char(' ') + newField + QLatin1Char(' '),
                        styles.gutterFormats.value({colors.secondary.rgba(), background.rgba()}));
            text.append(prefix + lineContent(line.content()), styles.textFormats.value({color.rgba(), background.rgba()}));
            ++count;
        }
    }
    return text.finish();
}

// Lines of a file above which its rendering is built on the thread pool.
constexpr qsizetype LinesRenderedInPlace = 5000;

qsizetype lineCount(const GitFileDiff &file)
{
    qsizetype lines = 0;
    for (const GitDiffHunk &hunk : file.hunks)
        lines += hunk.lines.size();
    return lines;
}

} // namespace

void CommitDiffView::renderSideBySide(const GitFileDiff &file)
{
    stopBackgroundRendering();
    leaveSummary();
    const SideBySide built = buildSideBySide(file, *Styles::current(), nullptr);
    install(built.left, m_leftTextView);
    install(built.right, m_rightTextView);
}

void CommitDiffView::renderUnified(const GitFileDiff &file)
{
    stopBackgroundRendering();
    install(buildUnified(file, *Styles::current(), nullptr), m_unifiedTextView);
}

void CommitDiffView::stopBackgroundRendering()
{
    if (m_renderCancelled)
        m_renderCancelled->store(true);
    m_renderCancelled.reset();
}

void CommitDiffView::render(const GitFileDiff &file, DiffDisplayMode mode)
{
    leaveSummary();
    if (lineCount(file) <= LinesRenderedInPlace) {
        if (mode == DiffDisplayMode::sideBySide)
            renderSideBySide(file);
        else
            renderUnified(file);
        emit fileShown();
        return;
    }
    stopBackgroundRendering();
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_renderCancelled = cancelled;
    const std::shared_ptr<const Styles> styles = Styles::current();
    // The views are emptied meanwhile rather than left showing what was there.
    for (QPlainTextEdit *view : mode == DiffDisplayMode::sideBySide ? QList<QPlainTextEdit *>{m_leftTextView, m_rightTextView}
                                                                    : QList<QPlainTextEdit *>{m_unifiedTextView})
        install(DocumentWriter(view->font()).finish(), view);
    // Formats cache what they work out when first used, so no two threads share one: the left
    // side's thread gets styles of its own.
    const std::shared_ptr<const Styles> leftStyles =
        mode == DiffDisplayMode::sideBySide ? Styles::current() : nullptr;
    HandBack::run<SideBySide>(this, [file, mode, styles, leftStyles, cancelled]() -> SideBySide {
        if (mode == DiffDisplayMode::unified)
            return {buildUnified(file, *styles, cancelled), nullptr};
        // The two sides are built at the same time, the left one on a thread of its own.
        SideBySide left;
        std::exception_ptr failure;
        std::thread other;
        try {
            other = std::thread([&] {
                try {
                    left = buildSideBySide(file, *leftStyles, cancelled, Sides::left);
                } catch (...) {
                    failure = std::current_exception();
                }
            });
        } catch (const std::system_error &) {
            return buildSideBySide(file, *styles, cancelled);
        }
        SideBySide built;
        try {
            built = buildSideBySide(file, *styles, cancelled, Sides::right);
        } catch (...) {
            other.join();
            throw;
        }
        other.join();
        if (failure)
            std::rethrow_exception(failure);
        built.left = left.left;
        return built;
    }, [this, mode, cancelled](QFuture<SideBySide> finished) {
        if (cancelled->load())
            return;
        m_renderCancelled.reset();
        SideBySide built;
        try {
            built = finished.result();
        } catch (const std::exception &) {
            return; // out of memory on the way: the views stay empty
        }
        if (mode == DiffDisplayMode::sideBySide) {
            install(built.left, m_leftTextView);
            install(built.right, m_rightTextView);
        } else {
            install(built.left, m_unifiedTextView);
        }
        emit fileShown();
    });
}

void CommitDiffView::showWholeMessage()
{
    leaveSummary();
    stopBackgroundRendering();
    const auto cancelled = std::make_shared<std::atomic<bool>>(false);
    m_renderCancelled = cancelled;
    const std::optional<GitCommit> commit = m_commit;
    const QString message = m_message;
    const QList<GitFileDiff> files = m_diffFiles;
    // A message of megabytes takes a while to break into lines and lay out: done on the thread
    // pool, and the view takes the finished document at once. Choosing a file meanwhile wins.
    const QFont font = Styles::current()->font;
    HandBack::run<Document>(this, [commit, message, files, font, cancelled]() -> Document {
        const QString text = summaryText(commit, message, files, -1);
        if (cancelled->load())
            return nullptr;
        DocumentWriter writer(font);
        writer.append(text);
        return writer.finish();
    }, [this, cancelled](QFuture<Document> finished) {
        if (cancelled->load())
            return;
        m_renderCancelled.reset();
        Document built;
        try {
            built = finished.result();
        } catch (const std::exception &) {
            // Out of memory on the way: the beginning stays, and so does the way to ask again.
            m_showAllButton->show();
            return;
        }
        install(built, m_leftTextView);
        emit wholeMessageShown();
    });
}
