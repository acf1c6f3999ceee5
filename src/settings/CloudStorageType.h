#pragma once

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

// The cloud services whose sync folders the sidebars show. The raw value is the display name.
enum class CloudStorageType { iCloud, oneDrive, dropbox, box, googleDrive, pCloud, mega, nextcloud, ownCloud, resilioSync };

namespace CloudStorageTypes {

const QList<CloudStorageType> &allCases();
QString rawValue(CloudStorageType type);
std::optional<CloudStorageType> fromRawValue(const QString &raw);
// Green for Google Drive, blue for every other service.
QColor color(CloudStorageType type);
// The symbol the location's icon stands for, and the icon-theme names that draw it, best first.
QString symbolName(CloudStorageType type);
QStringList themeIconNames(CloudStorageType type);

} // namespace CloudStorageTypes

inline size_t qHash(CloudStorageType type, size_t seed = 0) noexcept
{
    return ::qHash(static_cast<int>(type), seed);
}
