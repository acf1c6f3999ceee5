// Answering one message: generation on a worker, each streamed piece handed back in order, the
// reply screened, at most one tool call run (after the user's confirmation when it changes
// anything), one assistant message stored.
#include "assistant/AIAssistantManager.h"

#include "assistant/AIAssistantError.h"
#include "assistant/AIToolProvider.h"
#include "assistant/GraphemeText.h"
#include "logging/AppLogger.h"
#include "platform/HandBack.h"
#include "platform/SerialQueue.h"

#include <QPointer>
#include <QStringList>

#include <algorithm>

struct AIAssistantManager::Send {
    QUuid sessionId;
    AIChatSession session; // the copy this send answers in, with the user's message
    std::shared_ptr<AIModelProviderProtocol> provider;
    AIModelConfig config;
    StreamHandler onStream;
    AICancellation cancel;
    QPromise<AIMessage> promise;
    QString streamed; // what the stream handler has seen (GUI thread only)
    // A tool call waiting for the user's answer.
    std::optional<AIPendingToolCall> pending;
    AITool pendingTool;
    AIToolCall pendingCall;
    QString reply;
};

struct AIAssistantManager::GeneratedReply {
    QString text;
    bool cancelled = false;
};

namespace {

QFuture<AIMessage> failedFuture(const AIAssistantError &error)
{
    QPromise<AIMessage> promise;
    QFuture<AIMessage> future = promise.future();
    promise.start();
    promise.setException(std::make_exception_ptr(error));
    promise.finish();
    return future;
}

QString lengthText(const QString &text)
{
    return QString::number(GraphemeText::length(text)) + QStringLiteral(" characters");
}

} // namespace

AIAssistantManager::~AIAssistantManager()
{
    for (const std::shared_ptr<Send> &send : std::as_const(m_sends))
        send->cancel.cancel();
    m_writes->waitForIdle();
}

QFuture<AIMessage> AIAssistantManager::sendMessage(const QString &text, StreamHandler onStream)
{
    if (!m_currentSession)
        return failedFuture(AIAssistantError::noActiveSession());
    if (!m_modelProvider
        || (m_state.kind != AIAssistantState::Kind::Ready && m_state.kind != AIAssistantState::Kind::Processing))
        return failedFuture(AIAssistantError::modelNotLoaded());
    // One reply at a time per chat: a second would answer a conversation that misses the first.
    if (m_sends.contains(m_currentSession->id))
        return failedFuture(AIAssistantError(AIAssistantError::Kind::ReplyInProgress));

    auto send = std::make_shared<Send>();
    send->sessionId = m_currentSession->id;
    send->session = *m_currentSession;
    send->provider = m_modelProvider;
    send->config = m_config;
    send->onStream = std::move(onStream);
    send->promise.start();
    QFuture<AIMessage> future = send->promise.future();
    m_sends.insert(send->sessionId, send);

    send->session.addMessage(AIMessage::make(AIMessage::Role::User, text));
    m_currentSession = send->session;
    emit currentSessionChanged();
    setState(AIAssistantState::processing());
    // Only sizes are logged: the text is the user's and may hold anything.
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Sending message to AI: ") + lengthText(text));

    const QPointer<QObject> guard(this);
    const bool streaming = bool(send->onStream);
    const AIChatSession session = send->session;
    const std::shared_ptr<AIModelProviderProtocol> provider = send->provider;
    const AIModelConfig config = send->config;
    const AICancellation cancel = send->cancel;
    auto work = [guard, streaming, session, provider, config, cancel, send](QPromise<GeneratedReply> &) {
        const QString prompt = buildConversationPrompt(session);
        VLOG_INFO(AppLogger::Category::General,
                  QStringLiteral("Built conversation context, length: %1 chars").arg(GraphemeText::length(prompt)));
        GeneratedReply reply;
        try {
            if (streaming) {
                VLOG_INFO(AppLogger::Category::General, QStringLiteral("Starting streaming response..."));
                provider->generateStream(prompt, config, [&reply, guard, send](const QString &piece) {
                    reply.text += piece;
                    HandBack::post(guard, [send, piece] {
                        send->streamed += piece;
                        if (send->onStream)
                            send->onStream(send->streamed);
                    });
                }, cancel);
                VLOG_INFO(AppLogger::Category::General,
                          QStringLiteral("Stream iteration complete, responseContent length: %1")
                              .arg(GraphemeText::length(reply.text)));
            } else {
                reply.text = provider->generate(prompt, config, cancel);
            }
        } catch (const AIAssistantError &error) {
            if (error.kind() != AIAssistantError::Kind::Cancelled)
                throw;
            reply.cancelled = true;
        }
        if (cancel.isCancelled())
            reply.cancelled = true;
        VLOG_INFO(AppLogger::Category::General, QStringLiteral("Raw model response: ") + lengthText(reply.text));
        return reply;
    };
    QFuture<GeneratedReply> generated = HandBack::start<GeneratedReply>(std::move(work));
    HandBack::whenFinished(this, generated, [this, send](QFuture<GeneratedReply> finished) {
        finishGeneration(send, finished);
    });
    return future;
}

