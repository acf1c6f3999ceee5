// The log report and the export text.
#include "logging/LoggerTestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QTimeZone>

#include <atomic>
#include <thread>

using namespace logtest;

namespace {

const QDateTime kGenerated(QDate(2025, 3, 1), QTime(14, 5, 9), QTimeZone::utc());

const QString kEmptyReport = QStringLiteral(
    "Velmora Log Report\n"
    "Generated: 2025-03-01 14:05:09 +0000\n"
    "============================================================\n"
    "\n"
    "Entries by Level:\n"
    "  \U0001F50D DEBUG: 0\n"
    "  \u2139\uFE0F INFO: 0\n"
    "  \u26A0\uFE0F WARNING: 0\n"
    "  \u274C ERROR: 0\n"
    "  \U0001F6A8 CRITICAL: 0\n"
    "\n"
    "Entries by Category:\n"
    "  General: 0\n"
    "  Git: 0\n"
    "  File Operations: 0\n"
    "  UI: 0\n"
    "  Network: 0\n"
    "  Crash: 0\n"
    "\n");

QString localClock(const QDateTime &moment) { return moment.toLocalTime().toString("HH:mm:ss"); }

} // namespace

// ---- Report ------------------------------------------------------------------------------

TEST_F(LoggerTest, ReportOfAnEmptyRingListsOnlyZeros)
{
    EXPECT_EQ(AppLogger::reportText({}, kGenerated), kEmptyReport);

    TestClock clock(kGenerated);
    AppLogger logger(QString(), clock.clock());
    EXPECT_EQ(logger.generateReport(), kEmptyReport);
}

TEST_F(LoggerTest, ReportGeneratedLineIsUtc)
{
    const QDateTime plusOne(QDate(2025, 3, 1), QTime(15, 5, 9), QTimeZone(3600));
    EXPECT_TRUE(AppLogger::reportText({}, plusOne).contains("\nGenerated: 2025-03-01 14:05:09 +0000\n"));
    const QDateTime local = QDateTime(QDate(2025, 7, 4), QTime(23, 30, 0));
    const QString expected = local.toUTC().toString("yyyy-MM-dd HH:mm:ss") + " +0000";
    EXPECT_TRUE(AppLogger::reportText({}, local).contains("\nGenerated: " + expected + "\n"));
}

TEST_F(LoggerTest, ReportCountsByLevelAndCategory)
{
    const QList<AppLogger::LogEntry> entries{
        entry(1, "General", "a"), entry(1, "Git", "b"),       entry(2, "File Operations", "c"),
        entry(7, "UI", "seven"),  entry(1, "Elsewhere", "d"), entry(0, "Network", "e"),
    };
    const QString report = AppLogger::reportText(entries, kGenerated);
    EXPECT_TRUE(report.contains("  \U0001F50D DEBUG: 1\n"));
    EXPECT_TRUE(report.contains("  \u2139\uFE0F INFO: 4\n")); // level 7 reads as info
    EXPECT_TRUE(report.contains("  \u26A0\uFE0F WARNING: 1\n"));
    EXPECT_TRUE(report.contains("  \u274C ERROR: 0\n"));
    EXPECT_TRUE(report.contains("  General: 1\n  Git: 1\n  File Operations: 1\n  UI: 1\n  Network: 1\n  Crash: 0\n"));
    EXPECT_TRUE(report.endsWith("  Crash: 0\n\n")); // no errors section
}

TEST_F(LoggerTest, ReportListsTheLastTenErrorsOldestFirst)
{
    TestClock clock(kGenerated);
    AppLogger logger(QString(), clock.clock());
    for (int i = 1; i <= 25; ++i) {
        clock.set(QDateTime(QDate(2025, 3, 1), QTime(10, 0, i)));
        logger.log(Level::Error, Category::Git, QStringLiteral("error %1").arg(i), "f.cpp", "fn", i);
        logger.log(Level::Info, Category::General, QStringLiteral("info %1").arg(i), "f.cpp", "fn", i);
    }
    clock.set(kGenerated);
    const QString report = logger.generateReport();

    QString expectedTail = QStringLiteral("  Crash: 0\n\nRecent Errors/Critical (10):\n");
    for (int i = 16; i <= 25; ++i)
        expectedTail += "  " + localClock(QDateTime(QDate(2025, 3, 1), QTime(10, 0, i))) + " \u274C error "
                        + QString::number(i) + "\n";
    EXPECT_TRUE(report.endsWith(expectedTail)) << report.toStdString();
    EXPECT_TRUE(report.contains("  \u274C ERROR: 25\n"));
    EXPECT_TRUE(report.contains("  \u2139\uFE0F INFO: 25\n"));
}

