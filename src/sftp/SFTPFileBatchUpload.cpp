/*
 * Uploads small files through a fixed set of slots, each a small state machine moved on by the
 * server's answers. `run` reads files into idle slots, logs their temporary names and sends the
 * opens; then it takes one answer at a time, finds the slot through `owner` and lets `advance`
 * send what comes next. A slot goes from opening to writing to renaming and is then free again; a
 * failure or a cancel after the open leads through removing instead. A failed send or read sets
 * `outcome.broken` and ends the loop. Names whose temporary file is gone are taken out of the log
 * at the end.
 */
#include "sftp/SFTPFileBatchUpload.h"

#include "platform/NativePath.h"

#include "sftp/SFTPPartialUploads.h"
#include "sftp/SFTPUploadChannel.h"

#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Files under way at once, and the bytes of their contents: enough to keep the server busy
// for a round trip without holding much in memory.
constexpr size_t filesInFlight = 32;
// Checked before a file is read, so the total can pass the limit by the contents of one file.
constexpr qint64 bytesInFlightLimit = 2 * 1024 * 1024;
constexpr qint64 writeSize = 32768;
// Answers taken between two looks at the connection's queue of short requests.
constexpr int answersBetweenChecks = 64;

// Bit values as SFTP version 3 numbers them in an open request.
enum OpenFlags : uint32_t { writeFlag = 0x02, createFlag = 0x08, truncateFlag = 0x10, exclusiveFlag = 0x20 };

