#include "sftp/SFTPUploadChannel.h"

#include <libssh/libssh.h>

#include <QtEndian>

#include <algorithm>

namespace {

enum : uint8_t {
    FXP_INIT = 1,
    FXP_VERSION = 2,
    FXP_OPEN = 3,
    FXP_CLOSE = 4,
    FXP_WRITE = 6,
    FXP_LSTAT = 7,
    FXP_SETSTAT = 9,
    FXP_REMOVE = 13,
    FXP_RENAME = 18,
    FXP_STATUS = 101,
    FXP_HANDLE = 102,
    FXP_ATTRS = 105,
    FXP_EXTENDED = 200,
    FXP_EXTENDED_REPLY = 201,
};
enum : uint32_t { FX_OK = 0, FX_NO_SUCH_FILE = 2 };
enum : uint32_t { ATTR_SIZE = 0x1, ATTR_UIDGID = 0x2, ATTR_PERMISSIONS = 0x4, ATTR_ACMODTIME = 0x8 };
// Answers are small; anything larger than this is a broken stream, not an answer.
constexpr uint32_t maxPacket = 256 * 1024;
constexpr int readTimeoutMs = 30000;

// Why a handle read from a reply cannot be used, or none when it can.
std::optional<QString> handleFault(bool unreadable, const QByteArray &handle)
{
    if (unreadable)
        return QStringLiteral("The server sent a malformed SFTP message");
    if (handle.size() > SFTPUploadChannel::maxHandleLength)
        return QStringLiteral("The server sent a malformed SFTP message (a handle of %1 bytes)").arg(handle.size());
    return std::nullopt;
}

void put32(QByteArray &out, uint32_t value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}
void put64(QByteArray &out, uint64_t value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}
void putString(QByteArray &out, const QByteArray &text)
{
    put32(out, static_cast<uint32_t>(text.size()));
    out.append(text);
}

// Reads the fields of an answer in order; any read past the end marks it bad.
class Reader
{
public:
    explicit Reader(const QByteArray &data) : m_data(data) {}
    uint32_t u32()
    {
        if (m_pos + 4 > m_data.size())
            return m_bad = true, 0;
        const uint32_t value = qFromBigEndian<uint32_t>(m_data.constData() + m_pos);
        m_pos += 4;
        return value;
    }
    uint64_t u64()
    {
        if (m_pos + 8 > m_data.size())
            return m_bad = true, 0;
        const uint64_t value = qFromBigEndian<uint64_t>(m_data.constData() + m_pos);
        m_pos += 8;
        return value;
    }
    QByteArray string()
    {
        const uint32_t length = u32();
        if (m_bad || static_cast<uint64_t>(m_pos) + length > static_cast<uint64_t>(m_data.size()))
            return m_bad = true, QByteArray();
        const QByteArray value = m_data.mid(m_pos, length);
        m_pos += length;
        return value;
    }
    bool atEnd() const { return m_pos >= m_data.size(); }
    bool bad() const { return m_bad; }

private:
    const QByteArray &m_data;
    qsizetype m_pos = 0;
    bool m_bad = false;
};

QString statusText(uint32_t code, const QByteArray &message)
{
    if (!message.isEmpty())
        return QString::fromUtf8(message);
    switch (code) {
    case 1: return QStringLiteral("End of file");
    case 2: return QStringLiteral("No such file");
    case 3: return QStringLiteral("Permission denied");
    case 5: return QStringLiteral("Bad message");
    case 6: return QStringLiteral("No connection");
    case 7: return QStringLiteral("Connection lost");
    case 8: return QStringLiteral("Operation unsupported");
    default: return QStringLiteral("Failure");
    }
}

} // namespace

SFTPUploadChannel::SFTPUploadChannel(ssh_session_struct *session) : m_session(session) {}

SFTPUploadChannel::~SFTPUploadChannel()
{
    if (m_channel) {
        if (!m_broken)
            ssh_channel_close(m_channel);
        ssh_channel_free(m_channel);
    }
}

bool SFTPUploadChannel::fail(QString *error, const QString &text)
{
    if (error)
        *error = text;
    return false;
}

