#pragma once

#include "assistant/AIAssistantState.h"
#include "assistant/AIChatSession.h"
#include "assistant/AIModelConfig.h"
#include "assistant/AIModelProviderProtocol.h"
#include "assistant/AIPendingToolCall.h"
#include "assistant/AITool.h"
#include "assistant/ChatTurn.h"
#include "assistant/ModelProviderKind.h"

#include <QFuture>
#include <QHash>
#include <QObject>
#include <QPromise>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class AIOnDeviceModelSource;
class AIToolProvider;
class AIToolWindow;
class DocumentationProvider;
class SerialQueue;

// A tool call found in a model's reply: the tool's name and its arguments as texts.
struct AIToolCall {
    QString name;
    AIToolArguments arguments;
    bool operator==(const AIToolCall &other) const = default;
};

// The engine of the assistant: loads a provider, keeps the chat sessions and their files, and
// answers a message with a streamed reply and at most one tool call.
//
// Published values change on the GUI thread only, each with its signal. Generation and tool
// runs happen on workers; each streamed piece is handed back to the GUI thread in order.
// A tool call that changes anything waits for the user's confirmation (the model's reply is
// untrusted: a file it read may steer it). What a chat is doing lives in its `ChatTurn`, owned
// here and announced by `turnChanged`; the tools of a reply act where the message was sent from.
// Quitting the application stops every reply at once and stores what arrived as a partial reply.
class AIAssistantManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(AIAssistantState state READ state NOTIFY stateChanged)

public:
    using StreamHandler = std::function<void(const QString &replySoFar)>;

    // The engine's one instance: sessions under "Velmora/AI/Sessions", its own tool provider.
    static AIAssistantManager &shared();
    // Tests: the next `shared()` makes a new instance in the HOME of that moment.
    static void renewSharedForTesting();

    // An engine over `sessionsFolder` (empty: no folder, nothing stored) whose tools are those
    // of `toolProvider`, taken once now.
    AIAssistantManager(const QString &sessionsFolder, std::unique_ptr<AIToolProvider> toolProvider,
                       QObject *parent = nullptr);
    ~AIAssistantManager() override;

    AIAssistantState state() const { return m_state; }
    const std::optional<AIChatSession> &currentSession() const { return m_currentSession; }
    const QList<AIChatSession> &sessions() const { return m_sessions; }
    const AIModelConfig &config() const { return m_config; }
    std::shared_ptr<AIModelProviderProtocol> modelProvider() const { return m_modelProvider; }
    AIToolProvider *toolProvider() const { return m_toolProvider.get(); }
    const QList<AITool> &tools() const { return m_tools; }
    QString sessionsDirectory() const { return m_sessionsFolder; }

    // The on-device models' source (the model catalogue); without one, no model is selected.
    void setOnDeviceModelSource(AIOnDeviceModelSource *source) { m_onDeviceSource = source; }
    AIOnDeviceModelSource *onDeviceModelSource() const { return m_onDeviceSource; }

    // Loads a provider of `kind`; the outcome is published in `state`, never thrown. A model
    // that answers goes on answering meanwhile (the state stays ready or processing) and is
    // replaced once the new one has loaded; a reply already running ends on the model it started
    // on. Only with no model answering is the state `loading`.
    QFuture<void> loadModel(ModelProviderKind kind);
    // The model that answers: "None", "MLX: <model>", "Mock" or "Unknown".
    QString currentModelDescription() const;
    // The model a running load will put in use ("MLX: <model>", "Mock"), nothing when no load
    // runs; announced by `modelLoadChanged`.
    const std::optional<QString> &modelBeingLoaded() const { return m_modelBeingLoaded; }
    // A model's description as a narrow status line shows it: the on-device model's name without
    // its owner ("MLX: org/Some-Model" gives "Some-Model"), other descriptions as they are.
    static QString shortModelName(const QString &description);
    // A new session, first in the list and current, stored at once. A tool call still waiting in
    // the chat that was current is answered "Not run" first.
    AIChatSession newSession(const std::optional<QString> &repositoryPath = std::nullopt);
    // Makes the stored session `id` current.
    bool selectSession(const QUuid &id);

    // Answers `text` in the current session. Its tools act in `window`'s active folder as it is
    // now (null: the tool provider's bound window). Fails (in the future) with noActiveSession or
    // modelNotLoaded before anything changes, with a reply-in-progress error when this session
    // already waits for a reply, and with the provider's error when generation fails.
    QFuture<AIMessage> sendMessage(const QString &text, StreamHandler onStream = {}, AIToolWindow *window = nullptr);
    // The session's reply in progress, or the last one; nothing before its first message.
    const ChatTurn *turn(const QUuid &sessionId) const;
    // Whether a reply is being written for the session (or waits for the user, or runs a tool).
    bool isReplying(const QUuid &sessionId) const;
    // Stops the session's reply: what arrived is stored as a partial reply; a waiting tool call
    // is not run.
    void cancelReply(const QUuid &sessionId);

    // The tool call that waits for the user in the session, if any.
    std::optional<AIPendingToolCall> pendingToolCall(const QUuid &sessionId) const;
    // The user's answer: run the waiting tool, or not.
    void answerPendingToolCall(const QUuid &sessionId, bool run);

    // The prompt for `session`: system block, help context for the last user message, the last six
    // conversation messages, and the cue for the assistant's turn.
    static QString buildConversationPrompt(const AIChatSession &session, const DocumentationProvider &documentation);
    static QString buildConversationPrompt(const AIChatSession &session);
    // The first tool call in the reply's first 500 characters, or nothing.
    static std::optional<AIToolCall> parseToolCall(const QString &reply);
    // The argument names that name a file or folder: resolved to absolute paths when a call is
    // proposed.
    static bool isPathArgument(const QString &name);
    static AIToolCall normalizeToolCall(const QString &name, const AIToolArguments &arguments);
    // The reply's text in front of its first tool-call marker, trimmed; empty without a marker.
    static QString textBeforeToolCall(const QString &reply);
    // What a view shows of a reply while it streams: once it holds a whole tool call, only the
    // text before the call (the call itself is shown by the confirmation or the result).
    static QString visibleStreamedText(const QString &replySoFar);
    // Whether the reply plays both sides of the conversation (its content is then not used).
    static bool imitatesConversation(const QString &reply);
    static QString fallbackReply();

    // Waits until every queued session file is written; false when some are still being
    // written after `milliseconds`.
    bool waitForPendingWrites(int milliseconds = 10000);
    // Tests: `gate` runs in the writer of every session file once its data are written to the
    // temporary file and before that file replaces the stored one.
    void setWriteGateForTesting(std::function<void()> gate) { m_writeGate = std::move(gate); }
    // Tests: how long quitting waits for the session files (a few seconds otherwise).
    void setQuitWriteLimitForTesting(int milliseconds) { m_quitWriteLimitMs = milliseconds; }

