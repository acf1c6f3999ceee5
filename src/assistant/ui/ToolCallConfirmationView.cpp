#include "assistant/ui/ToolCallConfirmationView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

ToolCallConfirmationView::ToolCallConfirmationView(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("toolCallConfirmation"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_runButton = new QPushButton(QStringLiteral("Run"), this);
    m_cancelButton->setDefault(true);
    m_runButton->setAutoDefault(false);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_runButton);
    layout->addLayout(buttons);
    connect(m_runButton, &QPushButton::clicked, this, [this] { emit answered(true); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { emit answered(false); });
    hide();
}

void ToolCallConfirmationView::showCall(const std::optional<AIPendingToolCall> &call)
{
    if (!call) {
        hide();
        return;
    }
    QString text = QStringLiteral("The assistant wants to run %1").arg(call->toolName);
    if (call->arguments.isEmpty())
        text += QStringLiteral(".");
    else {
        text += QStringLiteral(" with:");
        for (auto it = call->arguments.cbegin(); it != call->arguments.cend(); ++it)
            text += QStringLiteral("\n  %1 = %2").arg(it.key(), it.value());
    }
    text += QStringLiteral("\nRun it?");
    m_text->setText(text);
    show();
}
