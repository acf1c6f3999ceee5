#include "platform/CommandProcess.h"
#include "platform/ui/CommandRunnerView.h"

#include "platform/SettingsStore.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <memory>

namespace {

// Processes of the group that are alive (zombies waiting for their reaper do not count), by name.
QStringList liveMembers(pid_t group)
{
    QStringList names;
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &pid : pids) {
        QFile stat(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        const qsizetype open = line.indexOf('(');
        const qsizetype close = line.lastIndexOf(')');
        if (open < 0 || close < 0)
            continue;
        // After the name: state, parent, process group.
        const QList<QByteArray> fields = line.mid(close + 2).split(' ');
        if (fields.size() > 2 && fields.at(0) != "Z" && fields.at(2).toLong() == group)
            names << QString::fromUtf8(line.mid(open + 1, close - open - 1));
    }
    return names;
}

} // namespace

class CommandRunnerTest : public TempHomeTest
{
protected:
    CommandRunnerTest() { controller = makeController(QUrl::fromLocalFile(folder.path())); }

    static std::unique_ptr<CommandRunnerView> makeController(const std::optional<QUrl> &directory)
    {
        return std::make_unique<CommandRunnerView>(directory);
    }

    void start(const QString &command)
    {
        controller->commandField()->setText(command);
        controller->runCommand();
    }
    // Runs the command and waits for its end.
    void run(const QString &command)
    {
        start(command);
        ASSERT_TRUE(waitUntil([&] { return !controller->isRunning(); }, 10000)) << command.toStdString();
    }

    QString output() const { return controller->outputTextView()->toPlainText(); }
    // The colour of the last occurrence of `text` in the output.
    QColor colorOf(const QString &text) const
    {
        const qsizetype position = output().lastIndexOf(text);
        if (position < 0)
            return {};
        QTextCursor cursor(controller->outputTextView()->document());
        cursor.setPosition(static_cast<int>(position) + 1);
        return cursor.charFormat().foreground().color();
    }
    QColor normalColor() const { return controller->outputTextView()->palette().color(QPalette::Text); }

    void pressKey(Qt::Key key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(controller->commandField(), &press);
    }

    QTemporaryDir folder;
    std::unique_ptr<CommandRunnerView> controller;
};

TEST_F(CommandRunnerTest, StartsIdleOnItsFolder)
{
    EXPECT_EQ(controller->windowTitle(), "Run Command");
    EXPECT_EQ(controller->directoryText(), folder.path());
    EXPECT_TRUE(controller->runButton()->isEnabled());
    EXPECT_TRUE(controller->commandField()->isEnabled());
    EXPECT_FALSE(controller->stopButton()->isEnabled());
    EXPECT_EQ(controller->statusColor(), CommandRunnerView::idleColor());
    EXPECT_EQ(controller->commandField()->placeholderText(), "Enter command...");
    QStringList quick;
    for (QPushButton *button : controller->quickCommandButtons())
        quick << button->text();
    EXPECT_EQ(quick, (QStringList{"git status", "git diff", "ls -la", "pwd"}));
}

TEST_F(CommandRunnerTest, StreamsOutputAndErrorsAndShowsTheExitCode)
{
    start("printf 'out\\n'; printf 'err\\n' >&2; sleep 0.3; printf 'later\\n'; false");
    ASSERT_TRUE(waitUntil([&] { return output().contains("out\n"); }));
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->statusColor(), CommandRunnerView::runningColor());
    EXPECT_FALSE(controller->runButton()->isEnabled());
    EXPECT_FALSE(controller->commandField()->isEnabled());
    EXPECT_TRUE(controller->stopButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !controller->isRunning(); }));

    EXPECT_TRUE(output().startsWith("$ printf 'out\\n'; printf 'err\\n' >&2;"));
    EXPECT_EQ(colorOf("$ printf"), CommandRunnerView::commandColor());
    EXPECT_EQ(colorOf("out"), normalColor());
    EXPECT_EQ(colorOf("err"), CommandRunnerView::errorColor());
    EXPECT_EQ(colorOf("later"), normalColor());
    EXPECT_TRUE(output().endsWith("later\n\n[Exit code: 1]\n"));
    EXPECT_EQ(colorOf("[Exit code: 1]"), CommandRunnerView::noticeColor());
    EXPECT_EQ(controller->statusColor(), CommandRunnerView::idleColor());
    EXPECT_TRUE(controller->runButton()->isEnabled());
    EXPECT_FALSE(controller->currentProcess());

    controller->clearOutput();
    run("false");
    EXPECT_EQ(output(), "$ false\n\n[Exit code: 1]\n");
    run("true");
    EXPECT_EQ(output(), "$ false\n\n[Exit code: 1]\n$ true\n");
}