TEST_F(LoggerTest, ReportErrorsSectionShowsEachEntrysIcon)
{
    const QDateTime at = QDateTime(QDate(2025, 3, 1), QTime(8, 9, 10));
    const QList<AppLogger::LogEntry> entries{
        entry(4, "Crash", "boom", at),
        entry(3, "Git", "failed", at),
        entry(7, "General", "odd level is no error", at),
        entry(2, "General", "a warning is no error", at),
    };
    const QString report = AppLogger::reportText(entries, kGenerated);
    const QString time = localClock(at);
    EXPECT_TRUE(report.endsWith("Recent Errors/Critical (2):\n"
                                "  " + time + " \U0001F6A8 boom\n"
                                "  " + time + " \u274C failed\n"))
        << report.toStdString();
}

TEST_F(LoggerTest, ReportIsASnapshotWhileOthersLog)
{
    AppLogger logger{QString()};
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        int i = 0;
        while (!stop)
            logger.log(i++ % 2 ? Level::Info : Level::Error, Category::General, "m", "f.cpp", "fn", 1);
    });
    for (int round = 0; round < 50; ++round) {
        const QString report = logger.generateReport();
        // Level counts and the General count come from the same ring state.
        const auto count = [&](const QString &label) {
            const qsizetype at = report.indexOf(label);
            const qsizetype end = report.indexOf('\n', at);
            return report.mid(at + label.size(), end - at - label.size()).toInt();
        };
        EXPECT_EQ(count("INFO: ") + count("ERROR: "), count("General: "));
    }
    stop = true;
    writer.join();
}

// ---- Export ------------------------------------------------------------------------------

TEST_F(LoggerTest, ExportOfAnEmptyRingEndsInTwoLineFeeds)
{
    TestClock clock(kGenerated);
    AppLogger logger(QString(), clock.clock());
    const QString path = tempHome.home() + "/export.txt";
    QString error;
    ASSERT_TRUE(logger.exportText(path, Level::Debug, &error)) << error.toStdString();
    EXPECT_EQ(readFile(path), QStringLiteral("Velmora Log Export\n"
                                             "Generated: 2025-03-01 14:05:09 +0000\n"
                                             "Entries: 0\n"
                                             "============================================================\n"
                                             "\n"));
}

TEST_F(LoggerTest, ExportHoldsTheSelectedLinesWithoutATrailingLineFeed)
{
    TestClock clock(kGenerated);
    AppLogger logger(QString(), clock.clock());
    logger.log(Level::Info, Category::General, "one", "/a/One.cpp", "fn", 1);
    logger.log(Level::Error, Category::Git, "two\nlines", "/a/Two.cpp", "fn", 2);
    logger.log(Level::Warning, Category::UI, "three", "/a/Three.cpp", "fn", 3);

    const QString path = tempHome.home() + "/export.txt";
    ASSERT_TRUE(logger.exportText(path, Level::Debug));
    const QStringList lines = logger.recentLogLines();
    EXPECT_EQ(readFile(path), "Velmora Log Export\nGenerated: 2025-03-01 14:05:09 +0000\nEntries: 3\n"
                                  + QString(60, '=') + "\n\n" + lines.join('\n'));

    ASSERT_TRUE(logger.exportText(path, Level::Warning));
    EXPECT_EQ(readFile(path), "Velmora Log Export\nGenerated: 2025-03-01 14:05:09 +0000\nEntries: 2\n"
                                  + QString(60, '=') + "\n\n" + lines[1] + "\n" + lines[2]);
}

TEST_F(LoggerTest, ExportReplacesAnExistingFileWhole)
{
    TestClock clock(kGenerated);
    AppLogger logger(QString(), clock.clock());
    const QString path = tempHome.home() + "/export.txt";
    writeFile(path, QByteArray(10000, 'z'));
    ASSERT_TRUE(logger.exportText(path, Level::Debug));
    const QString text = readFile(path);
    EXPECT_TRUE(text.startsWith("Velmora Log Export\n"));
    EXPECT_FALSE(text.contains('z'));
    EXPECT_TRUE(text.endsWith("\n\n"));
}

TEST_F(LoggerTest, ExportThatCannotBeWrittenSaysWhyAndLogsNothing)
{
    AppLogger logger{QString()};
    logger.log(Level::Info, Category::General, "one", "f.cpp", "fn", 1);
    const QString path = tempHome.home() + "/missing/folder/export.txt";
    QString error;
    EXPECT_FALSE(logger.exportText(path, Level::Debug, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(path));
    EXPECT_EQ(logger.filteredEntries().size(), 1);
}
