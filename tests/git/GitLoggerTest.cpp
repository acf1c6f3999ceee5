#include "git/GitError.h"
#include "git/GitLogger.h"
#include "platform/SystemLog.h"

#include <QMutex>

#include <gtest/gtest.h>

namespace {

// A logger whose clock the test moves by hand; the system log goes to a list.
class GitLoggerTest : public ::testing::Test
{
protected:
    GitLoggerTest()
    {
        SystemLog::setSinkForTesting([this](const SystemLog::Record &record) {
            QMutexLocker lock(&mutex);
            records.append(record);
        });
    }
    ~GitLoggerTest() override { SystemLog::setSinkForTesting({}); }

    void advance(double seconds) { now = now.addMSecs(qint64(seconds * 1000)); }

    QDateTime now = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    GitLogger logger{[this] { return now; }};
    QMutex mutex;
    QList<SystemLog::Record> records;
};

TEST_F(GitLoggerTest, ReportAfterAFixedSequence)
{
    logger.operationStarted("Fetch", QStringLiteral("origin"));
    advance(1.5);
    logger.operationCompleted("Fetch");
    logger.operationStarted("Fetch");
    advance(0.5);
    logger.operationFailed("Fetch", GitError::networkTimeout("origin"));
    logger.operationStarted("Merge branch");
    advance(2);
    logger.operationCompleted("Merge branch", 4.0);
    logger.operationStarted("Push");
    advance(3);

    EXPECT_EQ(logger.generateReport().toStdString(),
              "Git Operations Report\n"
              "=====================\n"
              "\n"
              "Active Operations: 1\n"
              "  - Push: running for 3.00s\n"
              "\n"
              "Recent Operations (last 3):\n"
              "  \u2713 Fetch: 1.50s\n"
              "  \u2717 Fetch: 0.50s - Connection to 'origin' timed out\n"
              "  \u2713 Merge branch: 2.00s\n"
              "\n"
              "Operation Statistics:\n"
              "  Fetch:\n"
              "    Total: 2, Success: 1, Failed: 1\n"
              "    Success Rate: 50.0%\n"
              "    Avg Duration: 1.00s\n"
              "  Merge branch:\n"
              "    Total: 1, Success: 1, Failed: 0\n"
              "    Success Rate: 100.0%\n"
              "    Avg Duration: 4.00s\n");
}

TEST_F(GitLoggerTest, EmptyReport)
{
    EXPECT_EQ(logger.generateReport().toStdString(),
              "Git Operations Report\n=====================\n\nActive Operations: 0\n\n"
              "Recent Operations (last 0):\n\nOperation Statistics:\n");
}

TEST_F(GitLoggerTest, BracketMessages)
{
    logger.operationStarted("Fetch", QStringLiteral("origin"));
    logger.operationStarted("Fetch");
    logger.operationCompleted("Fetch", 1.5);
    logger.operationCompleted("Nothing running");
    logger.operationFailed("Fetch", GitError::branchNotFound("x"));
    QStringList messages;
    for (const GitLogger::LogEntry &entry : logger.recentEntries())
        messages.append(entry.message);
    EXPECT_EQ(messages, (QStringList{"Started: Fetch - origin", "Started: Fetch", "Completed: Fetch in 1.50s",
                                     "Completed: Nothing running", "Failed: Fetch - Branch 'x' not found"}));
    EXPECT_TRUE(logger.activeOperations().isEmpty());
    EXPECT_EQ(logger.operationStats().value("Fetch").totalCount, 2);
    EXPECT_FALSE(logger.operationStats().contains("Nothing running"));
    // Completing with a duration records that duration in the statistics.
    EXPECT_DOUBLE_EQ(logger.operationStats().value("Fetch").minDuration, 0.0);
    EXPECT_DOUBLE_EQ(logger.operationStats().value("Fetch").maxDuration, 1.5);
    QMutexLocker lock(&mutex);
    ASSERT_EQ(records.size(), 5);
    EXPECT_EQ(records.at(0).subsystem, QStringLiteral("com.velmora.git"));
    EXPECT_EQ(records.at(0).channel, QStringLiteral("git"));
    EXPECT_EQ(records.at(4).type, SystemLog::Type::Error);
    EXPECT_TRUE(records.at(0).message.startsWith(QStringLiteral("[03:04:05.000] \u2139\uFE0F [")));
    EXPECT_TRUE(records.at(0).message.endsWith(QStringLiteral("] Started: Fetch - origin")));
}

TEST_F(GitLoggerTest, AVariantNameClosesThePlainOperation)
{
    logger.operationStarted("Get repository status");
    logger.operationCompleted("Get repository status (cached)");
    logger.operationStarted("Merge branch");
    logger.operationCompleted("Merge branch (with conflicts)");
    EXPECT_TRUE(logger.activeOperations().isEmpty());
    ASSERT_EQ(logger.completedOperations().size(), 2);
    EXPECT_EQ(logger.completedOperations().at(0).name, QStringLiteral("Get repository status (cached)"));
    EXPECT_EQ(logger.operationStats().value("Merge branch (with conflicts)").successCount, 1);
}

TEST_F(GitLoggerTest, KeepsOnlyTheNewestEntriesAndOperations)
{
    logger.debug("never kept");
    EXPECT_TRUE(logger.recentEntries().isEmpty());
    for (int i = 0; i < 101; ++i)
        logger.info(QString::number(i));
    const QList<GitLogger::LogEntry> entries = logger.recentEntries();
    ASSERT_EQ(entries.size(), 100);
    EXPECT_EQ(entries.first().message, QStringLiteral("1"));

    for (int i = 0; i < 51; ++i) {
        logger.operationStarted(QStringLiteral("op%1").arg(i));
        logger.operationCompleted(QStringLiteral("op%1").arg(i));
    }
    const QList<GitLogger::CompletedOperation> completed = logger.completedOperations();
    ASSERT_EQ(completed.size(), 50);
    EXPECT_EQ(completed.first().name, QStringLiteral("op1"));
    const QString report = logger.generateReport();
    EXPECT_TRUE(report.contains(QStringLiteral("Recent Operations (last 10):\n  \u2713 op41: 0.00s\n")));
    EXPECT_FALSE(report.contains(QStringLiteral("\u2713 op40:")));
}

TEST_F(GitLoggerTest, OneCompletionClosesOneOfTwoSameNamedOperations)
{
    logger.operationStarted("Fetch");
    logger.operationStarted("Fetch");
    logger.operationCompleted("Fetch");
    EXPECT_EQ(logger.activeOperations().size(), 1);
    EXPECT_TRUE(logger.generateReport().contains(QStringLiteral("  - Fetch: running for")));
}

TEST(GitLoggerLevels, RawValues)
{
    EXPECT_EQ(GitLogger::levelFromRaw(2), GitLogger::Level::warning);
    EXPECT_FALSE(GitLogger::levelFromRaw(4));
    EXPECT_FALSE(GitLogger::levelFromRaw(-1));
}

} // namespace
