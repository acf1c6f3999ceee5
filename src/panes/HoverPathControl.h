#pragma once

#include "panes/PathBarComponents.h"

#include <QRect>
#include <QWidget>

#include <optional>

// A path bar: the components of a folder's path side by side. The component under the pointer
// is highlighted, a click on one reports its folder, and any press is reported (in a pane it
// makes that pane the active one).
class HoverPathControl : public QWidget
{
    Q_OBJECT
public:
    explicit HoverPathControl(QWidget *parent = nullptr);

    const std::optional<QUrl> &url() const { return m_url; }
    // Shows `url`'s components; no component stays highlighted.
    void setUrl(const std::optional<QUrl> &url);

    const QList<PathBarComponents::Component> &pathItems() const { return m_components; }
    // The component's area; empty for a component that does not fit.
    QRect componentRect(int index) const;
    // -1 where there is no component.
    int componentAt(const QPoint &point) const;
    // The highlighted component, -1 for none.
    int hoveredItemIndex() const { return m_hoveredItemIndex; }
    void updateHover(const QPoint &point);
    void clearHover();

    QSize sizeHint() const override;

signals:
    void componentClicked(const QUrl &url);
    void clicked();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void layoutComponents();

    std::optional<QUrl> m_url;
    QList<PathBarComponents::Component> m_components;
    QList<QRect> m_rects;
    QRect m_ellipsisRect;
    int m_hoveredItemIndex = -1;
    int m_pressedIndex = -1;
};
