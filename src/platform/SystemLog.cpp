#include "platform/SystemLog.h"

#include <QMutex>

#include <syslog.h>
#include <systemd/sd-journal.h>

namespace {

QMutex sinkMutex;
SystemLog::Sink &testSink()
{
    static SystemLog::Sink sink;
    return sink;
}

int priorityFor(SystemLog::Type type)
{
    switch (type) {
    case SystemLog::Type::Debug: return LOG_DEBUG;
    case SystemLog::Type::Info: return LOG_INFO;
    case SystemLog::Type::Error: return LOG_ERR;
    case SystemLog::Type::Fault: return LOG_CRIT;
    }
    return LOG_INFO;
}

} // namespace

void SystemLog::write(const QString &subsystem, const QString &channel, Type type, const QString &message)
{
    {
        QMutexLocker lock(&sinkMutex);
        if (testSink()) {
            testSink()(Record{subsystem, channel, type, message});
            return;
        }
    }
    const QByteArray text = message.toUtf8();
    const QByteArray ident = subsystem.toUtf8();
    const QByteArray category = channel.toUtf8();
    // "%s" keeps the message from being read as a format string.
    sd_journal_send("MESSAGE=%s", text.constData(),
                    "PRIORITY=%i", priorityFor(type),
                    "SYSLOG_IDENTIFIER=%s", ident.constData(),
                    "VELMORA_CATEGORY=%s", category.constData(),
                    nullptr);
}

void SystemLog::setSinkForTesting(Sink sink)
{
    QMutexLocker lock(&sinkMutex);
    testSink() = std::move(sink);
}
