#pragma once

#include <QWidget>

#include <optional>

class ElidedLabel;
class QLabel;
struct AITool;
struct WorkflowStep;

// One row of the builder's steps table: the step's number, its name, the tool it calls and a
// drag handle. Mouse input passes through to the table, which selects and drags the row.
class StepTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit StepTableCellView(QWidget *parent = nullptr);

    // "1." for order 1; the tool's name, or the step's tool id when no tool has that id.
    void configure(const WorkflowStep &step, const std::optional<AITool> &tool);
    // Selected rows draw their texts in the selection's text colour.
    void setSelected(bool selected);

    QLabel *orderLabel() const { return m_orderLabel; }
    ElidedLabel *nameLabel() const { return m_nameLabel; }
    ElidedLabel *toolLabel() const { return m_toolLabel; }
    QLabel *dragHandle() const { return m_dragHandle; }

private:
    void setupViews();

    QLabel *m_orderLabel = nullptr;
    ElidedLabel *m_nameLabel = nullptr;
    ElidedLabel *m_toolLabel = nullptr;
    QLabel *m_dragHandle = nullptr;
};
