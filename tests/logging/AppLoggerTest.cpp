// The application logger.
#include "logging/LoggerTestSupport.h"

#include "platform/AppPaths.h"
#include "platform/MainThread.h"
#include "platform/SettingsStore.h"
#include "support/EventLoop.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>

#include <atomic>
#include <set>
#include <sys/stat.h>
#include <thread>

using namespace logtest;

namespace {

// Exercises the application logger from its level and category tables, through a single log call,
// to the places an entry reaches: the ring in memory, the daily file, the system log and the
// observers. Most cases build their own logger, with a log folder where the file matters, with an
// empty folder name where memory is enough, and with a TestClock where the time shows in the
// result. Observers are called from the event loop, so those cases have to run it before they
// count calls. The last two cases use the process-wide instance and clear its ring first, because
// entries stay in it from one test to the next.
const QString kInfoIcon = QStringLiteral("\u2139\uFE0F");

// Gives the permission bits of a path. A failed stat gives -1, which no masked mode can equal, so
// a missing file fails the comparison with 0600 or 0700.
int modeOf(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return -1;
    // The mask drops the file type and keeps the set-ID and sticky bits: st_mode 0100600 of a
    // regular file becomes 0600, while a stray special bit would still show.
    return int(info.st_mode & 07777);
}

// Splits text into lines so that the size of the list is the number of lines. The line feed that
// ends the text leaves an empty last piece: "a\nb\n" splits into "a", "b" and "", and the "" is
// dropped. Just one piece is removed, so a blank line at the end of a file still counts.
QStringList fileLines(const QString &text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // Empty text splits into one empty piece, which goes here too, so an empty file has no lines
    // rather than one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

QString messageOf(const AppLogger::LogEntry &e) { return e.message; }

} // namespace

// ---- Levels and categories ---------------------------------------------------------------

TEST(AppLoggerLevel, TableOfLevels)
{
    struct Case {
        Level level;
        int raw;
        const char *name;
        QString icon;
        SystemLog::Type type;
    };
    // The rows stand in the order of allLevels, since both are walked with one index. Warning and
    // Error share the system log type Error; of the five levels Critical alone becomes a Fault.
    const Case cases[] = {
        {Level::Debug, 0, "DEBUG", QStringLiteral("\U0001F50D"), SystemLog::Type::Debug},
        {Level::Info, 1, "INFO", QStringLiteral("\u2139\uFE0F"), SystemLog::Type::Info},
        {Level::Warning, 2, "WARNING", QStringLiteral("\u26A0\uFE0F"), SystemLog::Type::Error},
        {Level::Error, 3, "ERROR", QStringLiteral("\u274C"), SystemLog::Type::Error},
        {Level::Critical, 4, "CRITICAL", QStringLiteral("\U0001F6A8"), SystemLog::Type::Fault},
    };
    // This stops the test on a mismatch because the loop indexes allLevels by the number of rows;
    // a shorter list would be read past its end.
    ASSERT_EQ(AppLogger::allLevels.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(AppLogger::allLevels[i], c.level);
        EXPECT_EQ(int(c.level), c.raw);
        EXPECT_EQ(AppLogger::levelFromRaw(c.raw), c.level);
        EXPECT_EQ(AppLogger::displayName(c.level), QLatin1String(c.name));
        EXPECT_EQ(AppLogger::icon(c.level), c.icon);
        EXPECT_EQ(AppLogger::systemLogType(c.level), c.type);
    }
    // The accepted raw values are 0 to 4, and the numbers on either side give no level. Reading a
    // stored entry is more lenient: there an out-of-range number counts as Info.
    EXPECT_FALSE(AppLogger::levelFromRaw(-1));
    EXPECT_FALSE(AppLogger::levelFromRaw(5));
    // Filtering by a minimum level needs the levels to be ordered by severity, not merely
    // distinct.
    EXPECT_LT(Level::Info, Level::Warning);
}

TEST(AppLoggerCategory, TableOfCategories)
{
    struct Case {
        Category category;
        const char *raw;
        const char *channel;
    };
    // The raw text is what an entry stores and its line prints; the channel is used for the system
    // log alone. General, Git and Crash share the channel "general", so a category cannot be
    // recovered from its channel.
    const Case cases[] = {
        {Category::General, "General", "general"},   {Category::Git, "Git", "general"},
        {Category::FileOperations, "File Operations", "fileops"}, {Category::UI, "UI", "ui"},
        {Category::Network, "Network", "network"},   {Category::Crash, "Crash", "general"},
    };
    ASSERT_EQ(AppLogger::allCategories.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(AppLogger::allCategories[i], c.category);
        EXPECT_EQ(AppLogger::rawValue(c.category), QLatin1String(c.raw));
        EXPECT_EQ(AppLogger::categoryFromRaw(QLatin1String(c.raw)), c.category);
        EXPECT_EQ(AppLogger::channelName(c.category), QLatin1String(c.channel));
    }
    // The lookup takes the exact raw text. A channel name in lower case, the enumerator's spelling
    // without the blank, and a null string all give no category.
    EXPECT_FALSE(AppLogger::categoryFromRaw(QStringLiteral("general")));
    EXPECT_FALSE(AppLogger::categoryFromRaw(QStringLiteral("FileOperations")));
    EXPECT_FALSE(AppLogger::categoryFromRaw(QString()));
}

// ---- The line ----------------------------------------------------------------------------

TEST_F(LoggerTest, FormattedLineTable)
{
    struct Case {
        int level;
        QString category;
        QString file;
        int line;
        QString message;
        QString expected;
    };
    // The source column keeps what follows the last slash, with the extension if there is one:
    // "/home/dev/velmora/src/shell/Main" shows as "Main", and "Bare.cpp" stays as it is. Level 7
    // gets the Info icon, a line feed in the message is not escaped, and an empty message still
    // leaves the blank after the last bracket.
    const Case cases[] = {
        {1, "General", "/home/dev/velmora/src/shell/Main", 152, "Application launching",
         QStringLiteral("[2025-03-01 14:05:09.042] \u2139\uFE0F [General] [Main:152] Application launching")},
        {0, "UI", "/a/b/View.cpp", 7, "dbg",
         QStringLiteral("[2025-03-01 14:05:09.042] \U0001F50D [UI] [View.cpp:7] dbg")},
        {2, "File Operations", "src/filesystem/Copy.cpp", 40, "slow disk",
         QStringLiteral("[2025-03-01 14:05:09.042] \u26A0\uFE0F [File Operations] [Copy.cpp:40] slow disk")},
        {3, "Git", "Bare.cpp", 1, "push failed",
         QStringLiteral("[2025-03-01 14:05:09.042] \u274C [Git] [Bare.cpp:1] push failed")},
        {4, "Crash", "/x/CrashReporter.cpp", 99, "Received signal SIGSEGV",
         QStringLiteral("[2025-03-01 14:05:09.042] \U0001F6A8 [Crash] [CrashReporter.cpp:99] Received signal SIGSEGV")},
        {7, "Network", "/x/y.cpp", 3, "odd level",
         QStringLiteral("[2025-03-01 14:05:09.042] \u2139\uFE0F [Network] [y.cpp:3] odd level")},
        {1, "General", "/x/Multi.cpp", 12, "first\nsecond",
         QStringLiteral("[2025-03-01 14:05:09.042] \u2139\uFE0F [General] [Multi.cpp:12] first\nsecond")},
        {1, "General", "/x/Empty.cpp", 5, "",
         QStringLiteral("[2025-03-01 14:05:09.042] \u2139\uFE0F [General] [Empty.cpp:5] ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.expected.toStdString());
        // The helper supplies the fixed time of 14:05:09.042 that every expected line starts with;
        // the file and line of the row are set afterwards.
        AppLogger::LogEntry e = entry(c.level, c.category, c.message);
        e.file = c.file;
        e.line = c.line;
        EXPECT_EQ(e.formattedMessage(), c.expected);
    }
}

TEST_F(LoggerTest, LineUsesLocalTimeWhateverZoneTheTimestampCarries)
{
    // toUTC names the same instant in another zone. A formatter that printed the timestamp as
    // stored would show a shifted hour wherever local time differs from UTC.
    const QDateTime local = march1(23, 59, 58, 7);
    AppLogger::LogEntry e = entry(1, "General", "m", local.toUTC());
    EXPECT_TRUE(e.formattedMessage().startsWith(QStringLiteral("[2025-03-01 23:59:58.007] ")));
}

TEST_F(LoggerTest, StoredLevelSevenReadsAsInfoAndPassesAnInfoFilter)
{
    // An entry holds its level as a plain number, so a stored one can lie outside the known range.
    const AppLogger::LogEntry odd = entry(7, "General", "seven");
    EXPECT_EQ(odd.logLevel(), Level::Info);
    EXPECT_TRUE(odd.formattedMessage().contains(kInfoIcon));
    const QList<AppLogger::LogEntry> kept = AppLogger::filter({odd}, std::nullopt, Level::Info, std::nullopt);
    ASSERT_EQ(kept.size(), 1);
    // The filter has to compare the level as read, not the raw number: compared raw, 7 would pass
    // the Warning limit here, and -3 in the next check would fail the Info limit.
    EXPECT_TRUE(AppLogger::filter({odd}, std::nullopt, Level::Warning, std::nullopt).isEmpty());
    EXPECT_EQ(AppLogger::filter({entry(-3, "General", "neg")}, std::nullopt, Level::Info, std::nullopt).size(), 1);
}

// ---- One log call ------------------------------------------------------------------------

TEST_F(LoggerTest, EntryCarriesWhatTheCallerPassed)
{
    TestClock clock(march1(14, 5, 9, 42));
    AppLogger logger(logFolder(), clock.clock());
    logger.log(Level::Warning, Category::Network, "timeout", "/src/sftp/Session.cpp", "connect", 88);

    const QList<AppLogger::LogEntry> entries = logger.filteredEntries();
    // The size is asserted first because first() must not be called on an empty list.
    ASSERT_EQ(entries.size(), 1);
    const AppLogger::LogEntry &e = entries.first();
    EXPECT_FALSE(e.id.isNull());
    EXPECT_EQ(e.timestamp, march1(14, 5, 9, 42));
    // The entry keeps the raw number of the level and the raw text of the category, the same forms
    // that the tables above pin down.
    EXPECT_EQ(e.level, 2);
    EXPECT_EQ(e.category, "Network");
    EXPECT_EQ(e.message, "timeout");
    EXPECT_EQ(e.file, "/src/sftp/Session.cpp");
    EXPECT_EQ(e.function, "connect");
    EXPECT_EQ(e.line, 88);
    // A plain log call leaves this absent rather than empty; logError is the call that fills it.
    EXPECT_FALSE(e.additionalInfo);
}

TEST_F(LoggerTest, EveryEntryGetsItsOwnId)
{
    // The braces matter: with parentheses, AppLogger logger(QString()) would declare a function
    // instead of creating a logger.
    AppLogger logger{QString()};
    for (int i = 0; i < 50; ++i)
        logger.log(Level::Info, Category::General, "m", "f.cpp", "fn", i);
    // A set drops duplicates, so a size of 50 after 50 calls means that no id came twice.
    std::set<QUuid> ids;
    for (const auto &e : logger.filteredEntries())
        ids.insert(e.id);
    EXPECT_EQ(ids.size(), 50u);
}

TEST_F(LoggerTest, DebugCallLeavesNoTrace)
{
    AppLogger logger(logFolder());
    int observed = 0;
    logger.addObserver([&](const AppLogger::LogEntry &) { ++observed; });

    logger.log(Level::Debug, Category::General, "hidden", "f.cpp", "fn", 1);
    // Observers are notified through the event loop, so it has to run before the count means
    // anything. Without this the count would be 0 even if the entry had been passed on.
    spinEventLoop(50);

    EXPECT_EQ(logger.minimumLevel(), Level::Info);
    EXPECT_TRUE(logger.filteredEntries().isEmpty());
    EXPECT_EQ(readFile(logger.logFileURL()), QString());
    EXPECT_TRUE(systemRecords().empty());
    EXPECT_EQ(observed, 0);
}

TEST_F(LoggerTest, RingKeepsTheNewestThousand)
{
    AppLogger logger{QString()};
    // One more entry than the ring holds: the first message, "1", is pushed out, which leaves "2"
    // to "1001" with the oldest in front.
    for (int i = 1; i <= 1001; ++i)
        logger.log(Level::Info, Category::General, QString::number(i), "f.cpp", "fn", i);
    const QList<AppLogger::LogEntry> entries = logger.filteredEntries();
    ASSERT_EQ(entries.size(), AppLogger::maxRecentEntries);
    EXPECT_EQ(entries.first().message, "2");
    EXPECT_EQ(entries.last().message, "1001");
}

TEST_F(LoggerTest, FilteredEntriesByLimitLevelAndCategory)
{
    AppLogger logger{QString()};
    // 12 Git errors interleaved with General infos and Git warnings.
    for (int i = 1; i <= 12; ++i) {
        logger.log(Level::Error, Category::Git, QStringLiteral("git %1").arg(i), "f.cpp", "fn", i);
        logger.log(Level::Info, Category::General, QStringLiteral("info %1").arg(i), "f.cpp", "fn", i);
        // A warning comes at 3, 6, 9 and 12, so the ring holds 12 errors, 12 infos and 4 warnings,
        // 28 entries in all.
        if (i % 3 == 0)
            logger.log(Level::Warning, Category::Git, QStringLiteral("warn %1").arg(i), "f.cpp", "fn", i);
    }

    // The limit counts entries after the level and category have been applied. Taken first, the
    // newest five of all would be git 11, info 11, git 12, info 12 and warn 12, and just two of
    // them are Git errors.
    const auto last5 = logger.filteredEntries(5, Level::Error, Category::Git);
    QStringList messages;
    std::transform(last5.begin(), last5.end(), std::back_inserter(messages), messageOf);
    EXPECT_EQ(messages, QStringList({"git 8", "git 9", "git 10", "git 11", "git 12"}));

    // A limit of 0 means no entries, while no limit at all means all of them; a limit above the
    // number held is not an error.
    EXPECT_TRUE(logger.filteredEntries(0).isEmpty());
    EXPECT_EQ(logger.filteredEntries(1000).size(), 28);
    EXPECT_EQ(logger.filteredEntries().size(), 28);
    // The level is a minimum: 12 errors and 4 warnings make 16. All of them are Git entries, so
    // the Git filter from Debug upwards gives 16 as well, and General has none at Warning.
    EXPECT_EQ(logger.filteredEntries(std::nullopt, Level::Warning).size(), 16);
    EXPECT_EQ(logger.filteredEntries(std::nullopt, Level::Debug, Category::Git).size(), 16);
    EXPECT_EQ(logger.filteredEntries(std::nullopt, Level::Warning, Category::General).size(), 0);
    EXPECT_EQ(logger.filteredEntries(std::nullopt, Level::Critical).size(), 0);

    // Filtering keeps the order of logging. The last warning is logged after the error of the same
    // round, so "warn 12" comes behind "git 12".
    const auto gitAll = logger.filteredEntries(std::nullopt, Level::Debug, Category::Git);
    EXPECT_EQ(gitAll.first().message, "git 1");
    EXPECT_EQ(gitAll.last().message, "warn 12");
}

TEST_F(LoggerTest, RecentLogLinesAreTheFormattedLines)
{
    TestClock clock(march1(9, 0, 0, 5));
    AppLogger logger(QString(), clock.clock());
    logger.log(Level::Info, Category::General, "one", "/a/One.cpp", "fn", 1);
    logger.log(Level::Error, Category::UI, "two", "/a/Two.cpp", "fn", 2);
    logger.log(Level::Info, Category::General, "three", "/a/Three.cpp", "fn", 3);

    // The limit keeps the newest two entries but lists them in the order they were logged, so
    // "one" is the line that is left out.
    EXPECT_EQ(logger.recentLogLines(2),
              QStringList({QStringLiteral("[2025-03-01 09:00:00.005] \u274C [UI] [Two.cpp:2] two"),
                           QStringLiteral("[2025-03-01 09:00:00.005] \u2139\uFE0F [General] [Three.cpp:3] three")}));
    EXPECT_EQ(logger.recentLogLines(std::nullopt, Level::Error).size(), 1);
}

TEST_F(LoggerTest, ClearEmptiesTheRingButNotTheFile)
{
    AppLogger logger(logFolder());
    logger.log(Level::Info, Category::General, "kept in file", "f.cpp", "fn", 1);
    logger.clearRecentEntries();
    EXPECT_TRUE(logger.filteredEntries().isEmpty());
    // The logger is still open here, so the line must have reached the file by the time log
    // returned, not at closing.
    EXPECT_TRUE(readFile(logger.logFileURL()).contains("kept in file"));
    // Clearing must leave the ring usable, and the count of 1 shows that the cleared entry does
    // not come back.
    logger.log(Level::Info, Category::General, "after", "f.cpp", "fn", 2);
    EXPECT_EQ(logger.filteredEntries().size(), 1);
}

TEST_F(LoggerTest, LogErrorBuildsMessageAndAdditionalInfo)
{
    AppLogger logger{QString()};
    // This error carries no failure reason, so its map below must have no "reason" key; the second
    // error sets one.
    const PlatformError plain = PlatformError::generic("FileErrorDomain", 4, "The file doesn't exist.");
    logger.logError(plain, "Loading workflow", Category::General, "/a/Store.cpp", "load", 10);
    PlatformError withReason = PlatformError::generic("VelmoraModel", -12, "Download failed");
    withReason.failureReason = "The network is offline";
    logger.logError(withReason, "Model download", Category::Network, "/a/Models.cpp", "fetch", 20);

    const auto entries = logger.filteredEntries();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].logLevel(), Level::Error);
    EXPECT_EQ(entries[0].message, "Loading workflow: The file doesn't exist.");
    EXPECT_EQ(entries[0].category, "General");
    ASSERT_TRUE(entries[0].additionalInfo);
    // The whole map is compared, so an unexpected key fails too. The error code is stored as text,
    // "4" rather than a number.
    EXPECT_EQ(*entries[0].additionalInfo, (AppLogger::InfoMap{{"errorDomain", "FileErrorDomain"},
                                                               {"errorCode", "4"},
                                                               {"context", "Loading workflow"}}));
    ASSERT_TRUE(entries[1].additionalInfo);
    EXPECT_EQ(entries[1].message, "Model download: Download failed");
    EXPECT_EQ(entries[1].category, "Network");
    EXPECT_EQ(*entries[1].additionalInfo, (AppLogger::InfoMap{{"errorDomain", "VelmoraModel"},
                                                              {"errorCode", "-12"},
                                                              {"context", "Model download"},
                                                              {"reason", "The network is offline"}}));
    // The additional information never shows in the line.
    EXPECT_FALSE(entries[1].formattedMessage().contains("offline"));
}

// ---- The daily file ----------------------------------------------------------------------

TEST_F(LoggerTest, DailyFileIsNamedByTheDayOfStartAndHoldsOneLinePerEntry)
{
    // The fixed clock decides both the file's name and the time in each line.
    TestClock clock(march1(14, 5, 9, 42));
    AppLogger logger(logFolder(), clock.clock());
    EXPECT_EQ(logger.logFileURL(), logFolder() + "/velmora-2025-03-01.log");
    ASSERT_TRUE(QFileInfo::exists(logger.logFileURL())); // created empty before the first entry

    logger.log(Level::Info, Category::General, "Application launching", "/src/shell/Main", "main", 152);
    logger.log(Level::Error, Category::Git, "two\nlines", "/src/git/Repo.cpp", "open", 3);

    // One line feed ends each entry and those inside a message are kept, so the second entry takes
    // up two lines of the file. Code that reads the file cannot take every line for an entry.
    // Comparing the whole content also rules out a header.
    EXPECT_EQ(readFile(logger.logFileURL()),
              QStringLiteral("[2025-03-01 14:05:09.042] \u2139\uFE0F [General] [Main:152] Application launching\n"
                             "[2025-03-01 14:05:09.042] \u274C [Git] [Repo.cpp:3] two\nlines\n"));
}

TEST_F(LoggerTest, TwoInstancesOfOneDayAppendToTheSameFile)
{
    TestClock clock(march1(8, 0));
    QDir().mkpath(logFolder());
    // The day's file is already there before either logger starts, so opening it must append and
    // not truncate.
    writeFile(logFolder() + "/velmora-2025-03-01.log", "earlier run\n");

    AppLogger first(logFolder(), clock.clock());
    AppLogger second(logFolder(), clock.clock());
    ASSERT_EQ(first.logFileURL(), second.logFileURL());
    // The calls alternate on purpose. Each logger must write at the current end of the file; one
    // that kept its own position would put "a2" over "b1".
    first.log(Level::Info, Category::General, "a1", "f.cpp", "fn", 1);
    second.log(Level::Info, Category::General, "b1", "f.cpp", "fn", 1);
    first.log(Level::Info, Category::General, "a2", "f.cpp", "fn", 2);
    second.log(Level::Info, Category::General, "b2", "f.cpp", "fn", 2);

    const QStringList lines = fileLines(readFile(first.logFileURL()));
    ASSERT_EQ(lines.size(), 5);
    EXPECT_EQ(lines[0], "earlier run");
    // The bracket that closes the source column is part of the comparison, so the message must be
    // exactly "a1" and not merely end with it.
    EXPECT_TRUE(lines[1].endsWith("] a1"));
    EXPECT_TRUE(lines[2].endsWith("] b1"));
    EXPECT_TRUE(lines[3].endsWith("] a2"));
    EXPECT_TRUE(lines[4].endsWith("] b2"));
}

TEST_F(LoggerTest, RunStartedBeforeMidnightKeepsItsFile)
{
    TestClock clock(march1(23, 59));
    AppLogger logger(logFolder(), clock.clock());
    logger.log(Level::Info, Category::General, "before midnight", "f.cpp", "fn", 1);
    // Two minutes on, the date has changed while the logger is running.
    clock.set(QDateTime(QDate(2025, 3, 2), QTime(0, 1)));
    logger.log(Level::Info, Category::General, "after midnight", "f.cpp", "fn", 2);

    // The file is chosen once, at construction. Later entries follow the clock in their timestamps
    // alone, so a file can hold lines of the day after the one in its name.
    EXPECT_EQ(logger.logFileURL(), logFolder() + "/velmora-2025-03-01.log");
    EXPECT_FALSE(QFileInfo::exists(logFolder() + "/velmora-2025-03-02.log"));
    const QStringList lines = fileLines(readFile(logger.logFileURL()));
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].startsWith("[2025-03-01 23:59:00.000]"));
    EXPECT_TRUE(lines[1].startsWith("[2025-03-02 00:01:00.000]"));
}

