#include "git/CloneProgressRelay.h"

#include "platform/MainThread.h"

bool CloneProgressRelay::sameStep(const QString &a, const QString &b)
{
    const qsizetype colon = a.indexOf(QLatin1String(": "));
    if (colon < 0)
        return a == b;
    return b.startsWith(a.left(colon + 2));
}

void CloneProgressRelay::push(const QString &text)
{
    QMutexLocker locker(&m_mutex);
    if (!m_pending.isEmpty() && sameStep(m_pending.last(), text))
        m_pending.last() = text;
    else
        m_pending.append(text);
    if (m_scheduled)
        return;
    m_scheduled = true;
    MainThread::post([self = shared_from_this()] { self->deliver(); });
}

void CloneProgressRelay::deliver()
{
    QStringList texts;
    {
        QMutexLocker locker(&m_mutex);
        texts.swap(m_pending);
        m_scheduled = false;
    }
    for (const QString &text : texts)
        m_handler(text);
}