signals:
    void stateChanged(const AIAssistantState &state);
    // A load started or ended (`modelBeingLoaded`).
    void modelLoadChanged();
    void currentSessionChanged();
    void sessionsChanged();
    // The session's turn changed: its status, its streamed text or its waiting call.
    void turnChanged(const QUuid &sessionId);

private:
    struct Send;
    struct GeneratedReply;

    static void logFailure(const QString &description, const QString &context);
    static std::optional<AIToolCall> findToolCall(const QString &reply, bool logging);
    void setState(const AIAssistantState &state);
    void setModelBeingLoaded(const std::optional<QString> &description);
    // The one text for a model, in use or being loaded: "MLX: <model>" ("unknown" without one),
    // "Mock", otherwise the provider's name.
    static QString modelDescription(ModelProviderKind kind, const std::optional<QString> &modelId);
    QString describe(const AIModelProviderProtocol *provider) const;
    void loadSessions();
    void saveSession(const AIChatSession &session);
    void updateSessionInList(const AIChatSession &session);
    void finishGeneration(const std::shared_ptr<Send> &send, QFuture<GeneratedReply> finished);
    void runTool(const std::shared_ptr<Send> &send, const AITool &tool, const AIToolCall &call, const QString &reply);
    void setTurn(const ChatTurn &turn);
    ChatTurn *mutableTurn(const QUuid &sessionId);
    bool isRunning(const std::shared_ptr<Send> &send) const;
    void stopForQuit();
    void finishWritesForQuit();
    void completeSend(const std::shared_ptr<Send> &send, const QString &content, bool partial = false);
    void failSend(const std::shared_ptr<Send> &send, const std::exception_ptr &error, const QString &description);

    AIAssistantState m_state;
    std::optional<AIChatSession> m_currentSession;
    QList<AIChatSession> m_sessions;
    AIModelConfig m_config;
    std::shared_ptr<AIModelProviderProtocol> m_modelProvider;
    std::unique_ptr<AIToolProvider> m_toolProvider;
    QList<AITool> m_tools;
    QString m_sessionsFolder;
    AIOnDeviceModelSource *m_onDeviceSource = nullptr;
    quint64 m_loadGeneration = 0;
    std::optional<QString> m_modelBeingLoaded;
    QHash<QUuid, std::shared_ptr<Send>> m_sends;
    QHash<QUuid, ChatTurn> m_turns;
    std::unique_ptr<SerialQueue> m_writes; // released, left running, when a write outlasts quit
    std::function<void()> m_writeGate;
    int m_quitWriteLimitMs = 3000;
};
