#include "sidebar/MountedVolumeReader.h"

#include "platform/HandBack.h"

#include <algorithm>

namespace {

// The same mount: a point unmounted and mounted again with another device is another one.
bool sameMount(const MountTable::Mount &a, const MountTable::Mount &b)
{
    return a.mountPoint == b.mountPoint && a.source == b.source && a.fsType == b.fsType;
}

QString mountKey(const MountTable::Mount &mount)
{
    return mount.mountPoint + QChar(0) + mount.source + QChar(0) + mount.fsType;
}

bool sameVolume(const MountTable::Volume &a, const MountTable::Volume &b)
{
    return a.mountPoint == b.mountPoint && a.name == b.name && a.source == b.source && a.isRemovable == b.isRemovable
           && a.totalSize == b.totalSize && a.freeSize == b.freeSize;
}

} // namespace

MountedVolumeReader::MountedVolumeReader(QObject *parent)
    : QObject(parent)
{
}

void MountedVolumeReader::read()
{
    if (!m_tableRead.ask())
        return;
    HandBack::run<QList<MountTable::Mount>>(
        this, [] { return MountTable::deviceMounts(MountTable::read()); },
        [this](QFuture<QList<MountTable::Mount>> done) { tableRead(done.result()); });
}

QList<MountTable::Volume> MountedVolumeReader::volumes() const
{
    QList<MountTable::Volume> found;
    for (const MountTable::Mount &mount : m_mounts) {
        if (const auto read = m_volumes.constFind(mount.mountPoint); read != m_volumes.cend())
            found.append(read->volume);
    }
    return found;
}

const MountTable::Mount *MountedVolumeReader::listedMount(const QString &mountPoint) const
{
    const auto found = std::find_if(m_mounts.cbegin(), m_mounts.cend(),
                                    [&mountPoint](const MountTable::Mount &mount) { return mount.mountPoint == mountPoint; });
    return found == m_mounts.cend() ? nullptr : &*found;
}

void MountedVolumeReader::tableRead(QList<MountTable::Mount> mounts)
{
    m_mounts = std::move(mounts);
    const bool askedAgain = m_tableRead.end();
    // A volume no longer mounted, or whose point now holds another mount, goes at once.
    const qsizetype before = m_volumes.size();
    m_volumes.removeIf([this](const std::pair<const QString &, ReadVolume &> read) {
        const MountTable::Mount *listed = listedMount(read.first);
        return !listed || !sameMount(*listed, read.second.mount);
    });
    // Sizes change without a change of the table: each mount is read again.
    for (const MountTable::Mount &mount : std::as_const(m_mounts))
        readMount(mount);
    if (askedAgain)
        read();
    if (m_volumes.size() != before)
        emit volumesChanged();
}

void MountedVolumeReader::readMount(const MountTable::Mount &mount)
{
    if (!m_mountReads[mountKey(mount)].ask())
        return;
    HandBack::run<std::optional<MountTable::Volume>>(
        this,
        [mount] {
            const HandBack::MayStall mayStall;
            return MountTable::readVolume(mount);
        },
        [this, mount](QFuture<std::optional<MountTable::Volume>> done) { mountRead(mount, done.result()); });
}

void MountedVolumeReader::mountRead(const MountTable::Mount &mount, const std::optional<MountTable::Volume> &volume)
{
    bool changed = false;
    // A read of a mount the newest table no longer lists shows nothing.
    const MountTable::Mount *listed = listedMount(mount.mountPoint);
    const bool stillListed = listed && sameMount(*listed, mount);
    if (stillListed) {
        const auto shown = m_volumes.find(mount.mountPoint);
        if (!volume) {
            // Not a folder, or it could not be looked at (a mount that failed): no row.
            changed = shown != m_volumes.end();
            if (changed)
                m_volumes.erase(shown);
        } else if (shown == m_volumes.end() || !sameVolume(shown->volume, *volume)) {
            m_volumes.insert(mount.mountPoint, ReadVolume{mount, *volume});
            changed = true;
        }
    }
    const QString key = mountKey(mount);
    if (m_mountReads[key].end() && stillListed)
        readMount(mount);
    else
        m_mountReads.remove(key);
    if (changed)
        emit volumesChanged();
}
