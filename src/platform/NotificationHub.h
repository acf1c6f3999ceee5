#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>

// Notifications by string name with a user-info map, delivered synchronously on the
// poster's thread. An observer is removed by its token or when its context object dies.
class NotificationHub
{
public:
    struct Notification {
        QString name;
        const void *sender = nullptr; // the posting object; may be null
        QVariantMap userInfo;
    };
    using Handler = std::function<void(const Notification &)>;
    using Token = quint64;

    static NotificationHub &shared();

    // `context` (optional) ends the observation when destroyed.
    Token observe(const QString &name, QObject *context, Handler handler);
    void remove(Token token);
    void post(const QString &name, const void *sender = nullptr, const QVariantMap &userInfo = {});

private:
    struct Observer {
        QString name;
        QPointer<QObject> context;
        bool hasContext = false;
        Handler handler;
    };
    QMutex m_mutex;
    std::map<Token, Observer> m_observers;
    Token m_next = 1;
};
