#pragma once

// Turns SIGTERM, SIGINT and SIGHUP into a normal quit of the application's event loop,
// so shutdown work runs as it does when the last window closes.
namespace TerminationSignals {

void quitApplicationOnSignal();

} // namespace TerminationSignals
