#pragma once

#include <QList>
#include <QPixmap>
#include <QScrollBar>
#include <QStyleOptionSlider>

// A scroll bar that keeps the pictures the style drew of it and shows one again while the bar
// is in the same state. The raster engine shares out every fill of a scroll bar's groove among
// a pool of threads and waits for them, and the list's bars are drawn again at every listing
// (their length, the other bar appearing, the layout around them), mostly in a state they had
// before; a kept picture is copied without waking anyone. A part under the pointer or held down
// is drawn from state the bar keeps to itself: those pictures are always drawn anew.
class PictureScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit PictureScrollBar(Qt::Orientation orientation, QWidget *parent = nullptr);

    // How many pictures are kept: the states of a few folders visited in turn.
    static constexpr int KeptPictures = 8;

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    struct Picture {
        QStyleOptionSlider state;
        qreal ratio = 1;
        QPixmap pixmap;
    };
    static bool sameState(const QStyleOptionSlider &a, const QStyleOptionSlider &b);

    QList<Picture> m_pictures; // the most recently shown first
};
