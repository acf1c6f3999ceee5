/*
 * Recognises git's complaint about an existing lock file, rewords it for the user and deletes the
 * lock on request. Deletion depends on two checks: the path must be a regular lock file inside the
 * Git folder, and a scan of /proc must find no git process whose current folder lies in the
 * repository.
 */
#include "git/GitIndexLock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <unistd.h>

namespace {

// The separator keeps siblings apart: "/repo" holds "/repo/src" but not "/repo2". This compares
// text only, so links must be resolved beforehand.
bool isInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty() || path.isEmpty())
        return false;
    const QString base = folder.endsWith(QLatin1Char('/')) ? folder.chopped(1) : folder;
    return path == base || path.startsWith(base + QLatin1Char('/'));
}

QString canonical(const QString &path)
{
    const QString resolved = QFileInfo(path).canonicalFilePath();
    // Qt returns an empty string for a path that does not exist; the path as given is used then.
    return resolved.isEmpty() ? path : resolved;
}

} // namespace

std::optional<QString> GitIndexLock::lockNamedIn(const QString &errorText)
{
    // This relies on git's English wording.
    static const QRegularExpression complaint(QStringLiteral("Unable to create '([^'\\n]+\\.lock)': File exists"));
    const QRegularExpressionMatch match = complaint.match(errorText);
    if (!match.hasMatch())
        return std::nullopt;
    return match.captured(1);
}

QString GitIndexLock::described(const QString &errorText)
{
    const std::optional<QString> lock = lockNamedIn(errorText);
    if (!lock)
        return errorText;
    // Both arguments go in with one arg() call, so a "%2" within the path is not taken for a
    // placeholder.
    return QStringLiteral("The lock file '%1' exists. Either another git is working in this repository, or a git that "
                          "was stopped (a killed merge, a crash) left it behind. When no git is running here, the lock "
                          "can be removed and the action tried again.\n\n%2")
        .arg(*lock, errorText.trimmed());
}

bool GitIndexLock::gitRunsIn(const QString &workingDirectory, const QString &gitDirectory)
{
    // An empty working directory stays empty, and isInside() then matches nothing against it.
    const QString tree = workingDirectory.isEmpty() ? QString() : canonical(workingDirectory);
    const QString git = canonical(gitDirectory);
    const QString self = QString::number(::getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (pid == self || pid.isEmpty() || !pid.at(0).isDigit())
            continue;
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        // A process may end between the listing and this open; it is skipped.
        if (!comm.open(QIODevice::ReadOnly))
            continue;
        const QByteArray name = comm.readAll().trimmed();
        // Helpers such as "git-remote-https" count as git too.
        if (name != "git" && !name.startsWith("git-"))
            continue;
        const QString cwd = QFileInfo(QStringLiteral("/proc/%1/cwd").arg(pid)).symLinkTarget();
        if (isInside(cwd, tree) || isInside(cwd, git))
            return true;
    }
    return false;
}

bool GitIndexLock::removeStale(const QString &lockPath, const QString &workingDirectory, const QString &gitDirectory)
{
    const QFileInfo lock(lockPath);
    // The lock's folder is resolved before the comparison, so a linked folder inside the Git
    // folder cannot lead outside it.
    if (!lockPath.endsWith(QLatin1String(".lock")) || lock.isSymLink() || !lock.isFile()
        || !isInside(canonical(lock.absolutePath()), canonical(gitDirectory)))
        return false;
    if (gitRunsIn(workingDirectory, gitDirectory))
        return false;
    // Also false when the deletion itself fails.
    return QFile::remove(lockPath);
}
