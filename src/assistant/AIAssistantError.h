#pragma once

#include "git/DescribedError.h"

#include <QString>

// The assistant's own failures, each with the sentence the user reads.
class AIAssistantError : public DescribedError
{
public:
    enum class Kind {
        UnknownTool,
        ProviderNotImplemented,
        ModelLoadFailed,
        GenerationFailed,
        NoActiveSession,
        ModelNotLoaded,
        // A second message for a chat whose reply is still being written.
        ReplyInProgress,
        // The reply was stopped by the user.
        Cancelled,
    };

    AIAssistantError(Kind kind, const QString &detail = QString());

    static AIAssistantError unknownTool(const QString &name) { return {Kind::UnknownTool, name}; }
    static AIAssistantError providerNotImplemented(const QString &text) { return {Kind::ProviderNotImplemented, text}; }
    static AIAssistantError modelLoadFailed(const QString &text) { return {Kind::ModelLoadFailed, text}; }
    static AIAssistantError generationFailed(const QString &text) { return {Kind::GenerationFailed, text}; }
    static AIAssistantError noActiveSession() { return AIAssistantError(Kind::NoActiveSession); }
    static AIAssistantError modelNotLoaded() { return AIAssistantError(Kind::ModelNotLoaded); }

    Kind kind() const { return m_kind; }
    QString detail() const { return m_detail; }
    QString localizedDescription() const override;

private:
    Kind m_kind;
    QString m_detail;
};