void AIAssistantManager::finishGeneration(const std::shared_ptr<Send> &send, QFuture<GeneratedReply> finished)
{
    GeneratedReply reply;
    try {
        reply = finished.result();
    } catch (const std::exception &e) {
        failSend(send, std::current_exception(), describeError(e));
        return;
    } catch (...) {
        failSend(send, std::current_exception(), QStringLiteral("Unknown error"));
        return;
    }
    if (reply.cancelled) {
        completeSend(send, reply.text, true);
        return;
    }
    if (imitatesConversation(reply.text)) {
        VLOG_WARNING(AppLogger::Category::General,
                     QStringLiteral("Model is hallucinating conversation history, cleaning response"));
        completeSend(send, fallbackReply());
        return;
    }
    const std::optional<AIToolCall> call = parseToolCall(reply.text);
    if (!call) {
        VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("No tool call found in response"));
        completeSend(send, reply.text);
        return;
    }
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Executing tool: %1 with args: %2")
                                                .arg(call->name, QStringList(call->arguments.keys()).join(QStringLiteral(", "))));
    const auto tool = std::find_if(m_tools.cbegin(), m_tools.cend(), [&](const AITool &t) { return t.name == call->name; });
    if (tool == m_tools.cend()) {
        const AIAssistantError error = AIAssistantError::unknownTool(call->name);
        logFailure(error.localizedDescription(), QStringLiteral("Tool execution failed"));
        completeSend(send, QStringLiteral("Tool execution failed: ") + error.localizedDescription()
                               + QStringLiteral("\n\nOriginal response: ") + reply.text);
        return;
    }
    if (tool->changesState) {
        // The call came from untrusted text: the user sees the tool and its arguments and decides.
        send->pending = AIPendingToolCall{send->sessionId, call->name, call->arguments, textBeforeToolCall(reply.text)};
        send->pendingTool = *tool;
        send->pendingCall = *call;
        send->reply = reply.text;
        emit pendingToolCallChanged(send->sessionId);
        return;
    }
    runTool(send, *tool, *call, reply.text);
}

std::optional<AIPendingToolCall> AIAssistantManager::pendingToolCall(const QUuid &sessionId) const
{
    const std::shared_ptr<Send> send = m_sends.value(sessionId);
    return send ? send->pending : std::nullopt;
}

void AIAssistantManager::answerPendingToolCall(const QUuid &sessionId, bool run)
{
    const std::shared_ptr<Send> send = m_sends.value(sessionId);
    if (!send || !send->pending)
        return;
    send->pending.reset();
    emit pendingToolCallChanged(sessionId);
    if (run && !send->cancel.isCancelled()) {
        runTool(send, send->pendingTool, send->pendingCall, send->reply);
        return;
    }
    const QString before = textBeforeToolCall(send->reply);
    completeSend(send, (before.isEmpty() ? QString() : before + QStringLiteral("\n\n"))
                           + QStringLiteral("**Not run:** ") + send->pendingCall.name
                           + QStringLiteral(" was not confirmed, so nothing was changed."));
}

void AIAssistantManager::cancelReply(const QUuid &sessionId)
{
    const std::shared_ptr<Send> send = m_sends.value(sessionId);
    if (!send)
        return;
    send->cancel.cancel();
    if (send->pending)
        answerPendingToolCall(sessionId, false);
}

void AIAssistantManager::runTool(const std::shared_ptr<Send> &send, const AITool &tool, const AIToolCall &call,
                                 const QString &reply)
{
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Executing tool: ") + call.name);
    auto handler = tool.handler;
    const AIToolArguments arguments = call.arguments;
    HandBack::run<AIToolResult>(
        this,
        [handler, arguments] {
            if (!handler)
                throw AIAssistantError::unknownTool(QStringLiteral("(no handler)"));
            return handler(arguments);
        },
        [this, send, reply](QFuture<AIToolResult> finished) {
            try {
                const AIToolResult result = finished.result();
                VLOG_INFO(AppLogger::Category::General, QStringLiteral("Tool result: ") + lengthText(result.text));
                const QString before = textBeforeToolCall(reply);
                completeSend(send, before.isEmpty() ? result.text
                                                    : before + QStringLiteral("\n\n**Result:**\n") + result.text);
            } catch (const std::exception &e) {
                const QString description = describeError(e);
                logFailure(description, QStringLiteral("Tool execution failed"));
                completeSend(send, QStringLiteral("Tool execution failed: ") + description
                                       + QStringLiteral("\n\nOriginal response: ") + reply);
            }
        });
}

void AIAssistantManager::completeSend(const std::shared_ptr<Send> &send, const QString &content, bool partial)
{
    AIMessage message = AIMessage::make(AIMessage::Role::Assistant, content);
    message.isCanned = send->provider->isCanned();
    message.isPartial = partial;
    send->session.addMessage(message);
    m_sends.remove(send->sessionId);
    // The reply belongs to its own chat: a user who moved to another chat meanwhile stays there.
    if (!m_currentSession || m_currentSession->id == send->sessionId) {
        m_currentSession = send->session;
        emit currentSessionChanged();
    }
    if (m_sends.isEmpty())
        setState(AIAssistantState::ready());
    updateSessionInList(send->session);
    saveSession(send->session);
    VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("Received AI response: ") + lengthText(content));
    send->promise.addResult(message);
    send->promise.finish();
}

void AIAssistantManager::failSend(const std::shared_ptr<Send> &send, const std::exception_ptr &error,
                                  const QString &description)
{
    m_sends.remove(send->sessionId);
    setState(AIAssistantState::error(description));
    send->promise.setException(error);
    send->promise.finish();
}
