#include "sftp/SFTPFileItem.h"

std::optional<QString> SFTPFileItem::fileExtension() const
{
    if (isDirectory)
        return std::nullopt;
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot marks a hidden name, not an extension.
    if (dot <= 0 || dot == name.size() - 1)
        return std::nullopt;
    return name.mid(dot + 1);
}
