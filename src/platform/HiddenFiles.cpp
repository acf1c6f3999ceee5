#include "platform/HiddenFiles.h"

#include "platform/NativePath.h"

#include "platform/UniqueFd.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr qsizetype MaxHiddenFileSize = 1 << 20;

} // namespace

HiddenFiles HiddenFiles::fromContents(const QByteArray &contents)
{
    HiddenFiles hidden;
    for (QByteArray line : contents.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            hidden.m_listed.insert(line);
    }
    return hidden;
}

HiddenFiles HiddenFiles::forDirectoryFd(int dirfd)
{
    const UniqueFd fd(::openat(dirfd, ".hidden", O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isValid())
        return {};
    // A listing larger than any real one is not a list of names: it hides nothing.
    return fromContents(UniqueFd::readAll(fd.get(), MaxHiddenFileSize).value_or(QByteArray()));
}

HiddenFiles HiddenFiles::forDirectory(const QString &path)
{
    const UniqueFd fd(::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return fd.isValid() ? forDirectoryFd(fd.get()) : HiddenFiles();
}

bool HiddenFiles::isHiddenPath(const QByteArray &path)
{
    const QByteArray name = NativePath::fileName(path);
    if (name.isEmpty())
        return false;
    if (isDotName(name.constData()))
        return true;
    // The folder holding it ("." for a bare name).
    const QByteArray folder = path.contains('/') ? NativePath::parentFolder(path) : QByteArrayLiteral(".");
    const UniqueFd dir(::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    return dir.isValid() && forDirectoryFd(dir.get()).isHidden(name);
}
