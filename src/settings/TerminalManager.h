#pragma once

#include "settings/TerminalApp.h"

#include <QLatin1String>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Opens a terminal window on a folder: the folder is the new process's working directory and
// is also passed with the terminal's own working-directory option. Programs are started with
// argument lists, never through a shell. Main thread only.
class TerminalManager
{
public:
    static constexpr QLatin1String preferredTerminalKey{"PreferredTerminalId"};

    static TerminalManager &shared();

    TerminalManager() = default;
    TerminalManager(const TerminalManager &) = delete;
    TerminalManager &operator=(const TerminalManager &) = delete;

    // The fixed table, in the order that decides the default choice; `path` is empty.
    static const QList<TerminalApp> &supportedTerminals();

    // The installed rows of the table, in table order, each with the `path` it was found at:
    // its desktop entry by id, else its program on PATH. Computed afresh on every call.
    QList<TerminalApp> availableTerminals() const;
    // The installed terminal whose id is stored under "PreferredTerminalId", else the first
    // installed one; none when no terminal is installed.
    std::optional<TerminalApp> preferredTerminal() const;

    // Starts `terminal` (or the preferred one) on the local folder `folder`. With no terminal
    // installed the "No Terminal Found" alert is shown. A terminal that cannot be started
    // fails silently.
    void openTerminal(const QUrl &folder, const std::optional<TerminalApp> &terminal = std::nullopt);

    // `path` quoted for a POSIX shell: in single quotes, each ' written as '\''.
    static QString shellQuoted(const QString &path);
    // "cd " and the quoted path.
    static QString changeDirectoryCommand(const QString &path);

private:
    void openWithWorkingDirectoryOption(const TerminalApp &terminal, const QString &folder);
    void openKitty(const TerminalApp &terminal, const QString &folder);
    void openWithApplicationName(const TerminalApp &terminal, const QString &folder);
    void showNoTerminalAlert();
};
