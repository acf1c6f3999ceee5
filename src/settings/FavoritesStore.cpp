/*
 * Keeps three lists, the favourites, their groups and the workspaces, each stored as a JSON array
 * under its own settings key. Encoders turn records into JSON for writing, and decoders read them
 * back one by one, reporting the first bad member of each. A list with dropped or repaired records
 * is written back at once, while a value that is not an array is left alone. Each change reloads
 * its list, edits it and saves it, so it starts from what is stored. Saving favourites also posts
 * a notification, on which the store itself reloads them.
 */
#include "settings/FavoritesStore.h"

#include "logging/AppLogger.h"
#include "platform/SettingsStore.h"
#include "platform/StandardOutput.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStandardPaths>

#include <cmath>
#include <cstdio>
#include <functional>
#include <pwd.h>
#include <unistd.h>

namespace {

using StandardOutput::printLine;

// ---- encoding ----------------------------------------------------------------------------

QString uuidText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

// The encoded form suits the strict parsing in parseUrl: a folder named "My Files" is stored as
// My%20Files.
QString urlText(const QUrl &url) { return url.toString(QUrl::FullyEncoded); }

// Thrown by the encoders for values JSON cannot hold.
struct EncodingError {
    QString description;
};

QString dateText(const QDateTime &date, const char *field)
{
    // An invalid date would become an empty text, which the reader rejects, so the record would be
    // lost on the next load.
    if (!date.isValid())
        throw EncodingError{QStringLiteral("Invalid date for \"%1\"").arg(QLatin1String(field))};
    // Qt::ISODate leaves out milliseconds, so a date with a fraction of a second would not compare
    // equal after a reload.
    return date.toUTC().toString(Qt::ISODate);
}

double number(double value, const char *field)
{
    // JSON has no NaN or infinity. Qt would write null in their place, and RecordReader::number
    // would then reject the record.
    if (!std::isfinite(value))
        throw EncodingError{QStringLiteral("Unable to encode %1 directly in JSON for \"%2\"")
                                .arg(value)
                                .arg(QLatin1String(field))};
    return value;
}

// Keeps the order of the URLs. An empty list gives an empty array, which is not the same as a
// member left out.
QJsonArray urlArray(const QList<QUrl> &urls)
{
    QJsonArray array;
    for (const QUrl &url : urls)
        array.append(urlText(url));
    return array;
}

QJsonObject encode(const Favorite &favorite)
{
    QJsonObject object{{"id", uuidText(favorite.id)},
                       {"urlString", urlText(favorite.url)},
                       {"name", favorite.name},
                       {"dateAdded", dateText(favorite.dateAdded, "dateAdded")}};
    // An ungrouped favourite has no such member at all.
    if (favorite.groupId)
        object.insert("groupId", uuidText(*favorite.groupId));
    return object;
}

QJsonObject encode(const FavoriteGroup &group)
{
    return QJsonObject{{"id", uuidText(group.id)},
                       {"name", group.name},
                       {"dateCreated", dateText(group.dateCreated, "dateCreated")}};
}

QJsonObject encode(const WorkspaceState &state)
{
    QJsonObject object{{"leftPaneDirectory", urlText(state.leftPaneDirectory)},
                       {"rightPaneDirectory", urlText(state.rightPaneDirectory)}};
    // "No tabs recorded" and "an empty list of tabs" are different states: only the first leaves
    // the member out, and readTabs restores the difference.
    if (state.leftPaneTabs)
        object.insert("leftPaneTabs", urlArray(*state.leftPaneTabs));
    if (state.rightPaneTabs)
        object.insert("rightPaneTabs", urlArray(*state.rightPaneTabs));
    const QRectF &frame = state.windowFrame;
    // One value that is not finite throws through the encoders up to writeList, so the whole list
    // of workspaces stays unsaved, not just this one.
    object.insert("windowFrame", QJsonObject{{"x", number(frame.x(), "x")},
                                             {"y", number(frame.y(), "y")},
                                             {"width", number(frame.width(), "width")},
                                             {"height", number(frame.height(), "height")}});
    object.insert("splitViewPosition", number(state.splitViewPosition, "splitViewPosition"));
    return object;
}

QJsonObject encode(const Workspace &workspace)
{
    return QJsonObject{{"id", uuidText(workspace.id)},
                       {"name", workspace.name},
                       {"state", encode(workspace.state)},
                       {"dateCreated", dateText(workspace.dateCreated, "dateCreated")},
                       {"dateModified", dateText(workspace.dateModified, "dateModified")}};
}

// Writes `list` as one compact JSON array under `key`; false (with the failure line) when a
// value cannot be encoded, in which case nothing is written.
template<typename T>
bool writeList(const QString &key, const QList<T> &list, const char *what)
{
    QJsonArray array;
    try {
        // The type of the element selects the encode overload, and the order of the list becomes
        // the order of the array.
        for (const T &value : list)
            array.append(encode(value));
    } catch (const EncodingError &error) {
        printLine(QStringLiteral("Failed to save %1: ").arg(QLatin1String(what)) + error.description);
        return false;
    }
    // The setting holds a single text with the JSON inside it, which readList parses again.
    SettingsStore::setValue(key, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
    return true;
}

// ---- decoding ----------------------------------------------------------------------------

// Reads the members of one stored record. A required member that is missing or of the wrong
// type makes the record unreadable; values that only fail to parse are repaired.
class RecordReader
{
public:
    RecordReader(const QJsonObject &object, QString *error) : m_object(object), m_error(error) {}

    // Null counts as a wrong type here, not as missing; the optional readers below treat it as
    // absent.
    bool string(const char *key, QString *out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return fail(QStringLiteral("the key \"%1\" is missing").arg(QLatin1String(key)));
        if (!value.isString())
            return fail(QStringLiteral("the value of \"%1\" is not a string").arg(QLatin1String(key)));
        *out = value.toString();
        return true;
    }

    // isDouble is true for whole numbers as well, so 800 and 800.5 are both accepted, while the
    // text "800" is not.
    bool number(const char *key, double *out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return fail(QStringLiteral("the key \"%1\" is missing").arg(QLatin1String(key)));
        if (!value.isDouble())
            return fail(QStringLiteral("the value of \"%1\" is not a number").arg(QLatin1String(key)));
        *out = value.toDouble();
        return true;
    }

    bool object(const char *key, QJsonObject *out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined())
            return fail(QStringLiteral("the key \"%1\" is missing").arg(QLatin1String(key)));
        if (!value.isObject())
            return fail(QStringLiteral("the value of \"%1\" is not an object").arg(QLatin1String(key)));
        *out = value.toObject();
        return true;
    }

    // Unlike a bad id or URL, a date that does not parse makes the record unreadable.
    bool date(const char *key, QDateTime *out)
    {
        QString text;
        if (!string(key, &text))
            return false;
        // A text without a zone is taken as local time; the conversion to UTC below then gives
        // dates from either form one common basis.
        const QDateTime date = QDateTime::fromString(text, Qt::ISODate);
        if (!date.isValid())
            return fail(QStringLiteral("the value of \"%1\" is not an ISO 8601 date: %2")
                            .arg(QLatin1String(key), text));
        *out = date.toUTC();
        return true;
    }

    // Missing and null both mean absent.
    bool optionalString(const char *key, std::optional<QString> *out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) {
            *out = std::nullopt;
            return true;
        }
        if (!value.isString())
            return fail(QStringLiteral("the value of \"%1\" is not a string").arg(QLatin1String(key)));
        *out = value.toString();
        return true;
    }

