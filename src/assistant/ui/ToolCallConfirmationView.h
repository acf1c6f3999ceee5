#pragma once

#include "assistant/AIPendingToolCall.h"

#include <QFrame>

class QGridLayout;
class QLabel;
class QPushButton;

// The question a chat shows before a tool from a model's reply changes anything: the tool, the
// folder and repository it acts on, each argument on a row of its own (paths as the absolute paths
// they were resolved to, a line break shown as "↵" so that no value can fake another row), and
// Run / Cancel. Cancel is the default: Return never runs a tool by accident, and Escape answers
// Cancel too.
class ToolCallConfirmationView : public QFrame
{
    Q_OBJECT
public:
    explicit ToolCallConfirmationView(QWidget *parent = nullptr);

    // Shows the call, or hides the view when there is none.
    void showCall(const std::optional<AIPendingToolCall> &call);
    QPushButton *runButton() const { return m_runButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // The question and the rows as shown, one text per line (tests and accessibility).
    QStringList shownLines() const;

    // A value on one line: every kind of line break shown as "↵".
    static QString oneLine(const QString &value);

signals:
    void answered(bool run);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    QLabel *m_text = nullptr;
    QWidget *m_rows = nullptr;
    QGridLayout *m_rowsLayout = nullptr;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