bool SFTPUploadChannel::open(QString *error)
{
    m_channel = ssh_channel_new(m_session);
    if (!m_channel)
        return fail(error, QString::fromUtf8(ssh_get_error(m_session)));
    if (ssh_channel_open_session(m_channel) != SSH_OK || ssh_channel_request_subsystem(m_channel, "sftp") != SSH_OK) {
        m_broken = true;
        return fail(error, QString::fromUtf8(ssh_get_error(m_session)));
    }
    QByteArray init;
    put32(init, 3);
    if (!send(FXP_INIT, init, error))
        return false;
    Packet version;
    if (!readPacket(&version, error))
        return false;
    if (version.type != FXP_VERSION)
        return m_broken = true, fail(error, QStringLiteral("The server did not start the SFTP protocol"));
    Reader reader(version.body);
    reader.u32();
    while (!reader.atEnd() && !reader.bad()) {
        const QByteArray name = reader.string();
        const QByteArray data = reader.string();
        if (!reader.bad() && name == "posix-rename@openssh.com" && data == "1")
            m_posixRename = true;
        if (!reader.bad() && name == "statvfs@openssh.com" && data == "2")
            m_statvfs = true;
    }
    return true;
}

bool SFTPUploadChannel::send(uint8_t type, const QByteArray &payload, QString *error)
{
    if (m_broken)
        return fail(error, QStringLiteral("The SFTP channel is closed"));
    QByteArray packet;
    packet.reserve(payload.size() + 5);
    put32(packet, static_cast<uint32_t>(payload.size() + 1));
    packet.append(static_cast<char>(type));
    packet.append(payload);
    qsizetype sent = 0;
    while (sent < packet.size()) {
        const int n = ssh_channel_write(m_channel, packet.constData() + sent, static_cast<uint32_t>(packet.size() - sent));
        if (n <= 0) {
            m_broken = true;
            return fail(error, QString::fromUtf8(ssh_get_error(m_session)));
        }
        sent += n;
    }
    return true;
}

bool SFTPUploadChannel::readExactly(char *buffer, uint32_t length, QString *error)
{
    uint32_t done = 0;
    while (done < length) {
        const int n = ssh_channel_read_timeout(m_channel, buffer + done, length - done, 0, readTimeoutMs);
        if (n > 0) {
            done += static_cast<uint32_t>(n);
            continue;
        }
        m_broken = true;
        if (n == 0 && !ssh_channel_is_eof(m_channel))
            return fail(error, QStringLiteral("The server did not answer in time"));
        if (n == 0)
            return fail(error, QStringLiteral("The server closed the SFTP channel"));
        return fail(error, QString::fromUtf8(ssh_get_error(m_session)));
    }
    return true;
}

bool SFTPUploadChannel::readPacket(Packet *packet, QString *error)
{
    char header[5];
    if (!readExactly(header, 5, error))
        return false;
    const uint32_t length = qFromBigEndian<uint32_t>(header);
    if (length < 1 || length > maxPacket) {
        m_broken = true;
        return fail(error, QStringLiteral("The server sent a malformed SFTP message"));
    }
    packet->type = static_cast<uint8_t>(header[4]);
    packet->body.resize(length - 1);
    return length == 1 || readExactly(packet->body.data(), length - 1, error);
}

bool SFTPUploadChannel::awaitReply(uint32_t id, Packet *packet, QString *error)
{
    if (std::optional<Packet> early = m_pending.take(id)) {
        *packet = std::move(*early);
        return true;
    }
    for (;;) {
        Packet next;
        if (!readPacket(&next, error))
            return false;
        Reader reader(next.body);
        const uint32_t replyId = reader.u32();
        if (reader.bad()) {
            m_broken = true;
            return fail(error, QStringLiteral("The server sent a malformed SFTP message"));
        }
        next.body.remove(0, 4);
        if (replyId == id) {
            m_pending.answered(id);
            *packet = std::move(next);
            return true;
        }
        m_pending.keep(replyId, std::move(next));
    }
}

bool SFTPUploadChannel::statusOk(const Packet &packet, QString *error, uint32_t *code)
{
    if (packet.type != FXP_STATUS)
        return fail(error, QStringLiteral("The server sent an unexpected SFTP answer"));
    Reader reader(packet.body);
    const uint32_t status = reader.u32();
    const QByteArray message = reader.string();
    if (code)
        *code = status;
    if (status == FX_OK)
        return true;
    return fail(error, statusText(status, reader.bad() ? QByteArray() : message));
}

bool SFTPUploadChannel::simpleRequest(uint8_t type, const QByteArray &arguments, QString *error)
{
    const uint32_t id = nextId();
    QByteArray payload;
    put32(payload, id);
    payload.append(arguments);
    Packet reply;
    return send(type, payload, error) && awaitReply(id, &reply, error) && statusOk(reply, error);
}

