// Answering one message: generation on a worker, each streamed piece handed back in order, the
// reply screened, at most one tool call run (after the user's confirmation when it changes
// anything), one assistant message stored.
#include "assistant/AIAssistantManager.h"

#include "assistant/AIAssistantError.h"
#include "assistant/AIToolProvider.h"
#include "assistant/GraphemeText.h"
#include "git/DescribedError.h"
#include "git/GitRepository.h"
#include "logging/AppLogger.h"
#include "platform/HandBack.h"
#include "platform/SerialQueue.h"

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QStringList>

#include <algorithm>

#include <sys/stat.h>

namespace {

// What a path named when a call was proposed was then: the same item still, or not.
struct ItemState {
    bool exists = false;
    bool isFolder = false;
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // nanoseconds
    bool operator==(const ItemState &other) const = default;

    static ItemState of(const QString &path)
    {
        ItemState state;
        struct stat info {};
        if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
            return state;
        state.exists = true;
        state.isFolder = S_ISDIR(info.st_mode);
        state.device = quint64(info.st_dev);
        state.inode = quint64(info.st_ino);
        // A folder is the same folder while it is the same item; its entries may come and go.
        if (!state.isFolder) {
            state.size = qint64(info.st_size);
            state.modified = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
        }
        return state;
    }
};

struct Target {
    QString path;
    ItemState state;
};

// A call's targets as they were when it was proposed: its paths resolved in the reply's folder,
// and the repository a Git tool acts on.
struct Proposal {
    AIToolArguments arguments;
    QList<Target> targets;
    std::optional<QString> repository;
};

std::optional<QString> repositoryAt(const std::optional<QString> &folder)
{
    if (!folder)
        return std::nullopt;
    try {
        return GitRepository::open(*folder)->workingDirectory();
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Worker: the call's path arguments as absolute paths in `folder`, each item's state, and the
// repository at the folder for a Git tool.
Proposal propose(const AITool &tool, const AIToolCall &call, const std::optional<QString> &folder)
{
    Proposal proposal;
    proposal.arguments = call.arguments;
    for (auto it = proposal.arguments.begin(); it != proposal.arguments.end(); ++it) {
        const bool declared = std::any_of(tool.parameters.cbegin(), tool.parameters.cend(),
                                          [&](const AITool::AIToolParameter &p) { return p.name == it.key(); });
        if (!declared || !AIAssistantManager::isPathArgument(it.key()))
            continue;
        QString path = QDir::cleanPath(AIToolProvider::resolvePath(it.value(), folder));
        if (path.isEmpty())
            path = QStringLiteral("/");
        it.value() = path;
        proposal.targets.append({path, ItemState::of(path)});
    }
    if (tool.id.startsWith(QLatin1String("git_")))
        proposal.repository = repositoryAt(folder);
    return proposal;
}

// Worker: why the call may no longer run as confirmed, or nothing.
std::optional<QString> changedSinceProposed(const QList<Target> &targets, bool gitTool,
                                            const std::optional<QString> &repository, const std::optional<QString> &folder)
{
    for (const Target &target : targets) {
        const ItemState now = ItemState::of(target.path);
        if (now == target.state)
            continue;
        if (target.state.exists && !now.exists)
            return QStringLiteral("“%1” no longer exists").arg(target.path);
        if (!target.state.exists)
            return QStringLiteral("“%1” was made after you were asked").arg(target.path);
        return QStringLiteral("“%1” was changed after you were asked").arg(target.path);
    }
    if (gitTool && repository && repositoryAt(folder) != repository)
        return QStringLiteral("the repository at “%1” is no longer there").arg(*repository);
    return std::nullopt;
}

} // namespace

struct AIAssistantManager::Send {
    QUuid sessionId;
    AIChatSession session; // the copy this send answers in, with the user's message
    std::shared_ptr<AIModelProviderProtocol> provider;
    AIModelConfig config;
    StreamHandler onStream;
    AICancellation cancel;
    QPromise<AIMessage> promise;
    // This reply's own tools, made on the GUI thread for the folder the message was sent from.
    QList<AITool> tools;
    std::optional<QString> folder;
    // A tool call waiting for the user's answer, with its targets as they were shown.
    AITool pendingTool;
    AIToolCall pendingCall;
    QList<Target> targets;
    std::optional<QString> repository;
    QString reply;
};

struct AIAssistantManager::GeneratedReply {
    QString text;
    bool cancelled = false;
    bool imitates = false;
    std::optional<AIToolCall> call;
    Proposal proposal;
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

QString notRunText(const QString &reply, const QString &why)
{
    const QString before = AIAssistantManager::textBeforeToolCall(reply);
    return (before.isEmpty() ? QString() : before + QStringLiteral("\n\n")) + QStringLiteral("**Not run:** ") + why;
}

} // namespace

bool AIAssistantManager::isPathArgument(const QString &name)
{
    return name == QLatin1String("path") || name == QLatin1String("source") || name == QLatin1String("destination");
}

const ChatTurn *AIAssistantManager::turn(const QUuid &sessionId) const
{
    const auto found = m_turns.constFind(sessionId);
    return found == m_turns.constEnd() ? nullptr : &*found;
}

ChatTurn *AIAssistantManager::mutableTurn(const QUuid &sessionId)
{
    const auto found = m_turns.find(sessionId);
    return found == m_turns.end() ? nullptr : &*found;
}

bool AIAssistantManager::isReplying(const QUuid &sessionId) const
{
    const ChatTurn *found = turn(sessionId);
    return found && found->isActive();
}

void AIAssistantManager::setTurn(const ChatTurn &turn)
{
    m_turns.insert(turn.sessionId, turn);
    emit turnChanged(turn.sessionId);
}

AIAssistantManager::~AIAssistantManager()
{
    for (const std::shared_ptr<Send> &send : std::as_const(m_sends))
        send->cancel.cancel();
    finishWritesForQuit();
}

QFuture<AIMessage> AIAssistantManager::sendMessage(const QString &text, StreamHandler onStream, AIToolWindow *window)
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

    // The tools act where the message was sent from, whatever that window shows later; they are
    // this reply's own copy, made here on the GUI thread.
    ChatTurn turn;
    turn.sessionId = send->sessionId;
    turn.context = window ? AIToolContext::of(window) : m_toolProvider ? m_toolProvider->context() : AIToolContext();
    turn.context.cancel = send->cancel;
    send->folder = turn.context.folder;
    send->tools = m_toolProvider ? m_toolProvider->toolsFor(turn.context) : m_tools;
    turn.model = describe(send->provider.get());
    setTurn(turn);

    send->session.addMessage(AIMessage::make(AIMessage::Role::User, text));
    m_currentSession = send->session;
    emit currentSessionChanged();
    setState(AIAssistantState::processing());
    // Only sizes are logged: the text is the user's and may hold anything.
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Sending message to AI: ") + lengthText(text));

    const QPointer<AIAssistantManager> guard(this);
    const bool streaming = bool(send->onStream);
    const AIChatSession session = send->session;
    const std::shared_ptr<AIModelProviderProtocol> provider = send->provider;
    const AIModelConfig config = send->config;
    const AICancellation cancel = send->cancel;
    const QList<AITool> tools = send->tools;
    const std::optional<QString> folder = send->folder;
    auto work = [guard, streaming, session, provider, config, cancel, send, tools, folder](QPromise<GeneratedReply> &) {
        const QString prompt = buildConversationPrompt(session);
        VLOG_INFO(AppLogger::Category::General,
                  QStringLiteral("Built conversation context, length: %1 chars").arg(GraphemeText::length(prompt)));
        GeneratedReply reply;
        try {
            if (streaming) {
                VLOG_INFO(AppLogger::Category::General, QStringLiteral("Starting streaming response..."));
                provider->generateStream(prompt, config, [&reply, guard, send](const QString &piece) {
                    reply.text += piece;
                    HandBack::post(QPointer<QObject>(guard), [guard, send, piece] {
                        // One copy of the reply grows: a second one sharing it would be copied
                        // whole at every piece.
                        ChatTurn *turn = guard ? guard->mutableTurn(send->sessionId) : nullptr;
                        if (!turn || !turn->isActive())
                            return;
                        turn->streamedText += piece;
                        emit guard->turnChanged(send->sessionId);
                        if (send->onStream)
                            send->onStream(turn->streamedText);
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
        if (reply.cancelled)
            return reply;
        // Screened and parsed once, here, where the whole reply is known (and logged once).
        reply.imitates = imitatesConversation(reply.text);
        if (reply.imitates)
            return reply;
        reply.call = parseToolCall(reply.text);
        if (!reply.call)
            return reply;
        const auto tool = std::find_if(tools.cbegin(), tools.cend(), [&](const AITool &t) { return t.name == reply.call->name; });
        if (tool != tools.cend() && tool->changesState)
            reply.proposal = propose(*tool, *reply.call, folder);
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
    if (!isRunning(send))
        return;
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
    if (reply.imitates) {
        VLOG_WARNING(AppLogger::Category::General,
                     QStringLiteral("Model is hallucinating conversation history, cleaning response"));
        completeSend(send, fallbackReply());
        return;
    }
    const std::optional<AIToolCall> &call = reply.call;
    if (!call) {
        VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("No tool call found in response"));
        completeSend(send, reply.text);
        return;
    }
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Executing tool: %1 with args: %2")
                                                .arg(call->name, QStringList(call->arguments.keys()).join(QStringLiteral(", "))));
    const auto tool = std::find_if(send->tools.cbegin(), send->tools.cend(), [&](const AITool &t) { return t.name == call->name; });
    if (tool == send->tools.cend()) {
        const AIAssistantError error = AIAssistantError::unknownTool(call->name);
        logFailure(error.localizedDescription(), QStringLiteral("Tool execution failed"));
        completeSend(send, QStringLiteral("Tool execution failed: ") + error.localizedDescription()
                               + QStringLiteral("\n\nOriginal response: ") + reply.text);
        return;
    }
    ChatTurn *turn = mutableTurn(send->sessionId);
    if (tool->changesState) {
        // The call came from untrusted text: the user sees the tool and exactly what it will act
        // on, and decides.
        send->pendingTool = *tool;
        send->pendingCall = AIToolCall{call->name, reply.proposal.arguments};
        send->targets = reply.proposal.targets;
        send->repository = reply.proposal.repository;
        send->reply = reply.text;
        if (turn) {
            turn->status = ChatTurn::Status::AwaitingRun;
            turn->streamedText = reply.text;
            turn->pendingCall = AIPendingToolCall{send->sessionId,
                                                  call->name,
                                                  reply.proposal.arguments,
                                                  textBeforeToolCall(reply.text),
                                                  send->folder,
                                                  reply.proposal.repository,
                                                  call->name.startsWith(QLatin1String("git_"))};
            emit turnChanged(send->sessionId);
        }
        return;
    }
    if (turn) {
        turn->status = ChatTurn::Status::RunningTool;
        turn->streamedText = reply.text;
        emit turnChanged(send->sessionId);
    }
    runTool(send, *tool, *call, reply.text);
}

std::optional<AIPendingToolCall> AIAssistantManager::pendingToolCall(const QUuid &sessionId) const
{
    const ChatTurn *found = turn(sessionId);
    return found ? found->pendingCall : std::nullopt;
}

void AIAssistantManager::answerPendingToolCall(const QUuid &sessionId, bool run)
{
    const std::shared_ptr<Send> send = m_sends.value(sessionId);
    ChatTurn *turn = mutableTurn(sessionId);
    if (!send || !turn || !turn->pendingCall)
        return;
    turn->pendingCall.reset();
    if (run && !send->cancel.isCancelled()) {
        turn->status = ChatTurn::Status::RunningTool;
        emit turnChanged(sessionId);
        runTool(send, send->pendingTool, send->pendingCall, send->reply);
        return;
    }
    emit turnChanged(sessionId);
    completeSend(send, notRunText(send->reply, send->pendingCall.name + QStringLiteral(" was not confirmed, so nothing was changed.")));
}

void AIAssistantManager::cancelReply(const QUuid &sessionId)
{
    const std::shared_ptr<Send> send = m_sends.value(sessionId);
    if (!send)
        return;
    send->cancel.cancel();
    if (pendingToolCall(sessionId))
        answerPendingToolCall(sessionId, false);
}

void AIAssistantManager::runTool(const std::shared_ptr<Send> &send, const AITool &tool, const AIToolCall &call,
                                 const QString &reply)
{
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Executing tool: ") + call.name);
    auto handler = tool.handler;
    const AIToolArguments arguments = call.arguments;
    const QList<Target> targets = send->targets;
    const bool gitTool = tool.id.startsWith(QLatin1String("git_"));
    const std::optional<QString> repository = send->repository;
    const std::optional<QString> folder = send->folder;
    struct Outcome {
        std::optional<QString> refusal;
        AIToolResult result;
    };
    HandBack::run<Outcome>(
        this,
        [handler, arguments, targets, gitTool, repository, folder] {
            // A call runs on exactly what the user was shown, or not at all.
            if (std::optional<QString> changed = changedSinceProposed(targets, gitTool, repository, folder))
                return Outcome{changed, {}};
            if (!handler)
                throw AIAssistantError::unknownTool(QStringLiteral("(no handler)"));
            return Outcome{std::nullopt, handler(arguments)};
        },
        [this, send, reply, name = call.name](QFuture<Outcome> finished) {
            try {
                const Outcome outcome = finished.result();
                if (outcome.refusal) {
                    completeSend(send, notRunText(reply, name + QStringLiteral(" was not run: ") + *outcome.refusal
                                                             + QStringLiteral(", so nothing was changed.")));
                    return;
                }
                const AIToolResult &result = outcome.result;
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

bool AIAssistantManager::isRunning(const std::shared_ptr<Send> &send) const
{
    return m_sends.value(send->sessionId) == send;
}

void AIAssistantManager::stopForQuit()
{
    // A model may have thousands of tokens still to write, and the program waits for its workers
    // as it ends: every reply stops now. What arrived is stored as a partial reply (a waiting call
    // as not run), so the chat keeps the user's message, and the files are written before the end.
    const QList<std::shared_ptr<Send>> sends = m_sends.values();
    for (const std::shared_ptr<Send> &send : sends) {
        send->cancel.cancel();
        if (pendingToolCall(send->sessionId)) {
            answerPendingToolCall(send->sessionId, false);
            continue;
        }
        const ChatTurn *running = turn(send->sessionId);
        completeSend(send, running ? running->streamedText : QString(), true);
    }
    finishWritesForQuit();
}

void AIAssistantManager::completeSend(const std::shared_ptr<Send> &send, const QString &content, bool partial)
{
    // A reply that ended already (stopped at quit) is not stored twice when its worker returns.
    if (!isRunning(send))
        return;
    AIMessage message = AIMessage::make(AIMessage::Role::Assistant, content);
    message.isCanned = send->provider->isCanned();
    message.isPartial = partial;
    send->session.addMessage(message);
    m_sends.remove(send->sessionId);
    if (ChatTurn *turn = mutableTurn(send->sessionId)) {
        turn->status = partial ? ChatTurn::Status::Cancelled : ChatTurn::Status::Done;
        turn->streamedText = content;
        turn->pendingCall.reset();
    }
    // The reply belongs to its own chat: a user who moved to another chat meanwhile stays there.
    if (!m_currentSession || m_currentSession->id == send->sessionId) {
        m_currentSession = send->session;
        emit currentSessionChanged();
    }
    // A load failure or a failed reply elsewhere that came meanwhile is not overwritten.
    if (m_sends.isEmpty() && m_state.kind == AIAssistantState::Kind::Processing)
        setState(AIAssistantState::ready());
    updateSessionInList(send->session);
    saveSession(send->session);
    VLOG_DEBUG(AppLogger::Category::General, QStringLiteral("Received AI response: ") + lengthText(content));
    emit turnChanged(send->sessionId);
    send->promise.addResult(message);
    send->promise.finish();
}

void AIAssistantManager::failSend(const std::shared_ptr<Send> &send, const std::exception_ptr &error,
                                  const QString &description)
{
    if (!isRunning(send))
        return;
    m_sends.remove(send->sessionId);
    if (ChatTurn *turn = mutableTurn(send->sessionId)) {
        turn->status = ChatTurn::Status::Failed;
        turn->failure = description;
        turn->pendingCall.reset();
    }
    setState(AIAssistantState::error(description));
    emit turnChanged(send->sessionId);
    send->promise.setException(error);
    send->promise.finish();
}
