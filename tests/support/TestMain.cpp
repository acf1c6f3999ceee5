// Entry point of every test program: a widget-capable application on the offscreen
// platform, with HOME and the XDG folders pointing at a throw-away folder for the whole run.
#include "logging/AppLogger.h"
#include "logging/CrashReporter.h"
#include "platform/IconTheme.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    TempHome processHome;
    const QString runtime = processHome.home() + QStringLiteral("/.runtime");
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
    QApplication app(argc, argv);
    // Icons as the program draws them.
    IconTheme::installFallback();
    // The shared logger and crash reporter keep the folders they were made with for the whole
    // process: made here, they are the run's home, whichever test happens to need them first.
    AppLogger::shared();
    CrashReporter::shared();
    return RUN_ALL_TESTS();
}
