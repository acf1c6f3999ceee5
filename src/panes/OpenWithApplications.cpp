#include "panes/OpenWithApplications.h"

#include "platform/AppPaths.h"
#include "platform/DesktopApplications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QMimeDatabase>
#include <QSet>

namespace {

// The keys of one group of a desktop-style file, values split at ';'.
using Group = QHash<QString, QStringList>;

QHash<QString, Group> readGroups(const QString &path, const QSet<QString> &wanted)
{
    QHash<QString, Group> groups;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return groups;
    QString current;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = line.mid(1, line.size() - 2);
            continue;
        }
        if (!wanted.contains(current))
            continue;
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        const QString key = line.left(equals).trimmed();
        QStringList values = line.mid(equals + 1).split(QLatin1Char(';'), Qt::SkipEmptyParts);
        for (QString &value : values)
            value = value.trimmed();
        groups[current][key] += values;
    }
    return groups;
}

QStringList splitPath(const QString &variable, const QString &fallback)
{
    QString value = qEnvironmentVariable(variable.toLatin1().constData());
    if (value.isEmpty())
        value = fallback;
    return value.split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

QString withoutSuffix(QString id)
{
    if (id.endsWith(QLatin1String(".desktop")))
        id.chop(8);
    return id;
}

struct Associations {
    QHash<QString, QStringList> defaults;
    QHash<QString, QStringList> added;
    QHash<QString, QSet<QString>> removed;
};

Associations readAssociations()
{
    static const QString defaultsGroup = QStringLiteral("Default Applications");
    static const QString addedGroup = QStringLiteral("Added Associations");
    static const QString removedGroup = QStringLiteral("Removed Associations");
    Associations associations;
    for (const QString &list : OpenWithApplications::mimeAppsLists()) {
        const auto groups = readGroups(list, {defaultsGroup, addedGroup, removedGroup});
        for (auto it = groups.value(defaultsGroup).cbegin(); it != groups.value(defaultsGroup).cend(); ++it)
            associations.defaults[it.key()] += it.value();
        for (auto it = groups.value(addedGroup).cbegin(); it != groups.value(addedGroup).cend(); ++it)
            associations.added[it.key()] += it.value();
        for (auto it = groups.value(removedGroup).cbegin(); it != groups.value(removedGroup).cend(); ++it) {
            for (const QString &id : it.value())
                associations.removed[it.key()].insert(withoutSuffix(id));
        }
    }
    return associations;
}

// Desktop-entry ids by the MIME types they name, in folder order; the first file of an id wins.
QHash<QString, QStringList> entriesByType()
{
    static const QString entryGroup = QStringLiteral("Desktop Entry");
    QHash<QString, QStringList> byType;
    QSet<QString> seen;
    for (const QString &folder : DesktopApplications::applicationFolders()) {
        QStringList files;
        QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        files.sort();
        for (const QString &path : files) {
            const QString id = DesktopApplications::idForFile(path);
            if (id.isEmpty() || seen.contains(id))
                continue;
            seen.insert(id);
            const auto groups = readGroups(path, {entryGroup});
            for (const QString &type : groups.value(entryGroup).value(QStringLiteral("MimeType")))
                byType[type].append(id);
        }
    }
    return byType;
}

} // namespace

QStringList OpenWithApplications::mimeAppsLists()
{
    QStringList desktops;
    for (const QString &desktop : qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'), Qt::SkipEmptyParts))
        desktops.append(desktop.toLower());

    QStringList configFolders{AppPaths::configHome()};
    configFolders += splitPath(QStringLiteral("XDG_CONFIG_DIRS"), QStringLiteral("/etc/xdg"));
    QStringList dataFolders{AppPaths::dataHome() + QStringLiteral("/applications")};
    for (const QString &folder : splitPath(QStringLiteral("XDG_DATA_DIRS"), QStringLiteral("/usr/local/share:/usr/share")))
        dataFolders.append(QDir::cleanPath(folder) + QStringLiteral("/applications"));

    QStringList lists;
    for (const QString &folder : configFolders + dataFolders) {
        if (folder.isEmpty() || folder.startsWith(QLatin1Char('/')) == false)
            continue;
        for (const QString &desktop : desktops)
            lists.append(folder + QLatin1Char('/') + desktop + QStringLiteral("-mimeapps.list"));
        lists.append(folder + QStringLiteral("/mimeapps.list"));
    }
    lists.removeDuplicates();
    return lists;
}

QList<DesktopEntry> OpenWithApplications::forFile(const QUrl &url, int limit)
{
    QList<DesktopEntry> entries;
    if (!url.isLocalFile() || limit <= 0)
        return entries;
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(url.toLocalFile());
    if (!mime.isValid())
        return entries;
    QStringList types{mime.name()};
    types += mime.aliases();
    types += mime.allAncestors();

    const Associations associations = readAssociations();
    const QHash<QString, QStringList> byType = entriesByType();
    QSet<QString> taken;
    for (const QString &type : types) {
        const QSet<QString> removed = associations.removed.value(type);
        const QStringList explicitIds = associations.defaults.value(type) + associations.added.value(type);
        const QStringList listedIds = byType.value(type);
        for (qsizetype i = 0; i < explicitIds.size() + listedIds.size(); ++i) {
            const bool listed = i >= explicitIds.size();
            const QString id = withoutSuffix(listed ? listedIds[i - explicitIds.size()] : explicitIds[i]);
            if (taken.contains(id) || removed.contains(id))
                continue;
            taken.insert(id);
            std::optional<DesktopEntry> entry = DesktopApplications::findById(id);
            // Entries that hide themselves from menus are offered only when chosen explicitly.
            if (!entry || (listed && entry->noDisplay))
                continue;
            entries.append(*entry);
            if (entries.size() >= limit)
                return entries;
        }
    }
    return entries;
}