TEST_F(LoggerTest, LogFileIsPrivateAndFoldersAreMadePrivate)
{
    AppLogger logger(logFolder());
    logger.log(Level::Info, Category::General, "m", "f.cpp", "fn", 1);
    // Under a common umask of 022, ordinary creation would give 0644 for the file and 0755 for
    // folders, so these modes have to be asked for. The application's folder is checked as well as
    // the log folder inside it.
    EXPECT_EQ(modeOf(logger.logFileURL()), 0600);
    EXPECT_EQ(modeOf(logFolder()), 0700);
    EXPECT_EQ(modeOf(tempHome.dataHome() + "/Velmora"), 0700);
}

TEST_F(LoggerTest, ConcurrentLinesNeverInterleave)
{
    AppLogger first(logFolder());
    AppLogger second(logFolder()); // a second "process" on the same file
    // Long lines give a write that is split into parts more chance to be caught with another
    // thread's text in between.
    const QString padding(300, QLatin1Char('x'));
    constexpr int kThreads = 8;
    constexpr int kPerThread = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the thread runs. The rest is captured by
        // reference and outlives the threads, which are joined in this test.
        threads.emplace_back([&, t] {
            // Odd threads use the second logger and even ones the first, four each, so both
            // threads sharing a logger and loggers sharing a file are put under load.
            AppLogger &logger = t % 2 ? second : first;
            for (int i = 0; i < kPerThread; ++i)
                logger.log(Level::Info, Category::General, QStringLiteral("t%1 i%2 %3").arg(t).arg(i).arg(padding),
                           "f.cpp", "fn", i);
        });
    }
    for (auto &thread : threads)
        thread.join();

    const QStringList lines = fileLines(readFile(first.logFileURL()));
    ASSERT_EQ(lines.size(), kThreads * kPerThread);
    // The 23 characters are the length of a time such as "2025-03-01 14:05:09.042", and \S+ takes
    // the icon. The anchors make a fragment or two joined lines fail. The thread number is matched
    // as one digit, so more than ten threads would need a wider pattern.
    const QRegularExpression whole(QStringLiteral(R"(^\[[-0-9 :.]{23}\] \S+ \[General\] \[f\.cpp:\d+\] t\d i\d+ x{300}$)"));
    for (const QString &line : lines)
        ASSERT_TRUE(whole.match(line).hasMatch()) << line.toStdString();
    // Each logger's ring holds its own entries only: 4 threads with 200 calls make 800, which is
    // below the ring's limit of 1000, so none has been pushed out.
    EXPECT_EQ(first.filteredEntries().size(), kThreads / 2 * kPerThread);
}

