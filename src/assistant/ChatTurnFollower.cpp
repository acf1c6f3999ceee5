/*
 * Tells a chat view when to redraw and what to draw, by watching the assistant's current session
 * and that session's turn. The assistant's signals lead to followTurn, which compares the turn's
 * status and pending call with the last ones passed on. A difference is announced at once, while
 * more text of a reply being written only starts a single-shot timer that later announces growth.
 * The queries read the assistant afresh at each call, so they need no earlier signal.
 */
#include "assistant/ChatTurnFollower.h"

#include "assistant/AIAssistantManager.h"
#include "assistant/ChatTurn.h"

#include <QTimer>

#include <algorithm>

ChatTurnFollower::ChatTurnFollower(AIAssistantManager *assistant, QObject *parent)
    : QObject(parent), m_assistant(assistant)
{
    // Single-shot, so growth that arrives while the timer runs shares one redraw, and nothing
    // fires once the text stops growing.
    m_redraw = new QTimer(this);
    m_redraw->setSingleShot(true);
    m_redraw->setInterval(minimumRedrawInterval);
    connect(m_redraw, &QTimer::timeout, this, &ChatTurnFollower::replyGrew);
    // sessionChanged goes out before followTurn, so a view hears of the new chat before any news
    // of its turn.
    connect(m_assistant, &AIAssistantManager::currentSessionChanged, this, [this] {
        emit sessionChanged();
        followTurn();
    });
    // Turns of other chats may change in the background; those are dropped here.
    connect(m_assistant, &AIAssistantManager::turnChanged, this, [this](const QUuid &sessionId) {
        const std::optional<AIChatSession> &session = m_assistant->currentSession();
        if (session && session->id == sessionId)
            followTurn();
    });
}

// Sorts a change into "more text" or "new state". The signals carry no text, so a view reads
// whatever the turn holds by the time it redraws.
void ChatTurnFollower::followTurn()
{
    const ChatTurn *turn = currentTurn();
    // -1 stands for no turn and cannot clash with a status, whose values start at 0.
    const int status = turn ? int(turn->status) : -1;
    const bool pending = turn && turn->pendingCall;
    if (status == m_lastStatus && pending == m_lastPending) {
        // A running timer is left alone; restarting it with each piece of text would put the
        // redraw off for as long as text kept coming.
        if (turn && turn->status == ChatTurn::Status::Writing && !m_redraw->isActive())
            m_redraw->start();
        return;
    }
    m_lastStatus = status;
    m_lastPending = pending;
    // A redraw still due is dropped, since turnChanged already tells the view to draw the latest
    // text.
    m_redraw->stop();
    emit turnChanged();
}

const ChatTurn *ChatTurnFollower::currentTurn() const
{
    const std::optional<AIChatSession> &session = m_assistant->currentSession();
    return session ? m_assistant->turn(session->id) : nullptr;
}

ChatTurnFollower::Messages ChatTurnFollower::messagesToShow(const QUuid &shownSession, const QList<QUuid> &shownIds) const
{
    // The pointers lead into the session's own message list, so they must be used before that list
    // changes.
    Messages messages;
    const std::optional<AIChatSession> &session = m_assistant->currentSession();
    if (!session)
        return messages;
    for (const AIMessage &message : session->messages) {
        if (message.role != AIMessage::Role::System)
            messages.visible.append(&message);
    }
    // Appending holds when the shown ids are the first ids of the visible list, in order. With a,
    // b shown and a, b, c visible only c is new; with a, c shown everything is drawn again.
    messages.appending = session->id == shownSession && shownIds.size() <= messages.visible.size();
    for (qsizetype i = 0; messages.appending && i < shownIds.size(); ++i)
        messages.appending = shownIds.at(i) == messages.visible.at(i)->id;
    return messages;
}

bool ChatTurnFollower::isReplying() const
{
    const ChatTurn *turn = currentTurn();
    return turn && turn->isActive();
}

std::optional<QString> ChatTurnFollower::sendRefusal() const
{
    const ChatTurn *turn = currentTurn();
    if (!turn || !turn->isActive())
        return std::nullopt;
    if (turn->pendingCall)
        return QStringLiteral("Answer Run or Cancel first; your message waits.");
    return QStringLiteral("A reply is still being written; your message waits until it is done.");
}

void ChatTurnFollower::noteRedrawTime(qint64 milliseconds)
{
    // A redraw of 20 ms gives an interval of 60 ms, one of 5 ms stays at the minimum of 33, and
    // one of 500 ms is held to 1000.
    m_redraw->setInterval(int(std::clamp<qint64>(3 * milliseconds, minimumRedrawInterval, 1000)));
}

std::optional<QString> ChatTurnFollower::screenful(const QString &text)
{
    // Whichever limit comes first decides. In a text of 50 short lines the 40th line break becomes
    // the end, so 40 lines are returned without that break.
    qsizetype end = std::min(text.size(), screenfulCharacters);
    int lines = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (text.at(i) == QLatin1Char('\n') && ++lines >= screenfulLines) {
            end = i;
            break;
        }
    }
    if (end >= text.size())
        return std::nullopt;
    // Never between the two halves of a character outside the basic plane.
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}
