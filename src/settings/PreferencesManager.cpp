/*
 * Holds per-folder sort, grouping and hidden-file choices in three hashes and the global switches
 * in plain fields, with the settings store behind them. Construction reads the stored values; the
 * three folder maps pass through loadMap, which drops entries it cannot decode and has the cleaned
 * map saved again. A folder setter changes one entry under its folderKey and rewrites that whole
 * map with saveMap, while a switch setter goes through setSwitch, which also notifies. The recent
 * repository list has no field here and is read from the store on each use.
 */
#include "settings/PreferencesManager.h"

#include "git/GitRemote.h"
#include "logging/AppLogger.h"
#include "platform/NotificationHub.h"
#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"
#include "settings/CodableSortDescriptor.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace {

using StandardOutput::printLine;

// Standard output has the reason; the log has it too, with what the user is left with.
void reportLoadFailure(const char *what, const QString &description, const QString &kept)
{
    const QString line = QStringLiteral("Failed to load %1 preferences: ").arg(QLatin1String(what)) + description;
    printLine(line);
    VLOG_WARNING(AppLogger::Category::General, line + QStringLiteral(" (") + kept + QLatin1Char(')'));
}

// For failures that make the whole value unusable. loadMap then returns false, so no caller saves
// an empty map over the stored text.
const QString noneKept = QStringLiteral("no folder's choice loaded; the stored value is left as it was");

// Decodes the JSON object stored under `key` entry by entry into `map`. A bad entry is
// dropped on its own, so one stray value cannot cost the user every other folder's choice;
// all reasons go into one line. Returns whether entries were dropped (the caller then
// writes the cleaned map back).
template<typename T, typename Decode>
bool loadMap(const QString &key, const char *what, QHash<QString, T> *map, Decode decode)
{
    QString error;
    const std::optional<QJsonDocument> document = SettingsStore::jsonValue(key, &error);
    // No document with an empty error passes silently; only a filled error is reported.
    if (!document) {
        if (!error.isEmpty())
            reportLoadFailure(what, error, noneKept);
        return false;
    }
    // Valid JSON can still be the wrong shape: an array stops here, before any entry is read.
    if (!document->isObject()) {
        reportLoadFailure(what, QStringLiteral("Expected a JSON object from folder paths to values"), noneKept);
        return false;
    }

    QStringList problems;
    const QJsonObject object = document->object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        // A fresh string for each entry, so the reason for one folder cannot carry over to the
        // next.
        QString error;
        if (const std::optional<T> value = decode(it.value(), &error))
            map->insert(it.key(), *value);
        else
            problems << QStringLiteral("%1 (folder \"%2\")").arg(error, it.key());
    }
    if (problems.isEmpty())
        return false;
    // With five stored entries of which two are bad, this says "kept 3 of 5". The count is right
    // because the constructor passes in a map that is still empty.
    reportLoadFailure(what, problems.join(QStringLiteral("; ")),
                      QStringLiteral("kept %1 of %2 folders' choices; the others are dropped from the stored map")
                          .arg(map->size())
                          .arg(object.size()));
    // True even if no entry survived; the caller then stores an empty object.
    return true;
}

// The encoder must produce what the matching decoder in loadMap accepts, or the entry is dropped
// at the next load. The stored object is replaced, not merged, so entries absent from `map`
// disappear.
template<typename T, typename Encode>
void saveMap(const QString &key, const QHash<QString, T> &map, Encode encode)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), encode(it.value()));
    // The whole map is one text under one key, so the slashes in folder paths never become part of
    // a settings key.
    SettingsStore::setValue(key, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// The type is checked first because toString() turns a number or an object into an empty string,
// which would hide the real reason.
std::optional<GroupBy> decodeGroupBy(const QJsonValue &value, QString *error)
{
    if (!value.isString()) {
        *error = QStringLiteral("Expected a GroupBy text");
        return std::nullopt;
    }
    const auto groupBy = groupByFromRawValue(value.toString());
    if (!groupBy)
        *error = QStringLiteral("Cannot initialize GroupBy from invalid String value ") + value.toString();
    return groupBy;
}

// Strict on purpose of the type: 1 or "true" is rejected. toBool() alone would read both as false
// and give the folder a choice that overrides the default.
std::optional<bool> decodeBool(const QJsonValue &value, QString *error)
{
    if (!value.isBool()) {
        *error = QStringLiteral("Expected a Boolean value");
        return std::nullopt;
    }
    return value.toBool();
}

} // namespace

