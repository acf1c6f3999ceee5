/*
 * Checks how terminals are found, chosen and started, with a recorder script in the place of every
 * real program. The fixture points XDG_DATA_DIRS and PATH at a temporary tree, and tests install
 * desktop entries or program links there. openTerminal starts the script, which writes its working
 * directory and arguments to a file, and waitForRecord returns that file's lines for comparison.
 * The preferred terminal is passed between the menu classes and TerminalManager as an id in
 * SettingsStore.
 */
#include "settings/TerminalManager.h"
#include "shell/MainMenuBar.h"
#include "shell/TerminalMenuHandler.h"

#include "platform/SettingsStore.h"
#include "support/EnvironmentOverride.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>

namespace {

// Creates missing parent folders and overwrites an earlier file. A failed ASSERT leaves only this
// helper, so the calling test carries on with the failure recorded.
void writeFile(const QString &path, const QByteArray &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

// A folder name a shell or an option parser would trip over.
const QString awkwardName = QStringLiteral("-odd \"quoted\" folder's name");

} // namespace

// Terminals come only from a temporary data folder and a temporary PATH. Each installed
// terminal is a script that records its working directory and arguments, one per line.
class TerminalManagerTest : public TempHomeTest
{
protected:
    TerminalManagerTest()
        : dataDirs("XDG_DATA_DIRS", system.path()), path("PATH", system.path() + "/bin")
    {
        QDir().mkpath(system.path() + "/bin");
        QDir().mkpath(system.path() + "/applications");
        // The script calls mv by its full path, because the PATH it inherits lists just the
        // temporary bin folder.
        recorder = system.path() + "/record.sh";
        // Builtins only (PATH holds no programs); the rename makes the record appear whole.
        writeFile(recorder,
                  "#!/bin/sh\n"
                  "out='" + QFile::encodeName(recordPath()) + "'\n"
                  "{ pwd -P; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } > \"$out.tmp\"\n"
                  "/bin/mv \"$out.tmp\" \"$out\"\n",
                  true);
    }

    QString recordPath() const { return system.path() + "/record.txt"; }

    // The id becomes the file name, which is how the terminal is recognised. For example,
    // installEntry("hyper", "%F") writes an Exec line of the recorder's path followed by %F.
    void installEntry(const QString &id, const QString &execArguments = {}) const
    {
        writeFile(system.path() + "/applications/" + id + ".desktop",
                  ("[Desktop Entry]\nType=Application\nName=" + id + "\nExec=" + recorder +
                   (execArguments.isEmpty() ? QString() : " " + execArguments) + "\n")
                      .toUtf8());
    }
    // The link's name decides which terminal is found, while its target is the same recorder for
    // all of them.
    void installProgram(const QString &name) const { QFile::link(recorder, system.path() + "/bin/" + name); }

    // The path comes back as built, with symbolic links unresolved. Tests that compare it with the
    // output of pwd -P must take canonicalFilePath first.
    QString makeFolder(const QString &name) const
    {
        const QString folder = folders.path() + "/" + name;
        QDir().mkpath(folder);
        return folder;
    }

    // The working directory and arguments the terminal was started with.
    QStringList waitForRecord() const
    {
        // A timeout gives an empty list. That cannot pass for a real start, whose record holds at
        // least the working directory.
        if (!waitUntil([&] { return QFileInfo::exists(recordPath()); }))
            return {};
        QFile file(recordPath());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
        // Each recorded line ends in a newline, so splitting "a\\nb\\n" gives "a", "b" and an
        // empty string, and the last one is dropped.
        if (!lines.isEmpty() && lines.last().isEmpty())
            lines.removeLast();
        return lines;
    }

    QStringList ids(const QList<TerminalApp> &terminals) const
    {
        QStringList result;
        for (const TerminalApp &terminal : terminals)
            result << terminal.id;
        return result;
    }

