#pragma once

#include <QList>
#include <QString>

#include <optional>

// The groups of the Files sidebar. Cloud storage and network never show here (the Locations
// tab lists them) but still take part in the stored expansion set.
enum class SectionType { devices, cloudStorage, network, recentFolders, tags, favorites };

namespace SectionTypes {

// Every case, in declaration order.
const QList<SectionType> &allCases();
// The title on screen and the name in the stored expansion set.
QString rawValue(SectionType section);
// The case whose raw value is exactly `raw` (case-sensitive).
std::optional<SectionType> fromRawValue(const QString &raw);

} // namespace SectionTypes