PreferencesManager &PreferencesManager::shared()
{
    static PreferencesManager instance;
    return instance;
}

// The loads are independent, as each fills its own fields from its own keys. Construction can also
// write: a folder map that lost entries is saved before the next one is loaded.
PreferencesManager::PreferencesManager()
{
    loadSortPreferences();
    loadGroupingPreferences();
    m_mixFoldersAndFiles = SettingsStore::boolValue(mixFoldersAndFilesKey, false);
    m_defaultShowHiddenFiles = SettingsStore::boolValue(showHiddenFilesKey, false);
    loadShowHiddenFilesPreferences();
    loadLayoutPreferences();
}

// "/a/b//" becomes "/a/b" and "//" becomes "/"; the size test keeps the root from turning into an
// empty key. Nothing else is normalised, so a relative path or one with ".." gets a key of its
// own. Every read and write of the folder maps must use this form to meet the same entry.
QString PreferencesManager::folderKey(const QString &folderPath)
{
    QString key = folderPath;
    while (key.size() > 1 && key.endsWith(QLatin1Char('/')))
        key.chop(1);
    return key;
}

std::optional<SortDescriptor> PreferencesManager::sortDescriptor(const QString &folderPath) const
{
    const auto it = m_sortPreferences.constFind(folderKey(folderPath));
    if (it == m_sortPreferences.constEnd())
        return std::nullopt;
    return *it;
}

void PreferencesManager::setSortDescriptor(const QString &folderPath, const SortDescriptor &descriptor)
{
    m_sortPreferences.insert(folderKey(folderPath), descriptor);
    saveSortPreferences();
}

// A folder without an entry and one stored as `none` give the same answer here;
// groupingPreferences() tells them apart.
GroupBy PreferencesManager::groupBy(const QString &folderPath) const
{
    return m_groupingPreferences.value(folderKey(folderPath), GroupBy::none);
}

// Choosing `none` stores an entry instead of removing the old one.
void PreferencesManager::setGroupBy(const QString &folderPath, GroupBy groupBy)
{
    m_groupingPreferences.insert(folderKey(folderPath), groupBy);
    saveGroupingPreferences();
}

// Once a folder has an entry, the default no longer affects it, even if the two are equal.
bool PreferencesManager::showHiddenFiles(const QString &folderPath) const
{
    return m_showHiddenFilesPreferences.value(folderKey(folderPath), m_defaultShowHiddenFiles);
}

void PreferencesManager::setShowHiddenFiles(const QString &folderPath, bool show)
{
    m_showHiddenFilesPreferences.insert(folderKey(folderPath), show);
    saveShowHiddenFilesPreferences();
}

// Starts from the effective value: with no entry and a default of false, the first call stores
// true and the second stores false. The folder keeps its entry after that and does not go back to
// following the default.
bool PreferencesManager::toggleShowHiddenFiles(const QString &folderPath)
{
    const bool show = !showHiddenFiles(folderPath);
    setShowHiddenFiles(folderPath, show);
    return show;
}

// The field and the store are updated before the post, so an observer that reads either one while
// handling the notification finds the new value. The notification has no sender and carries the
// value under `userInfoKey`.
void PreferencesManager::setSwitch(bool *field, bool value, const QString &key, const QString &notification,
                                   const QString &userInfoKey)
{
    *field = value;
    SettingsStore::setValue(key, value);
    NotificationHub::shared().post(notification, nullptr, {{userInfoKey, value}});
}

// This and the other switch setters differ only in what they hand to setSwitch. The notification
// name and user-info key are plain texts that observers must match exactly.
void PreferencesManager::setMixFoldersAndFiles(bool value)
{
    setSwitch(&m_mixFoldersAndFiles, value, mixFoldersAndFilesKey, QStringLiteral("MixFoldersAndFilesChanged"),
              QStringLiteral("mixFoldersAndFiles"));
}

void PreferencesManager::setShowToolbar(bool value)
{
    setSwitch(&m_showToolbar, value, showToolbarKey, QStringLiteral("ShowToolbarChanged"),
              QStringLiteral("showToolbar"));
}

void PreferencesManager::setShowStatusBar(bool value)
{
    setSwitch(&m_showStatusBar, value, showStatusBarKey, QStringLiteral("ShowStatusBarChanged"),
              QStringLiteral("showStatusBar"));
}

void PreferencesManager::setShowSidebar(bool value)
{
    setSwitch(&m_showSidebar, value, showSidebarKey, QStringLiteral("ShowSidebarChanged"),
              QStringLiteral("showSidebar"));
}