QString errnoText(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// Stays in the target's folder, so the final rename never moves between folders. Without a slash
// `lastIndexOf` gives -1, which makes the folder part empty and the name part the whole path.
QByteArray temporaryName(const QByteArray &remotePath)
{
    const qsizetype slash = remotePath.lastIndexOf('/');
    return remotePath.left(slash + 1)
        + NativePath::temporaryName(remotePath.mid(slash + 1),
                                    ".velmora-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36) + ".part");
}

} // namespace

// One file under way. An idle slot holds nothing; `release` puts it back to that state.
struct SFTPFileBatchUpload::Slot {
    enum class Step { idle, opening, writing, renaming, removing };
    Step step = Step::idle;
    File file;
    // Kept until the slot is released: `release` subtracts its size from the bytes in flight.
    QByteArray data;
    uint32_t mode = 0;
    uint32_t accessTime = 0;
    uint32_t modificationTime = 0;
    QByteArray temporary;
    QByteArray handle;
    // Requests sent but not yet answered. The slot leaves a step only when this is back at zero.
    int pending = 0;
    // Tells the rename's answer from that of the attributes sent just before it.
    uint32_t renameId = 0;
    uint32_t removeId = 0;
    // The first failure. Once set, the temporary file is removed instead of renamed; the text
    // "Cancelled" keeps the file out of the failure list.
    QString error;
};

// The channel is held by reference and must outlive this object.
SFTPFileBatchUpload::SFTPFileBatchUpload(SFTPUploadChannel &channel, SFTPPartialUploads::Writer journal, Hooks hooks)
    : m_channel(channel), m_journal(std::move(journal)), m_hooks(std::move(hooks))
{
}

SFTPFileBatchUpload::Outcome SFTPFileBatchUpload::run(const QList<File> &files)
{
    Outcome outcome;
    // Never resized, so slot indexes and references stay valid for the whole run.
    std::vector<Slot> underWay(filesInFlight);
    std::unordered_map<uint32_t, size_t> owner; // request id → slot
    size_t active = 0;
    qint64 bytesInFlight = 0;
    qsizetype next = 0;
    bool stop = false;
    bool pausing = false;
    int answersSinceCheck = 0;
    // Filled by whichever send or read fails, then copied to `outcome.broken`.
    QString error;
    QList<QByteArray> settled; // temporary names that are gone from the server again

    // `id` is read only once the request went out (it is filled in by the send).
    auto request = [&](bool sent, const uint32_t &id, size_t index) {
        if (!sent) {
            outcome.broken = error;
            return false;
        }
        owner.emplace(id, index);
        ++underWay[index].pending;
        return true;
    };
    // The size is subtracted first, because the assignment clears the data it is taken from.
    auto release = [&](Slot &slot) {
        bytesInFlight -= slot.data.size();
        slot = Slot();
        --active;
    };
    // Called only when nothing is pending for the slot, so the removal's answer is the next one it
    // gets.
    auto remove = [&](size_t index) {
        Slot &slot = underWay[index];
        slot.step = Slot::Step::removing;
        return request(m_channel.sendRemove(slot.temporary, &slot.removeId, &error), slot.removeId, index);
    };

    // Reads the next file into a free slot: false when it could not be read (named in the
    // outcome) or is for the caller to send.
    auto prepare = [&](const File &file, Slot &slot) {
        // O_NOFOLLOW makes the open fail on a link, and O_NONBLOCK keeps a named pipe without a
        // writer from blocking the thread. The checks below use the descriptor, so they describe
        // the very file that is read.
        const int fd = ::open(file.localPath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        struct stat info {};
        if (fd < 0 || ::fstat(fd, &info) != 0) {
            // The text is built before the close, which could overwrite errno.
            outcome.failures.append(QStringLiteral("%1 (%2)").arg(file.shownName, errnoText(errno)));
            if (fd >= 0)
                ::close(fd);
            return false;
        }
        // A file of exactly the limit, 262144 bytes, is still taken.
        if (!S_ISREG(info.st_mode) || info.st_size > smallFileLimit) {
            ::close(fd);
            if (S_ISREG(info.st_mode))
                outcome.tooLarge.append(file);
            else
                outcome.failures.append(QStringLiteral("%1 (not a regular file; skipped)").arg(file.shownName));
            return false;
        }
        // One spare byte lets an unchanged file end without growing the buffer: 100 bytes go into
        // 101, and the next read, for the one byte left, returns 0.
        QByteArray data(qsizetype(info.st_size) + 1, Qt::Uninitialized);
        qsizetype length = 0;
        for (;;) {
            const ssize_t n = ::read(fd, data.data() + length, size_t(data.size() - length));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                outcome.failures.append(QStringLiteral("%1 (%2)").arg(file.shownName, errnoText(errno)));
                ::close(fd);
                return false;
            }
            if (n == 0)
                break;
            length += n;
            // A full buffer means the file grew after fstat. A file noted at 100 bytes that now
            // has 300 takes the buffer from 101 to 202 to 404.
            if (length == data.size()) {
                if (length > smallFileLimit) {
                    ::close(fd);
                    outcome.tooLarge.append(file); // it grew
                    return false;
                }
                data.resize(data.size() * 2);
            }
        }
        ::close(fd);
        data.truncate(length);
        slot.file = file;
        slot.data = std::move(data);
        // Drops the set-user-ID, set-group-ID and sticky bits.
        slot.mode = info.st_mode & 0777;
        slot.accessTime = static_cast<uint32_t>(info.st_atim.tv_sec);
        slot.modificationTime = static_cast<uint32_t>(info.st_mtim.tv_sec);
        slot.temporary = temporaryName(file.remotePath);
        return true;
    };

    // A bare "Failure" is what a full disk gives: the server is asked for its free room once,
    // at the first one, while the half files still hold it.
    std::optional<std::optional<uint64_t>> freeRoom;
    // Other texts pass unchanged. The outer optional says whether the server was asked yet, the
    // inner one what it answered. The folder asked about is "/srv" for "/srv/a", "/" for "/a" and
    // "." for "a".
    auto reason = [&](const QString &error, const Slot &slot) {
        if (!SFTPUploadChannel::isBareFailure(error))
            return error;
        if (!freeRoom) {
            const QByteArray &path = slot.file.remotePath;
            const qsizetype slash = path.lastIndexOf('/');
            freeRoom = m_channel.freeBytes(slash < 0 ? QByteArray(".") : path.left(std::max<qsizetype>(slash, 1)));
        }
        return SFTPUploadChannel::diskFullReason(error, *freeRoom, uint64_t(slot.data.size()));
    };

    // Takes one answer for a slot. False means a send failed and `outcome.broken` is set; a
    // failure of the file itself still returns true.
    auto advance = [&](size_t index, const SFTPUploadChannel::Answer &answer) {
        Slot &slot = underWay[index];
        --slot.pending;
        switch (slot.step) {
        case Slot::Step::idle:
            return true;
        case Slot::Step::opening:
            if (!answer.ok) {
                // Nothing was made on the server.
                outcome.failures.append(QStringLiteral("%1 (%2)").arg(slot.file.shownName, answer.error));
                settled.append(slot.temporary);
                release(slot);
                return true;
            }
            slot.handle = answer.handle;
            slot.step = Slot::Step::writing;
            // The file exists on the server by now, so a cancel sends just the close, and the
            // writing step then removes it.
            if (stop) {
                slot.error = QStringLiteral("Cancelled");
            } else {
                // The writes go out without waiting for each other. 100000 bytes make four, the
                // last with 1696 bytes at offset 98304; an empty file makes none.
                for (qint64 offset = 0; offset < slot.data.size(); offset += writeSize) {
                    const uint32_t length = static_cast<uint32_t>(std::min(writeSize, slot.data.size() - offset));
                    uint32_t id = 0;
                    if (!request(m_channel.sendWrite(slot.handle, uint64_t(offset), slot.data.constData() + offset,
                                                     length, &id, &error),
                                 id, index))
                        return false;
                }
            }
            {
                // Even an empty file has this answer to wait for, which moves it on to the rename.
                uint32_t id = 0;
                return request(m_channel.sendClose(slot.handle, &id, &error), id, index);
            }
        case Slot::Step::writing:
            if (!answer.ok && slot.error.isEmpty())
                slot.error = reason(answer.error, slot);
            // Four writes and the close mean five answers; neither rename nor removal is sent
            // before the last one.
            if (slot.pending > 0)
                return true;
            if (stop && slot.error.isEmpty())
                slot.error = QStringLiteral("Cancelled");
            if (!slot.error.isEmpty())
                return remove(index);
            {
                // The source's permission bits and times, then the final name; the server
                // answers in order, so the rename sees the new attributes.
                slot.step = Slot::Step::renaming;
                uint32_t id = 0;
                return request(m_channel.sendModeAndTimes(slot.temporary, slot.mode, slot.accessTime,
                                                          slot.modificationTime, &id, &error),
                               id, index)
                       && request(m_channel.sendRenameReplacing(slot.temporary, slot.file.remotePath, &slot.renameId, &error),
                                  slot.renameId, index);
            }
        case Slot::Step::renaming:
            // Only the rename decides. If the attributes are refused, the file still takes its
            // final name.
            if (answer.id == slot.renameId && !answer.ok)
                slot.error = answer.error;
            if (slot.pending > 0)
                return true;
            if (!slot.error.isEmpty())
                return remove(index);
            settled.append(slot.temporary);
            // The hook comes before `release`, which clears the file and its data.
            if (m_hooks.sent)
                m_hooks.sent(slot.file, slot.data.size());
            release(slot);
            return true;
        case Slot::Step::removing:
            // When the removal fails, the name is not settled and so stays in the log.
            if (answer.id == slot.removeId && answer.ok)
                settled.append(slot.temporary);
            if (slot.pending > 0)
                return true;
            if (slot.error != QLatin1String("Cancelled"))
                outcome.failures.append(QStringLiteral("%1 (%2)").arg(slot.file.shownName, slot.error));
            release(slot);
            return true;
        }
        return true;
    };

    while (!outcome.broken) {
        if (!stop && m_hooks.stopping && m_hooks.stopping()) {
            stop = true;
            outcome.stopped = true;
        }
        if (!stop && !pausing && next < files.size()) {
            // Fill the free underWay, note their temporary names in one go, then open them all.
            QList<size_t> started;
            QList<QByteArray> noted;
            for (size_t index = 0; index < underWay.size() && next < files.size(); ++index) {
                if (underWay[index].step != Slot::Step::idle)
                    continue;
                // With nothing in flight, a file may start whatever its size.
                if (active > 0 && bytesInFlight >= bytesInFlightLimit)
                    break;
                // `next` moves on even when the file is refused, so it is not tried twice; the
                // slot stays idle for a later round.
                if (!prepare(files.at(next++), underWay[index]))
                    continue;
                underWay[index].step = Slot::Step::opening;
                bytesInFlight += underWay[index].data.size();
                ++active;
                started.append(index);
                noted.append(underWay[index].temporary);
            }
            // Logged before the first open goes out, so a broken connection leaves no temporary
            // file without an entry.
            SFTPPartialUploads::remember(m_journal, noted);
            for (size_t index : std::as_const(started)) {
                Slot &slot = underWay[index];
                uint32_t id = 0;
                // Exclusive, so the temporary name never takes over another file; readable by
                // the owner only until it has its final mode.
                if (!request(m_channel.sendOpen(slot.temporary, writeFlag | createFlag | truncateFlag | exclusiveFlag,
                                                0600, &id, &error),
                             id, index))
                    break;
            }
            if (outcome.broken)
                break;
        }
        // Nothing is in flight here, so the answers to quick work cannot mix with those of the
        // batch.
        if (active == 0) {
            if (pausing) {
                if (m_hooks.runQuickWork)
                    m_hooks.runQuickWork();
                pausing = false;
                continue;
            }
            if (stop || next >= files.size())
                break;
            // Each file picked in this round was refused and more are left, so another round
            // starts.
            continue;
        }
        SFTPUploadChannel::Answer answer;
        if (!m_channel.nextAnswer(&answer, &error)) {
            outcome.broken = error;
            break;
        }
        if (m_hooks.answered)
            m_hooks.answered();
        const auto found = owner.find(answer.id);
        if (found == owner.end())
            continue;
        const size_t index = found->second;
        // Erased before `advance`, whose sends add to the map and could invalidate the iterator.
        owner.erase(found);
        if (!advance(index, answer))
            break;
        if (++answersSinceCheck >= answersBetweenChecks) {
            answersSinceCheck = 0;
            // Pausing starts no new files; those under way finish first, then the quick work runs.
            pausing = m_hooks.quickWorkWaiting && m_hooks.quickWorkWaiting();
        }
    }
    // Also reached after a break in the channel; names of files still under way are not in
    // `settled`.
    SFTPPartialUploads::forget(m_journal, settled);
    return outcome;
}
