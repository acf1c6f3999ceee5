#pragma once

#include <QMutex>
#include <QStringList>

#include <functional>
#include <memory>

// Hands a clone's progress texts to the GUI thread no faster than it takes them: while one
// delivery is waiting, a newer text of the same step ("Receiving: 40%" after "Receiving: 20%")
// replaces the waiting one, and a text of another step is queued after it. Every step the
// clone goes through is shown, in order; only intermediate percentages are skipped.
class CloneProgressRelay : public std::enable_shared_from_this<CloneProgressRelay>
{
public:
    using Handler = std::function<void(const QString &text)>;

    explicit CloneProgressRelay(Handler handler) : m_handler(std::move(handler)) {}

    // From any thread.
    void push(const QString &text);

    // "Receiving: 45%" and "Receiving: 60%" are one step; "Receiving objects..." is another.
    static bool sameStep(const QString &a, const QString &b);

private:
    void deliver();

    Handler m_handler;
    QMutex m_mutex;
    QStringList m_pending;
    bool m_scheduled = false;
};
