#include "git/GitFileDiff.h"

#include <QFile>

namespace {

struct StatusName {
    GitFileDiffStatus status;
    const char *raw;
};

constexpr StatusName names[] = {
    {GitFileDiffStatus::added, "A"},      {GitFileDiffStatus::deleted, "D"},     {GitFileDiffStatus::modified, "M"},
    {GitFileDiffStatus::renamed, "R"},    {GitFileDiffStatus::copied, "C"},      {GitFileDiffStatus::untracked, "?"},
    {GitFileDiffStatus::typeChanged, "T"}, {GitFileDiffStatus::unmodified, " "}, {GitFileDiffStatus::conflicted, "U"},
};

} // namespace

QString gitFileDiffStatusRawValue(GitFileDiffStatus status)
{
    for (const StatusName &name : names) {
        if (name.status == status)
            return QString::fromLatin1(name.raw);
    }
    return QStringLiteral("M");
}

std::optional<GitFileDiffStatus> gitFileDiffStatusFromRawValue(const QString &raw)
{
    for (const StatusName &name : names) {
        if (raw == QLatin1String(name.raw))
            return name.status;
    }
    return std::nullopt;
}

QByteArray GitFileDiff::exactPath() const
{
    if (!nativePath.isEmpty() && QFile::decodeName(nativePath) == path)
        return nativePath;
    return QFile::encodeName(path);
}

QByteArray GitFileDiff::exactOldPath() const
{
    if (!oldPath)
        return exactPath();
    if (!oldNativePath.isEmpty() && QFile::decodeName(oldNativePath) == *oldPath)
        return oldNativePath;
    return QFile::encodeName(*oldPath);
}