    // One element that is not text fails the whole record, whereas a text that is no URL is
    // dropped later by readTabs. `out` is set only after every element has passed.
    bool optionalStringArray(const char *key, std::optional<QStringList> *out)
    {
        const QJsonValue value = m_object.value(QLatin1String(key));
        if (value.isUndefined() || value.isNull()) {
            *out = std::nullopt;
            return true;
        }
        if (!value.isArray())
            return fail(QStringLiteral("the value of \"%1\" is not an array").arg(QLatin1String(key)));
        QStringList list;
        for (const QJsonValue &element : value.toArray()) {
            if (!element.isString())
                return fail(QStringLiteral("an element of \"%1\" is not a string").arg(QLatin1String(key)));
            list << element.toString();
        }
        *out = list;
        return true;
    }

private:
    // Returns false so that each check can report and leave in one statement. Decoders stop at the
    // first false, so the first reason is the one kept.
    bool fail(const QString &message)
    {
        *m_error = message;
        return false;
    }

    // Held by reference: the object must outlive the reader, so the constructor must not be given
    // a temporary.
    const QJsonObject &m_object;
    // Must not be null, as fail writes through it directly.
    QString *m_error;
};

// Accepts the form uuidText writes, 8-4-4-4-12 hexadecimal digits without braces, in either letter
// case. Testing first matters because QUuid::fromString answers unparsable text with a null id,
// which several records could then share.
bool isUuidText(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$"));
    return pattern.match(text).hasMatch();
}

