/*
 * Paints blame details beside a text view and turns mouse and keyboard input into row signals.
 * Origins, lines and ranges arrive in batches; a line holds an index into the origins, and m_shown
 * keeps the ready-made texts and tint at that same index. Painting and hit testing both ask
 * placedRows() where the text view has put its lines, so what is drawn and what is clicked agree.
 * Any change of the data ends in update(), and the text view's own scrolling and repainting
 * trigger the same.
 */
#include "gitviews/BlameGutterView.h"

#include "gitviews/ToolWindowSupport.h"

#include <QAbstractTextDocumentLayout>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

namespace {

constexpr int kHashWidth = 70, kDateWidth = 80, kMinimumLineWidth = 45, kMargin = 4;

} // namespace

BlameGutterView::BlameGutterView(QPlainTextEdit *text, QWidget *parent)
    : QWidget(parent), m_text(text), m_font(ToolWindowSupport::monospacedFont(11))
{
    // Seven characters of a hash, whole, whatever the font's width.
    m_hashColumnWidth = std::max(kHashWidth, QFontMetrics(m_font).horizontalAdvance(QStringLiteral("0000000")) + 2 * kMargin + 1);
    // And a date ("MM/dd/yy"), whole.
    m_dateColumnWidth = std::max(kDateWidth, QFontMetrics(m_font).horizontalAdvance(QStringLiteral("00/00/00")) + 2 * kMargin + 1);
    setFocusPolicy(Qt::ClickFocus);
    // Holds because paintEvent() first fills the whole widget; without that fill, old pixels would
    // remain.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Whatever moves or repaints the text moves the rows with it.
    connect(m_text, &QPlainTextEdit::updateRequest, this, [this] { update(); });
    connect(m_text->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { update(); });
    updateLineColumnWidth();
}

void BlameGutterView::clear()
{
    // The lines-per-block setting stays as it was; a text built with another block size needs
    // setLinesPerBlock() again.
    m_origins.clear();
    m_shown.clear();
    m_lines.clear();
    m_colors.clear();
    m_selected.reset();
    m_largestLineNumber = 0;
    updateLineColumnWidth();
    update();
}

void BlameGutterView::appendOrigins(const QList<GitBlameReader::Origin> &origins)
{
    for (const GitBlameReader::Origin &origin : origins) {
        m_origins.append(origin);
        // Formatted once per origin rather than at each paint. The tint is an invalid colour while
        // the commit has none, and setCommitColors() fills it in later, so colours and origins may
        // come in either order.
        m_shown.append({origin.commitHash.left(7), origin.authorTime.toLocalTime().toString(QStringLiteral("MM/dd/yy")),
                        m_colors.value(origin.commitHash)});
    }
}

void BlameGutterView::appendLines(const QList<GitBlameReader::Line> &lines)
{
    m_lines.append(lines);
    for (const GitBlameReader::Line &line : lines)
        m_largestLineNumber = std::max(m_largestLineNumber, line.lineNumber);
    updateLineColumnWidth();
    update();
}

void BlameGutterView::assignRanges(const QList<GitBlameReader::Range> &ranges)
{
    for (const GitBlameReader::Range &range : ranges) {
        const qsizetype first = qsizetype(std::max<qint64>(range.lineNumber, 1)) - 1;
        const qsizetype end = std::min(m_lines.size(), first + qsizetype(std::max<qint64>(range.count, 0)));
        for (qsizetype row = first; row < end; ++row) {
            m_lines[row].origin = range.origin;
            // A run is consecutive in the original file too, so the number advances with the row.
            m_lines[row].originalLineNumber = range.originalLineNumber + (row - first);
        }
    }
    if (!ranges.isEmpty())
        update();
}

void BlameGutterView::setCommitColors(const QHash<QString, QColor> &colors)
{
    m_colors = colors;
    for (qsizetype i = 0; i < m_origins.size(); ++i)
        m_shown[i].tint = m_colors.value(m_origins[i].commitHash);
    update();
}

// The pointer refers into m_origins, so it must not be kept across appendOrigins() or clear(). An
// origin index that is negative or not yet appended counts as none.
const GitBlameReader::Origin *BlameGutterView::originOf(qsizetype row) const
{
    if (row < 0 || row >= m_lines.size())
        return nullptr;
    const qint32 origin = m_lines[row].origin;
    return origin >= 0 && origin < m_origins.size() ? &m_origins[origin] : nullptr;
}

