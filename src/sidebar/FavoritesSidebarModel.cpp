#include "sidebar/FavoritesSidebarModel.h"

#include "filesystem/NaturalSortKey.h"
#include "platform/DirectoryEntries.h"
#include "platform/FileTags.h"
#include "platform/IconTheme.h"
#include "platform/MountTable.h"
#include "platform/NativePath.h"
#include "platform/SettingsStore.h"
#include "platform/UniqueFd.h"
#include "settings/FavoritesStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMutex>

#include <algorithm>

#include <fcntl.h>

#include <sys/stat.h>

namespace {

// Most home folders hold far fewer entries; the cap keeps a huge one from stalling start-up.
constexpr int MaxTagScanEntries = 500;

std::optional<QJsonArray> storedArray(const QString &key)
{
    const std::optional<QJsonDocument> document = SettingsStore::jsonValue(key);
    if (!document || !document->isArray())
        return std::nullopt;
    return document->array();
}

void storeArray(const QString &key, const QJsonArray &array)
{
    SettingsStore::setValue(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

QString lastComponentOrPath(const QUrl &url)
{
    // A local folder from its bytes, shown as the panes show it: never as a look-alike.
    if (url.isLocalFile()) {
        const QByteArray native = NativePath::fromUrl(url);
        const QByteArray name = NativePath::fileName(native);
        return NativePath::visibleName(name.isEmpty() ? native : name);
    }
    const QString path = url.path(QUrl::FullyDecoded);
    const QString name = QFileInfo(QDir::cleanPath(path)).fileName();
    return name.isEmpty() ? path : name;
}

QIcon volumeIcon(const MountTable::Volume &volume)
{
    const QString name = volume.isRemovable ? QStringLiteral("drive-removable-media") : QStringLiteral("drive-harddisk");
    QIcon icon = IconTheme::preferSymbolic(name);
    if (icon.isNull())
        icon = IconTheme::preferSymbolic(QStringLiteral("drive-harddisk"));
    return icon;
}

} // namespace

FavoritesSidebarModel::FavoritesSidebarModel(FavoritesStore &store)
    : m_store(store)
{
    for (SectionType section : SectionTypes::allCases())
        m_expandedSections.insert(section);
    loadExpandedSections();
}

void FavoritesSidebarModel::rebuildItems()
{
    m_items.clear();
    auto addGroup = [this](SectionType section, qsizetype count, const auto &appendRow) {
        if (count == 0)
            return;
        m_items.append(SidebarItem{section});
        if (m_expandedSections.contains(section)) {
            for (qsizetype i = 0; i < count; ++i)
                appendRow(i);
        }
    };
    addGroup(SectionType::devices, m_mountedVolumes.size(),
             [this](qsizetype i) { m_items.append(SidebarItem{m_mountedVolumes[i]}); });
    addGroup(SectionType::recentFolders, m_recentLocations.size(),
             [this](qsizetype i) { m_items.append(SidebarItem{m_recentLocations[i]}); });
    addGroup(SectionType::tags, m_fileTags.size(), [this](qsizetype i) { m_items.append(SidebarItem{m_fileTags[i]}); });
    const QList<Favorite> &favorites = m_store.favorites();
    addGroup(SectionType::favorites, favorites.size(),
             [this, &favorites](qsizetype i) { m_items.append(SidebarItem{favorites[i]}); });
}

// Expansion

void FavoritesSidebarModel::loadExpandedSections()
{
    // Stored as an array of strings. INI files keep a one-element array as a plain text and
    // an empty one as an invalid value; older versions wrote the array as JSON text.
    if (!SettingsStore::contains(expandedSectionsKey))
        return;
    const QVariant stored = SettingsStore::value(expandedSectionsKey);
    QStringList names;
    switch (stored.typeId()) {
    case QMetaType::UnknownType:
        break;
    case QMetaType::QStringList:
        names = stored.toStringList();
        break;
    case QMetaType::QString:
        if (stored.toString().startsWith(QLatin1Char('['))) {
            const std::optional<QJsonArray> array = storedArray(expandedSectionsKey);
            if (!array)
                return;
            for (const QJsonValue &value : *array) {
                if (!value.isString())
                    return; // not an array of strings: keep the default
                names.append(value.toString());
            }
        } else {
            names.append(stored.toString());
        }
        break;
    default:
        return;
    }
    QSet<SectionType> sections;
    for (const QString &name : std::as_const(names)) {
        if (const auto section = SectionTypes::fromRawValue(name))
            sections.insert(*section);
    }
    m_expandedSections = sections;
}

void FavoritesSidebarModel::toggleSection(SectionType section)
{
    if (m_expandedSections.contains(section))
        m_expandedSections.remove(section);
    else
        m_expandedSections.insert(section);
    QStringList names;
    // Declaration order, so the stored value does not change from run to run.
    for (SectionType each : SectionTypes::allCases()) {
        if (m_expandedSections.contains(each))
            names.append(SectionTypes::rawValue(each));
    }
    SettingsStore::setValue(expandedSectionsKey, names);
}

// Volumes

void FavoritesSidebarModel::setMountedVolumes(const QList<MountTable::Volume> &mounts)
{
    QList<MountedVolume> volumes;
    for (const MountTable::Volume &found : mounts) {
        MountedVolume volume;
        volume.url = QUrl::fromLocalFile(found.mountPoint);
        volume.name = found.name;
        volume.icon = volumeIcon(found);
        volume.isRemovable = found.isRemovable;
        volume.totalSize = found.totalSize;
        volume.freeSize = found.freeSize;
        volume.source = found.source;
        volumes.append(volume);
    }
    setMountedVolumes(std::move(volumes));
}

void FavoritesSidebarModel::setMountedVolumes(QList<MountedVolume> volumes)
{
    sortVolumes(volumes);
    m_mountedVolumes = std::move(volumes);
}

void FavoritesSidebarModel::sortVolumes(QList<MountedVolume> &volumes)
{
    std::stable_sort(volumes.begin(), volumes.end(), [](const MountedVolume &a, const MountedVolume &b) {
        const bool aRoot = a.url.path() == QLatin1String("/");
        const bool bRoot = b.url.path() == QLatin1String("/");
        if (aRoot != bRoot)
            return aRoot;
        return NaturalSortKey::compare(a.name, b.name) < 0;
    });
}

QString FavoritesSidebarModel::freeSpaceText(const MountedVolume &volume)
{
    const QLocale locale;
    return locale.formattedDataSize(volume.freeSize, 1, QLocale::DataSizeSIFormat) + QStringLiteral(" free of ")
           + locale.formattedDataSize(volume.totalSize, 1, QLocale::DataSizeSIFormat);
}

double FavoritesSidebarModel::usedRatio(const MountedVolume &volume)
{
    if (volume.totalSize < 1)
        return 0;
    return std::clamp(double(volume.totalSize - volume.freeSize) / double(volume.totalSize), 0.0, 1.0);
}

QColor FavoritesSidebarModel::usageColor(double ratio)
{
    if (ratio > 0.9)
        return QColor(0xFF, 0x3B, 0x30); // red
    if (ratio > 0.75)
        return QColor(0xFF, 0x95, 0x00); // orange
    return QColor(0x00, 0x7A, 0xFF);     // blue
}

// Recent folders

QString FavoritesSidebarModel::standardizedPath(const QUrl &url)
{
    // A local path by its bytes, one character each: a folder whose name is not UTF-8 and its
    // look-alike are two folders.
    if (url.isLocalFile())
        return QString::fromLatin1(NativePath::fromUrl(url));
    return QDir::cleanPath(url.path(QUrl::FullyDecoded));
}

void FavoritesSidebarModel::loadRecentLocations()
{
    m_recentLocations = storedRecentLocations();
}

QList<RecentLocation> FavoritesSidebarModel::storedRecentLocations()
{
    QList<RecentLocation> locations;
    const std::optional<QJsonArray> stored = storedArray(recentLocationsKey);
    if (!stored)
        return locations;
    for (const QJsonValue &value : *stored) {
        if (!value.isObject())
            return locations; // not an array of dictionaries
    }
    QSet<QString> seen;
    const qsizetype considered = std::min<qsizetype>(stored->size(), maxRecentLocations);
    for (qsizetype i = 0; i < considered; ++i) {
        const QJsonObject entry = stored->at(i).toObject();
        const QJsonValue urlValue = entry.value(QStringLiteral("url"));
        const QJsonValue timestamp = entry.value(QStringLiteral("timestamp"));
        if (!urlValue.isString() || !timestamp.isDouble())
            continue;
        const QUrl url(urlValue.toString(), QUrl::StrictMode);
        if (!url.isValid() || url.isEmpty())
            continue;
        const QString path = standardizedPath(url);
        if (path.isEmpty() || seen.contains(path))
            continue;
        // The path as stored, bytes and all, uncleaned: a spelling through a folder that has
        // gone ("gone/../f9") does not reach anything.
        const QByteArray spelled = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
        struct stat info {};
        const bool isFolder = url.isLocalFile() ? ::stat(spelled.constData(), &info) == 0 && S_ISDIR(info.st_mode)
                                                : QFileInfo(url.path(QUrl::FullyDecoded)).isDir();
        if (!isFolder)
            continue;
        // Only an accepted entry hides later spellings of its folder.
        seen.insert(path);
        const auto milliseconds = qint64(timestamp.toDouble() * 1000.0);
        locations.append(
            RecentLocation{url, lastComponentOrPath(url), QDateTime::fromMSecsSinceEpoch(milliseconds, Qt::UTC)});
    }
    return locations;
}

void FavoritesSidebarModel::saveRecentLocations() const
{
    storeRecentLocations(m_recentLocations);
}

void FavoritesSidebarModel::storeRecentLocations(const QList<RecentLocation> &locations)
{
    QJsonArray array;
    for (const RecentLocation &recent : locations) {
        array.append(QJsonObject{{QStringLiteral("url"), recent.url.toString(QUrl::FullyEncoded)},
                                 {QStringLiteral("timestamp"), double(recent.lastVisited.toMSecsSinceEpoch()) / 1000.0}});
    }
    storeArray(recentLocationsKey, array);
}

void FavoritesSidebarModel::addRecentLocation(const QUrl &folder)
{
    m_recentLocations = recordVisit(folder, QDateTime::currentDateTimeUtc());
}

void FavoritesSidebarModel::removeRecentLocation(const QUrl &folder)
{
    m_recentLocations = forgetVisits(folder);
}

namespace {

// Each window records its visits on a queue of its own; the stored list is one, so its read,
// merge and store happen under one lock, or two windows' visits at once would lose one.
QMutex &recentLocationsLock()
{
    static QMutex lock;
    return lock;
}

} // namespace

QList<RecentLocation> FavoritesSidebarModel::recordVisit(const QUrl &folder, const QDateTime &visited)
{
    return storeChanges({RecentLocationChange{folder, visited}});
}

QList<RecentLocation> FavoritesSidebarModel::forgetVisits(const QUrl &folder)
{
    return storeChanges({RecentLocationChange{folder, std::nullopt}});
}

QList<RecentLocation> FavoritesSidebarModel::storeChanges(const QList<RecentLocationChange> &changes)
{
    QMutexLocker locker(&recentLocationsLock());
    QList<RecentLocation> locations = storedRecentLocations();
    for (const RecentLocationChange &change : changes)
        applyChange(locations, change);
    storeRecentLocations(locations);
    return locations;
}

void FavoritesSidebarModel::applyChange(QList<RecentLocation> &locations, const RecentLocationChange &change)
{
    const QString path = standardizedPath(change.folder);
    locations.removeIf([&path](const RecentLocation &recent) { return standardizedPath(recent.url) == path; });
    if (!change.visited)
        return;
    locations.prepend(RecentLocation{change.folder, lastComponentOrPath(change.folder), *change.visited});
    if (locations.size() > maxRecentLocations)
        locations.resize(maxRecentLocations);
}

// Tags

QStringList FavoritesSidebarModel::readFileTagNames()
{
    QStringList names;
    const QByteArray home = QFile::encodeName(QDir::homePath());
    const UniqueFd folder(::open(home.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DirectoryEntries entries;
    if (!folder.isValid() || !entries.read(folder.get()))
        return names;
    // An entry that is a mount point is the root of another file system (a disk, a network
    // share): the home folder's own entry lies hidden under it. It is passed over without being
    // touched, as reading it may wake a disk or wait on a server that no longer answers.
    const QSet<QByteArray> mountPoints = MountTable::mountPointsIn(home);
    QList<QByteArray> paths;
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (!mountPoints.contains(entries.name(i)))
            paths.append(home + (home.endsWith('/') ? "" : "/") + entries.name(i));
    }
    std::sort(paths.begin(), paths.end());
    for (qsizetype i = 0; i < paths.size() && i < MaxTagScanEntries; ++i) {
        for (const QString &tag : FileTags::probe(paths[i].constData()).tags) {
            if (!names.contains(tag))
                names.append(tag);
        }
    }
    return names;
}

void FavoritesSidebarModel::setFileTagNames(const QStringList &names)
{
    m_fileTags.clear();
    for (const QString &raw : names) {
        qsizetype start = 0;
        qsizetype end = raw.size();
        while (start < end && (raw[start] == QLatin1Char(' ') || raw[start] == QLatin1Char('\t')))
            ++start;
        while (end > start && (raw[end - 1] == QLatin1Char(' ') || raw[end - 1] == QLatin1Char('\t')))
            --end;
        const QString name = raw.mid(start, end - start);
        if (!name.isEmpty())
            m_fileTags.append(FileTag{name, tagColor(name)});
    }
    if (!m_fileTags.isEmpty())
        return;
    for (const char *name : {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"})
        m_fileTags.append(FileTag{QString::fromLatin1(name), tagColor(QString::fromLatin1(name))});
}

std::optional<QColor> FavoritesSidebarModel::tagColor(const QString &name)
{
    const QString lower = name.toLower();
    if (lower == QLatin1String("red"))
        return QColor(0xFF, 0x3B, 0x30);
    if (lower == QLatin1String("orange"))
        return QColor(0xFF, 0x95, 0x00);
    if (lower == QLatin1String("yellow"))
        return QColor(0xFF, 0xCC, 0x00);
    if (lower == QLatin1String("green"))
        return QColor(0x34, 0xC7, 0x59);
    if (lower == QLatin1String("blue"))
        return QColor(0x00, 0x7A, 0xFF);
    if (lower == QLatin1String("purple"))
        return QColor(0xAF, 0x52, 0xDE);
    if (lower == QLatin1String("gray") || lower == QLatin1String("grey"))
        return QColor(0x8E, 0x8E, 0x93);
    return std::nullopt;
}
