#pragma once

#include "git/GitCommand.h"
#include "git/GitRepository.h"

#include <QString>
#include <QStringList>

#include <optional>

class GitOperationsManager;

// One file at a time while a merge, rebase, cherry-pick or revert stands on conflicts: which
// files are conflicted, the three versions of one, and settling it.
class GitConflictOperations
{
public:
    // How one file is settled; `manual` keeps the file as the user edited it.
    enum class Resolution { ours, theirs, manual };

    explicit GitConflictOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    // Paths relative to the working directory in git's order; git's exit status is not looked at.
    QStringList conflictedFiles(const GitRepository &repository) const;
    // Stage 1 (base), 2 (ours) or 3 (theirs) of `path`; none when the index holds no such stage.
    std::optional<QString> conflictVersion(int stage, const QString &workingDirectory, const QString &path) const;
    void resolve(const QString &path, Resolution resolution, const GitRepositoryPtr &repository) const;
    void markResolved(const QString &path, const GitRepository &repository) const;

    static QString name(Resolution resolution);
    // Whether a line of the text is a conflict marker line as git writes them ("<<<<<<< ours",
    // "=======", ">>>>>>> theirs"); the same characters inside ordinary lines are content.
    static bool hasConflictMarkers(const QString &text);

    static GitCommand conflictedFilesCommand();
    static GitCommand showStageCommand(int stage, const QString &path);
    static GitCommand takeSideCommand(Resolution side, const QString &path);
    static GitCommand addCommand(const QString &path);

private:
    const GitOperationsManager &m_frame;
};
