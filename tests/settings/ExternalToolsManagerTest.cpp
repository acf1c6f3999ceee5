/*
 * Checks how external tools are found, chosen, stored and given their arguments. The fixture
 * points the data folder and PATH at one temporary directory, so a test decides what is installed
 * by writing desktop entries and programs into it. Choices are made by editing a manager's
 * preference map and saving it, then read back through a second manager or straight from the
 * stored JSON text. Damaged text is stored before a manager is built, since building one is what
 * loads it.
 */
#include "settings/ExternalToolsManager.h"

#include "platform/SettingsStore.h"
#include "support/EnvironmentOverride.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <memory>

namespace {

// The setting that holds the choices as JSON text; the tests read and damage it directly.
const QString key = QStringLiteral("Velmora.ExternalTools");

void writeFile(const QString &path, const QString &text, bool executable = false)
{
    // Creates missing parent folders, such as the applications folder that the first desktop entry
    // needs.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    file.close();
    // Set for programs meant to be found on PATH; desktop entries are written without it.
    if (executable)
        file.setPermissions(file.permissions() | QFile::ExeOwner);
}

QString loadPrinting(std::unique_ptr<ExternalToolsManager> *manager)
{
    // Loading happens in the constructor, so the capture has to surround it. The manager goes out
    // through the pointer because the return value carries the printed text.
    testing::internal::CaptureStdout();
    *manager = std::make_unique<ExternalToolsManager>();
    return QString::fromStdString(testing::internal::GetCapturedStdout());
}

} // namespace

// Applications come only from a temporary data folder and a temporary PATH.
class ExternalToolsManagerTest : public TempHomeTest
{
protected:
    ExternalToolsManagerTest()
        : dataDirs("XDG_DATA_DIRS", system.path()), path("PATH", system.path() + "/bin")
    {
        QDir().mkpath(system.path() + "/bin");
    }

