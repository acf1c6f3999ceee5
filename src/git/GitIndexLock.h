#pragma once

#include <QString>

#include <optional>

// A lock file git left behind ("index.lock", "HEAD.lock", a ref's ".lock"): git refuses to work
// while it exists ("Unable to create '….lock': File exists"). A git that was killed leaves it
// for good; one that still runs holds it for a moment. The lock is named to the user, and removed
// only when asked and when no git process works in that repository.
class GitIndexLock
{
public:
    // The lock named in git's error text, if the text is git's complaint about one.
    static std::optional<QString> lockNamedIn(const QString &errorText);
    // git's complaint about a lock in clear words: which file, why it may be there and what can be
    // done; git's own text follows. Any other text is returned unchanged.
    static QString described(const QString &errorText);
    // Whether a git process works in the repository: its current folder lies inside the working
    // tree or the Git folder (git runs there with -C). Processes of other users are not seen.
    static bool gitRunsIn(const QString &workingDirectory, const QString &gitDirectory);
    // Removes `lockPath` when it is a lock file inside `gitDirectory` and no git process works in
    // the repository; false (nothing removed) otherwise.
    static bool removeStale(const QString &lockPath, const QString &workingDirectory, const QString &gitDirectory);
};
