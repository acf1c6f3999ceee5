#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <optional>

class QFile;

// Reads a file for the text preview: regular files only, never more than the size limit, and
// only text that decodes as UTF-8. Paths are the file system's bytes, so a name that is not
// UTF-8 is opened as itself. Any thread.
namespace PreviewFileReader {

// Files above this many bytes are not read (a file of exactly this size is).
constexpr qint64 maxPreviewBytes = 5'000'000;

// Whether `size` (a stat size) is within the limit.
inline bool isWithinLimit(qint64 size) { return size <= maxPreviewBytes; }

// The file's text; none when it is not a regular file, cannot be read, holds more than `limit`
// bytes when read (whatever its size said before), or is not valid UTF-8. Opening never
// blocks, so a FIFO or device put in the file's place is refused, not waited on.
std::optional<QString> readText(const QByteArray &path, qint64 limit = maxPreviewBytes);

// The file opened for reading when it is a regular file; null otherwise. Never blocks on open.
std::unique_ptr<QFile> openRegularFile(const QByteArray &path);

} // namespace PreviewFileReader
