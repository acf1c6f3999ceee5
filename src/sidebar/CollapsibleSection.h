#pragma once

#include <QWidget>

class QGraphicsOpacityEffect;
class QLabel;
class QVariantAnimation;

// A titled block of the AI sidebar: a header row (symbol, title in capitals, chevron) that shows or
// hides the content below it, remembering its state per title under
// "Velmora.AI.Section.<title>.Expanded".
//
// A change fades the content and turns the chevron over 0.2 s, at once when the user asks for
// reduced motion and when the section is built. A collapsed section keeps the height its hidden
// content gives it: only the content and the chevron change.
class CollapsibleSection : public QWidget
{
    Q_OBJECT
public:
    static constexpr int AnimationMs = 200;

    CollapsibleSection(const QString &title, const QString &symbolName, QWidget *parent = nullptr);

    // Where the owner puts its content.
    QWidget *contentView() const { return m_contentView; }
    QWidget *headerView() const { return m_headerView; }
    QLabel *disclosureIndicator() const { return m_disclosureIndicator; }
    bool isExpanded() const { return m_isExpanded; }
    QString userDefaultsKey() const { return m_userDefaultsKey; }
    // The content's opacity, 0 when collapsed and 1 when expanded, in between while it changes.
    double contentOpacity() const;
    // The chevron's turn in radians: 0 expanded, -π/2 collapsed.
    double indicatorAngle() const { return m_angle; }
    bool isAnimating() const;

    // The header's click: flips, stores and shows the new state.
    void toggleExpansion();

signals:
    // A change has been applied in full (at once or at the end of its animation).
    void expansionStateApplied();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateExpansionState(bool animated);
    // Content and chevron at `progress` from collapsed (0) to expanded (1).
    void applyExpansionState(double progress);

    QWidget *m_headerView = nullptr;
    QWidget *m_contentView = nullptr;
    QLabel *m_disclosureIndicator = nullptr;
    QGraphicsOpacityEffect *m_opacity = nullptr;
    QVariantAnimation *m_animation = nullptr;
    bool m_isExpanded = true;
    double m_angle = 0;
    QString m_userDefaultsKey;
};