TEST_F(LoggerTest, OldLogsAreDeletedAtStart)
{
    QDir().mkpath(logFolder());
    // The files are made now; the logger's clock runs nine days ahead of them.
    writeFile(logFolder() + "/velmora-old.log", "old");
    // The next files each miss one condition for deletion: this one has another extension, the
    // second has it in upper case, and the third lies in a subfolder.
    writeFile(logFolder() + "/notes.txt", "notes");
    writeFile(logFolder() + "/UPPER.LOG", "upper");
    QDir().mkpath(logFolder() + "/sub");
    writeFile(logFolder() + "/sub/nested.log", "nested");

    TestClock clock(QDateTime::currentDateTime().addDays(9));
    // Old logs are deleted during construction, so the files have to be in place before this line.
    AppLogger logger(logFolder(), clock.clock());

    EXPECT_FALSE(QFileInfo::exists(logFolder() + "/velmora-old.log"));
    EXPECT_TRUE(QFileInfo::exists(logFolder() + "/notes.txt"));
    EXPECT_TRUE(QFileInfo::exists(logFolder() + "/UPPER.LOG"));
    EXPECT_TRUE(QFileInfo::exists(logFolder() + "/sub/nested.log"));
    // The run's own file, though the file system says it is as "old" as the others, stays.
    ASSERT_TRUE(QFileInfo::exists(logger.logFileURL()));
    // Existing on disk is not enough. Had the file been deleted while open, writes would still
    // succeed on the unlinked file, but reading it by name would not find the text.
    logger.log(Level::Info, Category::General, "still writing", "f.cpp", "fn", 1);
    EXPECT_TRUE(readFile(logger.logFileURL()).contains("still writing"));
}

