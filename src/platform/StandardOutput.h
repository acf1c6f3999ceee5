#pragma once

#include <QString>

// One line on standard output, flushed at once: the place for the low-level failures that the
// stores, dialogs and commands report there (a pipe or a log collector sees each line whole and
// in time, also when the program ends by a signal afterwards).
namespace StandardOutput {

void printLine(const QString &line);

} // namespace StandardOutput