// One decoder per stream lives across reads: a character split between two reads is whole.
TEST_F(CommandRunnerTest, CharacterSplitBetweenReadsArrivesWhole)
{
    run("printf '\\303'; sleep 0.2; printf '\\251'; printf '\\303' >&2; sleep 0.2; printf '\\251\\n' >&2");
    const QString text = output();
    EXPECT_FALSE(text.contains(QChar::ReplacementCharacter)) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("\u00e9\u00e9\n"))) << text.toStdString();
    EXPECT_EQ(colorOf(QStringLiteral("\u00e9\n")), CommandRunnerView::errorColor());
}

TEST_F(CommandRunnerTest, AllOutputComesBeforeTheExitCode)
{
    for (const QString &stream : {QString(), QStringLiteral(" >&2")}) {
        controller->clearOutput();
        run("seq 1 20000" + stream + "; exit 2");
        EXPECT_TRUE(output().endsWith("19999\n20000\n\n[Exit code: 2]\n")) << stream.toStdString();
        EXPECT_EQ(output().count('\n'), 20000 + 3);
    }
}

TEST_F(CommandRunnerTest, StopEndsEveryProcessOfTheCommand)
{
    start("sleep 600; echo x");
    QPointer<CommandProcess> process = controller->currentProcess();
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitUntil([&] { return process->processGroup() > 0 && liveMembers(process->processGroup()).contains("sleep"); }));
    const pid_t group = process->processGroup();

    controller->stopButton()->click();
    EXPECT_TRUE(output().endsWith("\n[Process terminated]\n"));
    EXPECT_EQ(colorOf("[Process terminated]"), CommandRunnerView::noticeColor());
    EXPECT_FALSE(controller->isRunning());
    EXPECT_TRUE(controller->runButton()->isEnabled());
    EXPECT_EQ(controller->statusColor(), CommandRunnerView::idleColor());

    EXPECT_TRUE(waitUntil([&] { return liveMembers(group).isEmpty(); })) << liveMembers(group).join(' ').toStdString();
    ASSERT_TRUE(waitUntil([&] { return output().contains("[Exit code: 15]"); }));
    spinEventLoop(200);
    EXPECT_FALSE(output().contains("\nx\n"));
}

// A command that ignores SIGTERM is killed after the grace period.
TEST_F(CommandRunnerTest, StopKillsWhatIgnoresTheRequest)
{
    start("trap '' TERM; sleep 600; echo x");
    QPointer<CommandProcess> process = controller->currentProcess();
    ASSERT_TRUE(process);
    ASSERT_TRUE(waitUntil([&] { return process->processGroup() > 0 && liveMembers(process->processGroup()).contains("sleep"); }));
    const pid_t group = process->processGroup();
    controller->stopCommand();
    spinEventLoop(300);
    EXPECT_FALSE(liveMembers(group).isEmpty()) << "first gently";
    EXPECT_TRUE(waitUntil([&] { return liveMembers(group).isEmpty(); }, 8000));
    ASSERT_TRUE(waitUntil([&] { return output().contains("[Exit code: 9]"); }));
    EXPECT_FALSE(output().contains("\nx\n"));
}

// The end of a stopped command leaves the command started after it alone.
TEST_F(CommandRunnerTest, StoppedCommandsEndDoesNotTouchTheNextOne)
{
    start("sleep 600");
    ASSERT_TRUE(waitUntil([&] { return controller->currentProcess()->processGroup() > 0; }));
    controller->stopCommand();
    start("sleep 1; echo second");
    CommandProcess *second = controller->currentProcess();
    ASSERT_TRUE(second);
    ASSERT_TRUE(waitUntil([&] { return output().contains("[Exit code: 15]"); }));
    EXPECT_TRUE(controller->isRunning());
    EXPECT_EQ(controller->currentProcess(), second);
    EXPECT_TRUE(controller->stopButton()->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return !controller->isRunning(); }));
    EXPECT_TRUE(output().endsWith("second\n"));
}

TEST_F(CommandRunnerTest, ClosingThePanelEndsItsCommand)
{
    QPointer<CommandRunnerView> panel =
        CommandRunnerView::showCommandRunnerPanel(QUrl::fromLocalFile(folder.path()), nullptr);
    panel->commandField()->setText("sleep 600");
    panel->runCommand();
    ASSERT_TRUE(waitUntil([&] {
        return panel->currentProcess() && panel->currentProcess()->processGroup() > 0 &&
               liveMembers(panel->currentProcess()->processGroup()).contains("sleep");
    }));
    const pid_t group = panel->currentProcess()->processGroup();
    panel->close();
    ASSERT_TRUE(waitUntil([&] { return panel.isNull(); }));
    EXPECT_TRUE(waitUntil([&] { return liveMembers(group).isEmpty(); }));
}

