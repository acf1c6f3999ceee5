#pragma once

#include "git/GitCommand.h"
#include "git/GitOperationResults.h"
#include "git/GitRepository.h"

#include <QString>

#include <optional>

class GitOperationsManager;

// Moving HEAD with a reset, and turning a reference into a full commit hash.
class GitResetOperations
{
public:
    enum class Mode { soft, mixed, hard };
    // "--soft", "--mixed", "--hard": the git option that selects the mode.
    static QString rawValue(Mode mode);
    static std::optional<Mode> modeFromRaw(const QString &raw);

    explicit GitResetOperations(const GitOperationsManager &frame) : m_frame(frame) {}

    // A soft reset to HEAD's own commit changes nothing and is not run; a mixed or hard one still
    // unstages or discards, so it runs.
    ResetResult resetHead(const QString &target, Mode mode, const GitRepositoryPtr &repository) const;
    // invalidReference when git cannot resolve `ref`.
    QString resolveRef(const QString &ref, const GitRepository &repository) const;
    QString currentHead(const GitRepository &repository) const;

    static GitCommand resetCommand(Mode mode, const QString &commitHash);
    static GitCommand resolveCommand(const QString &ref);
    static GitCommand currentHeadCommand();

private:
    const GitOperationsManager &m_frame;
};