TEST_F(LoggerTest, LogsYoungerThanSevenDaysStay)
{
    QDir().mkpath(logFolder());
    writeFile(logFolder() + "/velmora-recent.log", "recent");
    // To the logger the file is six days old. Together with the nine days of the test before, this
    // places the age limit between the two.
    TestClock clock(QDateTime::currentDateTime().addDays(6));
    AppLogger logger(logFolder(), clock.clock());
    EXPECT_TRUE(QFileInfo::exists(logFolder() + "/velmora-recent.log"));
}

TEST_F(LoggerTest, FolderThatCannotBeMadeIsReportedOnStandardOutput)
{
    // A regular file in the middle of the path makes creating the folder fail for every user,
    // whereas removed permissions would not stop root.
    writeFile(tempHome.home() + "/blocker", "a file where a folder should be");
    // Capturing has to start before the constructor, since that is where the message is printed.
    testing::internal::CaptureStdout();
    AppLogger logger(tempHome.home() + "/blocker/Logs");
    const std::string out = testing::internal::GetCapturedStdout();

    // Searching backwards from position 0 can match at the very start alone, so this is a test for
    // the prefix: 0 if it is there, npos otherwise.
    EXPECT_EQ(out.rfind("Failed to setup log file: ", 0), 0u) << out;
    EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
    EXPECT_TRUE(logger.logFileURL().isEmpty());
    // Logging goes on without a file.
    logger.log(Level::Info, Category::General, "still logged", "f.cpp", "fn", 1);
    EXPECT_EQ(logger.filteredEntries().size(), 1);
    EXPECT_EQ(systemRecords().size(), 1u);
}

