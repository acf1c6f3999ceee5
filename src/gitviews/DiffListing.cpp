#include "gitviews/DiffListing.h"

#include "gitviews/DiffSideBySideRows.h"
#include "platform/NativePath.h"

#include <QCoreApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QPlainTextDocumentLayout>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>

#include <optional>

const QColor DiffListing::red(255, 59, 48);
const QColor DiffListing::green(52, 199, 89);
const QColor DiffListing::purple(175, 82, 222);
const QColor DiffListing::blue(0, 122, 255);

namespace {

// The file's names as the file system spells them, with bytes that are not UTF-8 marked: the
// decoded text of such a name reads as another name.
QString oldName(const GitFileDiff &diff)
{
    return NativePath::visibleName(diff.exactOldPath());
}

QString newName(const GitFileDiff &diff)
{
    return NativePath::visibleName(diff.exactPath());
}

QColor withAlpha(QColor color, qreal alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QString number(std::optional<int> n, int width)
{
    return n ? QString::number(*n).rightJustified(width) : QString(width, u' ');
}

// The line-number columns are as wide as the diff's largest number needs, at least four places,
// so that every line of one listing keeps its text in the same column.
int numberWidth(const GitFileDiff &diff)
{
    int largest = 0;
    for (const GitDiffHunk &hunk : diff.hunks)
        largest = std::max({largest, hunk.oldStart + hunk.oldLines, hunk.newStart + hunk.newLines});
    return std::max(4, int(QString::number(largest).size()));
}

// A document laid out as the plain text views lay out theirs, filled by `fill` and then given to
// the GUI thread.
template <typename Fill>
DiffListing::DocumentPtr build(Fill fill, int margin = 8, const std::optional<QFont> &font = std::nullopt)
{
    auto document = std::make_unique<QTextDocument>();
    document->setDocumentLayout(new QPlainTextDocumentLayout(document.get()));
    document->setDocumentMargin(margin);
    if (font)
        document->setDefaultFont(*font);
    document->setUndoRedoEnabled(false);
    {
        QTextCursor cursor(document.get());
        cursor.beginEditBlock();
        fill(cursor);
        cursor.endEditBlock();
    }
    if (QCoreApplication *application = QCoreApplication::instance())
        document->moveToThread(application->thread());
    return std::make_shared<DiffListing::Document>(document.release());
}

// Lines of the two parity colours and of each kind share their formats, so the document's format
// table is not searched anew for every line.
struct LineFormats {
    QTextCharFormat gutter[2], text[2];
};

} // namespace

DiffListing::Styles DiffListing::Styles::current()
{
    Styles styles;
    styles.listing = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    styles.listing.setPointSize(12);
    styles.numbers = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    styles.numbers.setPointSize(11);
    const QPalette palette = QGuiApplication::palette();
    styles.text = palette.color(QPalette::Text);
    styles.secondary = palette.color(QPalette::PlaceholderText);
    styles.base = palette.color(QPalette::Base);
    const QColor &b = styles.base, &t = styles.text;
    styles.alternate = QColor::fromRgbF(b.redF() * 0.97f + t.redF() * 0.03f, b.greenF() * 0.97f + t.greenF() * 0.03f,
                                        b.blueF() * 0.97f + t.blueF() * 0.03f);
    return styles;
}

QTextCharFormat DiffListing::Styles::format(const QFont &font, const QColor &color, const QColor &background) const
{
    QTextCharFormat f;
    f.setFont(font);
    f.setForeground(color);
    f.setBackground(background);
    return f;
}

DiffListing::Document::~Document()
{
    if (!m_document)
        return;
    // While the application is being destroyed, the events still queued are deleted with the
    // queue's lock held (a result handed back too late for anyone to take is one of them), and
    // deleteLater would queue another under that lock and never return: the program hung on
    // quit. Nothing runs on the document's thread any more then, so it goes now.
    if (QCoreApplication::closingDown() || m_document->thread() == QThread::currentThread())
        delete m_document;
    else
        m_document->deleteLater();
}

QTextDocument *DiffListing::Document::take()
{
    Q_ASSERT(!m_document || m_document->thread() == QThread::currentThread());
    return std::exchange(m_document, nullptr);
}

DiffListing::Unified DiffListing::unified(const GitFileDiff &diff, bool staged, const Styles &s)
{
    Unified result;
    const auto lineFormats = [&](const QColor &color, const QColor &background) {
        LineFormats formats;
        for (int parity = 0; parity < 2; ++parity) {
            const QColor bg = background.isValid() ? background : parity ? s.alternate : s.base;
            formats.gutter[parity] = s.format(s.numbers, s.secondary, bg);
            formats.text[parity] = s.format(s.listing, color, bg);
        }
        return formats;
    };
    const LineFormats context = lineFormats(s.text, QColor()), deletion = lineFormats(red, withAlpha(red, 0.1)),
                      addition = lineFormats(green, withAlpha(green, 0.1)), endOfFile = lineFormats(s.secondary, QColor());
    QTextCharFormat hunkHeader = s.format(s.listing, purple, withAlpha(purple, 0.1));
    hunkHeader.setToolTip(QStringLiteral("Click to ") + (staged ? QStringLiteral("unstage") : QStringLiteral("stage"))
                          + QStringLiteral(" this hunk, right-click for more options"));
    const QString label = staged ? QStringLiteral("[Unstage]") : QStringLiteral("[Stage]");
    const int width = numberWidth(diff);
    result.document = build([&](QTextCursor &cursor) {
        const QTextCharFormat fileHeader = s.format(s.listing, blue, s.base);
        cursor.insertText(QStringLiteral("--- ") + oldName(diff), fileHeader);
        cursor.insertBlock();
        cursor.insertText(QStringLiteral("+++ ") + newName(diff), fileHeader);
        int row = 0;
        for (int i = 0; i < diff.hunks.size(); ++i) {
            const GitDiffHunk &hunk = diff.hunks.at(i);
            cursor.insertBlock();
            const QString header = QStringLiteral("  ") + label
                                   + QStringLiteral(" @@ -%1,%2 +%3,%4 @@").arg(hunk.oldStart).arg(hunk.oldLines).arg(hunk.newStart).arg(hunk.newLines);
            result.hunkRanges.append({i, cursor.position(), int(header.size())});
            cursor.insertText(header, hunkHeader);
            int oldLine = hunk.oldStart, newLine = hunk.newStart;
            for (const GitDiffLine &line : hunk.lines) {
                const int parity = row++ % 2;
                std::optional<int> oldColumn, newColumn;
                QChar prefix = u' ';
                const LineFormats *formats = &context;
                switch (line.type) {
                case GitDiffLineType::context: oldColumn = oldLine++; newColumn = newLine++; break;
                case GitDiffLineType::deletion:
                case GitDiffLineType::deletionEOF: oldColumn = oldLine++; prefix = u'-'; formats = &deletion; break;
                case GitDiffLineType::addition:
                case GitDiffLineType::additionEOF: newColumn = newLine++; prefix = u'+'; formats = &addition; break;
                case GitDiffLineType::contextEOF: formats = &endOfFile; break;
                }
                cursor.insertBlock();
                cursor.insertText(number(oldColumn, width) + u' ' + number(newColumn, width) + u' ', formats->gutter[parity]);
                cursor.insertText(prefix + diffDisplayText(line.content()), formats->text[parity]);
            }
        }
    });
    return result;
}

DiffListing::SideBySide DiffListing::sideBySide(const GitFileDiff &diff, const Styles &s)
{
    SideBySide result;
    result.leftTitle = QStringLiteral("Old: ") + oldName(diff);
    result.rightTitle = QStringLiteral("New: ") + newName(diff);
    QList<DiffSideBySidePair> pairs;
    QList<int> separatorsBefore; // index of the first pair of each hunk
    for (const GitDiffHunk &hunk : diff.hunks) {
        separatorsBefore.append(int(pairs.size()));
        pairs.append(pairSideBySide(hunk));
    }
    const int width = numberWidth(diff);
    const QString separator = QString(width + 1, u' ') + QStringLiteral("\u2500\u2500\u2500 @@ \u2500\u2500\u2500");
    const QTextCharFormat separatorFormat = s.format(s.listing, purple, withAlpha(purple, 0.1));
    const auto formatsOf = [&](DiffSideRow::Kind kind) {
        LineFormats formats;
        for (int parity = 0; parity < 2; ++parity) {
            QColor color = s.text, background = parity ? s.alternate : s.base;
            if (kind == DiffSideRow::Kind::deletion) {
                color = red;
                background = withAlpha(red, 0.15);
            } else if (kind == DiffSideRow::Kind::addition) {
                color = green;
                background = withAlpha(green, 0.15);
            } else if (kind == DiffSideRow::Kind::filler) {
                color = withAlpha(s.text, 0.3);
            }
            formats.gutter[parity] = s.format(s.numbers, s.secondary, background);
            formats.text[parity] = s.format(s.listing, color, background);
        }
        return formats;
    };
    const LineFormats kinds[] = {formatsOf(DiffSideRow::Kind::context), formatsOf(DiffSideRow::Kind::deletion),
                                 formatsOf(DiffSideRow::Kind::addition), formatsOf(DiffSideRow::Kind::filler)};
    const auto side = [&](bool left) {
        return build([&](QTextCursor &cursor) {
            bool first = true;
            qsizetype hunk = 0;
            for (qsizetype i = 0; i < pairs.size(); ++i) {
                while (hunk < separatorsBefore.size() && separatorsBefore[hunk] == i) {
                    if (!first)
                        cursor.insertBlock();
                    cursor.insertText(separator, separatorFormat);
                    first = false;
                    ++hunk;
                }
                const DiffSideRow &row = left ? pairs[i].left : pairs[i].right;
                const LineFormats &formats = kinds[int(row.kind)];
                const int parity = int(i % 2); // one alternating count per pair of rows
                cursor.insertBlock();
                cursor.insertText(number(row.lineNumber, width) + u' ', formats.gutter[parity]);
                cursor.insertText(row.text, formats.text[parity]);
            }
            // Hunks without any line still show their separators.
            for (; hunk < separatorsBefore.size(); ++hunk) {
                if (!first)
                    cursor.insertBlock();
                cursor.insertText(separator, separatorFormat);
                first = false;
            }
        });
    };
    result.left = side(true);
    result.right = side(false);
    return result;
}

DiffListing::DocumentPtr DiffListing::plainText(const QString &text, const QFont &font)
{
    return build([&text](QTextCursor &cursor) { cursor.insertText(text); }, 0, font);
}

DiffListing::DocumentPtr DiffListing::combined(const QByteArray &gitOutput, const Styles &s)
{
    const QTextCharFormat header = s.format(s.listing, blue, s.base);
    const QTextCharFormat hunkHeader = s.format(s.listing, purple, withAlpha(purple, 0.1));
    const QTextCharFormat plain = s.format(s.listing, s.text, s.base);
    const QTextCharFormat added = s.format(s.listing, green, withAlpha(green, 0.1));
    const QTextCharFormat removed = s.format(s.listing, red, withAlpha(red, 0.1));
    const QTextCharFormat note = s.format(s.listing, s.secondary, s.base);
    return build([&](QTextCursor &cursor) {
        // The hunk header "@@@ -a,b -c,d +e,f @@@" has one "@" more than the file has sides; each
        // body line starts with one marker column per side.
        qsizetype columns = 0;
        bool first = true;
        QByteArrayView rest(gitOutput);
        if (rest.endsWith('\n'))
            rest.chop(1);
        while (!gitOutput.isEmpty()) {
            const qsizetype end = rest.indexOf('\n');
            QByteArrayView line = end < 0 ? rest : rest.first(end);
            if (line.endsWith('\r'))
                line.chop(1);
            const QTextCharFormat *format = &plain;
            if (line.startsWith("@@")) {
                columns = 0;
                while (columns < line.size() && line[columns] == '@')
                    ++columns;
                --columns;
                format = &hunkHeader;
            } else if (columns == 0 || line.startsWith("diff ")) {
                columns = 0;
                format = &header;
            } else if (line.startsWith('\\')) {
                format = &note;
            } else {
                const QByteArrayView markers = line.first(std::min(columns, line.size()));
                format = markers.contains('+') ? &added : markers.contains('-') ? &removed : &plain;
            }
            if (!first)
                cursor.insertBlock();
            first = false;
            cursor.insertText(QString::fromUtf8(line), *format);
            if (end < 0)
                break;
            rest = rest.sliced(end + 1);
        }
    });
}
