#pragma once

#include "workflows/Workflow.h"

#include <QDialog>

#include <functional>
#include <map>

class QLineEdit;
class QPushButton;

// Asks for the values a workflow run needs: one field per required variable that has no default
// value. "Run" waits until every field holds a value; values lose the white space around them.
// Shown window-modal on the main window.
class WorkflowVariablesSheet : public QDialog
{
    Q_OBJECT
public:
    WorkflowVariablesSheet(const Workflow &workflow, QWidget *parent);

    // The field of the variable `name`; null when it is not asked for.
    QLineEdit *field(const QString &name) const;
    QList<QLineEdit *> fields() const;
    QPushButton *runButton() const { return m_runButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // Variable name to the trimmed text of its field; blank fields are left out.
    std::map<QString, QString> values() const;

    // Called with the values after "Run", once the sheet has closed.
    std::function<void(const std::map<QString, QString> &)> onRun;

private:
    void updateRunButton();

    QList<std::pair<QString, QLineEdit *>> m_fields;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
