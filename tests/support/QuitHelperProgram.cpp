#include "support/QuitHelperProgram.h"

#include "platform/TerminationSignals.h"
#include "shell/AppDelegate.h"

#include <QApplication>

namespace QuitHelperProgram {

int run(int argc, char **argv, const Body &body)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2)
        return 2;
    TerminationSignals::quitApplicationOnSignal();
    AppDelegate delegate;
    QByteArrayList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QByteArray(argv[i]));
    return body(delegate, arguments);
}

} // namespace QuitHelperProgram