// An id that is not a UUID is replaced by a new one; `repaired` tells the caller to store it.
QUuid readId(const QString &text, bool *repaired)
{
    if (isUuidText(text))
        return QUuid::fromString(text);
    *repaired = true;
    return QUuid::createUuid();
}

std::optional<QUrl> parseUrl(const QString &text)
{
    if (text.isEmpty())
        return std::nullopt;
    // Strict mode refuses malformed text, where the default mode would try to correct it.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    return url;
}

// A folder URL that does not parse becomes the root folder.
QUrl readFolderUrl(const QString &text)
{
    // This replacement does not set `repaired`, so by itself it causes no rewrite; the stored text
    // stays until the list is next saved.
    return parseUrl(text).value_or(QUrl::fromLocalFile(QStringLiteral("/")));
}

std::optional<QList<QUrl>> readTabs(const std::optional<QStringList> &texts)
{
    // Absent stays absent, but a present list is returned even if nothing in it parses. Of three
    // texts with one bad URL, two remain, in their order.
    if (!texts)
        return std::nullopt;
    QList<QUrl> urls;
    for (const QString &text : *texts) {
        if (const auto url = parseUrl(text))
            urls << *url;
    }
    return urls;
}

std::optional<Favorite> decodeFavorite(const QJsonObject &object, QString *error, bool *repaired)
{
    RecordReader reader(object, error);
    QString id, url, name;
    QDateTime dateAdded;
    std::optional<QString> groupId;
    // The chain stops at the first failure, so `error` names that member and nothing is built from
    // a partly read record.
    if (!reader.string("id", &id) || !reader.string("urlString", &url) || !reader.string("name", &name)
        || !reader.date("dateAdded", &dateAdded) || !reader.optionalString("groupId", &groupId))
        return std::nullopt;
    // The id is examined only after every member has been read, so a record that is about to be
    // dropped does not set `repaired`.
    Favorite favorite{readId(id, repaired), readFolderUrl(url), name, dateAdded, std::nullopt};
    // A group id that is not a UUID leaves the favourite ungrouped. A new id, as readId would
    // give, would belong to no group.
    if (groupId && isUuidText(*groupId))
        favorite.groupId = QUuid::fromString(*groupId);
    return favorite;
}

std::optional<FavoriteGroup> decodeGroup(const QJsonObject &object, QString *error, bool *repaired)
{
    RecordReader reader(object, error);
    QString id, name;
    QDateTime dateCreated;
    if (!reader.string("id", &id) || !reader.string("name", &name) || !reader.date("dateCreated", &dateCreated))
        return std::nullopt;
    return FavoriteGroup{readId(id, repaired), name, dateCreated};
}

