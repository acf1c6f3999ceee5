#pragma once

#include <QHeaderView>

// The column header of the list view; remembers the modifiers of the last click on a section.
class PaneHeaderView : public QHeaderView
{
    Q_OBJECT
public:
    explicit PaneHeaderView(QWidget *parent = nullptr);

    Qt::KeyboardModifiers lastClickModifiers() const { return m_lastClickModifiers; }

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    Qt::KeyboardModifiers m_lastClickModifiers;
};
