#include <QProcess>

#include <gtest/gtest.h>

// Quit ends the program even when a thread of it is held for good (a read on a mount that no
// longer answers), and only then: an end that is not held runs to the end of main as always.
TEST(QuitTimeLimit, EndsAProgramWhoseEndIsHeldAndOnlyThat)
{
    struct Case
    {
        const char *argument;
        bool reachesTheEndOfMain;
    };
    for (const Case &c : {Case{"stuck", false}, Case{"free", true}}) {
        SCOPED_TRACE(c.argument);
        QProcess program;
        program.start(QStringLiteral(QUIT_TIME_LIMIT_HELPER_PATH), {QString::fromLatin1(c.argument)});
        ASSERT_TRUE(program.waitForStarted(10000));
        // Without the limit the held program never ends: this wait's own limit ends the test.
        ASSERT_TRUE(program.waitForFinished(60000)) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray out = program.readAllStandardOutput();
        const QByteArray err = program.readAllStandardError();
        EXPECT_EQ(out.contains("ended"), c.reachesTheEndOfMain);
        EXPECT_EQ(err.contains("the program ends now"), !c.reachesTheEndOfMain) << err.constData();
        if (program.state() != QProcess::NotRunning)
            program.kill();
    }
}
