#include "support/BindMount.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <sys/stat.h>

namespace {

dev_t deviceOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_dev : dev_t(-1);
}

} // namespace

BindMount::BindMount(const QString &source, const QString &mountPoint, const QStringList &options)
    : m_mountPoint(mountPoint)
{
    QDir().mkpath(mountPoint);
    const QString bindfs = QStandardPaths::findExecutable(QStringLiteral("bindfs"));
    if (bindfs.isEmpty()) {
        m_failure = QStringLiteral("bindfs is not installed");
        return;
    }
    QProcess process;
    process.start(bindfs, options + QStringList{source, mountPoint});
    if (!process.waitForFinished(20000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_failure = QStringLiteral("bindfs could not mount here (no FUSE?): ")
            + QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        return;
    }
    m_mounted = deviceOf(mountPoint) != deviceOf(source);
    if (!m_mounted)
        m_failure = QStringLiteral("bindfs reported success but nothing is mounted");
}

BindMount::~BindMount()
{
    if (!m_mounted)
        return;
    for (const char *program : {"fusermount3", "fusermount"}) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty() && QProcess::execute(path, {QStringLiteral("-u"), QStringLiteral("-z"), m_mountPoint}) == 0)
            return;
    }
    QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_mountPoint});
}