std::optional<WorkspaceState> decodeState(const QJsonObject &object, QString *error)
{
    RecordReader reader(object, error);
    QString left, right;
    std::optional<QStringList> leftTabs, rightTabs;
    QJsonObject frameObject;
    double split = 0;
    if (!reader.string("leftPaneDirectory", &left) || !reader.string("rightPaneDirectory", &right)
        || !reader.optionalStringArray("leftPaneTabs", &leftTabs)
        || !reader.optionalStringArray("rightPaneTabs", &rightTabs) || !reader.object("windowFrame", &frameObject)
        || !reader.number("splitViewPosition", &split))
        return std::nullopt;
    // The nested frame gets a reader of its own that reports through the same `error`.
    // `frameObject` is a local and outlives it.
    RecordReader frameReader(frameObject, error);
    double x = 0, y = 0, width = 0, height = 0;
    if (!frameReader.number("x", &x) || !frameReader.number("y", &y) || !frameReader.number("width", &width)
        || !frameReader.number("height", &height))
        return std::nullopt;
    return WorkspaceState{readFolderUrl(left), readFolderUrl(right), readTabs(leftTabs), readTabs(rightTabs),
                          QRectF(x, y, width, height), split};
}

std::optional<Workspace> decodeWorkspace(const QJsonObject &object, QString *error, bool *repaired)
{
    RecordReader reader(object, error);
    QString id, name;
    QJsonObject stateObject;
    QDateTime created, modified;
    if (!reader.string("id", &id) || !reader.string("name", &name) || !reader.object("state", &stateObject)
        || !reader.date("dateCreated", &created) || !reader.date("dateModified", &modified))
        return std::nullopt;
    // Kept apart so that the place can be put in front of the reason. A frame without "x" is
    // reported as: in "state": the key "x" is missing.
    QString stateError;
    const auto state = decodeState(stateObject, &stateError);
    if (!state) {
        *error = QStringLiteral("in \"state\": ") + stateError;
        return std::nullopt;
    }
    return Workspace{readId(id, repaired), name, *state, created, modified};
}

enum class LoadOutcome {
    Clean,       // nothing stored, or every element read as stored
    NeedsRewrite, // elements were dropped or repaired; the cleaned list should be stored
    Unreadable,  // the stored value is not a JSON array at all; it is left in place
};

// Reads the array under `key` element by element into `out`.
template<typename T, typename Decode>
LoadOutcome readList(const QString &key, const char *what, Decode decode, QList<T> *out)
{
    // Cleared first, so an absent or unreadable value leaves the list empty instead of keeping
    // what was in memory.
    out->clear();
    // Standard output has the reason; the log has it too, with what the user is left with.
    const auto fail = [what](const QString &description, const QString &kept) {
        const QString line = QStringLiteral("Failed to load %1: ").arg(QLatin1String(what)) + description;
        printLine(line);
        VLOG_WARNING(AppLogger::Category::General, line + QStringLiteral(" (") + kept + QLatin1Char(')'));
    };
    const QString noneKept = QStringLiteral("none loaded; the stored value is left as it was");
    QString error;
    const std::optional<QJsonDocument> document = SettingsStore::jsonValue(key, &error);
    if (!document) {
        // Both an absent and an unreadable value give no document; only the error text tells them
        // apart.
        if (error.isEmpty())
            return LoadOutcome::Clean;
        fail(error, noneKept);
        // Reporting NeedsRewrite here would make the caller store the empty list over a value that
        // might still be recovered by hand.
        return LoadOutcome::Unreadable;
    }
    if (!document->isArray()) {
        fail(QStringLiteral("Expected a JSON array of records"), noneKept);
        return LoadOutcome::Unreadable;
    }

    QStringList problems;
    // Shared by all elements and not reset between them, so one replaced id is enough to ask for a
    // rewrite.
    bool repaired = false;
    const QJsonArray array = document->array();
    // A bad element does not stop the loop. If the second of three favourites has no name,
    // elements 0 and 2 are kept, the reason reads: element 1: the key "name" is missing, and the
    // log adds "kept 2 of 3 records".
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString error;
        std::optional<T> value;
        if (array.at(i).isObject())
            value = decode(array.at(i).toObject(), &error, &repaired);
        else
            error = QStringLiteral("not an object");
        if (value)
            out->append(*value);
        else
            problems << QStringLiteral("element %1: %2").arg(i).arg(error);
    }
    if (!problems.isEmpty()) {
        fail(problems.join(QStringLiteral("; ")),
             QStringLiteral("kept %1 of %2 records; the others are dropped from the stored list")
                 .arg(out->size())
                 .arg(array.size()));
    }
    // A replaced id asks for a rewrite although nothing is printed for it. Without the rewrite,
    // each load would give the same record another id, and ids held by callers would stop
    // matching.
    return problems.isEmpty() && !repaired ? LoadOutcome::Clean : LoadOutcome::NeedsRewrite;
}

