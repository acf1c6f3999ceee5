#pragma once

#include <QWidget>

class QLabel;
class QToolButton;

// One workflow row of the AI sidebar: the name, its category below it and a run button.
class WorkflowSidebarCell : public QWidget
{
    Q_OBJECT
public:
    explicit WorkflowSidebarCell(QWidget *parent = nullptr);

    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *categoryBadge() const { return m_categoryBadge; }
    QToolButton *runButton() const { return m_runButton; }
    void setName(const QString &name);

signals:
    // The run button was pressed.
    void runRequested();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    QLabel *m_nameLabel = nullptr;
    QLabel *m_categoryBadge = nullptr;
    QToolButton *m_runButton = nullptr;
    QString m_name;
};
