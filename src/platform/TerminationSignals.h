#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into a normal end of the application's event loop, so
// shutdown work (aboutToQuit) runs as it does when the last window closes, also while an
// alert, a sheet or a dialog with its own event loop is open; nothing open is answered.
namespace TerminationSignals {

void quitApplicationOnSignal();

} // namespace TerminationSignals
