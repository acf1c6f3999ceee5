#pragma once

#include <QString>
#include <QStringList>

// Starting a helper program that lives on by itself (a terminal, a mail composer, a settings
// panel): found first, so that "not installed" and "would not start" can be told apart, then
// started with an argument list, never through a shell.
namespace DetachedProcess {

enum class Outcome { Started, NotFound, NotStarted };

// `program` is a path to an executable or a name looked up on PATH. `workingDirectory` empty:
// the program inherits ours.
Outcome start(const QString &program, const QStringList &arguments, const QString &workingDirectory = {});

} // namespace DetachedProcess
