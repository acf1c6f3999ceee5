#pragma once

#include "logging/AppLogger.h"
#include "platform/SystemLog.h"
#include "support/TempHome.h"

#include <QDateTime>
#include <QFile>
#include <QMutex>

#include <memory>
#include <ostream>
#include <vector>

// Readable failure messages for Qt strings.
inline void PrintTo(const QString &text, std::ostream *os) { *os << '"' << text.toStdString() << '"'; }

// A clock that tests set and move by hand; the logger may read it from any thread.
class TestClock
{
public:
    explicit TestClock(const QDateTime &start) : m_state(std::make_shared<State>()) { set(start); }

    AppLogger::Clock clock() const
    {
        auto state = m_state;
        return [state] {
            QMutexLocker lock(&state->mutex);
            return state->now;
        };
    }
    void set(const QDateTime &moment)
    {
        QMutexLocker lock(&m_state->mutex);
        m_state->now = moment;
    }

private:
    struct State {
        QMutex mutex;
        QDateTime now;
    };
    std::shared_ptr<State> m_state;
};

namespace logtest {

inline QString readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<unreadable>");
    return QString::fromUtf8(file.readAll());
}

inline void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        ADD_FAILURE() << "cannot write " << path.toStdString();
    file.write(bytes);
}

// A local moment on 2025-03-01.
inline QDateTime march1(int h, int m, int s = 0, int ms = 0)
{
    return QDateTime(QDate(2025, 3, 1), QTime(h, m, s, ms));
}

// An entry as the logger would build it, with a fixed source location.
inline AppLogger::LogEntry entry(int level, const QString &category, const QString &message,
                                 const QDateTime &timestamp = march1(14, 5, 9, 42))
{
    AppLogger::LogEntry e;
    e.id = QUuid::createUuid();
    e.timestamp = timestamp;
    e.level = level;
    e.category = category;
    e.message = message;
    e.file = QStringLiteral("/src/shell/Main.cpp");
    e.function = QStringLiteral("run");
    e.line = 152;
    return e;
}

} // namespace logtest

// Each test: its own HOME and XDG folders, and the system log caught in a list.
class LoggerTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        SystemLog::setSinkForTesting([this](const SystemLog::Record &record) {
            QMutexLocker lock(&m_recordsMutex);
            m_records.push_back(record);
        });
    }
    void TearDown() override { SystemLog::setSinkForTesting({}); }

    QString logFolder() const { return tempHome.dataHome() + QStringLiteral("/Velmora/Logs"); }

    std::vector<SystemLog::Record> systemRecords()
    {
        QMutexLocker lock(&m_recordsMutex);
        return m_records;
    }

private:
    QMutex m_recordsMutex;
    std::vector<SystemLog::Record> m_records;
};

using Level = AppLogger::Level;
using Category = AppLogger::Category;
