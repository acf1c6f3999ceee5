#pragma once

#include "sftp/SFTPPendingAnswers.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>

struct ssh_session_struct;
struct ssh_channel_struct;

// A second SFTP channel of a connection that carries uploads. The SFTP layer of the SSH
// library answers each write before it sends the next one; this channel speaks the SFTP
// (version 3) requests an upload needs itself, so that many writes can be in flight at once.
// Owned and used by the connection's worker thread only.
class SFTPUploadChannel
{
public:
    // The protocol's limit for a handle, which goes with every later request on the file.
    static constexpr qsizetype maxHandleLength = 256;
    explicit SFTPUploadChannel(ssh_session_struct *session);
    ~SFTPUploadChannel();
    SFTPUploadChannel(const SFTPUploadChannel &) = delete;
    SFTPUploadChannel &operator=(const SFTPUploadChannel &) = delete;

    // Opens the channel and agrees on the protocol version.
    bool open(QString *error);
    bool isOpen() const { return m_channel != nullptr && !m_broken; }

    // Opens `path` for writing with the given open flags (and, for a new file, the permission
    // bits); the handle, or nothing.
    std::optional<QByteArray> openFile(const QByteArray &path, uint32_t flags, QString *error,
                                       std::optional<uint32_t> permissions = std::nullopt);
    // Sends one write without waiting for its answer; `id` names the answer for waitStatus.
    bool sendWrite(const QByteArray &handle, uint64_t offset, const char *data, uint32_t length, uint32_t *id,
                   QString *error);
    // Waits for the answer to request `id`: true when the server reports success.
    bool waitStatus(uint32_t id, QString *error);
    // The answer to request `id` is not wanted any more (the upload it belongs to failed): it
    // is dropped when it comes, as every answer to a request not waited for is.
    void forgetRequest(uint32_t id) { m_pending.giveUp(id); }
    bool closeFile(const QByteArray &handle, QString *error);

    // The permission bits of `path` without following a link; nothing when there is no such
    // entry (`exists` false) or the request failed.
    std::optional<uint32_t> regularFilePermissions(const QByteArray &path, bool *exists, QString *error);
    bool setPermissions(const QByteArray &path, uint32_t permissions, QString *error);
    // Sends the permission bits and the times (seconds since the epoch, as SFTP version 3 carries
    // them) in one request without waiting; `waitStatus(id)` collects the answer. The server
    // answers in order, so a request sent after it sees the new attributes.
    bool sendModeAndTimes(const QByteArray &path, uint32_t permissions, uint32_t accessTime, uint32_t modificationTime,
                          uint32_t *id, QString *error);
    bool remove(const QByteArray &path, QString *error);
    // The bytes free for the user on the server's file system that holds `path`, where the
    // server tells (its "statvfs@openssh.com" extension); nothing otherwise.
    std::optional<uint64_t> freeBytes(const QByteArray &path);
    // A server whose disk is full answers a write with a bare "Failure". Such an answer reads
    // "Failure: the server's disk is full (N bytes free, M more needed)" when the room the
    // server has free is less than the bytes still `needed`; any other error stays as it is.
    static bool isBareFailure(const QString &error) { return error == QLatin1String("Failure"); }
    static QString diskFullReason(const QString &error, std::optional<uint64_t> free, uint64_t needed);
    // Renames, replacing an existing `to` in one step where the server offers it.
    bool renameReplacing(const QByteArray &from, const QByteArray &to, QString *error);

    // Requests sent without waiting, for a caller that keeps several files in flight and takes
    // the answers as they come with nextAnswer(). Each gives the id its answer will carry.
    struct Answer {
        uint32_t id = 0;
        bool ok = false;
        QByteArray handle; // the answer to an open
        QString error;     // the server's reason when not ok
    };
    bool sendOpen(const QByteArray &path, uint32_t flags, uint32_t permissions, uint32_t *id, QString *error);
    bool sendClose(const QByteArray &handle, uint32_t *id, QString *error);
    bool sendRemove(const QByteArray &path, uint32_t *id, QString *error);
    // Only where the server replaces an existing `to` in one request (renamesInOneRequest()).
    bool sendRenameReplacing(const QByteArray &from, const QByteArray &to, uint32_t *id, QString *error);
    bool renamesInOneRequest() const { return m_posixRename; }
    // The next answer to any request, in the order the server gave them; false when the channel
    // broke (the reason in `error`).
    bool nextAnswer(Answer *answer, QString *error);

private:
    using Packet = SFTPPendingAnswers::Packet;

    uint32_t nextId()
    {
        m_pending.expect(++m_lastId);
        return m_lastId;
    }
    bool send(uint8_t type, const QByteArray &payload, QString *error);
    bool readPacket(Packet *packet, QString *error);
    bool readExactly(char *buffer, uint32_t length, QString *error);
    // The answer to `id`; answers to other requests that wait and come first are kept for later.
    bool awaitReply(uint32_t id, Packet *packet, QString *error);
    bool simpleRequest(uint8_t type, const QByteArray &arguments, QString *error);
    bool statusOk(const Packet &packet, QString *error, uint32_t *code = nullptr);
    bool fail(QString *error, const QString &text);

    ssh_session_struct *m_session;
    ssh_channel_struct *m_channel = nullptr;
    uint32_t m_lastId = 0;
    bool m_posixRename = false;
    bool m_statvfs = false;
    bool m_broken = false;
    SFTPPendingAnswers m_pending;
};
