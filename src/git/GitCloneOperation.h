#pragma once

#include "git/GitCommand.h"

#include <QString>

#include <functional>
#include <optional>

class GitOperationsManager;

// Cloning a repository into a new folder while git's progress is read as it arrives. Runs on
// the caller's thread (the facade moves it to the pool); the progress handler is called on the
// GUI thread. A cancelled clone ends git and removes the folder it had begun.
class GitCloneOperation
{
public:
    using ProgressHandler = std::function<void(const QString &text)>;
    using CancelCheck = std::function<bool()>;

    explicit GitCloneOperation(const GitOperationsManager &frame) : m_frame(frame) {}

    // Throws operationCancelled("clone") when `isCancelled` answered true while git ran.
    void run(const QString &url, const QString &destination, bool recurseSubmodules, const ProgressHandler &progress,
             const CancelCheck &isCancelled) const;

    static GitCommand command(const QString &url, const QString &destination, bool recurseSubmodules);
    static bool isValidRepositoryURL(const QString &url);
    static QString progressText(const QString &line);
    static std::optional<int> progressPercentage(const QString &line);

private:
    const GitOperationsManager &m_frame;
};
