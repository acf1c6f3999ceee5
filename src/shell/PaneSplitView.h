#pragma once

#include <QSplitter>

// The split view of a main window's two file panes. When it is resized, the first pane keeps
// its share of the space and neither pane drops under the minimum size; with one pane shown
// the first takes everything.
class PaneSplitView : public QSplitter
{
    Q_OBJECT
public:
    explicit PaneSplitView(QWidget *parent = nullptr);

    // Adds a pane; the split view holds two.
    void addPane(QWidget *pane);
    // Panes one above the other (true) or side by side (false).
    void setPanesStacked(bool stacked);
    bool panesStacked() const { return orientation() == Qt::Vertical; }
    // Whether the second pane is shown.
    bool showsSecondPane() const;

    // The split view's length along the split.
    int extent() const;
    // The first pane's length along the split.
    int firstPaneSize() const;
    // Moves the divider so that the first pane is `position` long, within the divider's limits.
    void placeDivider(double position);
    // Draws the thin dividers of `splitter` as lines.
    static void drawDividersAsLines(QSplitter *splitter);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void applyMinimumSizes();
    int along(const QSize &size) const;
};
