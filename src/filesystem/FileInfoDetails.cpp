#include "filesystem/FileInfoDetails.h"

#include "platform/FileOwnership.h"
#include "platform/HiddenFiles.h"
#include "platform/NativePath.h"
#include "platform/UniqueFd.h"

#include <QFile>
#include <QMimeDatabase>

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr qsizetype MaxHiddenFileSize = 1 << 20;

std::optional<QDateTime> timeOf(const statx_timestamp &stamp)
{
    return QDateTime::fromMSecsSinceEpoch(qint64(stamp.tv_sec) * 1000 + stamp.tv_nsec / 1000000);
}

QString lastExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1)
        return {};
    return name.mid(dot + 1);
}

// The folder that holds the item at `path` ("/" for an item in the root).
QByteArray folderOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

// The text naming a path in a message: one that never looks like another path.
QString shown(const QByteArray &path)
{
    return NativePath::visibleName(path);
}

// A file's type from its name and, for a regular file, its first bytes, read through the path's
// own bytes so that a look-alike name is never opened instead.
QMimeType mimeTypeOf(const QByteArray &path, const QString &name, unsigned fileType)
{
    QMimeDatabase database;
    switch (fileType) {
    case S_IFDIR:
        return database.mimeTypeForName(QStringLiteral("inode/directory"));
    case S_IFLNK:
        return database.mimeTypeForName(QStringLiteral("inode/symlink"));
    case S_IFIFO:
        return database.mimeTypeForName(QStringLiteral("inode/fifo"));
    case S_IFSOCK:
        return database.mimeTypeForName(QStringLiteral("inode/socket"));
    case S_IFCHR:
        return database.mimeTypeForName(QStringLiteral("inode/chardevice"));
    case S_IFBLK:
        return database.mimeTypeForName(QStringLiteral("inode/blockdevice"));
    default:
        break;
    }
    const UniqueFd fd(::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
    QFile file;
    if (fd.isValid() && file.open(fd.get(), QIODevice::ReadOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle))
        return database.mimeTypeForFileNameAndData(name, &file);
    return database.mimeTypeForFile(name, QMimeDatabase::MatchExtension);
}

// Reads a folder's ".hidden" file without following a link; empty when it is absent.
std::optional<QByteArray> readHiddenFile(const QByteArray &hiddenPath, int *error)
{
    const UniqueFd fd(::open(hiddenPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd.isValid()) {
        if (errno == ENOENT)
            return QByteArray();
        *error = errno;
        return std::nullopt;
    }
    return UniqueFd::readAll(fd.get(), MaxHiddenFileSize, error);
}

// Replaces the file at `path` atomically with `contents`, keeping its permissions.
int writeReplacing(const QByteArray &path, const QByteArray &contents)
{
    struct stat existing {};
    const mode_t mode = ::lstat(path.constData(), &existing) == 0 ? (existing.st_mode & 0777) : 0644;
    QByteArray temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return errno;
    int error = 0;
    const char *data = contents.constData();
    qsizetype left = contents.size();
    while (left > 0 && error == 0) {
        const ssize_t n = ::write(fd, data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        else {
            data += n;
            left -= n;
        }
    }
    if (error == 0 && ::fchmod(fd, mode) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temporary.constData(), path.constData()) != 0)
        error = errno;
    if (error != 0)
        ::unlink(temporary.constData());
    return error;
}

} // namespace

std::variant<FileInfoDetails, PlatformError> FileInfoDetails::read(const QByteArray &path)
{
    if (path.isEmpty())
        return PlatformError::fromErrno(ENOENT);
    struct statx info {};
    if (::statx(AT_FDCWD, path.constData(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &info) != 0)
        return PlatformError::fromErrno(errno, shown(path));

    FileInfoDetails details;
    const QByteArray name = NativePath::fileName(path);
    details.nativePath = path;
    details.path = NativePath::display(path);
    details.name = NativePath::display(name.isEmpty() ? path : name);
    details.folderPath = shown(folderOf(path));
    details.extension = lastExtension(NativePath::display(name));
    const unsigned fileType = info.stx_mode & S_IFMT;
    details.isDirectory = fileType == S_IFDIR;
    details.isSymLink = fileType == S_IFLNK;
    if (!details.isDirectory)
        details.fileSize = qint64(info.stx_size);

    const QMimeType type = mimeTypeOf(path, details.name, fileType);
    if (type.isValid() && !type.isDefault()) {
        details.typeIdentifier = type.name();
        details.kindDescription = type.comment().isEmpty() ? type.name() : type.comment();
    }

    details.modified = timeOf(info.stx_mtime);
    details.accessed = timeOf(info.stx_atime);
    if (info.stx_mask & STATX_BTIME)
        details.created = timeOf(info.stx_btime);
    details.isHidden = HiddenFiles::isHiddenPath(path);
    details.mode = info.stx_mode & 07777;
    details.ownerName = FileOwnership::userName(info.stx_uid);
    details.groupName = FileOwnership::groupName(info.stx_gid);
    return details;
}

QString FileInfoDetails::permissionString(unsigned mode)
{
    static const char letters[3] = {'r', 'w', 'x'};
    QString text;
    text.reserve(9);
    for (int i = 0; i < 9; ++i)
        text.append((mode & PermissionBits[i]) ? QLatin1Char(letters[i % 3]) : QLatin1Char('-'));
    return text;
}

QString FileInfoDetails::octalString(unsigned mode)
{
    return QString::number(mode, 8);
}

std::optional<unsigned> FileInfoDetails::currentMode(const QByteArray &path)
{
    struct stat info {};
    if (path.isEmpty() || ::lstat(path.constData(), &info) != 0)
        return std::nullopt;
    return unsigned(info.st_mode & 07777);
}

std::variant<unsigned, PlatformError> FileInfoDetails::setPermissionBits(const QByteArray &path, unsigned permissionBits)
{
    const std::optional<unsigned> before = currentMode(path);
    if (!before)
        return PlatformError::fromErrno(path.isEmpty() ? ENOENT : errno, shown(path), true);
    const unsigned mode = (*before & SpecialBits) | (permissionBits & 0777);
    // A link's own mode cannot be changed, and its target is not the item shown.
    if (::fchmodat(AT_FDCWD, path.constData(), mode, AT_SYMLINK_NOFOLLOW) != 0)
        return PlatformError::fromErrno(errno, shown(path), true);
    const std::optional<unsigned> after = currentMode(path);
    if (!after)
        return PlatformError::fromErrno(errno, shown(path));
    return *after;
}

std::optional<PlatformError> FileInfoDetails::setHidden(const QByteArray &path, bool hidden)
{
    const QByteArray name = NativePath::fileName(path);
    if (name.isEmpty())
        return PlatformError::fromErrno(EINVAL, shown(path), true);
    if (HiddenFiles::isDotName(name.constData())) {
        if (hidden)
            return std::nullopt;
        return PlatformError::file(PlatformError::UnknownFileError,
                                   QStringLiteral("“%1” is always hidden because its name starts with a dot.")
                                       .arg(shown(name)));
    }

    const QByteArray hiddenPath = NativePath::child(folderOf(path), ".hidden");
    int error = 0;
    const std::optional<QByteArray> contents = readHiddenFile(hiddenPath, &error);
    if (!contents)
        return PlatformError::fromErrno(error, shown(hiddenPath));

    QList<QByteArray> lines = contents->split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    const auto listsName = [&](const QByteArray &line) {
        return line == name || (line.endsWith('\r') && line.chopped(1) == name);
    };
    const bool listed = std::any_of(lines.cbegin(), lines.cend(), listsName);
    if (listed == hidden)
        return std::nullopt;
    if (hidden)
        lines.append(name);
    else
        lines.removeIf(listsName);

    QByteArray updated = lines.join('\n');
    if (!updated.isEmpty())
        updated.append('\n');
    error = writeReplacing(hiddenPath, updated);
    if (error != 0)
        return PlatformError::fromErrno(error, shown(hiddenPath), true);
    return std::nullopt;
}

QStringList FileInfoDetails::ownerChoices(const QString &ownerName)
{
    const QString user = FileOwnership::currentUserName();
    QStringList choices{user};
    if (user != QLatin1String("root"))
        choices.append(QStringLiteral("root"));
    if (!ownerName.isEmpty() && !choices.contains(ownerName))
        choices.append(ownerName);
    return choices;
}

QStringList FileInfoDetails::groupChoices(const QString &groupName)
{
    QStringList choices = FileOwnership::currentUserGroupNames();
    if (!groupName.isEmpty() && !choices.contains(groupName))
        choices.append(groupName);
    return choices;
}
