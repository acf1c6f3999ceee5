#include "platform/Trash.h"

#include "platform/FileCopier.h"
#include "platform/NativePath.h"
#include "platform/PlatformError.h"
#include "platform/UniqueFd.h"

#include <QDateTime>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

PlatformError trashError(const QByteArray &path, int error)
{
    const QString name = NativePath::display(path.mid(path.lastIndexOf('/') + 1));
    PlatformError result = PlatformError::fromErrno(error, NativePath::display(path), true);
    result.localizedDescription = QStringLiteral("“%1” couldn’t be moved to the Trash.").arg(name);
    return result;
}

bool makeFolder(const QByteArray &path)
{
    return ::mkdir(path.constData(), 0700) == 0 || errno == EEXIST;
}

// "<trash>/files" and "<trash>/info", made owner-only when missing; false when they can't be.
bool prepareTrash(const QByteArray &trash)
{
    return makeFolder(trash) && makeFolder(trash + "/files") && makeFolder(trash + "/info");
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

} // namespace

void Trash::moveToTrash(const QByteArray &path)
{
    struct stat item {};
    if (::lstat(path.constData(), &item) != 0)
        throw PlatformError::fromErrno(errno, NativePath::display(path));

    QByteArray trash = QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation)) + "/Trash";
    if (!prepareTrash(trash) || deviceOf(trash) != item.st_dev) {
        const QByteArray parent = path.left(std::max<qsizetype>(1, path.lastIndexOf('/')));
        const QByteArray top = mountTop(parent, item.st_dev);
        trash = (top == "/" ? QByteArray() : top) + "/.Trash-" + QByteArray::number(::getuid());
        if (!prepareTrash(trash))
            throw trashError(path, errno);
    }

    // The info file claims the name in the Trash; the item follows it there.
    const QByteArray name = path.mid(path.lastIndexOf('/') + 1);
    QByteArray trashedName = name;
    UniqueFd info;
    for (int k = 1;; ++k) {
        info.reset(::open((trash + "/info/" + trashedName + ".trashinfo").constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (info.isValid() && !FileCopier::exists(trash + "/files/" + trashedName))
            break;
        if (info.isValid()) {
            info.reset();
            ::unlink((trash + "/info/" + trashedName + ".trashinfo").constData());
        } else if (errno != EEXIST) {
            throw trashError(path, errno);
        }
        trashedName = name + ' ' + QByteArray::number(k);
    }
    const QByteArray infoPath = trash + "/info/" + trashedName + ".trashinfo";
    const QByteArray contents = "[Trash Info]\nPath=" + path.toPercentEncoding("/") + "\nDeletionDate="
        + QDateTime::currentDateTime().toString(Qt::ISODate).left(19).toLatin1() + "\n";
    if (::write(info.get(), contents.constData(), size_t(contents.size())) != contents.size() || info.close() != 0) {
        const int error = errno;
        ::unlink(infoPath.constData());
        throw trashError(path, error);
    }
    const int error = FileCopier::renameNoReplace(path, trash + "/files/" + trashedName);
    if (error != 0) {
        ::unlink(infoPath.constData());
        throw trashError(path, error);
    }
}
