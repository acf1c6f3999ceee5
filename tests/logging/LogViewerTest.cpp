// The log viewer window, offscreen, over a logger of the test's own.
#include "logging/LoggerTestSupport.h"
#include "logging/ui/LogViewerFileActions.h"
#include "logging/ui/LogViewerTableModel.h"
#include "logging/ui/LogViewerView.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTableView>

using namespace logtest;

namespace {

class LogViewerTest : public LoggerTest
{
protected:
    void SetUp() override
    {
        LoggerTest::SetUp();
        LogFileActions::setSaveLocationChooser([this](QWidget *, const QString &name, LogFileActions::SaveCompletion done) {
            proposedNames.append(name);
            done(savePath);
        });
        LogFileActions::setFileRevealer([this](const QString &path) { revealed.append(path); });
    }
    void TearDown() override
    {
        LogFileActions::setSaveLocationChooser({});
        LogFileActions::setFileRevealer({});
        LoggerTest::TearDown();
    }

    void log(AppLogger &logger, Level level, Category category, const QString &message,
             const char *file = "/src/shell/Main.cpp")
    {
        logger.log(level, category, message, file, "run", 152);
    }

    // Five entries of every kind the filters tell apart.
    void fill(AppLogger &logger)
    {
        log(logger, Level::Info, Category::General, QStringLiteral("Application launching"));
        log(logger, Level::Warning, Category::Git, QStringLiteral("Fetch slow"), "/src/git/Remote.cpp");
        log(logger, Level::Error, Category::FileOperations, QStringLiteral("Copy failed"),
            "/src/filesystem/FileCopier.cpp");
        log(logger, Level::Critical, Category::Crash, QStringLiteral("Received signal"));
        log(logger, Level::Error, Category::Network, QStringLiteral("Host not found"));
    }

    static QStringList shownMessages(const LogViewerView &viewer)
    {
        QStringList messages;
        for (const AppLogger::LogEntry &e : viewer.filteredEntries())
            messages.append(e.message);
        return messages;
    }

    QString savePath;
    QStringList proposedNames;
    QStringList revealed;
};

} // namespace

TEST_F(LogViewerTest, FiltersByLevelCategoryAndTextWithTheStatusLine)
{
    AppLogger logger{QString()};
    fill(logger);
    LogViewerView viewer(logger);
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("5 entries, 3 errors"));
    EXPECT_EQ(viewer.tableModel()->rowCount(), 5);

    struct Case {
        int level;
        int category;
        QString search;
        QStringList shown;
        QString status;
    };
    const QStringList all{"Application launching", "Fetch slow", "Copy failed", "Received signal", "Host not found"};
    const std::vector<Case> cases = {
        {0, 0, {}, all, "5 entries, 3 errors"},
        {1, 0, {}, all, "5 entries, 3 errors"}, // debug shows every level, as "All Levels" does
        {3, 0, {}, {"Fetch slow", "Copy failed", "Received signal", "Host not found"},
         "Showing 4 of 5 entries, 3 errors"},
        {5, 0, {}, {"Received signal"}, "Showing 1 of 5 entries, 3 errors"},
        {0, 2, {}, {"Fetch slow"}, "Showing 1 of 5 entries, 3 errors"}, // errors counted over all entries
        {0, 3, {}, {"Copy failed"}, "Showing 1 of 5 entries, 3 errors"},
        {0, 0, "FAILED", {"Copy failed"}, "Showing 1 of 5 entries, 3 errors"},
        {0, 0, "failed", {"Copy failed"}, "Showing 1 of 5 entries, 3 errors"},
        {0, 0, "file op", {"Copy failed"}, "Showing 1 of 5 entries, 3 errors"}, // the category
        {0, 0, "src/git", {"Fetch slow"}, "Showing 1 of 5 entries, 3 errors"},  // the whole source path
        {0, 0, "critical", {}, "Showing 0 of 5 entries, 3 errors"},             // never the level's name
        {0, 0, "14:", {}, "Showing 0 of 5 entries, 3 errors"},                  // nor the time
        {4, 6, "signal", {"Received signal"}, "Showing 1 of 5 entries, 3 errors"},
        {4, 6, "host", {}, "Showing 0 of 5 entries, 3 errors"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.search.toStdString() + " level " + std::to_string(c.level) + " category "
                     + std::to_string(c.category));
        viewer.levelFilterChanged(c.level);
        viewer.categoryFilterChanged(c.category);
        viewer.searchField()->setText(c.search);
        EXPECT_EQ(shownMessages(viewer), c.shown);
        EXPECT_EQ(viewer.tableModel()->rowCount(), c.shown.size());
        EXPECT_EQ(viewer.statusLabel()->text(), c.status);
    }
}

