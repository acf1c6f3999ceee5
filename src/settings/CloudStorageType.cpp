/*
 * Fixed tables that give each cloud service its display text, colour, symbol and theme icon names.
 * Every function depends on its argument alone, and nothing here changes after it is first built.
 * The list in allCases also drives the lookup by text, which compares the input with what rawValue
 * gives for each entry, so a service must appear in both places to be found.
 */
#include "settings/CloudStorageType.h"

#include <QStringList>

namespace CloudStorageTypes {

const QList<CloudStorageType> &allCases()
{
    // Nothing ties this list to the enum: a new service has to be added here by hand, or
    // fromRawValue will not find it.
    static const QList<CloudStorageType> cases = {
        CloudStorageType::iCloud,  CloudStorageType::oneDrive,  CloudStorageType::dropbox,
        CloudStorageType::box,     CloudStorageType::googleDrive, CloudStorageType::pCloud,
        CloudStorageType::mega,    CloudStorageType::nextcloud, CloudStorageType::ownCloud,
        CloudStorageType::resilioSync,
    };
    return cases;
}

QString rawValue(CloudStorageType type)
{
    // There is no default label, so a compiler can warn when a new service has no text. The empty
    // string after the switch is reached only by a value outside the enum.
    switch (type) {
    case CloudStorageType::iCloud: return QStringLiteral("iCloud Drive");
    case CloudStorageType::oneDrive: return QStringLiteral("OneDrive");
    case CloudStorageType::dropbox: return QStringLiteral("Dropbox");
    case CloudStorageType::box: return QStringLiteral("Box");
    case CloudStorageType::googleDrive: return QStringLiteral("Google Drive");
    case CloudStorageType::pCloud: return QStringLiteral("pCloud Drive");
    case CloudStorageType::mega: return QStringLiteral("MEGA");
    case CloudStorageType::nextcloud: return QStringLiteral("Nextcloud");
    case CloudStorageType::ownCloud: return QStringLiteral("ownCloud");
    case CloudStorageType::resilioSync: return QStringLiteral("Resilio Sync");
    }
    return {};
}

std::optional<CloudStorageType> fromRawValue(const QString &raw)
{
    // The match is exact and case-sensitive: "Dropbox" gives dropbox, while "dropbox" gives no
    // value.
    for (CloudStorageType type : allCases()) {
        if (rawValue(type) == raw)
            return type;
    }
    return std::nullopt;
}

QColor color(CloudStorageType type)
{
    static const QColor systemBlue(0, 122, 255);
    static const QColor systemGreen(52, 199, 89);
    return type == CloudStorageType::googleDrive ? systemGreen : systemBlue;
}

QString symbolName(CloudStorageType type)
{
    switch (type) {
    case CloudStorageType::iCloud: return QStringLiteral("icloud");
    case CloudStorageType::dropbox: return QStringLiteral("shippingbox");
    case CloudStorageType::box: return QStringLiteral("archivebox");
    case CloudStorageType::googleDrive: return QStringLiteral("externaldrive.badge.icloud");
    // OneDrive, pCloud, MEGA, Nextcloud, ownCloud and Resilio Sync share the plain cloud.
    default: return QStringLiteral("cloud");
    }
}

QStringList themeIconNames(CloudStorageType type)
{
    // Several themes ship icons named after the services; the generic ones come last.
    QStringList names;
    switch (type) {
    case CloudStorageType::dropbox: names << QStringLiteral("folder-dropbox") << QStringLiteral("dropbox"); break;
    case CloudStorageType::googleDrive: names << QStringLiteral("folder-gdrive") << QStringLiteral("google-drive"); break;
    case CloudStorageType::oneDrive: names << QStringLiteral("folder-onedrive") << QStringLiteral("onedrive"); break;
    case CloudStorageType::nextcloud: names << QStringLiteral("folder-nextcloud") << QStringLiteral("nextcloud"); break;
    case CloudStorageType::ownCloud: names << QStringLiteral("folder-owncloud") << QStringLiteral("owncloud"); break;
    case CloudStorageType::mega: names << QStringLiteral("folder-mega") << QStringLiteral("mega"); break;
    case CloudStorageType::pCloud: names << QStringLiteral("folder-pcloud") << QStringLiteral("pcloud"); break;
    // iCloud, Box and Resilio Sync add no names of their own and get just the generic pair below.
    default: break;
    }
    // Appended for every service, so the result is never empty. Dropbox gives folder-dropbox,
    // dropbox, folder-cloud, folder-remote, in that order.
    names << QStringLiteral("folder-cloud") << QStringLiteral("folder-remote");
    return names;
}

} // namespace CloudStorageTypes