TEST_F(CommandRunnerTest, PanelIsAToolWindowCentredOnItsParent)
{
    QWidget window;
    window.setGeometry(100, 80, 1200, 900);
    window.show();
    QPointer<CommandRunnerView> panel =
        CommandRunnerView::showCommandRunnerPanel(QUrl::fromLocalFile(folder.path()), &window);
    ASSERT_TRUE(panel);
    EXPECT_EQ(panel->windowTitle(), "Run Command");
    EXPECT_EQ(panel->windowType(), Qt::Tool);
    EXPECT_TRUE(panel->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_EQ(panel->minimumSize(), QSize(400, 250));
    EXPECT_EQ(panel->size(), QSize(650, 450));
    EXPECT_EQ(panel->frameGeometry().center(), window.frameGeometry().center());
    panel->close();
}

TEST_F(CommandRunnerTest, QuickCommandRunsInTheFolder)
{
    QPushButton *pwd = controller->quickCommandButtons().last();
    EXPECT_EQ(pwd->toolTip(), "pwd");
    pwd->click();
    EXPECT_EQ(controller->commandField()->text(), "pwd");
    ASSERT_TRUE(waitUntil([&] { return !controller->isRunning(); }));
    EXPECT_EQ(output(), "$ pwd\n" + QFileInfo(folder.path()).canonicalFilePath() + "\n");
    EXPECT_EQ(colorOf("$ pwd"), CommandRunnerView::commandColor());
}

TEST_F(CommandRunnerTest, ErrorsBeforeTheCommandRuns)
{
    // No folder: nothing runs and nothing is remembered.
    auto loose = makeController(std::nullopt);
    EXPECT_EQ(loose->directoryText(), "No directory selected");
    loose->commandField()->setText("echo hi");
    loose->runCommand();
    EXPECT_EQ(loose->outputTextView()->toPlainText(), "Error: No working directory set\n");
    EXPECT_FALSE(loose->isRunning());
    EXPECT_TRUE(loose->commandHistory().isEmpty());
    EXPECT_FALSE(SettingsStore::contains(CommandRunnerView::historyKey));

    // A folder that is gone: the start fails, the command stays in the history.
    const QString gone = folder.path() + "/gone";
    auto stale = makeController(QUrl::fromLocalFile(gone));
    stale->commandField()->setText("echo hi");
    stale->runCommand();
    ASSERT_TRUE(waitUntil([&] { return !stale->isRunning(); }));
    const QString text = stale->outputTextView()->toPlainText();
    EXPECT_TRUE(text.startsWith("$ echo hi\nError: ")) << text.toStdString();
    EXPECT_FALSE(text.contains("hi\nhi"));
    EXPECT_EQ(stale->commandHistory(), QStringList{"echo hi"});
    EXPECT_TRUE(stale->runButton()->isEnabled());
}

TEST_F(CommandRunnerTest, HistoryKeepsTheNewestFiftyAndIsShared)
{
    // Blanks do nothing; the same command twice in a row is kept once.
    start("   \t ");
    EXPECT_TRUE(controller->commandHistory().isEmpty());
    EXPECT_EQ(output(), "");
    run("echo 0");
    run("echo 0");
    EXPECT_EQ(controller->commandHistory(), QStringList{"echo 0"});

    for (int i = 1; i <= 50; ++i)
        run(QStringLiteral(":%1").arg(i));
    QStringList expected;
    for (int i = 1; i <= 50; ++i)
        expected << QStringLiteral(":%1").arg(i);
    EXPECT_EQ(controller->commandHistory(), expected);
    EXPECT_EQ(controller->historyIndex(), 50);
    EXPECT_EQ(SettingsStore::value(CommandRunnerView::historyKey).toStringList(), expected);

    auto other = makeController(QUrl::fromLocalFile(folder.path()));
    EXPECT_EQ(other->commandHistory(), expected);
    EXPECT_EQ(other->historyIndex(), 50);
}

TEST_F(CommandRunnerTest, UpAndDownBrowseTheHistory)
{
    pressKey(Qt::Key_Up); // empty history: nothing
    EXPECT_EQ(controller->commandField()->text(), "");
    run("echo a");
    run("echo b");
    controller->commandField()->clear();

    pressKey(Qt::Key_Up);
    EXPECT_EQ(controller->commandField()->text(), "echo b");
    pressKey(Qt::Key_Up);
    pressKey(Qt::Key_Up);
    EXPECT_EQ(controller->commandField()->text(), "echo a");
    pressKey(Qt::Key_Down);
    EXPECT_EQ(controller->commandField()->text(), "echo b");
    pressKey(Qt::Key_Down);
    EXPECT_EQ(controller->commandField()->text(), "");
    pressKey(Qt::Key_Down);
    EXPECT_EQ(controller->historyIndex(), 2);
    pressKey(Qt::Key_Up);
    EXPECT_EQ(controller->commandField()->text(), "echo b");
}

// One stored command comes back from the settings file as a one-entry list.
TEST_F(CommandRunnerTest, SingleStoredCommandLoads)
{
    run("echo only");
    auto other = makeController(QUrl::fromLocalFile(folder.path()));
    EXPECT_EQ(other->commandHistory(), QStringList{"echo only"});
}