QString BlameGutterView::cellText(qsizetype row, Column column) const
{
    const GitBlameReader::Origin *origin = originOf(row);
    if (!origin && column != LineColumn)
        return {};
    // For the hash and date, originOf() has already checked both the row and its index into
    // m_shown. The line number can be asked for without an origin, so it checks the row itself.
    switch (column) {
    case HashColumn: return m_shown[m_lines[row].origin].shortHash;
    case AuthorColumn: return origin->author;
    case DateColumn: return m_shown[m_lines[row].origin].date;
    case LineColumn: return row >= 0 && row < m_lines.size() ? QString::number(m_lines[row].lineNumber) : QString();
    }
    return {};
}

QColor BlameGutterView::rowTint(qsizetype row) const
{
    return originOf(row) ? m_shown[m_lines[row].origin].tint : QColor();
}

// Emits rowSelected even when the row was selected already, and does not scroll the text to it.
void BlameGutterView::selectRow(qsizetype row)
{
    if (row < 0 || row >= m_lines.size())
        return;
    m_selected = row;
    update();
    emit rowSelected(row);
}

void BlameGutterView::updateLineColumnWidth()
{
    const int digits = QFontMetrics(m_font).horizontalAdvance(QString::number(std::max<qint64>(m_largestLineNumber, 1)));
    const int width = std::max(kMinimumLineWidth, digits + 2 * kMargin);
    // The layout is asked to measure again just when the width changes, not for each batch of
    // lines.
    if (width != m_lineColumnWidth) {
        m_lineColumnWidth = width;
        updateGeometry();
    }
}

QSize BlameGutterView::sizeHint() const
{
    return {m_hashColumnWidth + 100 + m_dateColumnWidth + m_lineColumnWidth, 100};
}

QList<std::pair<int, int>> BlameGutterView::columnSpans() const
{
    // The line number stays whole at the trailing edge; the author gives way first, then the
    // date, then the hash.
    const int total = width();
    // At width 300 with columns of 70, 80 and 45, the line number takes 45, the hash 70 and the
    // date 80, leaving 105 for the author. At width 150 the author gets 0 and the date the
    // remaining 35.
    const int line = std::min(m_lineColumnWidth, total);
    int rest = total - line;
    const int hash = std::min(m_hashColumnWidth, rest);
    rest -= hash;
    const int date = std::min(m_dateColumnWidth, rest);
    rest -= date;
    const int author = rest;
    // The order must match the Column enum, since paintEvent() indexes the spans by column.
    return {{0, hash}, {hash, author}, {hash + author, date}, {total - line, line}};
}

QList<BlameGutterView::Placed> BlameGutterView::placedRows() const
{
    QList<Placed> placed;
    if (m_lines.isEmpty() || !m_text->document())
        return placed;
    QWidget *viewport = m_text->viewport();
    // Text positions are relative to the viewport, rows to the gutter; their common window links
    // the two. A viewport at y 40 and a gutter at y 38 give an offset of 2.
    const int offset = viewport->mapTo(m_text->window(), QPoint()).y() - mapTo(m_text->window(), QPoint()).y();
    QAbstractTextDocumentLayout *layout = m_text->document()->documentLayout();
    // Starting at the block under the viewport's top edge keeps the work proportional to what is
    // in sight.
    for (QTextBlock block = m_text->cursorForPosition(QPoint(0, 0)).block(); block.isValid(); block = block.next()) {
        const int top = m_text->cursorRect(QTextCursor(block)).top();
        if (top >= viewport->height())
            break;
        const int height = std::max(1, qRound(layout->blockBoundingRect(block).height()));
        if (top + height <= 0)
            continue;
        if (m_linesPerBlock > 1) {
            // A row per line of the block; its bounding rectangle above has laid it out.
            const QTextLayout *lines = block.layout();
            const qreal first = lines->lineCount() > 0 ? lines->lineAt(0).y() : 0;
            // With 100 lines per block, block 3 starts at row 300. Each layout line counts as one
            // row, so this relies on the text not being wrapped.
            const qsizetype firstRow = qsizetype(block.blockNumber()) * m_linesPerBlock;
            for (int i = 0; i < lines->lineCount() && firstRow + i < m_lines.size(); ++i) {
                const QTextLine line = lines->lineAt(i);
                // Line positions are relative to their block; taking off the first line's y ties
                // them to the cursor's top.
                const int lineTop = top + qRound(line.y() - first);
                const int lineHeight = std::max(1, qRound(line.height()));
                if (lineTop >= viewport->height())
                    return placed;
                if (lineTop + lineHeight > 0)
                    placed.append({firstRow + i, lineTop + offset, lineHeight});
            }
            if (firstRow + lines->lineCount() >= m_lines.size())
                break;
            continue;
        }
        if (block.blockNumber() >= m_lines.size())
            break;
        placed.append({block.blockNumber(), top + offset, height});
    }
    return placed;
}

