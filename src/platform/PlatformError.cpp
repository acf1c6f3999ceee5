#include "platform/PlatformError.h"

#include <exception>

#include <QFileInfo>

#include <cerrno>
#include <cstring>

PlatformError PlatformError::file(int code, const QString &description)
{
    return PlatformError{FileDomain, code, description, std::nullopt, std::nullopt, {}};
}

PlatformError PlatformError::generic(const QString &domain, int code, const QString &description)
{
    return PlatformError{domain, code, description, std::nullopt, std::nullopt, {}};
}

PlatformError PlatformError::fromErrno(int error, const QString &path, bool writing)
{
    const QString name = path.isEmpty() ? QString() : QFileInfo(path).fileName();
    const QString quoted = name.isEmpty() ? QStringLiteral("The item") : QStringLiteral("“%1”").arg(name);
    const QString reason = QString::fromLocal8Bit(std::strerror(error));
    int code = UnknownFileError;
    QString description;
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        code = NoSuchFile;
        description = QStringLiteral("%1 couldn’t be opened because there is no such file.").arg(quoted);
        break;
    case EACCES:
    case EPERM:
        code = writing ? NoWritePermission : NoReadPermission;
        description = writing ? QStringLiteral("You don’t have permission to save %1.").arg(quoted)
                              : QStringLiteral("%1 couldn’t be opened because you don’t have permission to view it.").arg(quoted);
        break;
    case EEXIST:
    case ENOTEMPTY:
        code = FileExists;
        description = QStringLiteral("%1 couldn’t be saved because an item with the same name already exists.").arg(quoted);
        break;
    case ENOSPC:
    case EDQUOT:
        code = OutOfSpace;
        description = QStringLiteral("%1 couldn’t be saved because there isn’t enough space.").arg(quoted);
        break;
    case EROFS:
        code = ReadOnlyVolume;
        description = QStringLiteral("%1 couldn’t be saved because the volume is read only.").arg(quoted);
        break;
    case EBUSY:
    case ETXTBSY:
        code = FileLocked;
        description = QStringLiteral("%1 couldn’t be changed because it is in use.").arg(quoted);
        break;
    default:
        description = QStringLiteral("%1 couldn’t be processed: %2.").arg(quoted, reason);
        break;
    }
    PlatformError result = file(code, description);
    result.failureReason = reason;
    result.userInfo.insert(QStringLiteral("POSIXErrorCode"), error);
    if (!path.isEmpty())
        result.userInfo.insert(QStringLiteral("FilePath"), path);
    return result;
}

std::optional<PlatformError> PlatformError::capture(const std::function<void()> &work)
{
    try {
        work();
    } catch (const PlatformError &error) {
        return error;
    } catch (const std::exception &error) {
        return file(UnknownFileError, QString::fromLocal8Bit(error.what()));
    } catch (...) {
        return file(UnknownFileError, QStringLiteral("An unknown error occurred."));
    }
    return std::nullopt;
}
