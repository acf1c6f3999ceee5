#pragma once

#include <QPoint>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include <memory>
#include <optional>

class PaneTab;
class PaneTabBarView;
class QLabel;
class QToolButton;

// One tab on the strip: status dot (remote tabs), icon, title and a close or pin button.
// A press released within 5 points selects the tab; moving further starts a drag.
class TabButton : public QPushButton
{
    Q_OBJECT
public:
    static constexpr int dragThreshold = 5;

    TabButton(const std::shared_ptr<PaneTab> &tab, PaneTabBarView *tabBarView, QWidget *parent = nullptr);

    // Held weakly: the strip's list keeps the tab.
    std::shared_ptr<PaneTab> tab() const { return m_tab.lock(); }
    QWidget *statusDot() const { return m_statusDot; }
    QLabel *iconView() const { return m_iconView; }
    QLabel *titleLabel() const { return m_titleLabel; }
    // The close button, or the pin of a pinned tab.
    QToolButton *closeButton() const { return m_closeButton; }

    // What the strip made the button show, so that a reload changes only what differs.
    bool isPinnedLook() const { return m_pinnedLook; }
    void setPinnedLook(bool pinned) { m_pinnedLook = pinned; }
    const QString &iconSymbol() const { return m_iconSymbol; }
    void setIconSymbol(const QString &symbol) { m_iconSymbol = symbol; }

    void setStatusColor(const QColor &color);
    void setActiveLook(bool active);
    bool isHovered() const { return m_hovered; }

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void layoutParts();

    std::weak_ptr<PaneTab> m_tab;
    QPointer<PaneTabBarView> m_tabBarView;
    QWidget *m_statusDot = nullptr;
    QLabel *m_iconView = nullptr;
    QLabel *m_titleLabel = nullptr;
    QToolButton *m_closeButton = nullptr;
    std::optional<QPoint> m_pressPoint;
    bool m_hovered = false;
    bool m_pinnedLook = false;
    QString m_iconSymbol;
};
