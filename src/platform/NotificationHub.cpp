#include "platform/NotificationHub.h"

#include "platform/MainThread.h"

#include <vector>

NotificationHub &NotificationHub::shared()
{
    static NotificationHub hub;
    return hub;
}

NotificationHub::Token NotificationHub::observe(const QString &name, QObject *context, Handler handler)
{
    QMutexLocker lock(&m_mutex);
    const Token token = m_next++;
    m_observers[token] = Observer{name, QPointer<QObject>(context), context != nullptr, std::move(handler)};
    return token;
}

void NotificationHub::remove(Token token)
{
    QMutexLocker lock(&m_mutex);
    m_observers.erase(token);
}

void NotificationHub::post(const QString &name, const void *sender, const QVariantMap &userInfo)
{
    const Notification note{name, sender, userInfo};
    // Handlers run outside the lock so they may observe, remove or post themselves.
    std::vector<Token> targets;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_observers.begin(); it != m_observers.end();) {
            if (it->second.hasContext && it->second.context.isNull()) {
                it = m_observers.erase(it);
                continue;
            }
            if (it->second.name == name)
                targets.push_back(it->first);
            ++it;
        }
    }
    if (targets.empty())
        return;
    if (MainThread::isCurrent()) {
        deliver(targets, note);
        return;
    }
    // Posted from a worker: receivers hear of it on the GUI thread, where their context objects
    // live and are deleted, so the check that one still stands and the call cannot be torn apart.
    MainThread::post([this, alive = std::weak_ptr<void>(m_alive), targets = std::move(targets), note] {
        if (alive.lock())
            deliver(targets, note);
    });
}

void NotificationHub::deliver(const std::vector<Token> &targets, const Notification &note)
{
    for (const Token token : targets) {
        Handler handler;
        {
            QMutexLocker lock(&m_mutex);
            auto it = m_observers.find(token);
            if (it == m_observers.end())
                continue;
            if (it->second.hasContext && it->second.context.isNull()) {
                m_observers.erase(it);
                continue;
            }
            handler = it->second.handler;
        }
        handler(note);
    }
}
