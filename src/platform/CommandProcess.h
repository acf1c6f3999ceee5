#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringDecoder>
#include <QTimer>

#include <sys/types.h>

// One run of a command line through the shell, in a process group of its own so that Stop
// reaches every process the command started. Output is decoded as UTF-8 with one decoder per
// stream kept across reads, so a character split between two reads arrives whole.
// GUI thread only; the signals come from the event loop.
class CommandProcess : public QObject
{
    Q_OBJECT
public:
    explicit CommandProcess(QObject *parent = nullptr);
    // Ends a command that is still running (the group gets SIGTERM, then SIGKILL).
    ~CommandProcess() override;

    // /bin/zsh when present, else $SHELL, else /bin/sh.
    static QString shellProgram();

    // Runs `[shell, "-c", commandLine]` in `workingDirectory` with TERM=xterm-256color and
    // standard input from /dev/null. Returns at once; a failure comes as failedToStart.
    void start(const QString &commandLine, const QString &workingDirectory);
    // Sends SIGTERM to the whole group now and SIGKILL to whatever is left after `graceMs`.
    // Does nothing when the shell has already ended.
    void stop(int graceMs = 2000);

    // Deletes the object once the shell has ended and a stop's grace is over.
    void deleteWhenDone();

    bool isRunning() const { return m_process.state() != QProcess::NotRunning; }
    bool wasStopped() const { return m_stopped; }
    // The process group (the shell's pid); 0 before the start.
    pid_t processGroup() const { return m_group; }

signals:
    void outputReceived(const QString &text);
    void errorOutputReceived(const QString &text);
    // After both pipes are drained. `exitCode` is the signal number when a signal ended it.
    void finished(int exitCode, QProcess::ExitStatus status);
    void failedToStart(const QString &description);

private:
    void readOutput();
    void readErrorOutput();
    void signalGroup(int signal);
    void killRemains();

    QProcess m_process;
    QStringDecoder m_outputDecoder{QStringDecoder::Utf8};
    QStringDecoder m_errorDecoder{QStringDecoder::Utf8};
    QTimer m_killTimer;
    pid_t m_group = 0;
    bool m_stopped = false;
    bool m_deleteWhenDone = false;
};