std::optional<qsizetype> BlameGutterView::rowAt(int y) const
{
    for (const Placed &row : placedRows()) {
        if (y >= row.top && y < row.top + row.height)
            return row.row;
    }
    return std::nullopt;
}

QRect BlameGutterView::rowRect(qsizetype row) const
{
    for (const Placed &placed : placedRows()) {
        if (placed.row == row)
            return {0, placed.top, width(), placed.height};
    }
    return {};
}

void BlameGutterView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Base));
    painter.setFont(m_font);
    const QList<std::pair<int, int>> spans = columnSpans();
    // The tints are pale: the texts keep dark colours on them in any theme.
    const QColor colors[] = {ToolWindowSupport::systemBlue, QColor(Qt::black), QColor(60, 60, 67, 153), QColor(60, 60, 67, 110)};
    const QColor highlight = palette().color(QPalette::Highlight);
    const QColor highlightedText = palette().color(QPalette::HighlightedText);
    const QFontMetrics metrics(m_font);
    for (const Placed &row : placedRows()) {
        const QRect line(0, row.top, width(), row.height);
        // An empty selection compares unequal to every row.
        const bool selected = m_selected == row.row;
        if (selected)
            painter.fillRect(line, highlight);
        else if (const QColor tint = rowTint(row.row); tint.isValid())
            painter.fillRect(line, tint);
        for (int column = 0; column < 4; ++column) {
            const auto [left, width] = spans[column];
            const int inner = width - 2 * kMargin;
            // Margins alone fill a column this narrow, so there is no room for text.
            if (inner <= 0)
                continue;
            const QString text = metrics.elidedText(cellText(row.row, Column(column)), Qt::ElideRight, inner);
            painter.setPen(selected ? highlightedText : colors[column]);
            const Qt::Alignment alignment = (column == LineColumn ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
            painter.drawText(QRect(left + kMargin, row.top, inner, row.height), int(alignment), text);
        }
    }
}

void BlameGutterView::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<qsizetype> row = rowAt(event->position().toPoint().y()))
            selectRow(*row);
    }
    QWidget::mousePressEvent(event);
}

// The press that precedes a double click has already selected the row, so rowSelected comes before
// rowActivated.
void BlameGutterView::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton) {
        if (const std::optional<qsizetype> row = rowAt(event->position().toPoint().y()))
            emit rowActivated(*row);
    }
}

void BlameGutterView::contextMenuEvent(QContextMenuEvent *event)
{
    if (const std::optional<qsizetype> row = rowAt(event->pos().y()))
        emit rowMenuRequested(*row, event->globalPos());
}

void BlameGutterView::wheelEvent(QWheelEvent *event)
{
    // The text scrolls; the rows follow it.
    QCoreApplication::sendEvent(m_text->verticalScrollBar(), event);
}

void BlameGutterView::keyPressEvent(QKeyEvent *event)
{
    if (m_lines.isEmpty())
        return QWidget::keyPressEvent(event);
    // One row less than is in sight, so a page step keeps a row of context: 30 rows in sight move
    // the selection by 29.
    const qsizetype page = std::max<qsizetype>(1, placedRows().size() - 1);
    // With nothing selected the start is -1: Down gives row 0, and Up gives -2, which the clamp
    // below also turns into row 0.
    const qsizetype current = m_selected.value_or(-1);
    qsizetype next = current;
    switch (event->key()) {
    case Qt::Key_Up: next = current - 1; break;
    case Qt::Key_Down: next = current + 1; break;
    case Qt::Key_PageUp: next = current - page; break;
    case Qt::Key_PageDown: next = current + page; break;
    case Qt::Key_Home: next = 0; break;
    case Qt::Key_End: next = m_lines.size() - 1; break;
    default: return QWidget::keyPressEvent(event);
    }
    selectRow(std::clamp<qsizetype>(next, 0, m_lines.size() - 1));
}
