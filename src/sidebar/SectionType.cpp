#include "sidebar/SectionType.h"

#include "platform/EnumText.h"

namespace SectionTypes {

namespace {

constexpr EnumText<SectionType> sectionTexts[] = {
    {SectionType::devices, "Devices"},
    {SectionType::cloudStorage, "Cloud Storage"},
    {SectionType::network, "Network"},
    {SectionType::recentFolders, "Recent Folders"},
    {SectionType::tags, "Tags"},
    {SectionType::favorites, "Favorites"},
};

} // namespace

const QList<SectionType> &allCases()
{
    static const QList<SectionType> cases = valuesOf(sectionTexts);
    return cases;
}

QString rawValue(SectionType section)
{
    return textOf(sectionTexts, section);
}

std::optional<SectionType> fromRawValue(const QString &raw)
{
    return valueOfText(sectionTexts, raw);
}

} // namespace SectionTypes
