#include "platform/DetachedProcess.h"

#include "platform/DesktopApplications.h"

#include <QProcess>

namespace DetachedProcess {

Outcome start(const QString &program, const QStringList &arguments, const QString &workingDirectory)
{
    const QString executable = DesktopApplications::findExecutable(program);
    if (executable.isEmpty())
        return Outcome::NotFound;
    return QProcess::startDetached(executable, arguments, workingDirectory) ? Outcome::Started : Outcome::NotStarted;
}

} // namespace DetachedProcess
