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
    QString groupName{};
    SFTPConnection connection{};
    SFTPConnectionState state{};
    CloudStorageLocation location{};

    static LocationItem sectionHeader(LocationSectionType section) { return {.kind = Kind::sectionHeader, .section = section}; }
    static LocationItem groupHeader(const QString &name) { return {.kind = Kind::groupHeader, .groupName = name}; }
    static LocationItem server(const SFTPConnection &connection, const SFTPConnectionState &state)
    {
        return {.kind = Kind::sftpConnection, .connection = connection, .state = state};
    }
    static LocationItem cloud(const CloudStorageLocation &location) { return {.kind = Kind::cloudStorage, .location = location}; }
    static LocationItem addButton() { return LocationItem(); }
};
