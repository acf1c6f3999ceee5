#include "sftp/SFTPConnectionStore.h"

#include "platform/NotificationHub.h"
#include "platform/SecretStore.h"
#include "platform/SettingsStore.h"
#include "platform/SystemLog.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QVariantMap>

#include <algorithm>

namespace {

void log(SystemLog::Type type, const QString &message)
{
    SystemLog::write(QStringLiteral("com.velmora.app"), QStringLiteral("SFTPConnectionStore"), type, message);
}

// The stored value as JSON text: a text value as it is, a byte value decoded as UTF-8.
std::optional<QByteArray> storedJson(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return std::nullopt;
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return value.toString().toUtf8();
}

} // namespace

SFTPConnectionStore::SFTPConnectionStore() { loadConnections(); }

SFTPConnectionStore &SFTPConnectionStore::shared()
{
    static SFTPConnectionStore store;
    return store;
}

void SFTPConnectionStore::loadConnections()
{
    m_connections.clear();
    m_unreadable.clear();
    m_unreadableValue.reset();
    const std::optional<QByteArray> stored = storedJson(SettingsStore::value(connectionsKey));
    if (!stored)
        return;
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(*stored, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray()) {
        m_unreadableValue = QString::fromUtf8(*stored);
        const QString reason = parseError.error != QJsonParseError::NoError
                                   ? parseError.errorString()
                                   : QStringLiteral("The stored value is not a list.");
        log(SystemLog::Type::Error, QStringLiteral("Failed to load SFTP connections: ") + reason);
        return;
    }
    const QJsonArray array = document.array();
    for (qsizetype i = 0; i < array.size(); ++i) {
        QString error;
        const QJsonValue element = array.at(i);
        const std::optional<SFTPConnection> connection =
            element.isObject() ? SFTPConnection::fromJson(element.toObject(), &error) : std::nullopt;
        if (!element.isObject())
            error = QStringLiteral("The element is not an object.");
        if (connection) {
            m_connections.append(*connection);
        } else {
            m_unreadable.append(element);
            log(SystemLog::Type::Error,
                QStringLiteral("Failed to load SFTP connections: record %1: %2").arg(i).arg(error));
        }
    }
    log(SystemLog::Type::Info, QStringLiteral("Loaded %1 SFTP connection(s)").arg(m_connections.size()));
}

void SFTPConnectionStore::saveConnections()
{
    if (m_unreadableValue) {
        // Never let a save destroy a stored list that could not be read: keep it aside first.
        if (!SettingsStore::contains(unreadableKey))
            SettingsStore::setValue(unreadableKey, *m_unreadableValue);
        m_unreadableValue.reset();
    }
    QJsonArray array;
    for (const SFTPConnection &connection : std::as_const(m_connections))
        array.append(connection.toJson());
    for (const QJsonValue &record : std::as_const(m_unreadable))
        array.append(record);
    SettingsStore::setValue(connectionsKey, QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

qsizetype SFTPConnectionStore::indexOf(const QUuid &id) const
{
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        if (m_connections.at(i).id == id)
            return i;
    }
    return -1;
}

void SFTPConnectionStore::postDidChange() { NotificationHub::shared().post(didChangeNotification, this); }

void SFTPConnectionStore::addConnection(const SFTPConnection &connection, const std::optional<QString> &password)
{
    m_connections.append(connection);
    saveConnections();
    if (password)
        savePassword(*password, connection.id);
    log(SystemLog::Type::Info, QStringLiteral("Added SFTP connection: ") + connection.name);
    postDidChange();
}

void SFTPConnectionStore::updateConnection(const SFTPConnection &connection, const std::optional<QString> &password)
{
    const qsizetype index = indexOf(connection.id);
    if (index < 0) {
        log(SystemLog::Type::Error, QStringLiteral("Cannot update connection - not found: ") + connection.idText());
        return;
    }
    m_connections[index] = connection;
    saveConnections();
    if (password)
        savePassword(*password, connection.id);
    log(SystemLog::Type::Info, QStringLiteral("Updated SFTP connection: ") + connection.name);
    postDidChange();
}

void SFTPConnectionStore::removeConnection(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    const SFTPConnection removed = m_connections.takeAt(index);
    saveConnections();
    deletePassword(id);
    log(SystemLog::Type::Info, QStringLiteral("Removed SFTP connection: ") + removed.name);
    postDidChange();
}

void SFTPConnectionStore::markUsed(const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0)
        return;
    m_connections[index].dateLastUsed = QDateTime::currentDateTimeUtc();
    saveConnections();
}

