// How one file of a commit is turned into styled text: side by side, with changed blocks kept on
// the same rows of both views, and unified, with two number columns and stripes. Each rendering
// builds a new document and hands it to its view whole.

#include "gitviews/CommitDiffView.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QPair>
#include <QPlainTextDocumentLayout>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextDocument>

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

// Appends runs of text to a new document; a line feed in a run starts a new line.
class DocumentWriter
{
public:
    explicit DocumentWriter(QObject *owner)
        : m_document(new QTextDocument(owner)), m_cursor(m_document)
    {
        m_document->setDocumentLayout(new QPlainTextDocumentLayout(m_document));
        m_document->setDocumentMargin(4);
        QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        font.setPointSize(11);
        m_document->setDefaultFont(font);
        m_cursor.beginEditBlock();
    }

    void append(const QString &text, const QTextCharFormat &charFormat = {})
    {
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

    // Hands the document to `view`, which takes it over whole; an earlier one of ours is deleted.
    void finishInto(QPlainTextEdit *view)
    {
        m_cursor.endEditBlock();
        QTextDocument *old = view->document();
        // The view deletes a document it made itself; one of ours, from an earlier rendering,
        // is deleted here. Asked before the swap: the view's own is gone after it.
        const bool ours = old && old != m_document && old->parent() == view;
        m_document->setParent(view);
        view->setDocument(m_document);
        if (ours)
            delete old;
    }

private:
    QTextDocument *m_document;
    QTextCursor m_cursor;
};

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

void CommitDiffView::renderSideBySide(const GitFileDiff &file)
{
    const Palette colors;
    const QTextCharFormat fileHeader = format(11, QFont::Bold, colors.label);
    const QTextCharFormat numberColumn = format(10, QFont::Normal, colors.tertiary);
    const QTextCharFormat context = format(11, QFont::Normal, colors.label);
    const QTextCharFormat deleted = format(11, QFont::Normal, systemRed, withAlpha(systemRed, 0.15f));
    const QTextCharFormat added = format(11, QFont::Normal, systemGreen, withAlpha(systemGreen, 0.15f));
    const QTextCharFormat filler = format(11, QFont::Normal, colors.tertiary, withAlpha(colors.separator, 0.1f));
    const QTextCharFormat hunkHeader = format(11, QFont::Medium, systemCyan, withAlpha(systemCyan, 0.1f));

    DocumentWriter left(m_leftTextView), right(m_rightTextView);
    left.append(QStringLiteral("--- a/") + file.oldPath.value_or(file.path) + QStringLiteral("\n\n"), fileHeader);
    right.append(QStringLiteral("+++ b/") + file.path + QStringLiteral("\n\n"), fileHeader);

    const auto numbered = [&](DocumentWriter &side, int number, const QString &content,
                              const QTextCharFormat &textFormat) {
        side.append(numberField(number) + QLatin1Char(' ') + verticalLine + QLatin1Char(' '), numberColumn);
        side.append(lineContent(content), textFormat);
    };
    // As wide as the number column of a number below 10000.
    const QString fillerRow = QStringLiteral("     ") + verticalLine + QStringLiteral(" \n");

    for (const GitDiffHunk &hunk : file.hunks) {
        QString header = QString::fromUtf8(hunk.header);
        while (header.endsWith(QLatin1Char('\n')) || header.endsWith(QLatin1Char('\r')))
            header.chop(1);
        left.append(header + QLatin1Char('\n'), hunkHeader);
        right.append(header + QLatin1Char('\n'), hunkHeader);
        int oldLine = hunk.oldStart;
        int newLine = hunk.newStart;
        const GitDiffLines &lines = hunk.lines;
        qsizetype i = 0;
        while (i < lines.size()) {
            const GitDiffLine &line = lines.at(i);
            if (line.type == GitDiffLineType::context || line.type == GitDiffLineType::contextEOF) {
                numbered(left, oldLine++, line.content(), context);
                numbered(right, newLine++, line.content(), context);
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
                        numbered(left, deletions.at(k).first, deletions.at(k).second, deleted);
                    else
                        left.append(fillerRow, filler);
                    if (k < additions.size())
                        numbered(right, additions.at(k).first, additions.at(k).second, added);
                    else
                        right.append(fillerRow, filler);
                }
            } else {
                left.append(fillerRow, filler);
                numbered(right, newLine++, line.content(), added);
                ++i;
            }
        }
        left.append(QStringLiteral("\n"));
        right.append(QStringLiteral("\n"));
    }
    left.finishInto(m_leftTextView);
    right.finishInto(m_rightTextView);
}

void CommitDiffView::renderUnified(const GitFileDiff &file)
{
    const Palette colors;
    const QTextCharFormat fileHeader = format(11, QFont::Normal, colors.secondary);
    const QTextCharFormat hunkHeader = format(11, QFont::Normal, systemPurple, withAlpha(systemPurple, 0.1f));
    const QColor stripe = colors.stripe();
    const QString blank = QStringLiteral("    ");
    // A handful of colour pairs serve every line: made once, not per line.
    QHash<QPair<QRgb, QRgb>, QTextCharFormat> gutterFormats, textFormats;
    const auto cached = [](QHash<QPair<QRgb, QRgb>, QTextCharFormat> &formats, int pointSize, const QColor &color,
                           const QColor &background) {
        const QPair<QRgb, QRgb> key(color.rgba(), background.rgba());
        auto found = formats.find(key);
        if (found == formats.end())
            found = formats.insert(key, format(pointSize, QFont::Normal, color, background));
        return *found;
    };

    DocumentWriter text(m_unifiedTextView);
    text.append(QStringLiteral("--- ") + file.oldPath.value_or(file.path) + QStringLiteral("\n+++ ") + file.path
                    + QLatin1Char('\n'),
                fileHeader);
    int count = 0;
    for (const GitDiffHunk &hunk : file.hunks) {
        text.append(QStringLiteral("        @@ -%1,%2 +%3,%4 @@\n")
                        .arg(hunk.oldStart)
                        .arg(hunk.oldLines)
                        .arg(hunk.newStart)
                        .arg(hunk.newLines),
                    hunkHeader);
        int oldLine = hunk.oldStart;
        int newLine = hunk.newStart;
        for (const GitDiffLine &line : hunk.lines) {
            const QColor striped = count % 2 == 0 ? colors.textBackground : stripe;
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
            text.append(oldField + QLatin1Char(' ') + newField + QLatin1Char(' '),
                        cached(gutterFormats, 10, colors.secondary, background));
            text.append(prefix + lineContent(line.content()), cached(textFormats, 11, color, background));
            ++count;
        }
    }
    text.finishInto(m_unifiedTextView);
}
