#include "platform/VolumeEjector.h"

#include <QPointer>
#include <QProcess>
#include <QStandardPaths>

#include <memory>

namespace VolumeEjector {

namespace {

void runNext(QList<QStringList> commands, bool isFirst, QPointer<QObject> context, Completion completion)
{
    if (!context)
        return;
    if (commands.isEmpty()) {
        completion(std::nullopt);
        return;
    }
    const QStringList command = commands.takeFirst();
    auto *process = new QProcess(context);
    process->setProcessChannelMode(QProcess::SeparateChannels);
    QObject::connect(process, &QProcess::finished, context,
                     [process, commands, isFirst, context, completion](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if (status != QProcess::NormalExit || exitCode != 0) {
                             // Powering off is a courtesy: the volume is already unmounted.
                             if (!isFirst) {
                                 completion(std::nullopt);
                                 return;
                             }
                             QString message = QString::fromLocal8Bit(process->readAllStandardError()).trimmed();
                             if (message.isEmpty())
                                 message = QStringLiteral("The volume could not be unmounted.");
                             completion(PlatformError::generic(PlatformError::PosixDomain, exitCode, message));
                             return;
                         }
                         runNext(commands, false, context, completion);
                     });
    QObject::connect(process, &QProcess::errorOccurred, context, [process, completion](QProcess::ProcessError error) {
        if (error != QProcess::FailedToStart)
            return;
        process->deleteLater();
        completion(PlatformError::generic(PlatformError::PosixDomain, 0, process->errorString()));
    });
    process->start(command.first(), command.mid(1));
}

} // namespace

QList<QStringList> commandsFor(const MountTable::Volume &volume)
{
    const QString udisks = QStandardPaths::findExecutable(QStringLiteral("udisksctl"));
    if (!udisks.isEmpty() && volume.source.startsWith(QLatin1String("/dev/"))) {
        QList<QStringList> commands{{udisks, QStringLiteral("unmount"), QStringLiteral("--block-device"), volume.source}};
        if (volume.isRemovable)
            commands.append({udisks, QStringLiteral("power-off"), QStringLiteral("--block-device"), volume.source});
        return commands;
    }
    const QString umount = QStandardPaths::findExecutable(QStringLiteral("umount"));
    if (umount.isEmpty())
        return {};
    return {{umount, QStringLiteral("--"), volume.mountPoint}};
}

void eject(const MountTable::Volume &volume, QObject *context, Completion completion)
{
    const QList<QStringList> commands = commandsFor(volume);
    if (commands.isEmpty()) {
        completion(PlatformError::generic(PlatformError::PosixDomain, 0,
                                          QStringLiteral("No program to unmount volumes is installed.")));
        return;
    }
    runNext(commands, true, QPointer<QObject>(context), std::move(completion));
}

} // namespace VolumeEjector