TEST_F(LoggerTest, FileThatCannotBeOpenedIsReportedAndItsNameKept)
{
    TestClock clock(march1(10, 0));
    // mkpath makes the log folder as well, so setting up the folder succeeds and it is opening the
    // file that fails.
    QDir().mkpath(logFolder() + "/velmora-2025-03-01.log"); // a folder in the file's place
    testing::internal::CaptureStdout();
    AppLogger logger(logFolder(), clock.clock());
    const std::string out = testing::internal::GetCapturedStdout();

    EXPECT_EQ(out.rfind("Failed to setup log file: ", 0), 0u) << out;
    // Unlike a folder that cannot be made, which leaves the name empty, this failure keeps the
    // name. A non-empty name therefore does not prove that a file is being written.
    EXPECT_EQ(logger.logFileURL(), logFolder() + "/velmora-2025-03-01.log");
    logger.log(Level::Info, Category::General, "still logged", "f.cpp", "fn", 1);
    EXPECT_EQ(logger.filteredEntries().size(), 1);
}

TEST_F(LoggerTest, NoFolderMeansNoFileAndNoMessage)
{
    testing::internal::CaptureStdout();
    AppLogger logger{QString()};
    // An empty folder name is a choice and not a failure, so nothing is printed, and the entries
    // still reach the ring.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(logger.logFileURL().isEmpty());
    logger.log(Level::Info, Category::General, "m", "f.cpp", "fn", 1);
    EXPECT_EQ(logger.filteredEntries().size(), 1);
}

