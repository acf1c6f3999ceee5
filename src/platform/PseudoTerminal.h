#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Runs a program with a new pseudo-terminal as its controlling terminal and as its standard
// input, output and error, so that prompts the program reads from /dev/tty can be answered
// without the answer passing through its argument list or environment. The terminal is raw:
// nothing is echoed and no byte has a special meaning.
class PseudoTerminal
{
public:
    struct Outcome {
        bool started = false;
        int exitStatus = -1; // the exit code; -1 when not started or ended by a signal
        QString error;       // why it could not be started
        QByteArray output;   // the last few kilobytes the program wrote

        bool succeeded() const { return started && exitStatus == 0; }
    };

    // What to do about the program's output so far: wait for more, send an answer, or end
    // the program (a prompt that cannot be answered would otherwise wait for ever).
    struct Reply {
        enum Action { Wait, Send, Terminate };
        Action action = Wait;
        QByteArray bytes;
        // Write only once the program has switched echo off, as password prompts do.
        bool secret = false;

        static Reply wait() { return {}; }
        static Reply send(QByteArray bytes) { return {Send, std::move(bytes), false}; }
        static Reply sendSecret(QByteArray bytes) { return {Send, std::move(bytes), true}; }
        static Reply terminate() { return {Terminate, {}, false}; }
    };
    // Called with what the program wrote since the last answer.
    using Responder = std::function<Reply(const QByteArray &output)>;

    // Blocks until the program has exited. `program` is a path; no shell is involved.
    // A terminated program reports exit status -1. With `standardInput`, the program reads that
    // descriptor instead of the terminal (its prompts still come through /dev/tty);
    // `inheritedFds` stay open across the program's start.
    // `stopRequested`, when given, is asked a few times a second; true ends the program (with
    // whatever it started) and run() returns with exit status -1.
    static Outcome run(const QString &program, const QStringList &arguments, const QString &workingDirectory,
                       const Responder &respond, int standardInput = -1, const QList<int> &inheritedFds = {},
                       const std::function<bool()> &stopRequested = {});
};
