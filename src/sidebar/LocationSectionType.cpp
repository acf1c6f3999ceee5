/*
 * One table pairs each section with its text, and listing, naming and parsing all read from it, so
 * the three functions work from the same pairs.
 */
#include "sidebar/LocationSectionType.h"

#include "platform/EnumText.h"

namespace LocationSectionTypes {

namespace {

// The sidebar also saves these texts for its open sections, so after a change here a name saved
// earlier is no longer recognised.
constexpr EnumText<LocationSectionType> sectionTexts[] = {
    {LocationSectionType::sftpServers, "SFTP Servers"},
    {LocationSectionType::cloudStorage, "Cloud Storage"},
};

} // namespace

QList<LocationSectionType> allCases()
{
    return valuesOf(sectionTexts);
}

QString rawValue(LocationSectionType section)
{
    return textOf(sectionTexts, section);
}

std::optional<LocationSectionType> fromRawValue(const QString &text)
{
    return valueOfText(sectionTexts, text);
}

} // namespace LocationSectionTypes
