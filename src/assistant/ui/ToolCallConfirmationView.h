#pragma once

#include "assistant/AIPendingToolCall.h"

#include <QFrame>

class QLabel;
class QPushButton;

// The question a chat shows before a tool from a model's reply changes anything: the tool, its
// arguments exactly as the model wrote them, and Run / Cancel. Cancel is the default: Return never
// runs a tool by accident.
class ToolCallConfirmationView : public QFrame
{
    Q_OBJECT
public:
    explicit ToolCallConfirmationView(QWidget *parent = nullptr);

    // Shows the call, or hides the view when there is none.
    void showCall(const std::optional<AIPendingToolCall> &call);
    QPushButton *runButton() const { return m_runButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }

signals:
    void answered(bool run);

private:
    QLabel *m_text = nullptr;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
