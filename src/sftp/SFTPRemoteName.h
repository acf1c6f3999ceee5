#pragma once

#include <QByteArray>
#include <QString>

// Remote file names are bytes, and not always UTF-8. A name travels through the SFTP code as
// text in which every byte that is not part of valid UTF-8 is kept as one code unit of its own
// (U+DC80 to U+DCFF, which UTF-8 text never holds), so that the exact bytes can be sent back
// to the server, or used for a local file, without loss.
namespace SFTPRemoteName {

// The text of the bytes, every byte of invalid UTF-8 kept as its own code unit.
QString decode(const QByteArray &bytes);
inline QString decode(const char *bytes) { return decode(QByteArray(bytes)); }
// The exact bytes again.
QByteArray encode(const QString &text);
// Whether the text came from bytes that are not valid UTF-8.
bool hasRawBytes(const QString &text);
// The name as shown: raw bytes as "\xNN", control characters (a newline, say) as "\n", "\t" or
// "\xNN", and a backslash as "\\" wherever the name needs escapes at all; characters that
// draw nothing or reorder the text get the marks of VisibleName (a U+202E as "\u202E").
QString display(const QString &text);

} // namespace SFTPRemoteName
