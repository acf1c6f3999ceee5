/*
 * Keeps a failure as its kind plus a detail text and builds the sentence only when asked, so
 * callers can still branch on the kind.
 */
#include "assistant/AIAssistantError.h"

AIAssistantError::AIAssistantError(Kind kind, const QString &detail) : m_kind(kind), m_detail(detail) {}

QString AIAssistantError::localizedDescription() const
{
    switch (m_kind) {
    case Kind::UnknownTool:
        return QStringLiteral("Unknown tool: ") + m_detail;
    // The whole detail lands between the quotes, so "X - use Y" gives "Model provider 'X - use Y'
    // is not yet implemented."
    case Kind::ProviderNotImplemented:
        return QStringLiteral("Model provider '") + m_detail + QStringLiteral("' is not yet implemented.");
    case Kind::ModelLoadFailed:
        return QStringLiteral("Failed to load model: ") + m_detail;
    case Kind::GenerationFailed:
        return QStringLiteral("Text generation failed: ") + m_detail;
    // From here on the sentences are fixed and leave out any detail.
    case Kind::NoActiveSession:
        return QStringLiteral("No active chat session. Please start a new conversation.");
    case Kind::ModelNotLoaded:
        return QStringLiteral("AI model is not loaded. Please load a model first.");
    case Kind::ReplyInProgress:
        return QStringLiteral("A reply is still being written in this chat. Wait for it or stop it first.");
    case Kind::Cancelled:
        return QStringLiteral("The reply was stopped.");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // about an unhandled kind.
    return QString();
}
