/*
 * Keeps the user's choice of application for each kind of external work, stores it in the settings
 * as JSON text, and finds a default when nothing is chosen. The constructor fills the map of
 * choices; callers may then edit it directly, and their edits last only if they save. A lookup
 * tries the map first and then searches the known applications. Loading replaces the map as a
 * whole and writes it back when some stored pairs could not be read.
 */
#include "settings/ExternalToolsManager.h"

#include "logging/AppLogger.h"
#include "platform/DesktopApplications.h"
#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

using StandardOutput::printLine;

} // namespace

ExternalToolsManager &ExternalToolsManager::shared()
{
    // Created on first use, which also reads the stored choices.
    static ExternalToolsManager instance;
    return instance;
}

ExternalToolsManager::ExternalToolsManager()
{
    // A virtual call made in a constructor runs this class's version, so a subclass's override is
    // not used here.
    loadPreferences();
}

std::optional<ExternalApp> ExternalToolsManager::preferredApp(ExternalTool tool) const
{
    if (const auto it = m_toolPreferences.find(tool); it != m_toolPreferences.end())
        return it->second;
    // Detection keeps the priority order, so the first entry is the default. If KDiff3 and Kompare
    // are the only known diff tools installed, KDiff3 is returned.
    const QList<ExternalApp> installed = detectInstalledApps(tool);
    if (installed.isEmpty())
        return std::nullopt;
    return installed.first();
}

QList<ExternalApp> ExternalToolsManager::detectInstalledApps(ExternalTool tool)
{
    QList<ExternalApp> apps;
    for (const KnownApp &known : ExternalTools::knownApps(tool)) {
        std::optional<ExternalApp> found;
        // A desktop entry is preferred to a bare program, and the first id that has one ends the
        // search.
        for (const QString &id : known.desktopIds) {
            if (const auto entry = DesktopApplications::findById(id)) {
                // The name comes from the known list, while the path and id are those of the entry
                // that matched.
                found = ExternalApp{known.name, entry->filePath, id};
                break;
            }
        }
        if (!found) {
            const QString program = DesktopApplications::findExecutable(known.executable);
            // Here the path is the executable, yet an id is still recorded: meld found only on
            // PATH gets org.gnome.Meld. An application with neither an entry nor a program is left
            // out.
            if (!program.isEmpty())
                found = ExternalApp{known.name, program, known.desktopIds.first()};
        }
        if (found)
            apps << *found;
    }
    return apps;
}

ExternalApp ExternalToolsManager::appForPath(const QString &path)
{
    const QFileInfo info(path);
    // An entry that does not parse, or has an empty name, falls through and is described by its
    // file name like any other file.
    if (info.suffix() == QLatin1String("desktop")) {
        if (const auto entry = DesktopEntry::parseFile(path); entry && !entry->name.isEmpty()) {
            const QString id = DesktopApplications::idForFile(path);
            return ExternalApp{entry->name, path, id.isEmpty() ? std::nullopt : std::optional<QString>(id)};
        }
    }
    return ExternalApp{info.fileName(), path, std::nullopt};
}

QStringList ExternalToolsManager::terminalArguments(const ExternalApp &terminal, const QString &folder)
{
    const QString id = terminal.bundleIdentifier.value_or(QString());
    // Both id and file name are compared, because an application chosen by browsing may have no
    // id: the path /usr/bin/konsole is recognised by "konsole" alone.
    const QString program = QFileInfo(terminal.path).fileName();
    // Option and folder form one argument here; the other branches pass them as two.
    if (id == QLatin1String("org.gnome.Terminal") || program == QLatin1String("gnome-terminal"))
        return {QStringLiteral("--working-directory=") + folder};
    if (id == QLatin1String("org.kde.konsole") || program == QLatin1String("konsole"))
        return {QStringLiteral("--workdir"), folder};
    if (id == QLatin1String("kitty") || program == QLatin1String("kitty"))
        return {QStringLiteral("--directory"), folder};
    // Leaving out the first letter lets one test match ids with either capitalisation, such as
    // Alacritty and org.alacritty.Alacritty.
    if (id.contains(QLatin1String("lacritty")) || program == QLatin1String("alacritty"))
        return {QStringLiteral("--working-directory"), folder};
    return {};
}

void ExternalToolsManager::loadPreferences()
{
    // Standard output has the reason; the log has it too, with what the user is left with.
    const auto fail = [](const QString &description, const QString &kept) {
        const QString line = QStringLiteral("Failed to load tool preferences: ") + description;
        printLine(line);
        VLOG_WARNING(AppLogger::Category::General, line + QStringLiteral(" (") + kept + QLatin1Char(')'));
    };
    QString error;
    // Without a document, an empty `error` is what separates an absent value from an unreadable
    // one.
    const std::optional<QJsonDocument> document = SettingsStore::jsonValue(toolPreferencesKey, &error);
    if (!document && error.isEmpty())
        return; // no choices stored: the map stays as it is
    if (!document || !document->isArray()) {
        // This path does not save, so the unreadable text stays in the settings until the next
        // save replaces it.
        m_toolPreferences.clear();
        fail(!document ? error : QStringLiteral("Expected an array of tools and applications"),
             QStringLiteral("no choice loaded; every tool uses its default application"));
        return;
    }

    // Tools and applications alternate; a pair that cannot be read is dropped on its own.
    std::map<ExternalTool, ExternalApp> map;
    QStringList problems;
    const QJsonArray array = document->array();
    // Stepping by two keeps later pairs aligned, as a bad key also skips its application. In
    // ["terminal", {...}, "foo", {...}] the index is 0, then 2, and the second pair is reported as
    // pair 1.
    for (qsizetype i = 0; i < array.size(); i += 2) {
        const QJsonValue key = array.at(i);
        const auto tool = ExternalTools::fromRawValue(key.toString());
        QString error;
        if (!key.isString() || !tool) {
            problems << QStringLiteral("pair %1: %2 is not a tool").arg(i / 2).arg(
                key.isString() ? "\"" + key.toString() + "\"" : QStringLiteral("the key"));
            continue;
        }
        // An array of odd length ends in a lone tool; this test keeps at(i + 1) within range.
        if (i + 1 >= array.size()) {
            problems << QStringLiteral("pair %1: the tool \"%2\" has no application").arg(i / 2).arg(key.toString());
            continue;
        }
        if (const auto app = ExternalApp::fromJson(array.at(i + 1), &error))
            map[*tool] = *app;
        else
            problems << QStringLiteral("pair %1: %2").arg(i / 2).arg(error);
    }
    // Replaced only once the whole array has been read. If a tool occurs twice, its last readable
    // application wins.
    m_toolPreferences = std::move(map);
    if (!problems.isEmpty()) {
        // Adding one before halving counts a lone tool at the end as a choice: five entries make
        // three.
        fail(problems.join(QStringLiteral("; ")),
             QStringLiteral("kept %1 of %2 choices; the others are dropped from the stored list")
                 .arg(m_toolPreferences.size())
                 .arg((array.size() + 1) / 2));
        savePreferences();
    }
}

void ExternalToolsManager::savePreferences()
{
    QJsonArray array;
    // The map is sorted by enum value, so equal choices give the same text in whatever order they
    // were made. Key and application alternate, as loadPreferences expects.
    for (const auto &[tool, app] : m_toolPreferences) {
        array.append(ExternalTools::rawValue(tool));
        array.append(app.toJson());
    }
    SettingsStore::setValue(toolPreferencesKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}
