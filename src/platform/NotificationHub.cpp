#include "platform/NotificationHub.h"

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
    // Handlers run outside the lock so they may observe, remove or post themselves.
    std::vector<std::pair<Token, Handler>> targets;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_observers.begin(); it != m_observers.end();) {
            if (it->second.hasContext && it->second.context.isNull()) {
                it = m_observers.erase(it);
                continue;
            }
            if (it->second.name == name)
                targets.emplace_back(it->first, it->second.handler);
            ++it;
        }
    }
    const Notification note{name, sender, userInfo};
    for (const auto &[token, handler] : targets) {
        {
            QMutexLocker lock(&m_mutex);
            auto it = m_observers.find(token);
            if (it == m_observers.end() || (it->second.hasContext && it->second.context.isNull()))
                continue;
        }
        handler(note);
    }
}
