#include "platform/FileTags.h"

#include <QFile>

#include <cstring>
#include <sys/xattr.h>

namespace FileTags {

namespace {

constexpr const char *AccessAclName = "system.posix_acl_access";

QByteArray readValue(const char *nativePath)
{
    char stackBuffer[1024];
    ssize_t n = ::lgetxattr(nativePath, AttributeName, stackBuffer, sizeof stackBuffer);
    if (n >= 0)
        return QByteArray(stackBuffer, n);
    if (errno != ERANGE)
        return {};
    n = ::lgetxattr(nativePath, AttributeName, nullptr, 0);
    if (n <= 0)
        return {};
    QByteArray value(n, Qt::Uninitialized);
    n = ::lgetxattr(nativePath, AttributeName, value.data(), value.size());
    if (n < 0)
        return {};
    value.truncate(n);
    return value;
}

} // namespace

QStringList parse(const QByteArray &value)
{
    QStringList tags;
    const QString text = QString::fromUtf8(value);
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QString tag = part.trimmed();
        if (!tag.isEmpty())
            tags.append(tag);
    }
    return tags;
}

Probe probe(const char *nativePath)
{
    Probe result;
    char stackBuffer[1024];
    QByteArray heapBuffer;
    const char *names = stackBuffer;
    ssize_t n = ::llistxattr(nativePath, stackBuffer, sizeof stackBuffer);
    if (n < 0 && errno == ERANGE) {
        const ssize_t needed = ::llistxattr(nativePath, nullptr, 0);
        if (needed > 0) {
            heapBuffer.resize(needed);
            n = ::llistxattr(nativePath, heapBuffer.data(), heapBuffer.size());
            names = heapBuffer.constData();
        }
    }
    if (n <= 0)
        return result;

    bool hasTags = false;
    for (const char *name = names; name < names + n; name += std::strlen(name) + 1) {
        if (std::strcmp(name, AttributeName) == 0)
            hasTags = true;
        else if (std::strcmp(name, AccessAclName) == 0)
            result.hasAccessAcl = true;
    }
    if (hasTags)
        result.tags = parse(readValue(nativePath));
    return result;
}

QStringList read(const QString &path)
{
    return parse(readValue(QFile::encodeName(path).constData()));
}

} // namespace FileTags
