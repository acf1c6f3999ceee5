#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <optional>

class AIAssistantManager;
struct AIMessage;
class QTimer;
struct ChatTurn;

// What both chat views need of the engine's current chat: its turn, whether a message may be
// sent now (and why not), and when to redraw a reply that streams. A streamed reply is redrawn at
// most about 30 times a second, and less often when its redraws take long, so a fast model or a
// long reply never floods the window. Changes of the turn's state are passed on at once.
class ChatTurnFollower : public QObject
{
    Q_OBJECT
public:
    static constexpr int minimumRedrawInterval = 33; // ms
    // A text longer than this is shown cut, with "Show all".
    static constexpr qsizetype screenfulCharacters = 3000;
    static constexpr int screenfulLines = 40;

    explicit ChatTurnFollower(AIAssistantManager *assistant, QObject *parent = nullptr);

    // The current session's turn, if it has one.
    const ChatTurn *currentTurn() const;
    // The current session's reply is being written, waits for Run or Cancel, or runs its tool.
    bool isReplying() const;
    // Nothing when a message may be sent to the current session now; otherwise why it waits.
    std::optional<QString> sendRefusal() const;
    // The current chat's messages as a view shows them (the system prompt left out), and whether
    // a view that shows `shownIds` of `shownSession` only has to add the rest: messages are only
    // ever added to a chat, so unless another chat is current the messages drawn stay.
    struct Messages {
        QList<const AIMessage *> visible;
        bool appending = false;
    };
    Messages messagesToShow(const QUuid &shownSession, const QList<QUuid> &shownIds) const;
    // How long the last redraw of the reply took: the next one waits three times as long.
    void noteRedrawTime(qint64 milliseconds);

    // The first screenful of a long text (nothing when the text is short enough to show whole).
    static std::optional<QString> screenful(const QString &text);

signals:
    // Another chat became current, or the current one was stored anew.
    void sessionChanged();
    // The current turn started, ended, waits for the user or runs its tool.
    void turnChanged();
    // The current turn's streamed text grew; throttled.
    void replyGrew();

private:
    void followTurn();

    AIAssistantManager *m_assistant;
    QTimer *m_redraw = nullptr;
    // What was last passed on, to tell a new state from more text.
    int m_lastStatus = -1;
    bool m_lastPending = false;
};
