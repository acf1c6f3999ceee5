#pragma once

#include "filesystem/ArchiveFormat.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Makes and re-makes archives with the system's zip, unzip and tar programs. Everything here
// blocks until the programs exit: call it off the GUI thread. Programs get argument lists,
// never a shell string, and a password only ever reaches zip through its terminal prompt.
// Paths are the file system's bytes: names never pass through text on their way to the
// programs (tar reads them from a NUL-separated list, zip from the folder it packs), and
// folders are reached through descriptors opened by those bytes ("/proc/self/fd/N").
// Quit (ProgramQuit) ends every archiver running then or started later, as a cancel does: a
// large archive would otherwise hold the exit until it is complete. Nothing half made is kept.
class ArchiveRunner
{
public:
    struct ProcessOutcome {
        bool started = false;
        int exitStatus = -1; // -1 when not started or ended by a signal
        QString error;       // why it could not be started
        bool cancelled = false; // ended because the run was cancelled

        bool succeeded() const { return started && exitStatus == 0; }
    };

    // Items of one folder, packed from inside that folder under their own names.
    struct SourceGroup {
        QByteArray folder;
        QList<QByteArray> names;
        friend bool operator==(const SourceGroup &, const SourceGroup &) = default;
    };

    using StatusCallback = std::function<void(const QString &status)>;
    // Asked a few times a second while an archiver runs: true ends the archiver, with every
    // program it started, and the run fails.
    using CancelCheck = std::function<bool()>;

    // The program found on PATH, else "/usr/bin/<name>".
    static QString programPath(const QString &name);

    // Groups items by the folder that holds them, folders in order of first appearance.
    static QList<SourceGroup> groupByFolder(const QList<QByteArray> &sourcePaths);
    // Whether the archive would be, or lie inside, one of the items (links resolved as well).
    static bool archiveOverlapsSources(const QByteArray &archivePath, const QList<QByteArray> &sourcePaths);

    // zip's arguments for adding `names` to the archive; `storeLinks` keeps symbolic links as links.
    static QStringList zipArguments(const QString &archivePath, const QStringList &names, bool encrypt,
                                    bool storeLinks = false);
    // tar's arguments: each folder is entered with -C, then the names of its items are read,
    // NUL-separated and taken literally, from the matching list file.
    static QStringList tarArguments(ArchiveFormat format, const QString &archivePath, const QStringList &folders,
                                    const QStringList &nameLists);

    // Runs a program with no input and no controlling terminal, so it cannot stop at a prompt.
    // `inheritedFds` stay open in the program (for paths under "/proc/self/fd").
    // `inputFd`, when given, is the program's standard input instead.
    static ProcessOutcome run(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                              const QList<int> &inheritedFds = {}, int inputFd = -1, const CancelCheck &cancel = {});
    // Runs zip; with a password it answers zip's two password prompts over a pseudo-terminal.
    // `inputFd` (names for -@) and `inheritedFds` as for run().
    static ProcessOutcome runZip(const QStringList &arguments, const QString &workingDirectory,
                                 const std::optional<QString> &password, int inputFd = -1,
                                 const QList<int> &inheritedFds = {}, const CancelCheck &cancel = {});

    // Packs the items into a new archive. The archive is built under a temporary name in its
    // folder and renamed over `archivePath` only when complete. Refuses (false) an archive that
    // would be or lie inside an item. A cancelled run leaves nothing and keeps an old archive.
    static bool createArchive(ArchiveFormat format, const QList<QByteArray> &sourcePaths,
                              const QByteArray &archivePath, const std::optional<QString> &password,
                              const CancelCheck &cancel = {});

    // Replaces a ZIP archive by one protected with `password`, holding the same entries.
    // Works in a private folder beside the archive; the original is replaced only when every
    // step has succeeded. `status` is called (on this thread) as each step begins.
    static bool protectArchive(const QByteArray &archivePath, const QString &password,
                               const StatusCallback &status = {}, const CancelCheck &cancel = {});

    // zip reads at most this many bytes of a password; longer ones are refused.
    static constexpr qsizetype MaxPasswordBytes = 80;

    // Removes a folder tree without following links, making read-only folders removable first.
    static void removeTree(const QByteArray &path);
};
