#pragma once

#include "assistant/AITool.h"

#include <QMetaType>
#include <QString>
#include <QUuid>

#include <optional>

// A tool call from a model's reply that changes something and waits for the user to run or
// refuse it. Its targets were resolved when it was proposed: the question shows them, and Run
// acts on exactly them.
struct AIPendingToolCall {
    QUuid sessionId;
    QString toolName;
    // As the call runs: a path argument is the absolute path it was resolved to.
    AIToolArguments arguments;
    // The reply's text in front of the call, shown beside the question.
    QString explanation;
    // The folder the call acts in, and the repository a Git tool acts on (nothing when none).
    std::optional<QString> folder;
    std::optional<QString> repository;
    bool isGitTool = false;
};

Q_DECLARE_METATYPE(AIPendingToolCall)
