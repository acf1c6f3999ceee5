#pragma once

#include "git/GitCommand.h"
#include "git/GitRepository.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class GitOperationsManager;

// One file at a time while a merge, rebase, cherry-pick or revert stands on conflicts: which
// files are conflicted, the three versions of one, and settling it. A file is named by the file
// system's bytes of its path relative to the working directory: a name that is not valid UTF-8
// reads as the text of another real name, and settling that one would overwrite its work.
class GitConflictOperations
{
public:
    // How one file is settled; `manual` keeps the file as the user edited it.
    enum class Resolution { ours, theirs, manual };

    explicit GitConflictOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    // Paths relative to the working directory in git's order, as bytes; git's exit status is
    // not looked at.
    QList<QByteArray> conflictedNativeFiles(const GitRepository &repository) const;
    // The same decoded for showing.
    QStringList conflictedFiles(const GitRepository &repository) const;
    // Stage 1 (base), 2 (ours) or 3 (theirs) of `path` as bytes, whatever they hold: none only
    // when the index has no such stage (or it cannot be read), so a version that is not UTF-8 is
    // never taken for a missing one.
    std::optional<QByteArray> conflictVersionBytes(int stage, const QString &workingDirectory, const QByteArray &path) const;
    void resolve(const QByteArray &path, Resolution resolution, const GitRepositoryPtr &repository) const;
    void markResolved(const QByteArray &path, const GitRepository &repository) const;

    static QString name(Resolution resolution);
    // Whether a line of the text is a conflict marker line as git writes them ("<<<<<<< ours",
    // "=======", ">>>>>>> theirs"); the same characters inside ordinary lines are content.
    static bool hasConflictMarkers(const QString &text);

    static GitCommand conflictedFilesCommand();
    // The index entries of one unmerged path ("<mode> <object> <stage>\t<path>", NUL-terminated).
    static GitCommand stagesCommand(const QByteArray &path);
    static GitCommand takeSideCommand(Resolution side, const QByteArray &path);
    static GitCommand addCommand(const QByteArray &path);

private:
    const GitOperationsManager &m_frame;
};
