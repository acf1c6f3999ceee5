#include "sidebar/LocationSectionType.h"

namespace LocationSectionTypes {

QList<LocationSectionType> allCases()
{
    return {LocationSectionType::sftpServers, LocationSectionType::cloudStorage};
}

QString rawValue(LocationSectionType section)
{
    switch (section) {
    case LocationSectionType::sftpServers:
        return QStringLiteral("SFTP Servers");
    case LocationSectionType::cloudStorage:
        return QStringLiteral("Cloud Storage");
    }
    return {};
}

std::optional<LocationSectionType> fromRawValue(const QString &text)
{
    for (LocationSectionType section : allCases()) {
        if (rawValue(section) == text)
            return section;
    }
    return std::nullopt;
}

} // namespace LocationSectionTypes
