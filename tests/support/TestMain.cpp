// Entry point of every test program: a widget-capable application on the offscreen
// platform, with HOME and the XDG folders pointing at a throw-away folder for the whole run.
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
    // The crash reporter keeps the folder it was made with for the whole process: made here, it
    // is the run's home, whichever test happens to need it first.
    CrashReporter::shared();
    return RUN_ALL_TESTS();
}
