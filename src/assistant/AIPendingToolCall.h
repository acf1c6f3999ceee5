#pragma once

#include "assistant/AITool.h"

#include <QMetaType>
#include <QString>
#include <QUuid>

// A tool call from a model's reply that changes something and waits for the user to run or
// refuse it.
struct AIPendingToolCall {
    QUuid sessionId;
    QString toolName;
    AIToolArguments arguments;
    // The reply's text in front of the call, shown beside the question.
    QString explanation;
};

Q_DECLARE_METATYPE(AIPendingToolCall)
