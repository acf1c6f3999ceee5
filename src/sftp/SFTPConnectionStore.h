#pragma once

#include "sftp/SFTPConnection.h"

#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// The user's saved SFTP servers: a JSON array in the user defaults, the passwords in the
// secret store (service "com.velmora.sftp", account = the connection id's text). Groups and
// colour tags are fields of the connections. Every change the user can see posts
// "SFTPConnectionsDidChange". Main thread only; failures are logged, never thrown.
//
// A stored record that cannot be read is kept aside as it was and written back with the list,
// so one bad record never costs the others; a stored value that is not a JSON array at all is
// copied to "VelmoraSFTPConnections_Unreadable" before the first save replaces it.
class SFTPConnectionStore
{
public:
    static inline const QString didChangeNotification = QStringLiteral("SFTPConnectionsDidChange");
    static inline const QString connectionsKey = QStringLiteral("VelmoraSFTPConnections");
    static inline const QString keyPathsKey = QStringLiteral("VelmoraSFTPConnections_KeyPaths");
    static inline const QString unreadableKey = QStringLiteral("VelmoraSFTPConnections_Unreadable");
    static inline const QString keychainService = QStringLiteral("com.velmora.sftp");

    // Loads the stored list.
    SFTPConnectionStore();
    SFTPConnectionStore(const SFTPConnectionStore &) = delete;
    SFTPConnectionStore &operator=(const SFTPConnectionStore &) = delete;

    // Created and loaded on first use, kept for the run.
    static SFTPConnectionStore &shared();

    // In the order they were added.
    const QList<SFTPConnection> &connections() const { return m_connections; }
    // Stored records that could not be read, as they were stored.
    const QList<QJsonValue> &unreadableRecords() const { return m_unreadable; }

    void loadConnections();
    void saveConnections();

    void addConnection(const SFTPConnection &connection, const std::optional<QString> &password = std::nullopt);
    void updateConnection(const SFTPConnection &connection, const std::optional<QString> &password = std::nullopt);
    void removeConnection(const QUuid &id);
    void markUsed(const QUuid &id);

    std::optional<QString> getPassword(const QUuid &id) const;
    // A password that is empty after trimming spaces and tabs is not stored; otherwise it is
    // stored as given and replaces the earlier one in one step.
    void savePassword(const QString &password, const QUuid &id);
    void deletePassword(const QUuid &id);
    // From the read-only "_KeyPaths" dictionary; nothing when any of its values is not text.
    std::optional<QString> keyPath(const QUuid &id) const;

    // Group names in use, without repeats, by plain character order.
    QStringList allGroups() const;
    void setGroup(const std::optional<QString> &group, const QUuid &id);
    void setColorTag(const std::optional<QString> &colorTag, const QUuid &id);
    void renameGroup(const QString &oldName, const QString &newName);
    void deleteGroup(const QString &name);

    // Last use (or creation, when never used) of `a` is strictly later than that of `b`.
    static bool isMoreRecentlyUsed(const SFTPConnection &a, const SFTPConnection &b);

private:
    qsizetype indexOf(const QUuid &id) const;
    void postDidChange();

    QList<SFTPConnection> m_connections;
    QList<QJsonValue> m_unreadable;
    // The stored value could not be read as a list: it is set aside before the next save.
    std::optional<QString> m_unreadableValue;
};