std::optional<QByteArray> SFTPUploadChannel::openFile(const QByteArray &path, uint32_t flags, QString *error,
                                                      std::optional<uint32_t> permissions)
{
    const uint32_t id = nextId();
    QByteArray payload;
    put32(payload, id);
    putString(payload, path);
    put32(payload, flags);
    if (permissions) {
        put32(payload, ATTR_PERMISSIONS);
        put32(payload, *permissions);
    } else {
        put32(payload, 0); // no attributes: the server's defaults
    }
    Packet reply;
    if (!send(FXP_OPEN, payload, error) || !awaitReply(id, &reply, error))
        return std::nullopt;
    if (reply.type != FXP_HANDLE) {
        statusOk(reply, error);
        return std::nullopt;
    }
    Reader reader(reply.body);
    const QByteArray handle = reader.string();
    if (const std::optional<QString> fault = handleFault(reader.bad(), handle)) {
        m_broken = m_broken || handle.size() > maxHandleLength;
        fail(error, *fault);
        return std::nullopt;
    }
    return handle;
}

bool SFTPUploadChannel::sendWrite(const QByteArray &handle, uint64_t offset, const char *data, uint32_t length,
                                  uint32_t *id, QString *error)
{
    *id = nextId();
    QByteArray payload;
    payload.reserve(handle.size() + length + 24);
    put32(payload, *id);
    putString(payload, handle);
    put64(payload, offset);
    put32(payload, length);
    payload.append(data, length);
    return send(FXP_WRITE, payload, error);
}

bool SFTPUploadChannel::waitStatus(uint32_t id, QString *error)
{
    Packet reply;
    return awaitReply(id, &reply, error) && statusOk(reply, error);
}

bool SFTPUploadChannel::closeFile(const QByteArray &handle, QString *error)
{
    QByteArray arguments;
    putString(arguments, handle);
    return simpleRequest(FXP_CLOSE, arguments, error);
}

std::optional<uint32_t> SFTPUploadChannel::regularFilePermissions(const QByteArray &path, bool *exists, QString *error)
{
    *exists = false;
    const uint32_t id = nextId();
    QByteArray payload;
    put32(payload, id);
    putString(payload, path);
    Packet reply;
    if (!send(FXP_LSTAT, payload, error) || !awaitReply(id, &reply, error))
        return std::nullopt;
    if (reply.type == FXP_STATUS) {
        uint32_t code = 0;
        statusOk(reply, error, &code);
        return std::nullopt;
    }
    if (reply.type != FXP_ATTRS) {
        fail(error, QStringLiteral("The server sent an unexpected SFTP answer"));
        return std::nullopt;
    }
    *exists = true;
    Reader reader(reply.body);
    const uint32_t flags = reader.u32();
    if (flags & ATTR_SIZE)
        reader.u64();
    if (flags & ATTR_UIDGID) {
        reader.u32();
        reader.u32();
    }
    if (!(flags & ATTR_PERMISSIONS) || reader.bad())
        return std::nullopt;
    const uint32_t mode = reader.u32();
    if (reader.bad() || (mode & 0170000) != 0100000)
        return std::nullopt;
    return mode & 07777;
}

bool SFTPUploadChannel::setPermissions(const QByteArray &path, uint32_t permissions, QString *error)
{
    QByteArray arguments;
    putString(arguments, path);
    put32(arguments, ATTR_PERMISSIONS);
    put32(arguments, permissions);
    return simpleRequest(FXP_SETSTAT, arguments, error);
}

bool SFTPUploadChannel::sendModeAndTimes(const QByteArray &path, uint32_t permissions, uint32_t accessTime,
                                          uint32_t modificationTime, uint32_t *id, QString *error)
{
    *id = nextId();
    QByteArray payload;
    put32(payload, *id);
    putString(payload, path);
    put32(payload, ATTR_PERMISSIONS | ATTR_ACMODTIME);
    put32(payload, permissions);
    put32(payload, accessTime);
    put32(payload, modificationTime);
    return send(FXP_SETSTAT, payload, error);
}

bool SFTPUploadChannel::remove(const QByteArray &path, QString *error)
{
    QByteArray arguments;
    putString(arguments, path);
    return simpleRequest(FXP_REMOVE, arguments, error);
}

std::optional<uint64_t> SFTPUploadChannel::freeBytes(const QByteArray &path)
{
    if (!m_statvfs)
        return std::nullopt;
    const uint32_t id = nextId();
    QByteArray payload;
    put32(payload, id);
    putString(payload, "statvfs@openssh.com");
    putString(payload, path);
    Packet reply;
    QString ignored;
    if (!send(FXP_EXTENDED, payload, &ignored) || !awaitReply(id, &reply, &ignored) || reply.type != FXP_EXTENDED_REPLY)
        return std::nullopt;
    Reader reader(reply.body);
    const uint64_t blockSize = reader.u64();
    const uint64_t fragmentSize = reader.u64();
    reader.u64(); // blocks
    reader.u64(); // free blocks
    const uint64_t available = reader.u64();
    if (reader.bad())
        return std::nullopt;
    return available * (fragmentSize ? fragmentSize : blockSize);
}