std::optional<QString> SFTPConnectionStore::getPassword(const QUuid &id) const
{
    const QString account = SFTPConnection::uuidText(id);
    const SecretStore::LookupResult result = SecretStore::find(keychainService, account);
    int status = result.status;
    if (status == SecretStore::Success) {
        const QString text = QString::fromUtf8(result.secret);
        if (text.toUtf8() == result.secret) {
            log(SystemLog::Type::Debug, QStringLiteral("Successfully retrieved password for connection: ") + account);
            return text;
        }
        status = SecretStore::UnknownFailure;
    }
    if (status == SecretStore::ItemNotFound) {
        log(SystemLog::Type::Debug, QStringLiteral("No password found in the keyring for connection: ") + account);
        return std::nullopt;
    }
    log(SystemLog::Type::Error, QStringLiteral("Failed to retrieve password from the keyring: %1 for connection: %2")
                                    .arg(SecretStore::describe(status), account));
    return std::nullopt;
}

void SFTPConnectionStore::savePassword(const QString &password, const QUuid &id)
{
    const QString account = SFTPConnection::uuidText(id);
    const bool blank = std::all_of(password.cbegin(), password.cend(),
                                   [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); });
    if (blank) {
        log(SystemLog::Type::Debug, QStringLiteral("Skipping save of empty password for connection: ") + account);
        return;
    }
    // The secret store updates an existing item in place: the old password stays until the new
    // one is there.
    const int status = SecretStore::store(keychainService, account, password.toUtf8());
    if (status == SecretStore::Success) {
        log(SystemLog::Type::Info, QStringLiteral("Successfully saved password for connection: ") + account);
        return;
    }
    log(SystemLog::Type::Error, QStringLiteral("Failed to save password to the keyring: %1 for connection: %2")
                                    .arg(SecretStore::describe(status), account));
}

void SFTPConnectionStore::deletePassword(const QUuid &id)
{
    const int status = SecretStore::remove(keychainService, SFTPConnection::uuidText(id));
    if (status != SecretStore::Success && status != SecretStore::ItemNotFound)
        log(SystemLog::Type::Error, QStringLiteral("Failed to delete password from the keyring: ") + SecretStore::describe(status));
}

std::optional<QString> SFTPConnectionStore::keyPath(const QUuid &id) const
{
    const QVariant stored = SettingsStore::value(keyPathsKey);
    QVariantMap paths;
    if (stored.typeId() == QMetaType::QVariantMap) {
        paths = stored.toMap();
    } else if (const std::optional<QByteArray> json = storedJson(stored)) {
        const QJsonDocument document = QJsonDocument::fromJson(*json);
        if (!document.isObject())
            return std::nullopt;
        paths = document.object().toVariantMap();
    } else {
        return std::nullopt;
    }
    for (const QVariant &value : std::as_const(paths)) {
        if (value.typeId() != QMetaType::QString)
            return std::nullopt;
    }
    const auto found = paths.constFind(SFTPConnection::uuidText(id));
    if (found == paths.constEnd())
        return std::nullopt;
    return found->toString();
}

QStringList SFTPConnectionStore::allGroups() const
{
    QStringList groups;
    for (const SFTPConnection &connection : m_connections) {
        if (connection.group && !groups.contains(*connection.group))
            groups.append(*connection.group);
    }
    // Plain code-point order, not the locale's.
    std::sort(groups.begin(), groups.end(), [](const QString &a, const QString &b) {
        return QString::compare(a, b, Qt::CaseSensitive) < 0;
    });
    return groups;
}

void SFTPConnectionStore::setGroup(const std::optional<QString> &group, const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0) {
        log(SystemLog::Type::Error, QStringLiteral("Cannot set group - connection not found: ") + SFTPConnection::uuidText(id));
        return;
    }
    m_connections[index].group = group;
    saveConnections();
    postDidChange();
}

void SFTPConnectionStore::setColorTag(const std::optional<QString> &colorTag, const QUuid &id)
{
    const qsizetype index = indexOf(id);
    if (index < 0) {
        log(SystemLog::Type::Error,
            QStringLiteral("Cannot set color tag - connection not found: ") + SFTPConnection::uuidText(id));
        return;
    }
    m_connections[index].colorTag = colorTag;
    saveConnections();
    postDidChange();
}

void SFTPConnectionStore::renameGroup(const QString &oldName, const QString &newName)
{
    bool changed = false;
    for (SFTPConnection &connection : m_connections) {
        if (connection.group == oldName) {
            connection.group = newName;
            changed = true;
        }
    }
    if (!changed)
        return;
    saveConnections();
    postDidChange();
    log(SystemLog::Type::Info, QStringLiteral("Renamed group from '%1' to '%2'").arg(oldName, newName));
}

void SFTPConnectionStore::deleteGroup(const QString &name)
{
    bool changed = false;
    for (SFTPConnection &connection : m_connections) {
        if (connection.group == name) {
            connection.group.reset();
            changed = true;
        }
    }
    if (!changed)
        return;
    saveConnections();
    postDidChange();
    log(SystemLog::Type::Info, QStringLiteral("Deleted group '%1'").arg(name));
}

bool SFTPConnectionStore::isMoreRecentlyUsed(const SFTPConnection &a, const SFTPConnection &b)
{
    const QDateTime usedA = a.dateLastUsed.value_or(a.dateCreated);
    const QDateTime usedB = b.dateLastUsed.value_or(b.dateCreated);
    return usedA > usedB;
}
