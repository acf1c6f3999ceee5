#pragma once

#include "settings/CloudStorageLocation.h"
#include "sftp/SFTPConnection.h"
#include "sftp/SFTPConnectionState.h"
#include "sidebar/LocationSectionType.h"

#include <QString>

// One row of the Locations tab. Only the fields of its kind are meaningful: a server row holds
// its connection and the state read when the list was built.
struct LocationItem {
    enum class Kind { sectionHeader, groupHeader, sftpConnection, cloudStorage, sftpAddButton };

    Kind kind = Kind::sftpAddButton;
    LocationSectionType section = LocationSectionType::sftpServers;
    QString groupName;
    SFTPConnection connection;
    SFTPConnectionState state;
    CloudStorageLocation location;

    static LocationItem sectionHeader(LocationSectionType section)
    {
        LocationItem item;
        item.kind = Kind::sectionHeader;
        item.section = section;
        return item;
    }
    static LocationItem groupHeader(const QString &name)
    {
        LocationItem item;
        item.kind = Kind::groupHeader;
        item.groupName = name;
        return item;
    }
    static LocationItem server(const SFTPConnection &connection, const SFTPConnectionState &state)
    {
        LocationItem item;
        item.kind = Kind::sftpConnection;
        item.connection = connection;
        item.state = state;
        return item;
    }
    static LocationItem cloud(const CloudStorageLocation &location)
    {
        LocationItem item;
        item.kind = Kind::cloudStorage;
        item.location = location;
        return item;
    }
    static LocationItem addButton() { return LocationItem(); }
};
