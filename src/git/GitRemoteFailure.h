#pragma once

#include <QString>

// What git's error text says about a failed talk with a remote. Git runs without a terminal
// (GIT_TERMINAL_PROMPT=0, ssh in batch mode), so a missing credential shows up as one of the
// "could not read" or "terminal prompts disabled" texts instead of a prompt.
class GitRemoteFailure
{
public:
    static bool isAuthentication(const QString &errorText);
    static bool isConnection(const QString &errorText);
};
