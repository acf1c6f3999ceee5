#pragma once

#include <QHashFunctions>
#include <QList>
#include <QString>

#include <optional>

// The kinds of archive the compress sheet makes; the raw value is also the file extension.
class ArchiveFormat
{
public:
    // Also the order of `allCases` and of the format pop-up.
    enum Case { zip, tarGz, tarBz2, tar };

    constexpr ArchiveFormat(Case formatCase = zip) : m_case(formatCase) {}

    static QList<ArchiveFormat> allCases();
    // An exact, case-sensitive match of one of the raw values; nothing for any other text.
    static std::optional<ArchiveFormat> fromRawValue(const QString &rawValue);

    Case formatCase() const { return m_case; }
    QString rawValue() const;
    QString displayName() const;
    // "zip" or "tar": the program that writes the archive.
    QString archiverName() const;
    // The archiver found on PATH, else its usual place in /usr/bin.
    QString archiverPath() const;
    // 'z' or 'j' for the compressed tar formats; nothing otherwise.
    std::optional<char> tarCompressionLetter() const;

    friend bool operator==(ArchiveFormat a, ArchiveFormat b) { return a.m_case == b.m_case; }
    friend size_t qHash(ArchiveFormat format, size_t seed = 0) { return qHash(format.rawValue(), seed); }

private:
    Case m_case;
};
