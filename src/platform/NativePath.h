#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

// File names on Linux are bytes, not text. A name that is not valid UTF-8 (say "x\xff.txt")
// decodes to the same text as the real name "x\u{FFFD}.txt", so a path that went through a
// QString can reach the wrong file. File URLs keep such bytes percent-encoded ("x%FF.txt");
// these helpers move between the two without going through text.
class NativePath
{
public:
    // The path of a local file URL as the file system's bytes, cleaned of "//", "." and "..";
    // empty when the URL is not a local file.
    static QByteArray fromUrl(const QUrl &url);
    // The file URL of a path; for a valid UTF-8 path exactly QUrl::fromLocalFile of its text.
    static QUrl toUrl(const QByteArray &path);
    // Whether the bytes survive a trip through text (valid UTF-8 without NUL).
    static bool isExact(const QByteArray &bytes);
    // The text to show for a name or path (invalid bytes become U+FFFD).
    static QString display(const QByteArray &bytes);
    // The text to show in one row for a name or path (VisibleName::of): two names never look
    // alike, a name never spans two lines and never hides or reorders its characters.
    static QString visibleName(const QByteArray &bytes);
    // The parts of an absolute path as bytes: its last component (empty for the root), the
    // folder holding it ("/" for an item in the root), and a name joined to a folder.
    static QByteArray fileName(const QByteArray &path);
    static QByteArray parentFolder(const QByteArray &path);
    static QByteArray child(const QByteArray &folder, const QByteArray &name);
    // A hidden name for work in progress beside `name`: "." + `name` + `suffix`, with `name` cut
    // (by bytes, at a character boundary) so that the whole fits the 255 bytes a file system
    // allows for one name, however long `name` already is.
    static QByteArray temporaryName(const QByteArray &name, const QByteArray &suffix);
    static constexpr qsizetype nameMax = 255;
};
