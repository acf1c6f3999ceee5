#pragma once

#include "assistant/AICancellation.h"
#include "assistant/AIModelConfig.h"
#include "assistant/ModelProviderKind.h"

#include <QString>

#include <functional>

// What every language-model provider offers the assistant. Both operations are called on a
// worker thread and block until the reply is complete; a failure is thrown (a DescribedError
// where the provider can say what went wrong). When `cancel` is set they stop soon and throw
// AIAssistantError of kind Cancelled.
class AIModelProviderProtocol
{
public:
    virtual ~AIModelProviderProtocol() = default;

    // The whole reply to `prompt`.
    virtual QString generate(const QString &prompt, const AIModelConfig &config, const AICancellation &cancel) = 0;
    // The reply piece by piece: `onPiece` is called on the calling thread for each piece, in
    // order; joined, the pieces are the reply.
    virtual void generateStream(const QString &prompt, const AIModelConfig &config,
                                const std::function<void(const QString &piece)> &onPiece,
                                const AICancellation &cancel) = 0;

    // Which kind of provider this is (named in the assistant's status).
    virtual ModelProviderKind kind() const = 0;
    // Replies of a canned provider are fixed examples, never facts about the user's files.
    virtual bool isCanned() const { return false; }
};