    QString desktopFile(const QString &id) const { return system.path() + "/applications/" + id + ".desktop"; }
    void installEntry(const QString &id, const QString &name, const QString &extra = {}) const
    {
        // The extra text lands at the end of the entry, so it has to be made of whole lines with
        // their own newline, such as "Hidden=true\n".
        writeFile(desktopFile(id), "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + name + " %F\n" + extra);
    }
    QString installProgram(const QString &name) const
    {
        const QString program = system.path() + "/bin/" + name;
        writeFile(program, "#!/bin/sh\n", true);
        return program;
    }

    // Must be declared before the two overrides: members are built in this order, and both
    // overrides take their value from its path. On the way out the overrides are destroyed first,
    // while the directory still exists.
    QTemporaryDir system;
    EnvironmentOverride dataDirs;
    EnvironmentOverride path;
};

TEST_F(ExternalToolsManagerTest, KindsAndTheirKnownApplications)
{
    EXPECT_EQ(ExternalTools::allCases(), (QList<ExternalTool>{ExternalTool::textEditor, ExternalTool::diffTool,
                                                               ExternalTool::terminal, ExternalTool::compressionTool}));
    for (ExternalTool tool : ExternalTools::allCases())
        EXPECT_EQ(ExternalTools::fromRawValue(ExternalTools::rawValue(tool)), tool);
    EXPECT_FALSE(ExternalTools::fromRawValue("TextEditor"));
    EXPECT_EQ(ExternalTools::displayName(ExternalTool::compressionTool), "Compression Tool");
    // The sizes are fixed here, so adding or removing a known application means changing these
    // numbers as well.
    EXPECT_EQ(ExternalTools::knownApps(ExternalTool::textEditor).size(), 8);
    EXPECT_EQ(ExternalTools::knownApps(ExternalTool::diffTool).size(), 6);
    EXPECT_EQ(ExternalTools::knownApps(ExternalTool::terminal).size(), 6);
    EXPECT_EQ(ExternalTools::knownApps(ExternalTool::compressionTool).size(), 5);
}

TEST_F(ExternalToolsManagerTest, PreferredAppFallsBackToTheFirstInstalledKnownApp)
{
    ExternalToolsManager manager;
    // Nothing is installed yet. The same manager finds the entries added below, so applications
    // are looked up at the call and not remembered from construction.
    EXPECT_FALSE(manager.preferredApp(ExternalTool::diffTool));

    installEntry("p4merge", "P4Merge");
    installEntry("org.kde.kdiff3", "KDiff3");
    installEntry("org.gnome.Meld", "Meld", "TryExec=meld\n"); // its program is not installed
    installEntry("org.kde.kompare", "Kompare", "Hidden=true\n");
    auto preferred = manager.preferredApp(ExternalTool::diffTool);
    ASSERT_TRUE(preferred);
    // KDiff3 is chosen although P4Merge was installed first: the order of the known list decides,
    // not the order of installation.
    EXPECT_EQ(*preferred, (ExternalApp{"KDiff3", desktopFile("org.kde.kdiff3"), QString("org.kde.kdiff3")}));
    // P4Merge and KDiff3 remain. Meld drops out because its TryExec program is missing, Kompare
    // because its entry is hidden.
    EXPECT_EQ(manager.detectInstalledApps(ExternalTool::diffTool).size(), 2);

    // A program on PATH counts as installed too.
    const QString bcompare = installProgram("bcompare");
    // Beyond Compare comes before KDiff3 in the known list, so it takes over. Found as a program,
    // it carries the program's path and has the program's name as identifier.
    preferred = manager.preferredApp(ExternalTool::diffTool);
    ASSERT_TRUE(preferred);
    EXPECT_EQ(*preferred, (ExternalApp{"Beyond Compare", bcompare, QString("bcompare")}));

    // A choice wins as stored, even one no list knows and whose file is gone.
    const ExternalApp chosen{"My Diff", "/nowhere/mydiff", std::nullopt};
    // The map is handed out by reference, so this changes the manager itself. Saving is what lets
    // the newly built manager below see the choice.
    manager.toolPreferences()[ExternalTool::diffTool] = chosen;
    manager.savePreferences();
    EXPECT_EQ(manager.preferredApp(ExternalTool::diffTool), chosen);
    EXPECT_EQ(ExternalToolsManager().preferredApp(ExternalTool::diffTool), chosen);

    // "None" removes the choice: the fallback comes back.
    manager.toolPreferences().erase(ExternalTool::diffTool);
    manager.savePreferences();
    EXPECT_EQ(manager.preferredApp(ExternalTool::diffTool)->name, "Beyond Compare");
    // Saving an empty map writes an empty list; the setting itself is not removed.
    EXPECT_EQ(SettingsStore::value(key).toString(), "[]");
    // With neither a choice nor an installed application for the tool, the result is empty.
    EXPECT_FALSE(manager.preferredApp(ExternalTool::terminal));
}

TEST_F(ExternalToolsManagerTest, ChoicesAreStoredAsAlternatingToolsAndApps)
{
    ExternalToolsManager manager;
    manager.toolPreferences()[ExternalTool::terminal] = ExternalApp{"Kitty", "/usr/bin/kitty", QString("kitty")};
    manager.toolPreferences()[ExternalTool::textEditor] = ExternalApp{"ed", "/bin/ed", std::nullopt};
    manager.savePreferences();

    const QString text = SettingsStore::value(key).toString();
    EXPECT_FALSE(text.contains('\n'));
    const QJsonArray array = QJsonDocument::fromJson(text.toUtf8()).array();
    ASSERT_EQ(array.size(), 4);
    // Walks over pairs: tools at 0 and 2, their applications at 1 and 3. The tool's name selects
    // the expected object, so the test does not depend on which pair was written first.
    for (qsizetype i = 0; i < 4; i += 2) {
        const QJsonObject app = array.at(i + 1).toObject();
        // An application without an identifier has that key left out, not written as null.
        if (array.at(i).toString() == "terminal")
            EXPECT_EQ(app, (QJsonObject{{"name", "Kitty"}, {"path", "/usr/bin/kitty"}, {"bundleIdentifier", "kitty"}}));
        else
            EXPECT_EQ(app, (QJsonObject{{"name", "ed"}, {"path", "/bin/ed"}}));
    }
    ExternalToolsManager loaded;
    EXPECT_EQ(loaded.toolPreferences(), manager.toolPreferences());
}

TEST_F(ExternalToolsManagerTest, AnUnreadablePairLosesOnlyItself)
{
    struct Case {
        const char *what;
        const char *bad;
    };
    const QList<Case> cases = {
        {"unknown tool", R"("hexEditor",{"name":"Hex","path":"/bin/hex"})"},
        {"application without a path", R"("diffTool",{"name":"Meld"})"},
        {"key that is not text", R"(7,{"name":"Meld","path":"/bin/meld"})"},
        {"identifier that is not text", R"("diffTool",{"name":"Meld","path":"/bin/meld","bundleIdentifier":3})"},
        {"tool without an application", R"("diffTool")"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        TempHome home;
        // The good pair comes first, so the bad one is pair 1, counted from zero. In the last case
        // the list has three elements, and pair 1 is a tool with nothing after it.
        SettingsStore::setValue(key, QString(R"(["terminal",{"name":"Kitty","path":"/usr/bin/kitty"},)") + c.bad + "]");
        std::unique_ptr<ExternalToolsManager> manager;
        const QString printed = loadPrinting(&manager);
        EXPECT_TRUE(printed.startsWith("Failed to load tool preferences: pair 1")) << printed.toStdString();
        // Stops the test before at(), which throws when the tool is missing.
        ASSERT_EQ(manager->toolPreferences().size(), 1u);
        EXPECT_EQ(manager->toolPreferences().at(ExternalTool::terminal).name, "Kitty");
        // The cleaned map was stored: the next load is silent.
        std::unique_ptr<ExternalToolsManager> next;
        EXPECT_EQ(loadPrinting(&next), "");
        EXPECT_EQ(next->toolPreferences(), manager->toolPreferences());
    }

    // A value that is no list at all: no choices this run, and the value stays stored.
    SettingsStore::setValue(key, "{\"terminal\":");
    std::unique_ptr<ExternalToolsManager> manager;
    // The text breaks off after the colon, so no pair can be rescued. Unlike after a single bad
    // pair, nothing is written back, and an empty list does not replace what was stored.
    EXPECT_TRUE(loadPrinting(&manager).startsWith("Failed to load tool preferences: The data is not valid JSON"));
    EXPECT_TRUE(manager->toolPreferences().empty());
    EXPECT_EQ(SettingsStore::value(key).toString(), "{\"terminal\":");
}

TEST_F(ExternalToolsManagerTest, BrowsedApplicationsAndTerminalArguments)
{
    installEntry("org.example.Editor", "Example Editor");
    // An entry in the applications folder of a data directory gets its file name without the
    // suffix as identifier. The loose entry below still gives its name but has no identifier, and
    // a path that is no desktop entry is named after its last part.
    EXPECT_EQ(ExternalToolsManager::appForPath(desktopFile("org.example.Editor")),
              (ExternalApp{"Example Editor", desktopFile("org.example.Editor"), QString("org.example.Editor")}));
    const QString loose = tempHome.home() + "/loose.desktop";
    writeFile(loose, "[Desktop Entry]\nType=Application\nName=Loose\nExec=loose\n");
    EXPECT_EQ(ExternalToolsManager::appForPath(loose), (ExternalApp{"Loose", loose, std::nullopt}));
    EXPECT_EQ(ExternalToolsManager::appForPath("/opt/tools/mytool"), (ExternalApp{"mytool", "/opt/tools/mytool", std::nullopt}));

    struct Case {
        ExternalApp terminal;
        QStringList expected;
    };
    // The folder contains a space and must stay inside one argument, without quotes. GNOME
    // Terminal takes option and folder joined by an equals sign, the next three as two arguments.
    // Kitty has no identifier here, so it must be recognised by its name or path. Hyper is not
    // among the terminals with a known option and gets no arguments.
    const QList<Case> cases = {
        {{"GNOME Terminal", "/usr/share/applications/org.gnome.Terminal.desktop", QString("org.gnome.Terminal")},
         {"--working-directory=/w d"}},
        {{"Konsole", "/usr/bin/konsole", QString("org.kde.konsole")}, {"--workdir", "/w d"}},
        {{"Kitty", "/usr/bin/kitty", std::nullopt}, {"--directory", "/w d"}},
        {{"Alacritty", "/x/Alacritty.desktop", QString("Alacritty")}, {"--working-directory", "/w d"}},
        {{"Hyper", "/usr/bin/hyper", QString("hyper")}, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExternalToolsManager::terminalArguments(c.terminal, "/w d"), c.expected) << c.terminal.name.toStdString();
}
