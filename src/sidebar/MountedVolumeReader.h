#pragma once

#include "platform/MountTable.h"
#include "sidebar/ReadInFlight.h"

#include <QHash>
#include <QList>
#include <QObject>

#include <optional>

// Reads the volumes of the Devices rows off the GUI thread: the mount table as a whole, which
// touches no mount, then each mount of it on its own (its label and sizes), so that a mount that
// no longer answers holds up its own row only. Of the table and of each mount point at most one
// read runs at a time; one asked for meanwhile runs once when it ends, with the newest table, so
// a mount table that keeps changing while a mount hangs takes no further threads. GUI thread only.
class MountedVolumeReader : public QObject
{
    Q_OBJECT
public:
    explicit MountedVolumeReader(QObject *parent = nullptr);

    // Reads the table again, then every mount in it.
    void read();
    // Whether the table or any mount is being read.
    bool isReading() const { return m_tableRead.running || !m_mountReads.isEmpty(); }
    // The volumes read so far of the mounts in the newest table, in the table's order. A mount
    // whose first read has not ended yet has none; an unmounted one's goes with the table read
    // that no longer lists it, even while its own read still waits.
    QList<MountTable::Volume> volumes() const;

signals:
    void volumesChanged();

private:
    struct ReadVolume {
        MountTable::Mount mount;
        MountTable::Volume volume;
    };

    void tableRead(QList<MountTable::Mount> mounts);
    void readMount(const MountTable::Mount &mount);
    void mountRead(const MountTable::Mount &mount, const std::optional<MountTable::Volume> &volume);
    // The newest table's mount at `mountPoint`, if any.
    const MountTable::Mount *listedMount(const QString &mountPoint) const;

    ReadInFlight m_tableRead;
    QList<MountTable::Mount> m_mounts;
    // By mount (`mountKey`), while its read runs: another mount on the same point (one mounted
    // over a hung one unmounted lazily) is read on its own.
    QHash<QString, ReadInFlight> m_mountReads;
    // By mount point: the newest read of each mount the newest table lists.
    QHash<QString, ReadVolume> m_volumes;
};