QString SFTPUploadChannel::diskFullReason(const QString &error, std::optional<uint64_t> free, uint64_t needed)
{
    if (!isBareFailure(error) || !free || *free >= std::max<uint64_t>(needed, 1))
        return error;
    return QStringLiteral("Failure: the server's disk is full (%1 bytes free, %2 more needed)").arg(*free).arg(needed);
}

bool SFTPUploadChannel::renameReplacing(const QByteArray &from, const QByteArray &to, QString *error)
{
    QByteArray arguments;
    putString(arguments, from);
    putString(arguments, to);
    if (m_posixRename) {
        QByteArray extended;
        putString(extended, "posix-rename@openssh.com");
        extended.append(arguments);
        return simpleRequest(FXP_EXTENDED, extended, error);
    }
    // The plain request refuses an existing target. Move the old file aside first, so that it
    // is back in place if the new one cannot take its name.
    bool exists = false;
    QString ignored;
    regularFilePermissions(to, &exists, &ignored);
    if (!exists)
        return simpleRequest(FXP_RENAME, arguments, error);
    const QByteArray aside = from + ".old";
    QByteArray moveAside;
    putString(moveAside, to);
    putString(moveAside, aside);
    if (!simpleRequest(FXP_RENAME, moveAside, error))
        return false;
    if (!simpleRequest(FXP_RENAME, arguments, error)) {
        QByteArray moveBack;
        putString(moveBack, aside);
        putString(moveBack, to);
        simpleRequest(FXP_RENAME, moveBack, &ignored);
        return false;
    }
    remove(aside, &ignored);
    return true;
}

bool SFTPUploadChannel::sendOpen(const QByteArray &path, uint32_t flags, uint32_t permissions, uint32_t *id,
                                 QString *error)
{
    *id = nextId();
    QByteArray payload;
    put32(payload, *id);
    putString(payload, path);
    put32(payload, flags);
    put32(payload, ATTR_PERMISSIONS);
    put32(payload, permissions);
    return send(FXP_OPEN, payload, error);
}

bool SFTPUploadChannel::sendClose(const QByteArray &handle, uint32_t *id, QString *error)
{
    *id = nextId();
    QByteArray payload;
    put32(payload, *id);
    putString(payload, handle);
    return send(FXP_CLOSE, payload, error);
}

bool SFTPUploadChannel::sendRemove(const QByteArray &path, uint32_t *id, QString *error)
{
    *id = nextId();
    QByteArray payload;
    put32(payload, *id);
    putString(payload, path);
    return send(FXP_REMOVE, payload, error);
}

bool SFTPUploadChannel::sendRenameReplacing(const QByteArray &from, const QByteArray &to, uint32_t *id, QString *error)
{
    if (!m_posixRename)
        return fail(error, QStringLiteral("Operation unsupported"));
    *id = nextId();
    QByteArray payload;
    put32(payload, *id);
    putString(payload, "posix-rename@openssh.com");
    putString(payload, from);
    putString(payload, to);
    return send(FXP_EXTENDED, payload, error);
}

bool SFTPUploadChannel::nextAnswer(Answer *answer, QString *error)
{
    Packet packet;
    if (std::optional<std::pair<uint32_t, Packet>> oldest = m_pending.takeOldest()) {
        answer->id = oldest->first;
        packet = std::move(oldest->second);
    } else {
        // Answers to requests that do not wait (never made, or given up) are passed over.
        for (;;) {
            if (!readPacket(&packet, error))
                return false;
            Reader reader(packet.body);
            answer->id = reader.u32();
            if (reader.bad()) {
                m_broken = true;
                return fail(error, QStringLiteral("The server sent a malformed SFTP message"));
            }
            if (m_pending.isExpected(answer->id))
                break;
        }
        m_pending.answered(answer->id);
        packet.body.remove(0, 4);
    }
    answer->handle.clear();
    answer->error.clear();
    if (packet.type == FXP_HANDLE) {
        Reader reader(packet.body);
        answer->handle = reader.string();
        const std::optional<QString> fault = handleFault(reader.bad(), answer->handle);
        answer->ok = !fault;
        if (fault)
            answer->error = *fault;
        return true;
    }
    answer->ok = statusOk(packet, &answer->error);
    return true;
}
