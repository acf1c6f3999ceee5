#pragma once

#include "assistant/AIModelProviderProtocol.h"

// A provider that needs no model: one of seven fixed replies chosen by keywords of the user's
// latest message, after short pauses that imitate a model. Its replies are marked as canned.
class MockAIProvider : public AIModelProviderProtocol
{
public:
    QString generate(const QString &prompt, const AIModelConfig &config, const AICancellation &cancel) override;
    void generateStream(const QString &prompt, const AIModelConfig &config,
                        const std::function<void(const QString &piece)> &onPiece,
                        const AICancellation &cancel) override;
    ModelProviderKind kind() const override { return ModelProviderKind::Mock; }
    bool isCanned() const override { return true; }

    // The reply for the prompt's last user block.
    static QString mockReply(const QString &prompt);
    // The text of the prompt's last user block, trimmed; empty without one.
    static QString extractUserMessage(const QString &prompt);

    // The pauses, shortened by tests that do not measure them.
    static inline int wholeReplyDelayMs = 500;
    static inline int pieceDelayMs = 50;
};
