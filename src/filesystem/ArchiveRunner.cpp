/*
 * Packs files into zip or tar archives, and repacks an existing zip with a password, by running
 * the system's archivers. Both jobs work in a private folder beside the target, build the new
 * archive there, and move it into place with replaceItem only once the archiver has succeeded; the
 * private folder is then removed, on failure too. Paths are handled as bytes, and folders reach
 * the child programs as descriptor paths under /proc/self/fd, so names that are not valid text
 * still work. The cancel check is asked before a program starts and while it runs.
 */
#include "filesystem/ArchiveRunner.h"

#include "platform/NativePath.h"
#include "platform/ProcessGroup.h"
#include "platform/ProgramQuit.h"
#include "platform/PseudoTerminal.h"
#include "platform/StandardOutput.h"
#include "platform/UniqueFd.h"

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

// How often a running archiver's cancel check is asked.
constexpr int CancelPollMilliseconds = 100;

// A program that is quitting counts as cancelled, even when the caller passed no check.
bool stopRequested(const ArchiveRunner::CancelCheck &cancel)
{
    return ProgramQuit::hasBegun() || (cancel && cancel());
}

QString errorText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// `path` made absolute and cleaned of "//", "." and "..", as bytes.
QByteArray cleanedPath(const QByteArray &path)
{
    QByteArray absolute = path;
    if (!absolute.startsWith('/')) {
        // With a null buffer getcwd allocates the result itself, which is why it is freed below.
        char *cwd = ::getcwd(nullptr, 0);
        absolute = QByteArray(cwd ? cwd : "/") + '/' + path;
        ::free(cwd);
    }
    QList<QByteArray> parts;
    for (const QByteArray &part : absolute.split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // This works on the text alone: "/a/link/../b" becomes "/a/b" without looking where "link"
        // leads, and a ".." at the root is dropped, so "/../x" becomes "/x".
        if (part == "..") {
            if (!parts.isEmpty())
                parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    return '/' + parts.join('/');
}

// The path with every link resolved; empty when it does not exist.
QByteArray canonicalPath(const QByteArray &path)
{
    char *resolved = ::realpath(path.constData(), nullptr);
    if (!resolved)
        return {};
    QByteArray result(resolved);
    ::free(resolved);
    return result;
}

// The folder's canonical path joined with the last component, which is left unresolved.
QByteArray resolvedParentPath(const QByteArray &path)
{
    // The last component stays as it is because the archive need not exist yet, and realpath fails
    // on a missing path. If the folder cannot be resolved either, the cleaned path is used.
    const QByteArray cleaned = cleanedPath(path);
    const QByteArray parent = canonicalPath(NativePath::parentFolder(cleaned));
    return parent.isEmpty() ? cleaned : NativePath::child(parent, NativePath::fileName(cleaned));
}

bool isSameOrInside(const QByteArray &path, const QByteArray &folder)
{
    // canonicalPath returns an empty path for a missing item, and that must not match as a prefix
    // of everything.
    if (folder.isEmpty())
        return false;
    if (path == folder)
        return true;
    // The added slash makes the match end at a whole component: "/a/bc" is not inside "/a/b", but
    // "/a/b/c" is. The root already ends in a slash and gets no second one.
    return path.startsWith(folder.endsWith('/') ? folder : folder + '/');
}

// The path by which a program reaches what `fd` has open, whatever the bytes of its real path.
QString descriptorPath(int fd)
{
    // "self" is the process that uses the path, so a child program can open it only if it
    // inherited the descriptor under the same number.
    return QStringLiteral("/proc/self/fd/") + QString::number(fd);
}

UniqueFd openFolder(const QByteArray &path)
{
    // O_PATH gives a mere reference to the folder, which needs no read permission on the folder
    // itself.
    return UniqueFd(::open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC));
}

// A new private (0700) folder named `prefix` plus six random characters inside `folder`.
std::optional<QByteArray> makePrivateFolder(const QByteArray &folder, const QByteArray &prefix, int *error)
{
    // mkdtemp replaces the X characters in this buffer, so on success the pattern holds the real
    // path.
    QByteArray pattern = NativePath::child(folder, prefix + "XXXXXX");
    if (!::mkdtemp(pattern.data())) {
        *error = errno;
        return std::nullopt;
    }
    return pattern;
}

// Writes `contents` to a new file at `path`; 0 or errno.
int writeNewFile(const QByteArray &path, const QByteArray &contents)
{
    // O_EXCL fails with EEXIST when anything is at the path, a link included, so a caller that
    // reuses a name must remove the old file first.
    UniqueFd fd(::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));
    if (!fd.isValid())
        return errno;
    const char *data = contents.constData();
    qsizetype left = contents.size();
    while (left > 0) {
        // One write may take only part of the data, so the loop moves on by the count returned and
        // simply retries after a signal.
        const ssize_t n = ::write(fd.get(), data, size_t(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        data += n;
        left -= n;
    }
    return fd.close();
}

// Empties the folder open at `dirfd`, but leaves the folder itself to the caller. It works on a
// duplicate because closedir closes the descriptor it was given, while `dirfd` is still needed for
// the calls below. Errors are passed over, so whatever cannot be deleted stays.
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
    // The names are collected before anything is deleted, since changing a folder while readdir
    // walks it can affect which entries are returned.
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
            // Entries can be listed and deleted only if the owner may read, write and enter the
            // folder; one extracted with mode 0500, for example, would keep its contents.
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

bool pathExists(const QByteArray &path)
{
    // lstat looks at the item itself, so a link whose target is missing still counts as existing.
    struct stat info {};
    return ::lstat(path.constData(), &info) == 0;
}

// Puts the finished item at `from` in the place of `to`, atomically where anything is there.
// Returns 0 or errno; on failure `to` is as it was.
int replaceItem(const QByteArray &source, const QByteArray &target, const QByteArray &scratchFolder)
{
    struct stat info {};
    // A link to a folder is not a folder here: the link itself is replaced and the folder it
    // points to is left alone.
    const bool targetIsFolder = ::lstat(target.constData(), &info) == 0 && S_ISDIR(info.st_mode);
    if (!targetIsFolder)
        return ::rename(source.constData(), target.constData()) == 0 ? 0 : errno;

    // A folder cannot be renamed over: swap the two, then remove the old folder.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_EXCHANGE) == 0) {
        // After the exchange `source` names the old folder, so this deletes what used to be at the
        // target.
        ArchiveRunner::removeTree(source);
        return 0;
    }
    // The way for file systems that cannot exchange two paths: the old folder is moved into the
    // scratch folder and moved back if the second rename fails. After a success it stays there
    // until the caller removes the scratch folder.
    const QByteArray aside = NativePath::child(scratchFolder, "replaced");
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
    // The count is held through a shared pointer so that copies of the returned function go on
    // counting together.
    auto answered = std::make_shared<int>(0);
    return [password, answered](const QByteArray &output) {
        const QByteArray text = output.trimmed().toLower();
        // "Enter password: " is trimmed and lowered to "enter password:" and gets an answer; a
        // partial "Enter pass" does not match and leads to more waiting.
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

// Collects the items by parent folder, in the order the folders first appear: "/a/x", "/b/y",
// "/a/z" give "/a" with x and z, then "/b" with y. The root has no name of its own and yields an
// empty one, which createArchive refuses.
QList<ArchiveRunner::SourceGroup> ArchiveRunner::groupByFolder(const QList<QByteArray> &sourcePaths)
{
    QList<SourceGroup> groups;
    for (const QByteArray &path : sourcePaths) {
        const QByteArray cleaned = cleanedPath(path);
        const QByteArray folder = NativePath::parentFolder(cleaned);
        const QByteArray name = cleaned == "/" ? QByteArray() : NativePath::fileName(cleaned);
        auto group = std::find_if(groups.begin(), groups.end(), [&](const SourceGroup &g) { return g.folder == folder; });
        if (group == groups.end())
            groups.append(SourceGroup{folder, {name}});
        else
            group->names.append(name);
    }
    return groups;
}

// Tells whether the archive would be one of the sources or lie inside one, in which case packing
// could read its own output or replace what it packs. "/d/docs/out.zip" overlaps the source
// "/d/docs", but "/d/docs.zip" does not.
bool ArchiveRunner::archiveOverlapsSources(const QByteArray &archivePath, const QList<QByteArray> &sourcePaths)
{
    const QByteArray plainArchive = cleanedPath(archivePath);
    const QByteArray resolvedArchive = resolvedParentPath(archivePath);
    for (const QByteArray &source : sourcePaths) {
        const QByteArray plain = cleanedPath(source);
        // Each source is compared as written, fully resolved, and with only its folder resolved,
        // so an overlap that is hidden behind a link is found as well.
        const QByteArray canonical = canonicalPath(plain);
        const QByteArray resolved = resolvedParentPath(source);
        for (const QByteArray &archive : {plainArchive, resolvedArchive}) {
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
    // "--" ends the options, so a name such as "-x" is taken as a file. It must stay last when
    // `names` is empty, because createArchive removes the last argument.
    arguments << archivePath << QStringLiteral("--") << names;
    return arguments;
}

QStringList ArchiveRunner::tarArguments(ArchiveFormat format, const QString &archivePath, const QStringList &folders,
                                        const QStringList &nameLists)
{
    QString option = QStringLiteral("-c");
    if (const std::optional<char> letter = format.tarCompressionLetter())
        option += QLatin1Char(*letter);
    // "f" closes the option group because it takes the next argument, the archive path, as its
    // value. For tarGz and one folder the result is: -czf ARCHIVE --null -C FOLDER -T LIST.
    option += QLatin1Char('f');
    // --null: the lists are NUL-separated and their names are never read as options.
    QStringList arguments{option, archivePath, QStringLiteral("--null")};
    for (qsizetype i = 0; i < folders.size() && i < nameLists.size(); ++i)
        arguments << QStringLiteral("-C") << folders[i] << QStringLiteral("-T") << nameLists[i];
    return arguments;
}

// Runs a program and blocks the calling thread until it ends or is cancelled. `started` stays
// false if it was cancelled beforehand or could not be launched; `exitStatus` is -1 after a crash
// or a cancel.
ArchiveRunner::ProcessOutcome ArchiveRunner::run(const QString &program, const QStringList &arguments,
                                                 const QString &workingDirectory, const QList<int> &inheritedFds,
                                                 int inputFd, const CancelCheck &cancel)
{
    ProcessOutcome outcome;
    if (stopRequested(cancel)) {
        outcome.cancelled = true;
        outcome.error = QStringLiteral("cancelled");
        return outcome;
    }
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    process.setWorkingDirectory(workingDirectory);
    // Without an input descriptor the program reads from the null device and sees the end of input
    // at once, instead of waiting on this program's own input.
    process.setStandardInputFile(inputFd >= 0 ? descriptorPath(inputFd) : QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    // A new session has no controlling terminal: a prompt cannot open /dev/tty. The inherited
    // descriptors lose close-on-exec in the child only, so no other program ever sees them.
    process.setChildProcessModifier([inheritedFds] {
        ::setsid();
        for (const int fd : inheritedFds)
            ::fcntl(fd, F_SETFD, 0);
    });
    process.start();
    if (!process.waitForStarted(-1)) {
        outcome.error = process.errorString();
        return outcome;
    }
    outcome.started = true;
    // waitForFinished returns false on a timeout but also when the process is no longer running,
    // so the state is checked too; otherwise the loop could go on after the end.
    while (!process.waitForFinished(CancelPollMilliseconds) && process.state() != QProcess::NotRunning) {
        if (!stopRequested(cancel))
            continue;
        // The archiver leads a session of its own, and the compressor tar starts belongs to it.
        ProcessGroup::end(pid_t(process.processId()));
        process.waitForFinished(5000);
        outcome.cancelled = true;
        break;
    }
    outcome.exitStatus = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // A cancelled run must not look like a success, even if the program still managed to exit with
    // 0.
    if (outcome.cancelled)
        outcome.exitStatus = -1;
    return outcome;
}

// Without a password this is a plain run. With one, zip gets a pseudo-terminal, because it asks
// for the password on a terminal; the password is typed in as an answer and does not appear among
// the arguments.
ArchiveRunner::ProcessOutcome ArchiveRunner::runZip(const QStringList &arguments, const QString &workingDirectory,
                                                    const std::optional<QString> &password, int inputFd,
                                                    const QList<int> &inheritedFds, const CancelCheck &cancel)
{
    const QString zip = programPath(QStringLiteral("zip"));
    if (!password)
        return run(zip, arguments, workingDirectory, inheritedFds, inputFd, cancel);
    QByteArray secret = password->toUtf8();
    // The responder ends its answer with '\n', so a line break inside the password would cut it
    // short. The limit counts UTF-8 bytes and not characters: "é" takes two.
    if (secret.isEmpty() || secret.size() > MaxPasswordBytes || secret.contains('\n') || secret.contains('\r')) {
        secret.fill('\0');
        ProcessOutcome refused;
        refused.error = QStringLiteral("the password must be 1 to %1 bytes long, on one line").arg(MaxPasswordBytes);
        return refused;
    }
    bool cancelled = false;
    // The callback stores its latest answer in `cancelled`, which afterwards tells a run that was
    // stopped from one that failed by itself.
    const PseudoTerminal::Outcome result =
        PseudoTerminal::run(zip, arguments, workingDirectory, passwordResponder(secret), inputFd, inheritedFds,
                            [&] { return cancelled = stopRequested(cancel); });
    secret.fill('\0');
    ProcessOutcome outcome;
    outcome.started = result.started;
    outcome.exitStatus = cancelled ? -1 : result.exitStatus;
    outcome.error = result.error;
    outcome.cancelled = cancelled;
    return outcome;
}

// Checks the sources, builds the archive in a scratch folder and moves it to `archivePath`. An
// empty selection, an empty archive path or an overlap returns false without a message.
bool ArchiveRunner::createArchive(ArchiveFormat format, const QList<QByteArray> &sourcePaths,
                                  const QByteArray &archivePath, const std::optional<QString> &password,
                                  const CancelCheck &cancel)
{
    const bool isZip = format == ArchiveFormat::zip;
    const QString startError = isZip ? QStringLiteral("Error creating ZIP archive: ")
                                     : QStringLiteral("Error creating TAR archive: ");
    if (sourcePaths.isEmpty() || archivePath.isEmpty() || archiveOverlapsSources(archivePath, sourcePaths))
        return false;
    const QList<SourceGroup> groups = groupByFolder(sourcePaths);
    for (const SourceGroup &group : groups) {
        for (const QByteArray &name : group.names) {
            if (name.isEmpty())
                return false;
            // All items are checked before the scratch folder is made, so a missing one stops the
            // job with nothing on disk to undo.
            if (!pathExists(NativePath::child(group.folder, name))) {
                printLine(startError + errorText(ENOENT));
                return false;
            }
        }
    }

    int error = 0;
    // The scratch folder lies beside the archive so that both are normally on one file system;
    // rename cannot move an item from one file system to another.
    const std::optional<QByteArray> scratch =
        makePrivateFolder(NativePath::parentFolder(cleanedPath(archivePath)), ".velmora-archive-", &error);
    if (!scratch) {
        printLine(startError + errorText(error));
        return false;
    }
    const UniqueFd scratchFd = openFolder(*scratch);
    const QByteArray partialName = "archive." + format.rawValue().toLatin1();
    const QByteArray partial = NativePath::child(*scratch, partialName);

    bool ok = scratchFd.isValid();
    if (!ok)
        printLine(startError + errorText(errno));
    if (ok && isZip) {
        // zip runs in each item's folder and reads the items' names, as bytes, one a line from
        // its standard input, so that links (at the top as below) are stored as links: nothing
        // outside the selection gets into the archive. A name that holds a line break cannot be
        // listed; such a file is reached through a link of its name in a folder of our own,
        // which zip follows (only a plain file is taken that way: it holds nothing to follow).
        const QString archiveName = descriptorPath(scratchFd.get()) + QLatin1Char('/') + QString::fromLatin1(partialName);
        // Runs zip once for one folder and its list. Every call names the same archive: the first
        // creates it, and zip adds the items of later calls to what is there.
        const auto pack = [&](const QByteArray &folder, const QByteArray &list, bool storeLinks) {
            // The list file is reused for each folder and removed first, because writeNewFile
            // refuses an existing path.
            const QByteArray listPath = NativePath::child(*scratch, "names");
            ::unlink(listPath.constData());
            if ((error = writeNewFile(listPath, list)) != 0) {
                printLine(startError + errorText(error));
                return false;
            }
            const UniqueFd names(::open(listPath.constData(), O_RDONLY | O_CLOEXEC));
            const UniqueFd folderFd = openFolder(folder);
            if (!names.isValid() || !folderFd.isValid()) {
                printLine(startError + errorText(errno));
                return false;
            }
            QStringList arguments = zipArguments(archiveName, {}, password.has_value(), storeLinks);
            arguments.removeLast(); // "--": the names come from the list
            arguments << QStringLiteral("-@");
            const ProcessOutcome outcome =
                runZip(arguments, descriptorPath(folderFd.get()), password, names.get(), {scratchFd.get()}, cancel);
            if (!outcome.started && !outcome.cancelled)
                printLine(startError + outcome.error);
            return outcome.succeeded();
        };
        const QByteArray stage = NativePath::child(*scratch, "stage");
        QByteArray staged;
        for (qsizetype i = 0; ok && i < groups.size(); ++i) {
            QByteArray list;
            for (const QByteArray &name : groups[i].names) {
                if (!name.contains('\n') && !name.contains('\r')) {
                    list += name + '\n';
                    continue;
                }
                const QByteArray item = NativePath::child(groups[i].folder, name);
                struct stat info {};
                if (::lstat(item.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
                    printLine(startError + QStringLiteral("“%1” cannot be packed as ZIP (a folder or link whose name "
                                                          "holds a line break); choose a tar format")
                                               .arg(NativePath::visibleName(name)));
                    ok = false;
                    break;
                }
                // `staged` serves only as a flag: it is empty until the first name that needs the
                // stage folder, so the folder is created just once.
                if ((staged.isEmpty() && ::mkdir(stage.constData(), S_IRWXU) != 0)
                    || (::symlink(item.constData(), NativePath::child(stage, name).constData()) != 0 && errno != EEXIST)) {
                    printLine(startError + errorText(errno));
                    ok = false;
                    break;
                }
                staged = "staged";
            }
            // If all names of a group went to the stage folder, the list is empty and zip is not
            // run for that group.
            if (ok && !list.isEmpty())
                ok = pack(groups[i].folder, list, true);
        }
        // The single entry "." packs everything in the stage folder, and links are not stored as
        // such here, so zip writes the contents of the files they point to.
        if (ok && !staged.isEmpty())
            ok = pack(stage, ".\n", false);
    } else if (ok) {
        // tar reads each folder's names from a NUL-separated list and enters the folder through
        // a descriptor opened here.
        std::vector<UniqueFd> folderFds;
        // The descriptors above must stay open until tar has finished, since these strings only
        // hold their numbers.
        QStringList folders;
        QStringList lists;
        QList<int> inherited{scratchFd.get()};
        for (qsizetype i = 0; ok && i < groups.size(); ++i) {
            QByteArray list;
            // The NUL ends each name, so one that holds a line break needs no special treatment in
            // the tar formats.
            for (const QByteArray &name : groups[i].names)
                list += name + '\0';
            const QByteArray listName = "names-" + QByteArray::number(i);
            error = writeNewFile(NativePath::child(*scratch, listName), list);
            folderFds.push_back(openFolder(groups[i].folder));
            if (error == 0 && !folderFds.back().isValid())
                error = errno;
            if (error != 0) {
                printLine(startError + errorText(error));
                ok = false;
                break;
            }
            // tar has to inherit every folder descriptor as well as the scratch one, or the paths
            // passed to -C and -T would lead nowhere in the child.
            inherited.append(folderFds.back().get());
            folders.append(descriptorPath(folderFds.back().get()));
            lists.append(descriptorPath(scratchFd.get()) + QLatin1Char('/') + QString::fromLatin1(listName));
        }
        if (ok) {
            const ProcessOutcome outcome =
                run(format.archiverPath(),
                    tarArguments(format, descriptorPath(scratchFd.get()) + QLatin1Char('/') + QString::fromLatin1(partialName),
                                 folders, lists),
                    descriptorPath(scratchFd.get()), inherited, -1, cancel);
            if (!outcome.started && !outcome.cancelled)
                printLine(startError + outcome.error);
            ok = outcome.succeeded();
        }
    }

    // A good exit status is not enough: the archive file must really be there before anything at
    // the target is replaced.
    if (ok && !pathExists(partial))
        ok = false;
    if (ok) {
        error = replaceItem(partial, cleanedPath(archivePath), *scratch);
        if (error != 0) {
            printLine(startError + errorText(error));
            ok = false;
        }
    }
    // Every path from the creation of the scratch folder on ends here, so list files, links and a
    // partial archive go away after success and failure alike.
    removeTree(*scratch);
    return ok;
}

// Extracts the archive into a work folder, packs the entries again with the password and puts the
// result in the archive's place. The original stays where it is until that last step, so a failure
// or cancel before it leaves the archive unchanged.
bool ArchiveRunner::protectArchive(const QByteArray &archivePath, const QString &password,
                                   const StatusCallback &status, const CancelCheck &cancel)
{
    const auto setStatus = [&](const QString &text) {
        if (status)
            status(text);
    };
    // The path must be absolute because it becomes the target of the link "source.zip", and a
    // relative target would be looked up from the work folder.
    const QByteArray archive = cleanedPath(archivePath);

    int error = 0;
    const std::optional<QByteArray> work = makePrivateFolder(NativePath::parentFolder(archive), ".velmora-protect-", &error);
    if (!work) {
        printLine(QStringLiteral("Failed to create temp directory: ") + errorText(error));
        return false;
    }
    const auto fail = [&] {
        removeTree(*work);
        return false;
    };

    // The entries go into a folder of their own, so that no entry can meet the new archive.
    const QByteArray contents = NativePath::child(*work, "contents");
    if (::mkdir(contents.constData(), S_IRWXU) != 0) {
        printLine(QStringLiteral("Failed to create temp directory: ") + errorText(errno));
        return fail();
    }
    const UniqueFd contentsFd = openFolder(contents);
    if (!contentsFd.isValid()) {
        printLine(QStringLiteral("Failed to create temp directory: ") + errorText(errno));
        return fail();
    }

    // unzip reads its archive name as a wildcard pattern: hand it a plain name that links to the archive.
    if (::symlink(archive.constData(), NativePath::child(*work, "source.zip").constData()) != 0) {
        printLine(QStringLiteral("Failed to create temp directory: ") + errorText(errno));
        return fail();
    }

    setStatus(QStringLiteral("Extracting archive..."));
    // -n: never overwrite, so a repeated entry cannot stop at the replace question. -^: names keep
    // every byte; without it unzip drops control characters and bytes that are not UTF-8, so
    // "caf\xFF.txt" would come back as "caf.txt" (or be skipped beside a real "caf.txt").
    const ProcessOutcome extracted =
        run(programPath(QStringLiteral("unzip")),
            {QStringLiteral("-qq"), QStringLiteral("-n"), QStringLiteral("-^"), QStringLiteral("../source.zip")},
            descriptorPath(contentsFd.get()), {}, -1, cancel);
    // Cancel is tested first: a run cancelled before its start also has `started` false and would
    // otherwise print an extraction error.
    if (extracted.cancelled)
        return fail();
    if (!extracted.started) {
        printLine(QStringLiteral("Error extracting archive: ") + extracted.error);
        return fail();
    }
    // Any status but 0 stops the job, including unzip's status 1 for mere warnings, so an archive
    // that was not extracted without complaint is not replaced.
    if (extracted.exitStatus != 0) {
        printLine(QStringLiteral("Failed to extract archive"));
        return fail();
    }

    if (!pathExists(contents)) {
        printLine(QStringLiteral("Failed to list extracted items: ") + errorText(ENOENT));
        return fail();
    }
    // One entry is enough to go on. The flag also stays false when the folder cannot be opened,
    // and an archive without entries is left as it was.
    bool extractedAny = false;
    if (const int listFd = ::open(contents.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); listFd >= 0) {
        if (DIR *dir = ::fdopendir(listFd)) {
            while (const dirent *entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    extractedAny = true;
                    break;
                }
            }
            ::closedir(dir);
        } else {
            ::close(listFd);
        }
    }
    if (!extractedAny) {
        printLine(QStringLiteral("No items extracted from archive"));
        return fail();
    }

    setStatus(QStringLiteral("Creating protected archive..."));
    // The entries are packed from their folder as a whole, so their names reach zip as the
    // file system's bytes. Links from the archive are stored as links (-y), never followed.
    const QByteArray protectedArchive = NativePath::child(*work, "protected.zip");
    // zip works inside the contents folder, so "." stands for all the entries and
    // "../protected.zip" lies outside what is being packed.
    const ProcessOutcome zipped = runZip(zipArguments(QStringLiteral("../protected.zip"), {QStringLiteral(".")}, true, true),
                                         descriptorPath(contentsFd.get()), password, -1, {}, cancel);
    if (zipped.cancelled)
        return fail();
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
    // The new archive takes over the old one's permission bits; the mask drops the file type and
    // special bits, so a mode of 0100640 gives 0640. If stat fails, the new file keeps the mode
    // zip gave it.
    if (::stat(archive.constData(), &original) == 0)
        ::chmod(protectedArchive.constData(), original.st_mode & 0777);
    error = replaceItem(protectedArchive, archive, *work);
    if (error != 0) {
        printLine(QStringLiteral("Failed to replace original archive: ") + errorText(error));
        return fail();
    }
    removeTree(*work);
    return true;
}

// Deletes whatever is at the path and does nothing if it is missing. A link is removed itself, not
// what it points to; a folder is emptied through removeBelow first, because rmdir takes only empty
// folders. Failures are not reported.
void ArchiveRunner::removeTree(const QByteArray &native)
{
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
