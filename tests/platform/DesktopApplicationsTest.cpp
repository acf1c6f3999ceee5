#include "platform/DesktopApplications.h"
#include "platform/DesktopEntry.h"

#include "support/EnvironmentOverride.h"
#include "support/EventLoop.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

void writeFile(const QString &path, const QString &text, bool executable = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

DesktopEntry entryWithExec(const QString &exec, const QString &icon = QStringLiteral("meld-icon"))
{
    DesktopEntry entry;
    entry.name = QStringLiteral("Meld");
    entry.icon = icon;
    entry.filePath = QStringLiteral("/apps/meld.desktop");
    entry.exec = exec;
    return entry;
}

const QUrl fileA = QUrl::fromLocalFile(QStringLiteral("/tmp/a b.txt"));
const QUrl fileC = QUrl::fromLocalFile(QStringLiteral("/tmp/c.txt"));
const QUrl remote(QStringLiteral("https://example.com/x"));
const QUrl hostile = QUrl::fromLocalFile(QStringLiteral("/tmp/photo$(touch PWNED).jpg"));
const QUrl quote = QUrl::fromLocalFile(QStringLiteral("/tmp/it's `x`.txt"));

} // namespace

TEST(DesktopEntryTest, ExecExpandsIntoArgumentLists)
{
    struct Case {
        const char *exec;
        QList<QUrl> urls;
        QList<QStringList> expected;
    };
    const QList<Case> cases = {
        {"meld %F", {fileA, fileC}, {{"meld", "/tmp/a b.txt", "/tmp/c.txt"}}},
        {"meld %f", {fileA, fileC}, {{"meld", "/tmp/a b.txt"}, {"meld", "/tmp/c.txt"}}},
        {"meld %f", {}, {{"meld"}}},
        {"meld %F", {fileA, remote}, {{"meld", "/tmp/a b.txt"}}},
        {"meld %f", {remote}, {{"meld"}}},
        {"meld %U", {fileA, remote}, {{"meld", "file:///tmp/a%20b.txt", "https://example.com/x"}}},
        {"meld %u", {fileA, remote}, {{"meld", "file:///tmp/a%20b.txt"}, {"meld", "https://example.com/x"}}},
        {"meld --file=%f", {}, {{"meld", "--file="}}},
        {"meld %i %c %k", {}, {{"meld", "--icon", "meld-icon", "Meld", "/apps/meld.desktop"}}},
        {"meld --title=%c", {}, {{"meld", "--title=Meld"}}},
        {"printf 100%% %f", {fileA}, {{"printf", "100%", "/tmp/a b.txt"}}},
        {"meld %%F", {fileA}, {{"meld", "%F", "/tmp/a b.txt"}}},
        {"meld %d %D %n %N %v %m %F", {fileA}, {{"meld", "/tmp/a b.txt"}}},
        {"meld", {fileA, fileC}, {{"meld", "/tmp/a b.txt", "/tmp/c.txt"}}},
        {R"("/opt/My App/meld" --label "say \"hi\" \$HOME \`x\` \\" %F)", {fileA},
         {{"/opt/My App/meld", "--label", "say \"hi\" $HOME `x` \\", "/tmp/a b.txt"}}},
        {"sh -c 'echo $1; rm x' %f", {fileA}, {{"sh", "-c", "echo $1; rm x", "/tmp/a b.txt"}}},
        {"a\\ b  \t c", {}, {{"a b", "c"}}},
        {R"(meld "")", {}, {{"meld", ""}}},
        // Inside quotes the argument is text for another reader, mostly a shell: values go in
        // shell-quoted, so a file name cannot become a command.
        {R"(sh -c "echo %f")", {hostile}, {{"sh", "-c", R"(echo '/tmp/photo$(touch PWNED).jpg')"}}},
        {R"(sh -c "echo %f")", {quote}, {{"sh", "-c", R"(echo '/tmp/it'\''s `x`.txt')"}}},
        {R"(sh -c 'cat %F; echo %c')", {fileA, quote},
         {{"sh", "-c", R"(cat '/tmp/a b.txt' '/tmp/it'\''s `x`.txt'; echo 'Meld')"}}},
        {R"(sh -c "echo %f")", {}, {{"sh", "-c", "echo "}}},
        {R"(meld "100%%" "%%f")", {}, {{"meld", "100%", "%f"}}},
        {"meld --file=%f", {hostile}, {{"meld", "--file=/tmp/photo$(touch PWNED).jpg"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.exec);
        QString error;
        const auto commands = entryWithExec(QString::fromUtf8(c.exec)).commandLines(c.urls, &error);
        ASSERT_TRUE(commands) << error.toStdString();
        EXPECT_EQ(*commands, c.expected);
    }

    // %i without an icon leaves nothing.
    EXPECT_EQ(*entryWithExec("meld %i %f", {}).commandLines({}), (QList<QStringList>{{"meld"}}));
}

TEST(DesktopEntryTest, BadExecValuesAreRefused)
{
    for (const char *exec : {"meld --files=%F", "meld x%U", "meld --%i", "meld %x", "meld 50%", "meld \"open",
                             "meld 'open", "", "   ", "meld \"50%\"", "meld \"%i\""}) {
        SCOPED_TRACE(exec);
        QString error;
        EXPECT_FALSE(entryWithExec(QString::fromUtf8(exec)).commandLines({fileA}, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(DesktopEntryTest, ParsesTheDesktopEntryGroup)
{
    const auto entry = DesktopEntry::parse(QStringLiteral(
        "# comment\n"
        "[Desktop Action new]\nName=Not this\nExec=other\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Diff\\sTool\n"
        "Name[xx]=Ignored\n"
        "Exec=app \"a\\\\\\\\b\" %F\n"
        "Icon=diff\n"
        "TryExec=app\n"
        "Path=/work\n"
        "NoDisplay=true\n"
        "Terminal=false\n"
        "[Other]\nHidden=true\n"));
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->name, "Diff Tool");
    EXPECT_EQ(entry->icon, "diff");
    EXPECT_EQ(entry->tryExec, "app");
    EXPECT_EQ(entry->workingDirectory, "/work");
    EXPECT_TRUE(entry->noDisplay);
    EXPECT_FALSE(entry->hidden);
    EXPECT_FALSE(entry->terminal);
    // The string escape runs first, then the quoting rule: one literal backslash.
    EXPECT_EQ(*entry->commandLines({fileA}), (QList<QStringList>{{"app", "a\\b", "/tmp/a b.txt"}}));

    EXPECT_FALSE(DesktopEntry::parse("[Desktop Entry]\nType=Link\nURL=https://example.com\n"));
    EXPECT_FALSE(DesktopEntry::parse("Type=Application\nExec=x\n"));
}

class DesktopApplicationsTest : public TempHomeTest
{
protected:
    DesktopApplicationsTest() : dataDirs("XDG_DATA_DIRS", system.path() + "/one:" + system.path() + "/two") {}

    QString app(const QString &name, const QString &extra = {}) const
    {
        return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name.toLower() + " %F\n" + extra;
    }

    QTemporaryDir system;
    EnvironmentOverride dataDirs;
};

TEST_F(DesktopApplicationsTest, FindsEntriesByIdInFolderOrder)
{
    const QString home = tempHome.dataHome() + "/applications";
    const QString one = system.path() + "/one/applications";
    const QString two = system.path() + "/two/applications";
    EXPECT_EQ(DesktopApplications::applicationFolders(), (QStringList{home, one, two}));

    writeFile(two + "/org.example.Diff.desktop", app("Second"));
    writeFile(one + "/org.example.Diff.desktop", app("First"));
    writeFile(two + "/kde4/tool.desktop", app("Nested"));
    writeFile(one + "/gone.desktop", app("Gone"));
    writeFile(home + "/gone.desktop", app("Gone", "Hidden=true\n"));
    writeFile(one + "/missing.desktop", app("Missing", "TryExec=velmora-no-such-program\n"));
    writeFile(one + "/present.desktop", app("Present", "TryExec=sh\n"));
    writeFile(one + "/link.desktop", "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.com\n");

    const auto diff = DesktopApplications::findById("org.example.Diff");
    ASSERT_TRUE(diff);
    EXPECT_EQ(diff->name, "First");
    EXPECT_EQ(diff->id, "org.example.Diff");
    EXPECT_EQ(diff->filePath, one + "/org.example.Diff.desktop");
    EXPECT_EQ(DesktopApplications::findById("org.example.Diff.desktop")->name, "First");

    const auto nested = DesktopApplications::findById("kde4-tool");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->name, "Nested");

    EXPECT_FALSE(DesktopApplications::findById("gone")); // the user's Hidden copy hides it
    EXPECT_FALSE(DesktopApplications::findById("missing"));
    EXPECT_TRUE(DesktopApplications::findById("present"));
    EXPECT_FALSE(DesktopApplications::findById("link"));
    EXPECT_FALSE(DesktopApplications::findById("nothing"));
    EXPECT_FALSE(DesktopApplications::findById("../one/applications/present"));

    EXPECT_EQ(DesktopApplications::idForFile(two + "/kde4/tool.desktop"), "kde4-tool");
    EXPECT_EQ(DesktopApplications::idForFile(one + "/org.example.Diff.desktop"), "org.example.Diff");
    EXPECT_EQ(DesktopApplications::idForFile(tempHome.home() + "/elsewhere.desktop"), "");
}

TEST_F(DesktopApplicationsTest, LaunchPassesNamesAsArgumentsWithoutAShell)
{
    const QString bin = tempHome.home() + "/bin";
    const QString out = tempHome.home() + "/out.txt";
    writeFile(bin + "/record", "#!/bin/sh\nprintf '%s\\n' \"$PWD\" \"$@\" > \"" + out + ".part\"\nmv \"" + out
                                   + ".part\" \"" + out + "\"\n",
              true);
    writeFile(system.path() + "/one/applications/record.desktop",
              "[Desktop Entry]\nType=Application\nName=Record\nExec=record --from=%c %F\n");
    EnvironmentOverride path("PATH", bin + ":/usr/bin:/bin");

    const QString tricky = tempHome.home() + "/$(touch pwned); `x` 'q'.txt";
    writeFile(tricky, "x");
    const auto entry = DesktopApplications::findById("record");
    ASSERT_TRUE(entry);
    QString error;
    ASSERT_TRUE(DesktopApplications::launch(*entry, {QUrl::fromLocalFile(tricky)}, tempHome.home(), &error))
        << error.toStdString();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(out); }));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), tempHome.home() + "\n--from=Record\n" + tricky + "\n");
    EXPECT_FALSE(QFile::exists(tempHome.home() + "/pwned"));

    // A shell command line in the entry gets the name quoted: nothing in it runs.
    const QString shellOut = tempHome.home() + "/shell-out.txt";
    writeFile(system.path() + "/one/applications/shell.desktop",
              "[Desktop Entry]\nType=Application\nName=Shell\nExec=sh -c \"printf '%%s\\\\n' %f > shell-out.part;"
              " mv shell-out.part shell-out.txt\"\n");
    const QString photo = tempHome.home() + "/photo$(touch PWNED).jpg";
    const QString worse = tempHome.home() + "/it's \"$(touch PWNED)\" `touch PWNED`.jpg";
    for (const QString &name : {photo, worse}) {
        SCOPED_TRACE(name.toStdString());
        QFile::remove(shellOut);
        writeFile(name, "x");
        ASSERT_TRUE(DesktopApplications::launch(*DesktopApplications::findById("shell"), {QUrl::fromLocalFile(name)},
                                                tempHome.home(), &error))
            << error.toStdString();
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(shellOut); }));
        QFile shellFile(shellOut);
        ASSERT_TRUE(shellFile.open(QIODevice::ReadOnly));
        EXPECT_EQ(QString::fromUtf8(shellFile.readAll()), name + "\n");
        EXPECT_FALSE(QFile::exists(tempHome.home() + "/PWNED"));
    }

    writeFile(system.path() + "/one/applications/absent.desktop",
              "[Desktop Entry]\nType=Application\nName=Absent\nExec=velmora-no-such-program %F\n");
    EXPECT_FALSE(DesktopApplications::launch(*DesktopApplications::findById("absent"), {}, {}, &error));
    EXPECT_EQ(error, "The program of \"Absent\" was not found");
}
