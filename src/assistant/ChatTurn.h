#pragma once

#include "assistant/AIPendingToolCall.h"
#include "assistant/AIToolContext.h"

#include <QString>
#include <QUuid>

#include <optional>

// The reply to one message in one chat, from the moment it is sent until its answer is stored:
// the one place that says what the chat is doing. The assistant engine owns it (one per chat,
// the last one kept after it ends) and announces every change; the chat views draw from it and
// keep no state of their own about a reply.
struct ChatTurn {
    enum class Status { Writing, AwaitingRun, RunningTool, Done, Failed, Cancelled };

    QUuid sessionId;
    Status status = Status::Writing;
    // The reply as it has arrived so far (while writing), whole afterwards.
    QString streamedText;
    // The tool call waiting for Run or Cancel (while awaiting).
    std::optional<AIPendingToolCall> pendingCall;
    // Where the reply's tools act: the folder (and so the repository) of the window the message
    // was sent from, read when it was sent.
    AIToolContext context;
    // The model that writes the reply, named as the engine names the model in use: the one in use
    // when the message was sent, even if another has loaded since.
    QString model;
    // Why the reply failed (when failed).
    QString failure;

    // The reply is still being written, waits for the user or runs its tool.
    bool isActive() const
    {
        return status == Status::Writing || status == Status::AwaitingRun || status == Status::RunningTool;
    }
};
