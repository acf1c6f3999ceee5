#pragma once

#include "workflows/Workflow.h"

#include <QDialog>

#include <map>

class QLineEdit;
class QPushButton;

// Asks for the values of a workflow run: one field per required variable, filled with its default
// where it has one, so that a default (a commit message, a tag name) can be changed for this run.
// "Run" waits until every variable without a default has a value; values lose the white space
// around them, and a field left blank gives no value (its default applies). Shown window-modal on
// the main window.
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

signals:
    // "Run" was pressed: the values, sent once the sheet has closed.
    void runRequested(const std::map<QString, QString> &values);

private:
    void updateRunButton();

    QList<std::pair<QString, QLineEdit *>> m_fields;
    // The fields of variables without a default: they must be filled.
    QList<QLineEdit *> m_needsValue;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