// ---- System log --------------------------------------------------------------------------

TEST_F(LoggerTest, SystemLogChannelAndTypeFollowCategoryAndLevel)
{
    struct Case {
        Level level;
        Category category;
        const char *channel;
        SystemLog::Type type;
    };
    const Case cases[] = {
        {Level::Warning, Category::FileOperations, "fileops", SystemLog::Type::Error},
        {Level::Error, Category::Git, "general", SystemLog::Type::Error},
        {Level::Critical, Category::Crash, "general", SystemLog::Type::Fault},
        {Level::Info, Category::General, "general", SystemLog::Type::Info},
        {Level::Info, Category::UI, "ui", SystemLog::Type::Info},
        {Level::Error, Category::Network, "network", SystemLog::Type::Error},
    };
    AppLogger logger{QString()};
    for (const Case &c : cases)
        logger.log(c.level, c.category, "msg", "/a/f.cpp", "fn", 1);

    const auto records = systemRecords();
    const auto entries = logger.filteredEntries();
    // The loop indexes the records by row, so a missing one has to end the test here. Records and
    // entries both follow the order of the calls.
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(records[i].subsystem, "com.velmora.app");
        EXPECT_EQ(records[i].channel, QLatin1String(cases[i].channel));
        EXPECT_EQ(records[i].type, cases[i].type);
        // Comparing with the entry's own formatted line makes the test independent of the real
        // clock that this logger uses.
        EXPECT_EQ(records[i].message, entries[qsizetype(i)].formattedMessage()); // no line feed
    }
}

