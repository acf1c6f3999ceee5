#include "platform/DetachedProcess.h"
#include "support/TempHome.h"

#include <QFile>
#include <QThread>

TEST(DetachedProcessTest, MissingProgramsAreToldFromOnesThatWouldNotStart)
{
    TempHome home;
    const QString marker = home.home() + QStringLiteral("/started");
    struct Case {
        QString program;
        QStringList arguments;
        QString workingDirectory;
        DetachedProcess::Outcome outcome;
    };
    const Case cases[] = {
        {QStringLiteral("velmora-no-such-program"), {}, {}, DetachedProcess::Outcome::NotFound},
        {home.home() + QStringLiteral("/not-a-program"), {}, {}, DetachedProcess::Outcome::NotFound},
        {QStringLiteral("true"), {}, home.home() + QStringLiteral("/missing-folder"), DetachedProcess::Outcome::NotStarted},
        {QStringLiteral("touch"), {marker}, home.home(), DetachedProcess::Outcome::Started},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.program.toStdString());
        EXPECT_EQ(DetachedProcess::start(c.program, c.arguments, c.workingDirectory), c.outcome);
    }
    // The started program ran with its argument list.
    for (int i = 0; i < 500 && !QFile::exists(marker); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(marker));
}
