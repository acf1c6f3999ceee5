#pragma once

#include <QString>
#include <QUrl>
#include <QUuid>

// What a tab shows: a local folder, or a folder on a saved SFTP server. Tabs tell local from
// remote by the case alone.
class TabContentType
{
public:
    enum class Case { localFileSystem, sftpConnection };

    // The saved server a remote tab was opened for. The tab reads only its id (to disconnect,
    // to find the server's tab) and its name (the first title); it never changes for the tab.
    struct Connection {
        QUuid id;
        QString name;
    };

    static TabContentType localFileSystem(const QUrl &folder) { return TabContentType(folder); }
    static TabContentType sftpConnection(const Connection &connection) { return TabContentType(connection); }

    Case contentCase() const { return m_case; }
    bool isRemote() const { return m_case == Case::sftpConnection; }
    // The local folder; empty for a remote tab.
    const QUrl &url() const { return m_url; }
    // The server record; empty for a local tab.
    const Connection &connection() const { return m_connection; }

private:
    explicit TabContentType(const QUrl &folder) : m_case(Case::localFileSystem), m_url(folder) {}
    explicit TabContentType(const Connection &connection) : m_case(Case::sftpConnection), m_connection(connection) {}

    Case m_case;
    QUrl m_url;
    Connection m_connection;
};