// ---- Observers ---------------------------------------------------------------------------

TEST_F(LoggerTest, ObserversAreCalledOnTheMainThread)
{
    AppLogger logger{QString()};
    // These are atomic because a logger that wrongly called its observers in place would run them
    // on the worker thread.
    std::atomic<int> calls{0};
    std::atomic<bool> allOnMain{true};
    QString seen;
    logger.addObserver([&](const AppLogger::LogEntry &e) {
        if (!MainThread::isCurrent())
            allOnMain = false;
        seen = e.message;
        ++calls;
    });
    std::atomic<int> secondCalls{0};
    logger.addObserver([&](const AppLogger::LogEntry &) { ++secondCalls; });

    std::thread worker([&] { logger.log(Level::Info, Category::General, "from a worker", "f.cpp", "fn", 1); });
    // Once the worker is joined its log call has returned, while this thread has not yet run its
    // event loop, so any call counted now was made in place.
    worker.join();
    EXPECT_EQ(calls, 0); // not called inside the log call, even off the main thread
    // waitUntil lets the posted calls run; both observers must get the entry.
    ASSERT_TRUE(waitUntil([&] { return calls == 1 && secondCalls == 1; }));
    EXPECT_TRUE(allOnMain);
    EXPECT_EQ(seen, "from a worker");

    logger.log(Level::Info, Category::General, "from main", "f.cpp", "fn", 2);
    EXPECT_EQ(calls, 1); // posted, not called in place
    ASSERT_TRUE(waitUntil([&] { return calls == 2; }));
    EXPECT_EQ(seen, "from main");
}

TEST_F(LoggerTest, RemovedOrLateObserversSeeNothing)
{
    AppLogger logger{QString()};
    int calls = 0;
    const QUuid token = logger.addObserver([&](const AppLogger::LogEntry &) { ++calls; });
    logger.removeObserver(token);
    logger.removeObserver(QUuid::createUuid()); // unknown: nothing changes
    logger.log(Level::Info, Category::General, "m", "f.cpp", "fn", 1);

    int lateCalls = 0;
    logger.addObserver([&](const AppLogger::LogEntry &) { ++lateCalls; }); // after the entry
    // Both counts would be 0 without running the loop. With it, the late observer shows that an
    // entry goes to those registered when it was logged, not to those present at delivery.
    spinEventLoop(50);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(lateCalls, 0);
}

// ---- Serialised form ---------------------------------------------------------------------