void PreferencesManager::setShowPreviewPane(bool value)
{
    setSwitch(&m_showPreviewPane, value, showPreviewPaneKey, QStringLiteral("ShowPreviewPaneChanged"),
              QStringLiteral("showPreviewPane"));
}

void PreferencesManager::setShowDualPane(bool value)
{
    setSwitch(&m_showDualPane, value, showDualPaneKey, QStringLiteral("ShowDualPaneChanged"),
              QStringLiteral("showDualPane"));
}

void PreferencesManager::setHorizontalPanes(bool value)
{
    setSwitch(&m_horizontalPanes, value, horizontalPanesKey, QStringLiteral("HorizontalPanesChanged"),
              QStringLiteral("horizontalPanes"));
}

void PreferencesManager::loadSortPreferences()
{
    // Decodes in two steps, stored record first and then the descriptor; fromJson fills `error`
    // when the first step fails.
    const auto decode = [](const QJsonValue &value, QString *error) -> std::optional<SortDescriptor> {
        const auto record = CodableSortDescriptor::fromJson(value, error);
        if (!record)
            return std::nullopt;
        return record->toSortDescriptor();
    };
    // Saving right after a drop keeps the same bad entries from being reported again at the next
    // start.
    if (loadMap(sortPreferencesKey, "sort", &m_sortPreferences, decode))
        saveSortPreferences();
}

void PreferencesManager::loadGroupingPreferences()
{
    if (loadMap(groupingPreferencesKey, "grouping", &m_groupingPreferences, decodeGroupBy))
        saveGroupingPreferences();
}

void PreferencesManager::loadShowHiddenFilesPreferences()
{
    if (loadMap(showHiddenFilesPreferencesKey, "show hidden files", &m_showHiddenFilesPreferences, decodeBool))
        saveShowHiddenFilesPreferences();
}

// The second argument applies when nothing is stored. These values repeat the field initialisers
// in the class, so a changed default belongs in both places.
void PreferencesManager::loadLayoutPreferences()
{
    m_showToolbar = SettingsStore::boolValue(showToolbarKey, true);
    m_showStatusBar = SettingsStore::boolValue(showStatusBarKey, true);
    m_showSidebar = SettingsStore::boolValue(showSidebarKey, true);
    m_showPreviewPane = SettingsStore::boolValue(showPreviewPaneKey, false);
    m_previewPaneWidth = SettingsStore::doubleValue(previewPaneWidthKey, 300);
    m_showDualPane = SettingsStore::boolValue(showDualPaneKey, true);
    m_horizontalPanes = SettingsStore::boolValue(horizontalPanesKey, false);
}

void PreferencesManager::saveSortPreferences()
{
    saveMap(sortPreferencesKey, m_sortPreferences,
            [](const SortDescriptor &d) { return CodableSortDescriptor::from(d).toJson(); });
}

void PreferencesManager::saveGroupingPreferences()
{
    // Stores the raw text that decodeGroupBy reads back; renaming a raw value makes older entries
    // undecodable.
    saveMap(groupingPreferencesKey, m_groupingPreferences, [](GroupBy g) { return rawValue(g); });
}

void PreferencesManager::saveShowHiddenFilesPreferences()
{
    saveMap(showHiddenFilesPreferencesKey, m_showHiddenFilesPreferences, [](bool show) { return show; });
}

QStringList PreferencesManager::recentRepositoryURLs() const
{
    // INI files keep a one-element list as a plain text.
    const QVariant stored = SettingsStore::value(recentRepositoryURLsKey);
    switch (stored.typeId()) {
    case QMetaType::QStringList:
        return stored.toStringList();
    case QMetaType::QString:
        return {stored.toString()};
    // Nothing stored, or a value of another type, counts as an empty list.
    default:
        return {};
    }
}

void PreferencesManager::addRecentRepositoryURL(const QString &address)
{
    // A token or password in the address never lands in the settings file.
    const QString url = GitRemote::withoutCredentials(address);
    // Credentials are already gone, so one address used with two different tokens is still one
    // entry.
    QStringList urls = recentRepositoryURLs();
    // Removing before prepending moves a known address instead of duplicating it: adding C to A,
    // B, C gives C, A, B.
    urls.removeAll(url);
    urls.prepend(url);
    // Only a new address can push a full list to 21, and the oldest one at the end is then cut.
    if (urls.size() > maxRecentRepositoryURLs)
        urls.resize(maxRecentRepositoryURLs);
    SettingsStore::setValue(recentRepositoryURLsKey, urls);
}
