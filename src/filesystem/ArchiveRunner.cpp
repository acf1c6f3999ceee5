#include "filesystem/ArchiveRunner.h"

#include "platform/PseudoTerminal.h"
#include "platform/StandardOutput.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using StandardOutput::printLine;

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// The folder's canonical path joined with the last component, which is left unresolved.
QString resolvedParentPath(const QString &path)
{
    const QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
    const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
    return parent.isEmpty() ? info.absoluteFilePath() : QDir(parent).filePath(info.fileName());
}

bool isSameOrInside(const QString &path, const QString &folder)
{
    if (folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    return path.startsWith(prefix);
}

// A new private (0700) folder named `prefix` plus six random characters inside `folder`.
std::optional<QString> makePrivateFolder(const QString &folder, const QString &prefix, int *error)
{
    QByteArray pattern = QFile::encodeName(QDir(folder).filePath(prefix + QStringLiteral("XXXXXX")));
    if (!::mkdtemp(pattern.data())) {
        *error = errno;
        return std::nullopt;
    }
    return QFile::decodeName(pattern);
}

void removeBelow(int dirfd)
{
    const int fd = ::dup(dirfd);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    QList<QByteArray> names;
    while (dirent *entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    for (const QByteArray &name : names) {
        struct stat info {};
        if (::fstatat(dirfd, name.constData(), &info, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(info.st_mode)) {
            if ((info.st_mode & S_IRWXU) != S_IRWXU)
                ::fchmodat(dirfd, name.constData(), S_IRWXU, 0);
            const int child = ::openat(dirfd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child >= 0) {
                removeBelow(child);
                ::close(child);
            }
            ::unlinkat(dirfd, name.constData(), AT_REMOVEDIR);
        } else {
            ::unlinkat(dirfd, name.constData(), 0);
        }
    }
}

bool pathExists(const QString &path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0;
}

// Puts the finished item at `from` in the place of `to`, atomically where anything is there.
// Returns 0 or errno; on failure `to` is as it was.
int replaceItem(const QString &from, const QString &to, const QString &scratchFolder)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    struct stat info {};
    const bool targetIsFolder = ::lstat(target.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!targetIsFolder)
        return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;

    // A folder cannot be renamed over: swap the two, then remove the old folder.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        ArchiveRunner::removeTree(from);
        return 0;
    }
    const QByteArray aside = QFile::encodeName(QDir(scratchFolder).filePath(QStringLiteral("replaced")));
    if (::rename(target.constData(), aside.constData()) != 0)
        return errno;
    if (::rename(source.constData(), target.constData()) != 0) {
        const int error = errno;
        ::rename(aside.constData(), target.constData());
        return error;
    }
    return 0;
}

// Answers zip's "Enter password" and "Verify password" prompts; any further prompt ends zip.
PseudoTerminal::Responder passwordResponder(const QByteArray &password)
{
    auto answered = std::make_shared<int>(0);
    return [password, answered](const QByteArray &output) {
        const QByteArray text = output.trimmed().toLower();
        if (!text.contains("password") || !text.endsWith(':'))
            return PseudoTerminal::Reply::wait();
        if (*answered >= 2)
            return PseudoTerminal::Reply::terminate();
        ++*answered;
        return PseudoTerminal::Reply::sendSecret(password + '\n');
    };
}

} // namespace

QString ArchiveRunner::programPath(const QString &name)
{
    const QString found = QStandardPaths::findExecutable(name);
    return found.isEmpty() ? QStringLiteral("/usr/bin/") + name : found;
}

QList<ArchiveRunner::SourceGroup> ArchiveRunner::groupByFolder(const QStringList &sourcePaths)
{
    QList<SourceGroup> groups;
    for (const QString &path : sourcePaths) {
        const QFileInfo info(QDir::cleanPath(QDir(path).absolutePath()));
        const QString folder = info.absolutePath();
        auto group = std::find_if(groups.begin(), groups.end(), [&](const SourceGroup &g) { return g.folder == folder; });
        if (group == groups.end())
            groups.append(SourceGroup{folder, {info.fileName()}});
        else
            group->names.append(info.fileName());
    }
    return groups;
}

bool ArchiveRunner::archiveOverlapsSources(const QString &archivePath, const QStringList &sourcePaths)
{
    const QString plainArchive = QDir::cleanPath(QDir(archivePath).absolutePath());
    const QString resolvedArchive = resolvedParentPath(archivePath);
    for (const QString &source : sourcePaths) {
        const QString plain = QDir::cleanPath(QDir(source).absolutePath());
        const QString canonical = QFileInfo(plain).canonicalFilePath();
        const QString resolved = resolvedParentPath(source);
        for (const QString &archive : {plainArchive, resolvedArchive}) {
            if (isSameOrInside(archive, plain) || isSameOrInside(archive, canonical) || isSameOrInside(archive, resolved))
                return true;
        }
    }
    return false;
}