TEST_F(LoggerTest, EntryJsonRoundTrip)
{
    AppLogger::LogEntry e = entry(3, "Git", "push failed");
    QJsonObject object = e.toJson();
    // QJsonObject lists its keys sorted, so the expected names are in alphabetical order. Absent
    // additional information leaves no key at all.
    EXPECT_EQ(object.keys(), QStringList({"category", "file", "function", "id", "level", "line", "message",
                                          "timestamp"}));
    auto back = AppLogger::LogEntry::fromJson(object);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->id, e.id);
    EXPECT_EQ(back->timestamp, e.timestamp);
    // The formatted line compares level, category, file, line number and message in one go.
    EXPECT_EQ(back->formattedMessage(), e.formattedMessage());
    EXPECT_FALSE(back->additionalInfo);

    e.additionalInfo = AppLogger::InfoMap{{"context", "x"}};
    object = e.toJson();
    EXPECT_TRUE(object.contains("additionalInfo"));
    back = AppLogger::LogEntry::fromJson(object);
    ASSERT_TRUE(back && back->additionalInfo);
    EXPECT_EQ(back->additionalInfo->value("context"), "x");

    // The level is required: without it the whole entry is refused instead of getting a default
    // level.
    object.remove("level");
    EXPECT_FALSE(AppLogger::LogEntry::fromJson(object));
}

// ---- The shared instance and the macros --------------------------------------------------

// Not a LoggerTest: the shared instance takes the process's data folder at its creation.
TEST(AppLoggerShared, CreatedOnceInTheDataFolderAndReachedThroughTheMacros)
{
    // The vector gets its full size in advance, so each thread writes a slot of its own and
    // nothing is reallocated meanwhile.
    std::vector<AppLogger *> seen(8, nullptr);
    std::vector<std::thread> threads;
    // The threads compete for the first use, and every one of them must get the same instance. The
    // index is copied because the loop goes on changing it.
    for (std::size_t i = 0; i < seen.size(); ++i)
        threads.emplace_back([&seen, i] { seen[i] = &AppLogger::shared(); });
    for (auto &thread : threads)
        thread.join();
    for (AppLogger *logger : seen)
        EXPECT_EQ(logger, &AppLogger::shared());

    AppLogger &logger = AppLogger::shared();
    const QString folder = AppPaths::dataHome() + "/Velmora/Logs";
    EXPECT_EQ(logger.logFileURL(),
              folder + "/velmora-" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
    EXPECT_EQ(modeOf(folder), 0700);

    // Other tests in the same process may have logged to this instance, and the count below allows
    // for the entries of this test alone.
    logger.clearRecentEntries();
    VLOG_DEBUG(Category::General, "not kept");
    // This is the number of the very next line, where the macro is used. Nothing may be put
    // between the two, not even a comment, or the expected number is wrong.
    const int line = __LINE__ + 1;
    VLOG_INFO(Category::UI, "through the macro");
    VLOG_FAILURE(PlatformError::generic("D", 2, "went wrong"), "Saving", Category::General);

    const auto entries = logger.filteredEntries();
    // Three macros run but two entries remain, since the debug call is below the minimum level.
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].message, "through the macro");
    EXPECT_EQ(entries[0].category, "UI");
    EXPECT_TRUE(entries[0].file.endsWith("tests/logging/AppLoggerTest.cpp")) << entries[0].file.toStdString();
    EXPECT_EQ(entries[0].line, line);
    // GoogleTest places the body of a test in a method named TestBody, and that is the function
    // the macro records.
    EXPECT_EQ(entries[0].function, "TestBody");
    EXPECT_EQ(entries[1].message, "Saving: went wrong");
    EXPECT_EQ(entries[1].logLevel(), Level::Error);
    EXPECT_TRUE(readFile(logger.logFileURL()).contains("[AppLoggerTest.cpp:" + QString::number(line) + "]"));
}

TEST(AppLoggerShared, SettingsWritesThatFailAreLoggedToo)
{
    TempHome home;
    // A folder where the settings file belongs cannot be written.
    ASSERT_TRUE(QDir().mkpath(home.configHome() + "/Velmora/Velmora.conf"));
    AppLogger::shared().clearRecentEntries();
    // From here a failed settings write is reported to the shared logger. The reporter is global,
    // so it is taken off again right after the write, before it can log failures of other tests.
    AppLogger::captureSettingsWriteFailures();
    SettingsStore::setValue("ShowPreviewPane", true);
    SettingsStore::setWriteFailureReporter({});

    const auto entries = AppLogger::shared().filteredEntries();
    // One failed write must give exactly one entry. No event loop is needed, because the ring is
    // filled during the log call itself.
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries[0].logLevel(), Level::Error);
    EXPECT_EQ(entries[0].category, "General");
    EXPECT_EQ(entries[0].message, "Failed to save settings: " + home.configHome()
                                      + "/Velmora/Velmora.conf cannot be written; the value of \"ShowPreviewPane\" "
                                        "was not saved and the file keeps its earlier values");
}
