#include "sidebar/SectionType.h"

namespace SectionTypes {

const QList<SectionType> &allCases()
{
    static const QList<SectionType> cases{SectionType::devices,       SectionType::cloudStorage, SectionType::network,
                                          SectionType::recentFolders, SectionType::tags,         SectionType::favorites};
    return cases;
}

QString rawValue(SectionType section)
{
    switch (section) {
    case SectionType::devices:
        return QStringLiteral("Devices");
    case SectionType::cloudStorage:
        return QStringLiteral("Cloud Storage");
    case SectionType::network:
        return QStringLiteral("Network");
    case SectionType::recentFolders:
        return QStringLiteral("Recent Folders");
    case SectionType::tags:
        return QStringLiteral("Tags");
    case SectionType::favorites:
        return QStringLiteral("Favorites");
    }
    return {};
}

std::optional<SectionType> fromRawValue(const QString &raw)
{
    for (SectionType section : allCases()) {
        if (rawValue(section) == raw)
            return section;
    }
    return std::nullopt;
}

} // namespace SectionTypes
