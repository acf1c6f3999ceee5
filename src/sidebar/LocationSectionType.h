#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

#include <optional>

// The two sections of the Locations tab; the raw value is the title and the stored name.
enum class LocationSectionType { sftpServers, cloudStorage };

namespace LocationSectionTypes {

QList<LocationSectionType> allCases();
QString rawValue(LocationSectionType section);
// Compares with the raw values exactly; any other text gives none.
std::optional<LocationSectionType> fromRawValue(const QString &text);

} // namespace LocationSectionTypes

inline size_t qHash(LocationSectionType section, size_t seed = 0)
{
    return ::qHash(int(section), seed);
}
