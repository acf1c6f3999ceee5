#pragma once

#include "settings/CloudStorageLocation.h"
#include "sftp/SFTPConnection.h"
#include "sftp/SFTPConnectionState.h"
#include "sidebar/LocationItem.h"
#include "sidebar/LocationSectionType.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QLineEdit;
class QListWidget;
class QMenu;
class QWidget;

// The Locations tab of the sidebar: the saved SFTP servers, most recently used first, gathered
// under their group headers, each with its live state and colour tag, closed by a row that
// adds a server; and the detected cloud-storage folders. A search field filters both. Which
// sections and groups are open is kept in two settings. A double-click opens a connected
// server, connects and opens any other one, adds a server or opens a cloud folder; the context
// menus connect, open, edit and delete servers and manage their groups and colour tags.
// Servers and folders leave through the callbacks. GUI thread only.
class LocationsSidebarController : public QObject
{
    Q_OBJECT
public:
    static inline const QString expandedSectionsKey = QStringLiteral("LocationsSidebarExpandedSections");
    static inline const QString expandedGroupsKey = QStringLiteral("LocationsSidebarExpandedGroups");
    // The seven names the Color Tag menu offers, stored exactly as shown.
    static const QStringList colorTagNames;

    enum class OpenTarget { tab, otherPane, newWindow };

    explicit LocationsSidebarController(QObject *parent = nullptr);
    ~LocationsSidebarController() override;

    // Builds the view, reads the stored expansion and the lists on the first call.
    QWidget *view();
    bool isViewLoaded() const { return m_view != nullptr; }
    QListWidget *tableView() const { return m_tableView; }
    QLineEdit *searchField() const { return m_searchField; }

    const QList<LocationItem> &items() const { return m_items; }
    const QList<SFTPConnection> &sftpConnections() const { return m_sftpConnections; }
    const QSet<LocationSectionType> &expandedSections() const { return m_expandedSections; }
    const QSet<QString> &expandedGroups() const { return m_expandedGroups; }
    QString searchFilter() const { return m_searchFilter; }

    // The rows for the given lists and expansion; `stateOf` gives each server's live state.
    static QList<LocationItem> buildItems(const QList<SFTPConnection> &connections,
                                          const QList<CloudStorageLocation> &cloudLocations, const QString &searchFilter,
                                          const QSet<LocationSectionType> &expandedSections,
                                          const QSet<QString> &expandedGroups,
                                          const std::function<SFTPConnectionState(const QUuid &)> &stateOf);

    void loadExpandedState();
    void saveExpandedState();
    void reloadLocations();
    void loadConnections();
    void rebuildItems();
    void reloadTable();
    void toggleSection(LocationSectionType section);
    void toggleGroup(const QString &name);
    void setSearchFilter(const QString &text);

    // Clicks on rows (row numbers of `items`).
    void handleClick(int row);
    void handleDoubleClick(int row);
    void handleSelectionChange(int row);
    void openFromContextMenu(const SFTPConnection &connection, OpenTarget target);
    void showAddConnectionSheet();

    // The context menu of a row; empty for headers of sections, the add row and rows past the end.
    void buildContextMenu(QMenu *menu, int row);

    // The actions behind the menus.
    void connectServer(const SFTPConnection &connection);
    void disconnectServer(const SFTPConnection &connection);
    void editConnection(const SFTPConnection &connection);
    void deleteConnection(const SFTPConnection &connection);
    void moveToGroup(const SFTPConnection &connection, const QString &group);
    void newGroup(const SFTPConnection &connection);
    void removeFromGroup(const SFTPConnection &connection);
    void setColorTag(const SFTPConnection &connection, const std::optional<QString> &color);
    void renameGroup(const QString &name);
    void deleteGroup(const QString &name);
    // The connection sheet's save: adds a new server or updates an edited one.
    void connectionSheetSaved(const SFTPConnection &connection, const std::optional<QString> &password, bool isNew);

    // Connects a server that is not connected, then opens it.
    void connectAndOpen(const SFTPConnection &connection, OpenTarget target);
    // Hands a connected server to the target's signal; with nobody connected to it, opens a
    // window of its own.
    void openConnectedServer(const SFTPConnection &connection, OpenTarget target);

signals:
    // A cloud folder was selected or double-clicked.
    void locationSelected(const QUrl &folder);
    void openInNewTabRequested(const QUrl &folder);
    void openInOtherPaneRequested(const QUrl &folder);
    void openInNewWindowRequested(const QUrl &folder);
    // A server to open, connected already.
    void openSFTPInTabRequested(const SFTPConnection &server);
    void openSFTPInOtherPaneRequested(const SFTPConnection &server);
    void openSFTPInNewWindowRequested(const SFTPConnection &server);

private:
    void setupViews();
    void setupObservers();
    void buildConnectionMenu(QMenu *menu, const SFTPConnection &connection, const SFTPConnectionState &state);
    void buildCloudStorageMenu(QMenu *menu, const CloudStorageLocation &location);
    void buildGroupMenu(QMenu *menu, const QString &name);
    using ServerSignal = void (LocationsSidebarController::*)(const SFTPConnection &);
    static ServerSignal signalFor(OpenTarget target);
    QWidget *window() const;
    const LocationItem *itemAt(int row) const;

    QPointer<QWidget> m_view;
    QLineEdit *m_searchField = nullptr;
    QListWidget *m_tableView = nullptr;
    QList<LocationItem> m_items;
    QList<SFTPConnection> m_sftpConnections;
    QList<CloudStorageLocation> m_cloudStorageLocations;
    QString m_searchFilter;
    QSet<LocationSectionType> m_expandedSections{LocationSectionType::sftpServers, LocationSectionType::cloudStorage};
    QSet<QString> m_expandedGroups;
};
