#pragma once

#include <QWidget>

class ElidedLabel;
class QLabel;
struct WorkflowVariable;

// One row of the builder's variables table: the variable's name, a red "*" when it is required,
// and the caption of its type at the right.
class VariableTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit VariableTableCellView(QWidget *parent = nullptr);

    void configure(const WorkflowVariable &variable);
    void setSelected(bool selected);

    ElidedLabel *nameLabel() const { return m_nameLabel; }
    QLabel *typeLabel() const { return m_typeLabel; }
    QLabel *requiredBadge() const { return m_requiredBadge; }

private:
    void setupViews();

    ElidedLabel *m_nameLabel = nullptr;
    QLabel *m_typeLabel = nullptr;
    QLabel *m_requiredBadge = nullptr;
};
