#pragma once

#include <QByteArrayList>

#include <functional>

class AppDelegate;

// The start the Quit helper programs share: an application (offscreen unless QT_QPA_PLATFORM
// names another) that SIGTERM ends the way it ends the program, and the program's own
// application delegate, so that its end of the run is the one under test. `body` gets the
// delegate and the program's arguments (at least one), does its part and runs the event loop;
// what it returns is the exit code. Without an argument the program exits with 2.
namespace QuitHelperProgram {

using Body = std::function<int(AppDelegate &delegate, const QByteArrayList &arguments)>;

int run(int argc, char **argv, const Body &body);

} // namespace QuitHelperProgram
