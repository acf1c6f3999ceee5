#pragma once

#include <QTimer>
#include <QWidget>

#include <functional>

// An indeterminate busy indicator, 18 by 18 by default: twelve spokes round the centre, the
// brightest one going round while the indicator is shown. When the user asks for reduced motion
// nothing turns: all spokes brighten and dim together, slowly. It animates only while visible;
// callers show and hide it.
class BusyIndicator : public QWidget
{
    Q_OBJECT
public:
    static constexpr int spokeCount = 12;
    // One spoke further round, or one step of the pulse with reduced motion.
    static constexpr int turnStepMs = 80;
    static constexpr int pulseStepMs = 350;

    explicit BusyIndicator(QWidget *parent = nullptr);

    QSize sizeHint() const override { return {18, 18}; }

    bool isAnimating() const { return m_timer.isActive(); }
    // The spoke that is brightest (turning), or the pulse's step (reduced motion).
    int step() const { return m_step; }
    bool reducesMotion() const { return m_reducesMotion; }
    // Tests: what says whether motion is reduced (the desktop's setting otherwise), asked each
    // time the indicator is shown.
    void setMotionCheckForTesting(std::function<bool()> check) { m_motionCheck = std::move(check); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void advance();

    QTimer m_timer;
    int m_step = 0;
    bool m_reducesMotion = false;
    std::function<bool()> m_motionCheck;
};
