#include "platform/PseudoTerminal.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

// A stop asked for ends the program whether it is quiet or keeps printing.
TEST(PseudoTerminalTest, AStopEndsTheProgramQuietOrTalking)
{
    const struct {
        const char *name;
        QString script;
    } cases[] = {
        {"quiet", QStringLiteral("sleep 30")},
        {"printing", QStringLiteral("i=0; while [ $i -lt 5000 ]; do echo line $i; sleep 0.001; i=$((i+1)); done")},
    };
    for (const auto &c : cases) {
        QElapsedTimer running;
        running.start();
        const PseudoTerminal::Outcome outcome = PseudoTerminal::run(
            QStringLiteral("/bin/sh"), {QStringLiteral("-c"), c.script}, QStringLiteral("/"),
            [](const QByteArray &) { return PseudoTerminal::Reply::wait(); }, -1, {},
            [&running] { return running.elapsed() > 300; });
        EXPECT_TRUE(outcome.started) << c.name;
        EXPECT_EQ(outcome.exitStatus, -1) << c.name;
        EXPECT_LT(running.elapsed(), 5000) << c.name << ": the program ran on after the stop";
    }
}

} // namespace
