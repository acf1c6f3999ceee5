#include "platform/Trash.h"

#include "platform/NativePath.h"
#include "platform/PlatformError.h"
#include "platform/UniqueFd.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <optional>

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

PlatformError trashError(const QByteArray &path, int error)
{
    const QString name = NativePath::visibleName(NativePath::fileName(path));
    PlatformError result = PlatformError::fromErrno(error, NativePath::display(path), true);
    result.localizedDescription = QStringLiteral("“%1” couldn’t be moved to the Trash.").arg(name);
    return result;
}

// The folder `name` inside `parent`, made owner-only when missing; never a link. With `ownOnly`
// it must also be the user's own and closed to everyone else, as a trash shared on a volume
// has to be.
UniqueFd privateFolder(int parent, const char *name, bool ownOnly)
{
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        return {};
    UniqueFd folder(::openat(parent, name, folderFlags));
    if (!folder.isValid())
        return {};
    struct stat info {};
    if (::fstat(folder.get(), &info) != 0)
        return {};
    if (info.st_uid != ::getuid() || (ownOnly && (info.st_mode & 07777) != 0700)) {
        errno = EACCES;
        return {};
    }
    return folder;
}

struct TrashFolders {
    UniqueFd files;
    UniqueFd info;
    QByteArray path; // for the message only
};

// "files" and "info" inside a trash folder.
std::optional<TrashFolders> insideTrash(UniqueFd trash, const QByteArray &path)
{
    if (!trash.isValid())
        return std::nullopt;
    TrashFolders folders{privateFolder(trash.get(), "files", false), privateFolder(trash.get(), "info", false), path};
    if (!folders.files.isValid() || !folders.info.isValid())
        return std::nullopt;
    return folders;
}

dev_t deviceOf(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

// The top folder of the mount that holds `path`: the last ancestor on the same device.
QByteArray mountTop(const QByteArray &path, dev_t device)
{
    QByteArray top = path;
    for (;;) {
        const qsizetype slash = top.lastIndexOf('/');
        const QByteArray parent = slash <= 0 ? QByteArray("/") : top.left(slash);
        if (parent == top || deviceOf(parent) != device)
            return top;
        top = parent;
    }
}

// The trash of a volume other than the home folder's. The administrator's "$top/.Trash" is used
// only when it is a real folder with the sticky bit (so that nobody removes another's items);
// the user's "$top/.Trash-$uid" only when it is a real folder of the user's own with mode 0700.
// A link is never followed: another user could point it anywhere.
std::optional<TrashFolders> volumeTrash(const QByteArray &top)
{
    const UniqueFd topFolder(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFolder.isValid())
        return std::nullopt;
    const QByteArray uid = QByteArray::number(::getuid());
    const QByteArray prefix = top == "/" ? QByteArray() : top;
    const UniqueFd shared(::openat(topFolder.get(), ".Trash", folderFlags));
    struct stat info {};
    if (shared.isValid() && ::fstat(shared.get(), &info) == 0 && (info.st_mode & S_ISVTX)) {
        if (auto folders = insideTrash(privateFolder(shared.get(), uid.constData(), false), prefix + "/.Trash/" + uid))
            return folders;
    }
    return insideTrash(privateFolder(topFolder.get(), (".Trash-" + uid).constData(), true), prefix + "/.Trash-" + uid);
}

} // namespace

void Trash::moveToTrash(const QByteArray &path)
{
    struct stat item {};
    if (::lstat(path.constData(), &item) != 0)
        throw PlatformError::fromErrno(errno, NativePath::display(path));

    const QByteArray home = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    std::optional<TrashFolders> trash;
    if (deviceOf(home) == item.st_dev) {
        const UniqueFd data(::open(home.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (data.isValid())
            trash = insideTrash(privateFolder(data.get(), "Trash", false), home + "/Trash");
    } else {
        trash = volumeTrash(mountTop(NativePath::parentFolder(path), item.st_dev));
    }
    if (!trash) {
        PlatformError error = trashError(path, errno ? errno : EACCES);
        error.code = cannotTrashCode;
        error.failureReason = QStringLiteral("This volume has no trash folder that belongs to you alone.");
        error.recoverySuggestion = QStringLiteral("You can delete the item permanently instead.");
        throw error;
    }

    // The info file claims the name in the Trash; the item follows it there.
    const QByteArray name = NativePath::fileName(path);
    QByteArray trashedName = name;
    UniqueFd info;
    for (int k = 1;; ++k) {
        info.reset(::openat(trash->info.get(), (trashedName + ".trashinfo").constData(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        struct stat taken {};
        if (info.isValid() && ::fstatat(trash->files.get(), trashedName.constData(), &taken, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        if (info.isValid()) {
            info.reset();
            ::unlinkat(trash->info.get(), (trashedName + ".trashinfo").constData(), 0);
        } else if (errno != EEXIST) {
            throw trashError(path, errno);
        }
        trashedName = name + ' ' + QByteArray::number(k);
    }
    const QByteArray infoName = trashedName + ".trashinfo";
    const QByteArray contents = "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() + "\n";
    if (::write(info.get(), contents.constData(), size_t(contents.size())) != contents.size() || info.close() != 0) {
        const int error = errno;
        ::unlinkat(trash->info.get(), infoName.constData(), 0);
        throw trashError(path, error);
    }
    const UniqueFd parent(::open(NativePath::parentFolder(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!parent.isValid()
        || ::renameat2(parent.get(), name.constData(), trash->files.get(), trashedName.constData(), RENAME_NOREPLACE) != 0) {
        const int error = errno;
        ::unlinkat(trash->info.get(), infoName.constData(), 0);
        throw trashError(path, error);
    }
}
