/*
 * Runs a shell command and passes its output on as decoded text. start() records the shell's pid
 * as the group id, stop() signals that group and starts the kill timer, and killRemains() finishes
 * off what outlasts the grace. The shell's end and the timer's end can come in either order, so
 * deferred deletion is checked at both.
 */
#include "platform/CommandProcess.h"

#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>
#include <unistd.h>

CommandProcess::CommandProcess(QObject *parent)
    : QObject(parent)
{
    m_killTimer.setSingleShot(true);
    connect(&m_killTimer, &QTimer::timeout, this, &CommandProcess::killRemains);
    connect(&m_process, &QProcess::readyReadStandardOutput, this, &CommandProcess::readOutput);
    connect(&m_process, &QProcess::readyReadStandardError, this, &CommandProcess::readErrorOutput);
    connect(&m_process, &QProcess::started, this, [this] { m_group = static_cast<pid_t>(m_process.processId()); });
    connect(&m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, are not reported here; a crash still arrives through
        // finished.
        if (error == QProcess::FailedToStart)
            emit failedToStart(m_process.errorString());
    });
    connect(&m_process, &QProcess::finished, this, [this](int exitCode, QProcess::ExitStatus status) {
        // Whatever is still in the pipes belongs before the end.
        readOutput();
        readErrorOutput();
        emit finished(exitCode, status);
        // During a stop's grace the object must stay alive, or the SIGKILL for surviving children
        // would come early; killRemains() deletes it then.
        if (m_deleteWhenDone && !m_killTimer.isActive())
            deleteLater();
    });
}

CommandProcess::~CommandProcess()
{
    // The waits below can make QProcess emit signals, which must not reach an object that is being
    // destroyed.
    disconnect(&m_process, nullptr, this, nullptr);
    // Read before the timer is stopped, since stopping it clears the answer.
    const bool inGrace = m_killTimer.isActive();
    m_killTimer.stop();
    if (isRunning()) {
        signalGroup(SIGTERM);
        // Blocks the caller for up to 500 ms here and up to 1000 ms more below.
        if (!m_process.waitForFinished(500))
            signalGroup(SIGKILL);
        m_process.waitForFinished(1000);
    } else if (inGrace) {
        // A stopped command's remains get no more time than the object that ran it.
        signalGroup(SIGKILL);
    }
}

QString CommandProcess::shellProgram()
{
    const QString zsh = QStringLiteral("/bin/zsh");
    if (QFileInfo(zsh).isExecutable())
        return zsh;
    const QString shell = qEnvironmentVariable("SHELL");
    if (!shell.isEmpty() && QFileInfo(shell).isExecutable())
        return shell;
    return QStringLiteral("/bin/sh");
}

void CommandProcess::start(const QString &commandLine, const QString &workingDirectory)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TERM"), QStringLiteral("xterm-256color"));
    m_process.setProcessEnvironment(environment);
    m_process.setProgram(shellProgram());
    m_process.setArguments({QStringLiteral("-c"), commandLine});
    m_process.setWorkingDirectory(workingDirectory);
    m_process.setStandardInputFile(QProcess::nullDevice());
    // A session of its own: the shell leads a new process group without a controlling terminal.
    m_process.setChildProcessModifier([] { ::setsid(); });
    m_process.start();
    // Set here as well as on started, so that a stop() right after start() already has a group to
    // signal.
    if (isRunning())
        m_group = static_cast<pid_t>(m_process.processId());
}

void CommandProcess::stop(int graceMs)
{
    // A second stop() neither signals again nor extends the grace of the first.
    if (m_group <= 0 || m_stopped || !isRunning())
        return;
    m_stopped = true;
    signalGroup(SIGTERM);
    m_killTimer.start(graceMs);
}

void CommandProcess::signalGroup(int signal)
{
    if (m_group <= 0)
        return;
    ::killpg(m_group, signal);
    // The shell may not have left our group yet when the stop comes right after the start.
    if (isRunning())
        ::kill(m_group, signal);
}

// Signals even when the shell has ended, because background children may still be in its group. If
// the shell is still running, the finished handler does the deletion.
void CommandProcess::killRemains()
{
    signalGroup(SIGKILL);
    if (m_deleteWhenDone && !isRunning())
        deleteLater();
}

void CommandProcess::deleteWhenDone()
{
    m_deleteWhenDone = true;
    if (!isRunning() && !m_killTimer.isActive())
        deleteLater();
}

void CommandProcess::readOutput()
{
    const QByteArray bytes = m_process.readAllStandardOutput();
    if (bytes.isEmpty())
        return;
    const QString text = m_outputDecoder.decode(bytes);
    // Empty when the bytes hold only the start of a character: of "é" (C3 A9), C3 alone gives
    // nothing until A9 arrives.
    if (!text.isEmpty())
        emit outputReceived(text);
}

void CommandProcess::readErrorOutput()
{
    const QByteArray bytes = m_process.readAllStandardError();
    if (bytes.isEmpty())
        return;
    const QString text = m_errorDecoder.decode(bytes);
    if (!text.isEmpty())
        emit errorOutputReceived(text);
}
