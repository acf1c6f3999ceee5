#pragma once

#include "platform/PlatformError.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>
#include <variant>

// What the information window shows of one file or folder, read once from the item itself
// (a symbolic link is described as a link, not as its target), and the three things it can
// change: the nine permission bits and the hidden flag (the hidden-extension flag does not
// exist on Linux). Items are named by the file system's bytes throughout: a name that is not
// UTF-8 ("caf\xFF.txt") must never reach the file whose name decodes to the same text.
struct FileInfoDetails {
    // The nine permission bits, owner read first, in the order of the window's check boxes.
    static constexpr unsigned PermissionBits[9] = {0400, 0200, 0100, 040, 020, 010, 04, 02, 01};
    // Set-user-ID, set-group-ID and sticky.
    static constexpr unsigned SpecialBits = 07000;

    QByteArray nativePath;   // the item's path as the file system's bytes
    QString path;            // the path as text to show
    QString name;            // the name as text to show
    QString folderPath;      // the folder that holds the item, as text to show
    QString extension;       // the last extension; empty when there is none
    bool isDirectory = false;
    bool isSymLink = false;
    std::optional<qint64> fileSize; // none for folders
    QString typeIdentifier;  // the MIME type's name; empty when the type is unknown
    QString kindDescription; // the MIME type's description; empty when the type is unknown
    std::optional<QDateTime> modified;
    std::optional<QDateTime> created;
    std::optional<QDateTime> accessed;
    std::optional<QDateTime> added; // never recorded on Linux
    bool isHidden = false;
    std::optional<bool> hasHiddenExtension; // never recorded on Linux
    unsigned mode = 0644;    // permission bits with set-user-ID, set-group-ID and sticky
    QString ownerName;
    QString groupName;

    // Reads the item at `path`; the error of the first read that fails otherwise.
    static std::variant<FileInfoDetails, PlatformError> read(const QByteArray &path);

    // "rwxr-xr-x": the nine bits only.
    static QString permissionString(unsigned mode);
    // The whole mode in octal digits without a leading zero ("644", "2775").
    static QString octalString(unsigned mode);

    // The item's permission and special bits as they are now.
    static std::optional<unsigned> currentMode(const QByteArray &path);
    // Sets the nine permission bits, keeping set-user-ID, set-group-ID and sticky as they are.
    // Returns the mode the item has afterwards, or the error.
    static std::variant<unsigned, PlatformError> setPermissionBits(const QByteArray &path, unsigned permissionBits);

    // Hides or shows the item through its folder's ".hidden" file. Names starting with a dot
    // are always hidden: showing one fails.
    static std::optional<PlatformError> setHidden(const QByteArray &path, bool hidden);

    // The owner pop-up: the current user, then "root" unless that is the user, then the
    // owner when it is neither.
    static QStringList ownerChoices(const QString &ownerName);
    // The group pop-up: the user's own groups, then the item's group when it is not one of them.
    static QStringList groupChoices(const QString &groupName);
};
