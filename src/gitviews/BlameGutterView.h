#pragma once

#include "git/GitBlameReader.h"

#include <QColor>
#include <QHash>
#include <QList>
#include <QWidget>

#include <optional>

class QPlainTextEdit;

// The blame window's gutter: for each line of the text beside it the commit's short hash, the
// author, the date and the line number, tinted with the commit's colour. It keeps no scroll
// position of its own: each row is drawn where the text view has laid out that line, so the
// gutter moves with the text whichever way the text is scrolled, and it draws only the rows in
// sight (a blame of a million lines costs what one of fifty does). The line-number column is as
// wide as the largest number and stays whole at the trailing edge; the other columns give way.
class BlameGutterView : public QWidget
{
    Q_OBJECT
public:
    enum Column { HashColumn, AuthorColumn, DateColumn, LineColumn };

    explicit BlameGutterView(QPlainTextEdit *text, QWidget *parent = nullptr);

    void clear();
    // Origins are added before the lines that name them.
    void appendOrigins(const QList<GitBlameReader::Origin> &origins);
    void appendLines(const QList<GitBlameReader::Line> &lines);
    // Gives rows already shown their origin; runs past the last row are cut off.
    void assignRanges(const QList<GitBlameReader::Range> &ranges);
    // Room for `lines` rows, so a long load does not copy its rows over as they grow.
    void reserve(qsizetype lines) { m_lines.reserve(std::max<qsizetype>(lines, 0)); }
    // How many lines of the text each of its blocks holds (the last may hold fewer): one, or
    // several joined by line separators in a long file, whose text then costs a fraction of the
    // blocks to build and to hand to its view.
    void setLinesPerBlock(int lines) { m_linesPerBlock = std::max(1, lines); }
    int linesPerBlock() const { return m_linesPerBlock; }
    // Tints by commit hash; rows of a commit without one are drawn untinted.
    void setCommitColors(const QHash<QString, QColor> &colors);

    qsizetype rowCount() const { return m_lines.size(); }
    const QList<GitBlameReader::Line> &lines() const { return m_lines; }
    const QList<GitBlameReader::Origin> &origins() const { return m_origins; }
    // The origin of a row, or none outside the rows.
    const GitBlameReader::Origin *originOf(qsizetype row) const;
    QString cellText(qsizetype row, Column column) const;
    QColor rowTint(qsizetype row) const;

    void selectRow(qsizetype row);
    std::optional<qsizetype> selectedRow() const { return m_selected; }
    // The row drawn at `y` (gutter coordinates), or none.
    std::optional<qsizetype> rowAt(int y) const;
    // Where a row is drawn in the gutter; empty for a row out of sight.
    QRect rowRect(qsizetype row) const;
    // The columns' left edges and widths at the gutter's current width.
    QList<std::pair<int, int>> columnSpans() const;
    int lineColumnWidth() const { return m_lineColumnWidth; }

    QSize sizeHint() const override;

signals:
    void rowSelected(qsizetype row);
    void rowActivated(qsizetype row);
    void rowMenuRequested(qsizetype row, const QPoint &globalPosition);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Shown {
        QString shortHash;
        QString date;
        QColor tint;
    };
    // Rows in sight with their top and height in gutter coordinates, first to last.
    struct Placed {
        qsizetype row;
        int top;
        int height;
    };
    QList<Placed> placedRows() const;
    void updateLineColumnWidth();

    QPlainTextEdit *m_text;
    QList<GitBlameReader::Origin> m_origins;
    QList<Shown> m_shown; // per origin
    QList<GitBlameReader::Line> m_lines;
    QHash<QString, QColor> m_colors;
    std::optional<qsizetype> m_selected;
    qint64 m_largestLineNumber = 0;
    int m_linesPerBlock = 1;
    int m_lineColumnWidth = 45;
    int m_hashColumnWidth = 70;
    int m_dateColumnWidth = 0;
    QFont m_font;
};
