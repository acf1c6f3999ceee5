#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// Birth (creation) time of a file through statx; none where the file system does not record it.
namespace FileTimes {

std::optional<QDateTime> creationTime(const QString &path, bool followSymlinks = false);

} // namespace FileTimes
