#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// Tags of a file as Linux file managers keep them: the `user.xdg.tags` extended
// attribute, a comma-separated list of names.
namespace FileTags {

inline constexpr const char *AttributeName = "user.xdg.tags";

struct Probe {
    QStringList tags;
    // The entry carries a POSIX access ACL (its mode bits alone do not decide access).
    bool hasAccessAcl = false;
};

// Tags in the order stored; empty names are dropped.
QStringList parse(const QByteArray &value);

// One listxattr call on the entry itself (symbolic links are not followed), then the tag
// value only when the attribute is present.
Probe probe(const char *nativePath);

QStringList read(const QString &path);

} // namespace FileTags
