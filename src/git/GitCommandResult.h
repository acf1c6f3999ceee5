#pragma once

#include <QByteArray>
#include <QString>

// What one run of the git program gave: its exit status and both outputs as bytes.
struct GitCommandResult
{
    // Git killed by a signal or crashed has no exit code of its own.
    static constexpr int crashExitCode = -1;

    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
    bool cancelled = false; // ended by the caller before git finished

    bool succeeded() const { return exitCode == 0; }
    // The outputs decoded as UTF-8; `fallback` when they are not valid UTF-8.
    QString output(const QString &fallback = {}) const { return decoded(standardOutput, fallback); }
    // git's error output as a terminal would show it, without its progress lines (a progress
    // line rewritten with carriage returns and escape sequences is never the reason). A git that
    // was killed and said nothing else reads "git was stopped", never an empty reason.
    QString errorOutput(const QString &fallback = {}) const;

    static QString decoded(const QByteArray &bytes, const QString &fallback);
};