    // Members are built in the order of declaration. This folder has to exist before the two
    // overrides, which take its path, and manager comes last so that it is created inside the
    // changed environment.
    QTemporaryDir system;
    QTemporaryDir folders;
    EnvironmentOverride dataDirs;
    EnvironmentOverride path;
    QString recorder;
    TerminalManager manager;
};

struct LaunchCase {
    const char *label;
    QString desktopId;    // installs a desktop entry with this id
    QString execArguments; // after the program in its Exec
    QString program;      // or installs a program on PATH with this name
    QString terminalId;
    // The expected arguments; "F" (also after "=") stands for the folder, "U" for its file URL.
    QStringList expected;
};

class TerminalLaunchTest : public TerminalManagerTest, public testing::WithParamInterface<LaunchCase>
{
};

TEST_P(TerminalLaunchTest, StartsInTheFolderWithItsWorkingDirectoryOption)
{
    const LaunchCase &c = GetParam();
    if (!c.desktopId.isEmpty())
        installEntry(c.desktopId, c.execArguments);
    if (!c.program.isEmpty())
        installProgram(c.program);
    const QString folder = makeFolder(awkwardName);
    // The two spellings are kept apart: the recorded working directory has its links resolved,
    // while the arguments must carry the folder just as it was passed in.
    const QString canonical = QFileInfo(folder).canonicalFilePath();

    // Only one terminal is installed in each row, so it must also be the preferred one without any
    // stored choice.
    const auto terminal = manager.preferredTerminal();
    ASSERT_TRUE(terminal);
    EXPECT_EQ(terminal->id, c.terminalId);
    manager.openTerminal(QUrl::fromLocalFile(folder));

    QStringList expected{canonical};
    // The folder is not known when the table is built, so placeholders are filled in here. For
    // "--working-directory=F", chopped(1) removes the F and the path is added to what remains. "U"
    // becomes a fully encoded URL, in which the spaces of the awkward name are %20.
    for (const QString &argument : c.expected) {
        if (argument == "F")
            expected << folder;
        else if (argument.endsWith("=F"))
            expected << argument.chopped(1) + folder;
        else if (argument == "U")
            expected << QUrl::fromLocalFile(folder).toString(QUrl::FullyEncoded);
        else
            expected << argument;
    }
    EXPECT_EQ(waitForRecord(), expected);
}

// Arguments from the entry's Exec come before the folder option, as with --window for GNOME
// Terminal. A %F or %U code is replaced by the path or URL, and Warp without a code gets the plain
// path at the end. Kitty is given --single-instance when found on PATH, but not when started from
// its desktop entry.
INSTANTIATE_TEST_SUITE_P(
    Terminals, TerminalLaunchTest,
    testing::Values(
        LaunchCase{"GnomeTerminal", "org.gnome.Terminal", "--window", {}, "gnome-terminal",
                   {"--window", "--working-directory=F"}},
        LaunchCase{"Konsole", "org.kde.konsole", {}, {}, "konsole", {"--workdir", "F"}},
        LaunchCase{"KonsoleOnPath", {}, {}, "konsole", "konsole", {"--workdir", "F"}},
        LaunchCase{"KittyEntry", "kitty", {}, {}, "kitty", {"--directory", "F"}},
        LaunchCase{"KittyProgram", {}, {}, "kitty", "kitty", {"--single-instance", "--directory", "F"}},
        LaunchCase{"Alacritty", "Alacritty", {}, {}, "alacritty", {"--working-directory", "F"}},
        LaunchCase{"AlacrittyOnPath", {}, {}, "alacritty", "alacritty", {"--working-directory", "F"}},
        LaunchCase{"HyperWithPaths", "hyper", "%F", {}, "hyper", {"F"}},
        LaunchCase{"WarpWithUrls", "dev.warp.Warp", "%U", {}, "warp", {"U"}},
        LaunchCase{"WarpWithoutCode", "dev.warp.Warp", {}, {}, "warp", {"F"}}),
    [](const testing::TestParamInfo<LaunchCase> &info) { return std::string(info.param.label); });

TEST_F(TerminalManagerTest, PreferredTerminalFollowsTheStoredIdAmongInstalledOnes)
{
    // Also shows that terminals installed on the machine running the tests are not seen.
    EXPECT_TRUE(manager.availableTerminals().isEmpty());
    EXPECT_FALSE(manager.preferredTerminal());

    installEntry("org.gnome.Terminal");
    // The stored id names a terminal that is not installed yet, so the one that is installed is
    // used.
    SettingsStore::setValue(TerminalManager::preferredTerminalKey, "konsole");
    EXPECT_EQ(ids(manager.availableTerminals()), QStringList{"gnome-terminal"});
    EXPECT_EQ(manager.preferredTerminal()->id, "gnome-terminal");

    installProgram("konsole");
    installEntry("kitty");
    // The order is the manager's own and not that of installation: gnome-terminal was added first
    // and comes last. The same manager also sees the new ones, so the search is not done just
    // once.
    EXPECT_EQ(ids(manager.availableTerminals()), (QStringList{"konsole", "kitty", "gnome-terminal"}));
    SettingsStore::remove(TerminalManager::preferredTerminalKey);
    EXPECT_EQ(manager.preferredTerminal()->id, "konsole");
    SettingsStore::setValue(TerminalManager::preferredTerminalKey, "kitty");
    EXPECT_EQ(manager.preferredTerminal()->id, "kitty");
    EXPECT_EQ(manager.preferredTerminal()->path, system.path() + "/applications/kitty.desktop");
    // An unknown stored id falls back without being rewritten.
    SettingsStore::setValue(TerminalManager::preferredTerminalKey, "iterm2");
    EXPECT_EQ(manager.preferredTerminal()->id, "konsole");
    EXPECT_EQ(SettingsStore::value(TerminalManager::preferredTerminalKey).toString(), "iterm2");
}

TEST_F(TerminalManagerTest, AGivenTerminalIsUsedOverThePreferredOne)
{
    installEntry("org.kde.konsole");
    installEntry("Alacritty");
    const QString folder = makeFolder("plain");
    std::optional<TerminalApp> alacritty;
    for (const TerminalApp &terminal : manager.availableTerminals()) {
        if (terminal.id == "alacritty")
            alacritty = terminal;
    }
    ASSERT_TRUE(alacritty);
    manager.openTerminal(QUrl::fromLocalFile(folder), alacritty);
    // The option shows which terminal ran, since Konsole would have received --workdir.
    EXPECT_EQ(waitForRecord(), (QStringList{QFileInfo(folder).canonicalFilePath(), "--working-directory", folder}));
}

TEST_F(TerminalManagerTest, NoInstalledTerminalShowsTheAlertAndStartsNothing)
{
    ScriptedAlertPresenter &alerts = ScriptedAlertPresenter::installNew();
    manager.openTerminal(QUrl::fromLocalFile(makeFolder("plain")));
    // A table row that is not installed is no way round it.
    manager.openTerminal(QUrl::fromLocalFile(makeFolder("plain")), TerminalManager::supportedTerminals().first());
    EXPECT_TRUE(alerts.shown().empty()) << "the alert comes from a later turn of the event loop";
    // Each of the two calls must raise its own alert, so the wait is for two and not for the
    // first.
    ASSERT_TRUE(waitUntil([&] { return alerts.shown().size() == 2; }));
    const AlertPresenter::Alert &alert = alerts.shown().front();
    EXPECT_EQ(alert.style, AlertPresenter::Style::Warning);
    EXPECT_EQ(alert.title, "No Terminal Found");
    EXPECT_EQ(alert.message, "No supported terminal application was found on your system. "
                             "Please install Konsole, Warp, or another terminal app.");
    EXPECT_EQ(alert.buttons, QStringList{"OK"});
    EXPECT_FALSE(QFileInfo::exists(recordPath()));
}

TEST_F(TerminalManagerTest, MenuHandlerStoresOnlyTerminals)
{
    TerminalMenuHandler handler;
    QObject owner;
    // Index 2 relies on the order of the supported table; the text check below notices if another
    // terminal moves there.
    const TerminalApp kitty = TerminalManager::supportedTerminals().at(2);
    QAction *item = handler.makeChooserAction(kitty, &owner);
    EXPECT_EQ(item->text(), "kitty");
    item->trigger();
    EXPECT_EQ(SettingsStore::value(TerminalManager::preferredTerminalKey).toString(), "kitty");

    // This action carries a plain string and not a TerminalApp. It must leave the stored choice
    // alone even though the string is a valid id, and so must a null action.
    QAction other("Other");
    other.setData(QStringLiteral("konsole"));
    handler.setDefaultTerminal(&other);
    handler.setDefaultTerminal(nullptr);
    EXPECT_EQ(SettingsStore::value(TerminalManager::preferredTerminalKey).toString(), "kitty");
}

// The View menu offers the installed terminals; the one chosen is what "Open in Terminal" starts.
TEST_F(TerminalManagerTest, TheViewMenuChoosesThePreferredTerminal)
{
    installEntry("org.kde.konsole");
    installEntry("org.gnome.Terminal");
    MainMenuBar bar;
    QMenu *chooser = bar.terminalChooserMenu();
    ASSERT_NE(chooser, nullptr);
    EXPECT_EQ(chooser->menuAction()->text(), "Default Terminal");
    // The menu brings its entries up to date on aboutToShow, so the signal is emitted by hand
    // instead of opening the menu. Checked entries are marked with "(on)".
    const auto entries = [chooser] {
        emit chooser->aboutToShow();
        QStringList shown;
        for (const QAction *entry : chooser->actions())
            shown << entry->text() + (entry->isChecked() ? " (on)" : "");
        return shown;
    };
    // Nothing is stored yet, so the mark stands on the first installed terminal.
    EXPECT_EQ(entries(), (QStringList{"Konsole (on)", "GNOME Terminal"}));
    chooser->actions().at(1)->trigger();
    EXPECT_EQ(SettingsStore::value(TerminalManager::preferredTerminalKey).toString(), "gnome-terminal");
    // This manager was not handed to the menu bar, so it can learn of the choice only through the
    // stored id.
    EXPECT_EQ(manager.preferredTerminal()->name, "GNOME Terminal");
    EXPECT_EQ(entries(), (QStringList{"Konsole", "GNOME Terminal (on)"}));
}

// The quoted path, read back by a real shell, names the folder and runs nothing else.
TEST_F(TerminalManagerTest, ShellQuotingEntersAnyFolder)
{
    for (const QString &name : {awkwardName, QStringLiteral("back\\slash $(touch pwned) `x` ;&|"),
                                QStringLiteral("'''"), QStringLiteral("new\nline")}) {
        SCOPED_TRACE(name.toStdString());
        const QString folder = makeFolder(name);
        QProcess shell;
        // Starts in the parent folder, so the printed path proves that the command really moved.
        // The && lets pwd run only after cd has succeeded.
        shell.setWorkingDirectory(folders.path());
        shell.start("/bin/sh", {"-c", TerminalManager::changeDirectoryCommand(folder) + " && pwd -P"});
        ASSERT_TRUE(shell.waitForFinished());
        EXPECT_EQ(shell.exitCode(), 0);
        // The output is compared as a whole and not line by line, because one of the names
        // contains a newline itself.
        EXPECT_EQ(QString::fromUtf8(shell.readAllStandardOutput()), QFileInfo(folder).canonicalFilePath() + "\n");
    }
    EXPECT_FALSE(QFileInfo::exists(folders.path() + "/pwned"));
}
