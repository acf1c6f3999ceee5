#pragma once

#include <QString>

#include <functional>

// The system log (journald): one record per call with a subsystem, a channel and a type.
class SystemLog
{
public:
    enum class Type { Debug, Info, Error, Fault };

    struct Record {
        QString subsystem;
        QString channel;
        Type type;
        QString message;
    };
    using Sink = std::function<void(const Record &)>;

    // Sends to journald (SYSLOG_IDENTIFIER = subsystem, VELMORA_CATEGORY = channel);
    // silently nothing where no journal runs.
    static void write(const QString &subsystem, const QString &channel, Type type, const QString &message);

    // Tests replace the journal with their own sink; an empty sink restores it.
    static void setSinkForTesting(Sink sink);
};
