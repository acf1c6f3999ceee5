#pragma once

#include <QColor>
#include <QWidget>

// The thin bar of a device row: the share of the volume in use, drawn over a track.
// Setting a new ratio replaces the old fill; nothing of an earlier volume remains.
class UsageBarView : public QWidget
{
    Q_OBJECT
public:
    static constexpr double MinimumFill = 0.01;

    explicit UsageBarView(QWidget *parent = nullptr);

    void setUsedRatio(double ratio);
    double usedRatio() const { return m_ratio; }
    // The drawn fill as a share of the bar: the ratio, never under 1 %.
    double fillFraction() const;
    QColor fillColor() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    double m_ratio = 0;
};