QStringList ArchiveRunner::zipArguments(const QString &archivePath, const QStringList &names, bool encrypt,
                                        bool storeLinks)
{
    // -nw: names are taken literally, never as wildcards.
    QStringList arguments{QStringLiteral("-r"), QStringLiteral("-q"), QStringLiteral("-nw")};
    if (storeLinks)
        arguments << QStringLiteral("-y");
    if (encrypt)
        arguments << QStringLiteral("-e");
    arguments << archivePath << QStringLiteral("--") << names;
    return arguments;
}

QStringList ArchiveRunner::tarArguments(ArchiveFormat format, const QString &archivePath,
                                        const QList<SourceGroup> &groups)
{
    QString option = QStringLiteral("-c");
    if (const std::optional<char> letter = format.tarCompressionLetter())
        option += QLatin1Char(*letter);
    option += QLatin1Char('f');
    QStringList arguments{option, archivePath};
    if (groups.size() == 1) {
        arguments << QStringLiteral("--") << groups.first().names;
        return arguments;
    }
    for (const SourceGroup &group : groups) {
        arguments << QStringLiteral("-C") << group.folder;
        for (const QString &name : group.names)
            arguments << QStringLiteral("--add-file=") + name;
    }
    return arguments;
}

ArchiveRunner::ProcessOutcome ArchiveRunner::run(const QString &program, const QStringList &arguments,
                                                 const QString &workingDirectory)
{
    ProcessOutcome outcome;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // A new session has no controlling terminal: a prompt cannot open /dev/tty.
    process.setChildProcessModifier([] { ::setsid(); });
    process.start();
    if (!process.waitForStarted(-1)) {
        outcome.error = process.errorString();
        return outcome;
    }
    outcome.started = true;
    process.waitForFinished(-1);
    outcome.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return outcome;
}

ArchiveRunner::ProcessOutcome ArchiveRunner::runZip(const QStringList &arguments, const QString &workingDirectory,
                                                    const std::optional<QString> &password)
{
    const QString zip = programPath(QStringLiteral("zip"));
    if (!password)
        return run(zip, arguments, workingDirectory);
    QByteArray secret = password->toUtf8();
    if (secret.isEmpty() || secret.size() > MaxPasswordBytes || secret.contains('\n') || secret.contains('\r')) {
        secret.fill('\0');
        ProcessOutcome refused;
        refused.error = QStringLiteral("the password must be 1 to %1 bytes long, on one line").arg(MaxPasswordBytes);
        return refused;
    }
    const PseudoTerminal::Outcome result =
        PseudoTerminal::run(zip, arguments, workingDirectory, passwordResponder(secret));
    secret.fill('\0');
    ProcessOutcome outcome;
    outcome.started = result.started;
    outcome.exitStatus = result.exitStatus;
    outcome.error = result.error;
    return outcome;
}

bool ArchiveRunner::createArchive(ArchiveFormat format, const QStringList &sourcePaths, const QString &archivePath,
                                  const std::optional<QString> &password)
{
    const bool isZip = format == ArchiveFormat::zip;
    const QString startError = isZip ? QStringLiteral("Error creating ZIP archive: ")
                                     : QStringLiteral("Error creating TAR archive: ");
    if (sourcePaths.isEmpty() || archiveOverlapsSources(archivePath, sourcePaths))
        return false;
    const QList<SourceGroup> groups = groupByFolder(sourcePaths);
    for (const SourceGroup &group : groups) {
        if (group.names.contains(QString()))
            return false;
    }

    const QString archiveFolder = QFileInfo(archivePath).absolutePath();
    int error = 0;
    const std::optional<QString> scratch = makePrivateFolder(archiveFolder, QStringLiteral(".velmora-archive-"), &error);
    if (!scratch) {
        printLine(startError + errorText(error));
        return false;
    }
    const QString partial = QDir(*scratch).filePath(QStringLiteral("archive.") + format.rawValue());

    bool ok = true;
    if (isZip) {
        for (const SourceGroup &group : groups) {
            const ProcessOutcome outcome =
                runZip(zipArguments(partial, group.names, password.has_value()), group.folder, password);
            if (!outcome.started)
                printLine(startError + outcome.error);
            if (!outcome.succeeded()) {
                ok = false;
                break;
            }
        }
    } else {
        const ProcessOutcome outcome =
            run(format.archiverPath(), tarArguments(format, partial, groups), groups.first().folder);
        if (!outcome.started)
            printLine(startError + outcome.error);
        ok = outcome.succeeded();
    }

    if (ok && !pathExists(partial))
        ok = false;
    if (ok) {
        error = replaceItem(partial, archivePath, *scratch);
        if (error != 0) {
            printLine(startError + errorText(error));
            ok = false;
        }
    }
    removeTree(*scratch);
    return ok;
}