TEST_F(LogViewerTest, NewEntriesArriveLiveAsInsertedRows)
{
    AppLogger logger{QString()};
    fill(logger);
    LogViewerView viewer(logger);
    viewer.levelFilterChanged(3); // warning and above
    ASSERT_TRUE(viewer.observerToken());

    int inserted = 0;
    int resets = 0;
    QObject::connect(viewer.tableModel(), &QAbstractItemModel::rowsInserted, [&] { ++inserted; });
    QObject::connect(viewer.tableModel(), &QAbstractItemModel::modelReset, [&] { ++resets; });

    log(logger, Level::Error, Category::UI, QStringLiteral("Render failed"));
    ASSERT_TRUE(waitUntil([&] { return viewer.logEntries().size() == 6; }));
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(viewer.filteredEntries().last().message, QStringLiteral("Render failed"));
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Showing 5 of 6 entries, 4 errors"));

    // Below the level filter: no row, but the totals grow.
    log(logger, Level::Info, Category::UI, QStringLiteral("Window shown"));
    ASSERT_TRUE(waitUntil([&] { return viewer.logEntries().size() == 7; }));
    EXPECT_EQ(inserted, 1);
    EXPECT_EQ(viewer.tableModel()->rowCount(), 5);
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Showing 5 of 7 entries, 4 errors"));
    EXPECT_EQ(resets, 0);

    // The viewer keeps more than the logger's ring; Refresh goes back to the ring.
    for (int i = 0; i < AppLogger::maxRecentEntries; ++i)
        log(logger, Level::Info, Category::General, QStringLiteral("bulk %1").arg(i));
    ASSERT_TRUE(waitUntil([&] { return viewer.logEntries().size() == 1007; }, 20000));
    viewer.refreshLogs();
    EXPECT_EQ(viewer.logEntries().size(), AppLogger::maxRecentEntries);

    // A closed window no longer observes.
    viewer.close();
    EXPECT_FALSE(viewer.observerToken());
    log(logger, Level::Error, Category::UI, QStringLiteral("After close"));
    spinEventLoop(50);
    EXPECT_EQ(viewer.logEntries().size(), AppLogger::maxRecentEntries);
}

TEST_F(LogViewerTest, CopiesSelectedOrAllShownRows)
{
    AppLogger logger{QString()};
    fill(logger);
    LogViewerView viewer(logger);
    QClipboard *clipboard = QApplication::clipboard();
    const QList<AppLogger::LogEntry> entries = logger.filteredEntries();

    viewer.copySelectedLogs(); // nothing selected: every shown row
    QString all;
    for (const AppLogger::LogEntry &e : entries)
        all += e.formattedMessage() + QLatin1Char('\n');
    EXPECT_EQ(clipboard->text(), all);
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Copied 5 log entries to clipboard"));

    QItemSelectionModel *selection = viewer.tableView()->selectionModel();
    const auto selectRow = [&](int row) {
        selection->select(viewer.tableModel()->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    };
    selectRow(3);
    viewer.copy();
    EXPECT_EQ(clipboard->text(), entries.at(3).formattedMessage() + QLatin1Char('\n'));
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Copied 1 log entry to clipboard"));

    selectRow(1); // selected later, copied in row order
    viewer.copySelectedLogs();
    EXPECT_EQ(clipboard->text(), entries.at(1).formattedMessage() + QLatin1Char('\n')
                                     + entries.at(3).formattedMessage() + QLatin1Char('\n'));
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Copied 2 log entries to clipboard"));

    viewer.levelFilterChanged(5);
    viewer.copyAllLogs();
    EXPECT_EQ(clipboard->text(), entries.at(3).formattedMessage() + QLatin1Char('\n'));
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("Copied 1 log entries to clipboard"));
    EXPECT_EQ(viewer.filteredEntries().size(), 1);

    viewer.levelFilterChanged(0);
    viewer.selectAllLogs();
    EXPECT_EQ(selection->selectedRows().size(), 5);

    QStringList menu;
    for (QAction *action : viewer.contextMenuActions())
        menu.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    EXPECT_EQ(menu, QStringList({"Copy Selected", "Copy All Visible", "-", "Select All", "-", "Show in File Manager"}));
}

TEST_F(LogViewerTest, ClearEmptiesTheLoggersRingButNotTheFile)
{
    AppLogger logger(logFolder());
    fill(logger);
    LogViewerView viewer(logger);
    viewer.clearLogs();
    EXPECT_TRUE(logger.filteredEntries().isEmpty());
    EXPECT_TRUE(viewer.logEntries().isEmpty());
    EXPECT_EQ(viewer.tableModel()->rowCount(), 0);
    EXPECT_EQ(viewer.statusLabel()->text(), QStringLiteral("0 entries, 0 errors"));
    EXPECT_TRUE(readFile(logger.logFileURL()).contains(QStringLiteral("Copy failed")));

    viewer.showLogFileInFileManager();
    EXPECT_EQ(revealed, QStringList{logger.logFileURL()});

    AppLogger withoutFile{QString()};
    LogViewerView other(withoutFile);
    other.showLogFileInFileManager();
    EXPECT_EQ(revealed.size(), 1);
}

