#include "gitviews/CommitGraphView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace {

struct NamedColor {
    QColor color;
    const char *name;
};

const NamedColor kSystemColors[] = {
    {QColor(0, 122, 255), "blue"},   {QColor(52, 199, 89), "green"}, {QColor(255, 149, 0), "orange"},
    {QColor(175, 82, 222), "purple"}, {QColor(255, 59, 48), "red"},   {QColor(48, 176, 199), "teal"},
    {QColor(255, 204, 0), "yellow"}, {QColor(255, 45, 85), "pink"},
};

const QColor &laneColor(const QList<QColor> &colors, int lane)
{
    return colors.at(lane % colors.size());
}

} // namespace

CommitGraphView::CommitGraphView(QWidget *parent) : QWidget(parent)
{
    // The tooltip follows the pointer across lanes without a button pressed.
    setMouseTracking(true);
}

QList<QColor> CommitGraphView::systemPalette()
{
    QList<QColor> colors;
    for (const NamedColor &named : kSystemColors)
        colors.append(named.color);
    return colors;
}

QString CommitGraphView::colorName(const QColor &color)
{
    for (const NamedColor &named : kSystemColors) {
        if (named.color == color)
            return QString::fromLatin1(named.name);
    }
    return QStringLiteral("branch");
}

void CommitGraphView::CommitLaneAssignment()
{
    if (m_row < 0 || m_row >= m_commits.size())
        return;
    CommitLaneTable table;
    table.append(m_commits.mid(0, m_row + 1));
    m_lanes = table.at(m_row);
}

std::optional<int> CommitGraphView::laneAt(qreal x, int activeLaneCount)
{
    if (x < 0 || x > activeLaneCount * laneWidth + 8)
        return std::nullopt;
    const int lane = int((x - 4) / laneWidth); // truncates toward zero, so 0 up to 18 is lane 0
    if (lane < 0 || lane >= activeLaneCount)
        return std::nullopt;
    return lane;
}

QString CommitGraphView::laneToolTip(int lane, const QMap<int, QString> &laneBranchNames,
                                     const QList<QColor> &colors)
{
    const auto named = laneBranchNames.constFind(lane);
    if (named != laneBranchNames.constEnd())
        return *named;
    if (colors.isEmpty())
        return {};
    return QStringLiteral("Lane %1 (%2)").arg(lane + 1).arg(colorName(laneColor(colors, lane)));
}

void CommitGraphView::updateToolTip(qreal x)
{
    const std::optional<int> lane = laneAt(x);
    setToolTip(lane ? laneToolTip(*lane, m_laneBranchNames, m_colors) : QString());
}

void CommitGraphView::paintRow(QPainter &painter, const QRectF &rect, const RowPicture &picture,
                               const QList<QColor> &colors)
{
    if (colors.isEmpty())
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal top = rect.top();
    const qreal bottom = rect.bottom();
    const qreal middle = (top + bottom) / 2;
    const qreal gap = nodeRadius + 1;
    const CommitRowLanes &lanes = picture.lanes;

    // Only lines that exist in this row are drawn: lanes are given back where their line ends.
    const auto stroke = [&](int lane, qreal from, qreal to) {
        const qreal x = rect.left() + laneCenter(lane);
        if (x > rect.right())
            return;
        painter.setPen(QPen(laneColor(colors, lane), 2, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(x, from), QPointF(x, to));
    };
    for (const int lane : lanes.passingLanes)
        stroke(lane, top, bottom);
    if (lanes.lineAbove)
        stroke(lanes.commitLane, top, middle - gap);
    // A line folded into the commit's lane waits for the commit's first parent, not for the
    // commit: it joins the first parent's line below the node, never the node itself.
    const qreal foldY = (middle + gap + bottom) / 2;
    for (const int lane : lanes.joiningLanes)
        stroke(lane, top, foldY);
    if (lanes.firstParentLane == lanes.commitLane)
        stroke(lanes.commitLane, middle + gap, bottom);
    for (const int lane : lanes.mergeParentLanes) {
        // A lane opened here for this parent starts at the node.
        if (!lanes.passingLanes.contains(lane))
            stroke(lane, lane == lanes.commitLane ? middle + gap : middle, bottom);
    }

    const qreal nodeX = rect.left() + laneCenter(lanes.commitLane);
    QColor fill = laneColor(colors, lanes.commitLane);
    // The commit's first parent's line on another lane leaves the node at its middle; folded
    // lines meet the commit's lane below the node.
    if (lanes.firstParentLane >= 0 && lanes.firstParentLane != lanes.commitLane) {
        painter.setPen(QPen(laneColor(colors, lanes.firstParentLane), 2, Qt::SolidLine, Qt::SquareCap));
        painter.drawLine(QPointF(rect.left() + laneCenter(lanes.firstParentLane), middle), QPointF(nodeX, middle));
    }
    for (const int lane : lanes.joiningLanes) {
        painter.setPen(QPen(laneColor(colors, lane), 2, Qt::SolidLine, Qt::SquareCap));
        painter.drawLine(QPointF(rect.left() + laneCenter(lane), foldY), QPointF(nodeX, foldY));
    }
    if (picture.isMerge) {
        for (const int lane : lanes.mergeParentLanes) {
            painter.setPen(QPen(laneColor(colors, lane), 2, Qt::SolidLine, Qt::SquareCap));
            painter.drawLine(QPointF(rect.left() + laneCenter(lane), middle), QPointF(nodeX, middle));
        }
        fill = kSystemColors[2].color;
    }
    const QRectF node(nodeX - nodeRadius, middle - nodeRadius, 2 * nodeRadius, 2 * nodeRadius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(node);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::white, 1.5));
    painter.drawEllipse(node.adjusted(0.5, 0.5, -0.5, -0.5));
    painter.restore();
}

void CommitGraphView::paintEvent(QPaintEvent *)
{
    if (!m_commit)
        return;
    QPainter painter(this);
    paintRow(painter, QRectF(rect()),
             RowPicture{m_row, m_totalRows, m_commit->parentHashes.size() > 1, m_lanes}, m_colors);
}

void CommitGraphView::mouseMoveEvent(QMouseEvent *event)
{
    updateToolTip(event->position().x());
    QWidget::mouseMoveEvent(event);
}

void CommitGraphView::leaveEvent(QEvent *event)
{
    setToolTip({});
    QWidget::leaveEvent(event);
}