// False for a path that does not exist; a symbolic link to a folder counts as a folder.
bool isFolder(const QString &path)
{
    return QFileInfo(path).isDir();
}

QString loginName()
{
    // getpwuid gives null when the user has no account entry. The environment variable is used
    // then, and the name is empty if that is unset too.
    if (const passwd *entry = ::getpwuid(::getuid()); entry && entry->pw_name)
        return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

} // namespace

FavoritesStore::FavoritesStore()
    : m_favoritesKey(QStringLiteral("VelmoraFavorites")),
      m_groupsKey(QStringLiteral("VelmoraFavoriteGroups")),
      m_workspacesKey(QStringLiteral("VelmoraWorkspaces"))
{
    // Loading does not create a missing key, because "nothing stored" counts as clean. The test
    // for a first run below relies on this.
    loadFavorites();
    loadFavoriteGroups();
    loadWorkspaces();

    // Defaults only on a first run: stored favourites are never replaced, even when none of
    // their folders exists right now (a disk that is not mounted) or the list was emptied.
    if (!SettingsStore::contains(m_favoritesKey)) {
        // Storing the empty list first creates the key even if no default folder exists, so the
        // next start is not taken for a first run.
        saveFavorites();
        addDefaultFavorites();
    }

    // Registered after the defaults are added, so those saves do not make this store reload
    // through its own observer. The callback only loads, and loading posts nothing, so one
    // notification cannot set off another.
    m_observer = NotificationHub::shared().observe(didChangeNotification, nullptr,
                                                   [this](const NotificationHub::Notification &) { loadFavorites(); });
}

FavoritesStore::~FavoritesStore()
{
    // The callback holds `this`, so it must not stay registered once the store is gone.
    NotificationHub::shared().remove(m_observer);
}

// One existing local folder is enough. An empty list, or one with only remote URLs, gives false.
bool FavoritesStore::hasValidFavorites() const
{
    for (const Favorite &favorite : m_favorites) {
        if (favorite.url.isLocalFile() && isFolder(favorite.url.toLocalFile()))
            return true;
    }
    return false;
}

void FavoritesStore::addDefaultFavorites()
{
    const QString home = QDir::homePath();
    const auto userFolder = [&](QStandardPaths::StandardLocation location, const QString &fallback) {
        // Qt returns an empty path when it cannot determine the location; the fallback is then a
        // folder of that name in the home folder.
        const QString path = QStandardPaths::writableLocation(location);
        return path.isEmpty() ? home + QLatin1Char('/') + fallback : path;
    };
    // Pairs of path and label, added in this order. The home folder must stay first, because the
    // loop exempts index 0 from the comparison with home.
    const QList<std::pair<QString, QString>> candidates = {
        {home, loginName()},
        {userFolder(QStandardPaths::DesktopLocation, QStringLiteral("Desktop")), QStringLiteral("Desktop")},
        {userFolder(QStandardPaths::DocumentsLocation, QStringLiteral("Documents")), QStringLiteral("Documents")},
        {userFolder(QStandardPaths::DownloadLocation, QStringLiteral("Downloads")), QStringLiteral("Downloads")},
        {QStringLiteral("/usr/share/applications"), QStringLiteral("Applications")},
        {userFolder(QStandardPaths::PicturesLocation, QStringLiteral("Pictures")), QStringLiteral("Pictures")},
    };
    for (qsizetype i = 0; i < candidates.size(); ++i) {
        const auto &[path, name] = candidates.at(i);
        // A user folder set to the home folder itself is not a folder of its own.
        if (i > 0 && QDir(path) == QDir(home))
            continue;
        // Folders that do not exist are passed over. Each call reloads, saves and posts, so the
        // list is stored one entry at a time.
        if (isFolder(path))
            addFavorite(QUrl::fromLocalFile(path), name);
    }
}

