#pragma once

#include <QPersistentModelIndex>
#include <QTreeWidget>

// The file list of the changes views: group rows (icon, title, count) and file rows (status
// icon, optional section letter, path cut in the middle, and a stage or unstage icon at the
// right). A press on a row's icon goes to the icon, not to the row: the row is not selected,
// the icon dims while held, and releasing over it reports rowActionClicked; releasing elsewhere
// cancels the click.
class ButtonFriendlyOutlineView : public QTreeWidget
{
    Q_OBJECT
public:
    enum Role {
        RowKindRole = Qt::UserRole + 100, // RowKind
        CountTextRole,                    // group rows: "(3)"
        LetterRole,                       // file rows: a one-letter section mark
        LetterColorRole,                  // its colour (QColor)
        ActionRole,                       // RowAction
        ActionIconRole,                   // QIcon of the row's icon button
        ActionTextRole,                   // its tool tip
    };
    enum class RowKind { group, file, secondaryFile };
    enum class RowAction { none, stage, unstage };

    struct Metrics {
        int groupRowHeight = 28;
        int fileRowHeight = 24;
        int groupIconSize = 16;
        int fileIconSize = 14;
        int actionSize = 20;
        int actionTrailing = 8;   // from the cell's trailing edge
        int pathGapToAction = 8;
        int iconToText = 6;       // from the icon to the letter or path
        int letterWidth = 12;
        int letterToPath = 4;
        double groupPointSize = 12;
        double countPointSize = 11;
        double pathPointSize = 12;
        double letterPointSize = 9;
    };

    explicit ButtonFriendlyOutlineView(QWidget *parent = nullptr);

    const Metrics &metrics() const { return m_metrics; }
    void setMetrics(const Metrics &metrics);

    // Where the row's icon button is drawn, in viewport coordinates; empty for a row without one.
    QRect actionRect(const QModelIndex &index) const;
    QRect actionRect(QTreeWidgetItem *item) const { return actionRect(indexFromItem(item)); }
    // The row whose icon button is held down, if any.
    QModelIndex pressedActionIndex() const { return m_pressedAction; }

signals:
    void rowActionClicked(QTreeWidgetItem *item);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool viewportEvent(QEvent *event) override;

private:
    // The row under `position` when the point lies on its icon button.
    QModelIndex actionIndexAt(const QPoint &position) const;

    Metrics m_metrics;
    QPersistentModelIndex m_pressedAction;
};