bool ArchiveRunner::protectArchive(const QString &archivePath, const QString &password, const StatusCallback &status)
{
    const auto setStatus = [&](const QString &text) {
        if (status)
            status(text);
    };
    const QFileInfo archive(archivePath);
    QString baseName = archive.fileName();
    if (const qsizetype dot = baseName.lastIndexOf(QLatin1Char('.')); dot > 0)
        baseName.truncate(dot);

    int error = 0;
    const std::optional<QString> work = makePrivateFolder(archive.absolutePath(), QStringLiteral(".velmora-protect-"), &error);
    if (!work) {
        printLine(QStringLiteral("Failed to create temp directory: ") + errorText(error));
        return false;
    }
    const auto fail = [&] {
        removeTree(*work);
        return false;
    };

    // The entries go into a folder of their own, so that no entry can meet the new archive.
    const QString contents = QDir(*work).filePath(QStringLiteral("contents"));
    if (::mkdir(QFile::encodeName(contents).constData(), S_IRWXU) != 0) {
        printLine(QStringLiteral("Failed to create temp directory: ") + errorText(errno));
        return fail();
    }

    // unzip reads its archive name as a wildcard pattern: hand it a plain name that links to the archive.
    const QString source = QDir(*work).filePath(QStringLiteral("source.zip"));
    if (::symlink(QFile::encodeName(archive.absoluteFilePath()).constData(), QFile::encodeName(source).constData()) != 0) {
        printLine(QStringLiteral("Failed to create temp directory: ") + errorText(errno));
        return fail();
    }

    setStatus(QStringLiteral("Extracting archive..."));
    // -n: never overwrite, so a repeated entry cannot stop at the replace question.
    const ProcessOutcome extracted = run(programPath(QStringLiteral("unzip")),
                                         {QStringLiteral("-qq"), QStringLiteral("-n"), source}, contents);
    if (!extracted.started) {
        printLine(QStringLiteral("Error extracting archive: ") + extracted.error);
        return fail();
    }
    if (extracted.exitStatus != 0) {
        printLine(QStringLiteral("Failed to extract archive"));
        return fail();
    }

    QDir contentsDir(contents);
    if (!contentsDir.exists()) {
        printLine(QStringLiteral("Failed to list extracted items: ") + errorText(ENOENT));
        return fail();
    }
    const QStringList names =
        contentsDir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    if (names.isEmpty()) {
        printLine(QStringLiteral("No items extracted from archive"));
        return fail();
    }

    setStatus(QStringLiteral("Creating protected archive..."));
    const QString protectedArchive =
        QDir(*work).filePath((baseName.isEmpty() ? QStringLiteral("archive") : baseName) + QStringLiteral(".zip"));
    // Links from the archive are stored as links (-y), never followed.
    const ProcessOutcome zipped = runZip(zipArguments(protectedArchive, names, true, true), contents, password);
    if (!zipped.started) {
        printLine(QStringLiteral("Error creating protected archive: ") + zipped.error);
        return fail();
    }
    if (zipped.exitStatus != 0) {
        printLine(QStringLiteral("Failed to create protected archive"));
        return fail();
    }
    if (!pathExists(protectedArchive)) {
        printLine(QStringLiteral("Protected archive was not created"));
        return fail();
    }

    setStatus(QStringLiteral("Replacing original archive..."));
    struct stat original {};
    if (::stat(QFile::encodeName(archive.absoluteFilePath()).constData(), &original) == 0)
        ::chmod(QFile::encodeName(protectedArchive).constData(), original.st_mode & 0777);
    error = replaceItem(protectedArchive, archive.absoluteFilePath(), *work);
    if (error != 0) {
        printLine(QStringLiteral("Failed to replace original archive: ") + errorText(error));
        return fail();
    }
    removeTree(*work);
    return true;
}

void ArchiveRunner::removeTree(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat info {};
    if (::lstat(native.constData(), &info) != 0)
        return;
    if (!S_ISDIR(info.st_mode)) {
        ::unlink(native.constData());
        return;
    }
    if ((info.st_mode & S_IRWXU) != S_IRWXU)
        ::chmod(native.constData(), S_IRWXU);
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        removeBelow(fd);
        ::close(fd);
    }
    ::rmdir(native.constData());
}
