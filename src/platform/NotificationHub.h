#pragma once

#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <vector>

// Notifications by string name with a user-info map. Posted on the GUI thread they are delivered
// at once; posted from any other thread they are delivered on the GUI thread, in the order they
// were posted, so a handler may use its receiver like any other GUI-thread code. An observer is
// removed by its token or when its context object dies; one removed before a queued delivery
// runs does not hear of it.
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
    void deliver(const std::vector<Token> &targets, const Notification &note);

    struct Observer {
        QString name;
        QPointer<QObject> context;
        bool hasContext = false;
        Handler handler;
    };
    QMutex m_mutex;
    std::map<Token, Observer> m_observers;
    Token m_next = 1;
    // Queued deliveries hold it weakly: a hub gone by then delivers nothing.
    std::shared_ptr<void> m_alive = std::make_shared<char>();
};