TEST_F(LogViewerTest, ExportsEveryEntryWhateverTheFilters)
{
    AppLogger logger{QString()};
    fill(logger);
    LogViewerView viewer(logger);
    viewer.categoryFilterChanged(2);
    ScriptedAlertPresenter &alerts = ScriptedAlertPresenter::installNew();

    savePath = tempHome.home() + QStringLiteral("/export.txt");
    viewer.exportLogs();
    ASSERT_EQ(proposedNames.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^velmora-logs-\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.txt$"))
                    .match(proposedNames.first())
                    .hasMatch())
        << proposedNames.first().toStdString();
    const QString text = readFile(savePath);
    for (const char *message : {"Application launching", "Fetch slow", "Copy failed", "Host not found"})
        EXPECT_TRUE(text.contains(QLatin1String(message))) << message;
    EXPECT_EQ(revealed, QStringList{savePath});
    EXPECT_TRUE(alerts.shown().empty());

    // Cancelled: nothing happens.
    savePath.clear();
    viewer.exportLogs();
    EXPECT_EQ(revealed.size(), 1);
    EXPECT_TRUE(alerts.shown().empty());

    // A place that cannot be written.
    savePath = tempHome.home() + QStringLiteral("/missing/folder/export.txt");
    viewer.exportLogs();
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown().empty(); }));
    EXPECT_EQ(alerts.shown().front().title, QStringLiteral("Export Failed"));
    EXPECT_EQ(alerts.shown().front().style, AlertPresenter::Style::Warning);
    EXPECT_FALSE(alerts.shown().front().message.isEmpty());
    EXPECT_EQ(revealed.size(), 1);
}

TEST(LogViewerTableModelTest, CellTexts)
{
    AppLogger::LogEntry e = entry(3, QStringLiteral("Git"), QStringLiteral("Push rejected"));
    e.timestamp = march1(14, 5, 9, 42);
    EXPECT_EQ(LogViewerTableModel::displayText(e, LogViewerTableModel::TimeColumn), QStringLiteral("14:05:09.042"));
    EXPECT_EQ(LogViewerTableModel::displayText(e, LogViewerTableModel::LevelColumn), QStringLiteral("\u274C"));
    EXPECT_EQ(LogViewerTableModel::displayText(e, LogViewerTableModel::CategoryColumn), QStringLiteral("Git"));
    EXPECT_EQ(LogViewerTableModel::displayText(e, LogViewerTableModel::SourceColumn), QStringLiteral("Main.cpp:152"));
    EXPECT_EQ(LogViewerTableModel::displayText(e, LogViewerTableModel::MessageColumn), QStringLiteral("Push rejected"));

    LogViewerTableModel model;
    model.setEntries({e});
    EXPECT_EQ(model.data(model.index(0, LogViewerTableModel::LevelColumn), Qt::ToolTipRole).toString(),
              QStringLiteral("ERROR"));
    EXPECT_FALSE(model.data(model.index(1, 0)).isValid());
    EXPECT_EQ(LogViewerTableModel::categoryColour(QStringLiteral("Something else"), Level::Error),
              LogViewerTableModel::categoryColour(QStringLiteral("General"), Level::Error));
    EXPECT_EQ(model.headerData(LogViewerTableModel::MessageColumn, Qt::Horizontal).toString(), QStringLiteral("Message"));
}

TEST(LogViewerTableModelTest, AlarmColoursOnlyOnWarningsAndWorse)
{
    const QColor label = QGuiApplication::palette().color(QPalette::Text);
    const QColor red(0xFF, 0x3B, 0x30);
    const QColor orange(0xFF, 0x95, 0x00);
    struct Case {
        const char *category;
        int level;
        QColor categoryColour;
    };
    const Case cases[] = {
        {"Crash", 1, label},           // "Crash reporter installed" is no failure
        {"Crash", 0, label},
        {"Crash", 2, red},
        {"Crash", 4, red},
        {"Network", 1, label},
        {"Network", 3, orange},
        {"Git", 1, QColor(0xAF, 0x52, 0xDE)},
        {"UI", 0, QColor(0x34, 0xC7, 0x59)},
        {"General", 3, label},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.category) + " at level " + std::to_string(c.level));
        LogViewerTableModel model;
        model.setEntries({entry(c.level, QString::fromLatin1(c.category), QStringLiteral("message"))});
        EXPECT_EQ(model.data(model.index(0, LogViewerTableModel::CategoryColumn), Qt::ForegroundRole).value<QBrush>().color(),
                  c.categoryColour);
        if (c.level == 1) {
            EXPECT_EQ(model.data(model.index(0, LogViewerTableModel::MessageColumn), Qt::ForegroundRole).value<QBrush>().color(),
                      label);
        }
    }
}