void FavoritesStore::addFavorite(const QUrl &url, const QString &name, std::optional<QUuid> groupId)
{
    // Works on the list as stored now; appending to an older copy in memory would erase entries
    // that another store had saved since.
    loadFavorites();
    m_favorites.append(Favorite::make(url, name, groupId));
    saveFavorites();
}

// An id that is not in the list removes nothing, but the list is still saved and the notification
// posted.
void FavoritesStore::removeFavorite(const QUuid &id)
{
    loadFavorites();
    m_favorites.removeIf([&](const Favorite &favorite) { return favorite.id == id; });
    saveFavorites();
}

void FavoritesStore::renameFavorite(const QUuid &id, const QString &name)
{
    loadFavorites();
    for (Favorite &favorite : m_favorites) {
        if (favorite.id == id) {
            favorite.name = name;
            // Saving notifies this store's own observer, which reloads m_favorites, so the loop
            // must not continue with its iterators afterwards. If no favourite has the id, nothing
            // is saved or posted.
            saveFavorites();
            return;
        }
    }
}

void FavoritesStore::createGroup(const QString &name)
{
    loadFavoriteGroups();
    // Names are not compared, so two groups can share a name and differ only by id and date.
    m_favoriteGroups.append(FavoriteGroup::make(name));
    saveFavoriteGroups();
}

void FavoritesStore::addWorkspace(const QString &name, const WorkspaceState &state)
{
    // Reloaded first for the same reason as the favourites, but saving workspaces posts no
    // notification.
    loadWorkspaces();
    m_workspaces.append(Workspace::make(name, state));
    saveWorkspaces();
}

// The silent half of saving. loadFavorites uses it because posting from there would notify the
// observer, which loads again.
bool FavoritesStore::writeFavorites()
{
    return writeList(m_favoritesKey, m_favorites, "favorites");
}

void FavoritesStore::saveFavorites()
{
    // Posted only after a successful write; when encoding fails the stored list has not changed,
    // and there is nothing new to read.
    if (writeFavorites())
        NotificationHub::shared().post(didChangeNotification);
}

void FavoritesStore::loadFavorites()
{
    // The cleaned list is written back without a notification: nobody held the dropped entries.
    if (readList(m_favoritesKey, "favorites", decodeFavorite, &m_favorites) == LoadOutcome::NeedsRewrite)
        writeFavorites();
}

void FavoritesStore::saveFavoriteGroups()
{
    // The result can be ignored: writeList has already printed the reason for a failure, and no
    // notification depends on it.
    writeList(m_groupsKey, m_favoriteGroups, "favorite groups");
}

void FavoritesStore::loadFavoriteGroups()
{
    // The ordinary save serves for the rewrite too, since saving groups posts nothing.
    if (readList(m_groupsKey, "favorite groups", decodeGroup, &m_favoriteGroups) == LoadOutcome::NeedsRewrite)
        saveFavoriteGroups();
}

void FavoritesStore::saveWorkspaces()
{
    writeList(m_workspacesKey, m_workspaces, "workspaces");
}

void FavoritesStore::loadWorkspaces()
{
    // A rewrite stores the workspaces as decoded, so folders replaced by the root folder and tabs
    // that were dropped become permanent at this point.
    if (readList(m_workspacesKey, "workspaces", decodeWorkspace, &m_workspaces) == LoadOutcome::NeedsRewrite)
        saveWorkspaces();
}
