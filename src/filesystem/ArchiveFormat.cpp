/*
 * Maps each archive format to its raw value, its display name, the program that writes it and
 * tar's compression option. ArchiveRunner builds its command lines and the name of its unfinished
 * archive from these answers.
 */
#include "filesystem/ArchiveFormat.h"

#include "filesystem/ArchiveRunner.h"

QList<ArchiveFormat> ArchiveFormat::allCases()
{
    return {zip, tarGz, tarBz2, tar};
}

std::optional<ArchiveFormat> ArchiveFormat::fromRawValue(const QString &rawValue)
{
    // Searching allCases keeps this the exact inverse of rawValue; a format left out of that list
    // could not be read back from its text.
    for (ArchiveFormat format : allCases()) {
        if (format.rawValue() == rawValue)
            return format;
    }
    return std::nullopt;
}

QString ArchiveFormat::rawValue() const
{
    switch (m_case) {
    case zip:
        return QStringLiteral("zip");
    case tarGz:
        return QStringLiteral("tar.gz");
    case tarBz2:
        return QStringLiteral("tar.bz2");
    case tar:
        return QStringLiteral("tar");
    }
    return {};
}

QString ArchiveFormat::displayName() const
{
    switch (m_case) {
    case zip:
        return QStringLiteral("ZIP Archive (.zip)");
    case tarGz:
        return QStringLiteral("Compressed Tar (.tar.gz)");
    case tarBz2:
        return QStringLiteral("Bzip2 Compressed Tar (.tar.bz2)");
    case tar:
        return QStringLiteral("Tar Archive (.tar)");
    }
    return {};
}

QString ArchiveFormat::archiverName() const
{
    return m_case == zip ? QStringLiteral("zip") : QStringLiteral("tar");
}

QString ArchiveFormat::archiverPath() const
{
    return ArchiveRunner::programPath(archiverName());
}

// ArchiveRunner::tarArguments puts the letter between "-c" and "f", so tarGz gives "-czf" and
// plain tar gives "-cf".
std::optional<char> ArchiveFormat::tarCompressionLetter() const
{
    switch (m_case) {
    case tarGz:
        return 'z';
    case tarBz2:
        return 'j';
    case zip:
    case tar:
        break;
    }
    return std::nullopt;
}
