#include "git/LooseObjectReader.h"

#include <QDir>
#include <QFile>

#include <git2.h>
#include <git2/sys/odb_backend.h>

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

namespace {

// Packs are read first (most objects of a long-lived repository are packed), then this reader,
// then libgit2's own loose reader, which is only reached for a file this reader did not find.
constexpr int packedPriority = 20;
constexpr int readerPriority = 10;
constexpr int looseWriterPriority = 1;

// A file descriptor closed at the end of a scope.
class FileDescriptor
{
public:
    explicit FileDescriptor(int descriptor) : m_descriptor(descriptor) {}
    ~FileDescriptor()
    {
        if (m_descriptor >= 0)
            ::close(m_descriptor);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;
    int get() const { return m_descriptor; }

private:
    int m_descriptor;
};

// zlib's inflate state, ended at the end of a scope.
class Inflater
{
public:
    Inflater() { m_ok = inflateInit(&m_stream) == Z_OK; }
    ~Inflater()
    {
        if (m_ok)
            inflateEnd(&m_stream);
    }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;
    bool ok() const { return m_ok; }
    z_stream &stream() { return m_stream; }

private:
    z_stream m_stream {};
    bool m_ok = false;
};

// Feeds a file to zlib in pieces and tells apart "needs more input" at the file's end (cut short)
// from zlib's own errors.
class LooseFileInflation
{
public:
    LooseFileInflation(int descriptor, Inflater &inflater) : m_descriptor(descriptor), m_stream(inflater.stream()) {}

    // Inflates into [out, out + room) until that is full, the stream ends, or the data fails.
    // Answers zlib's Z_STREAM_END or Z_OK (room filled), or a damage description in `damage`.
    int fill(unsigned char *out, size_t room, size_t &produced, QString &damage)
    {
        m_stream.next_out = out;
        m_stream.avail_out = uInt(room);
        for (;;) {
            if (m_stream.avail_in == 0 && !m_atEnd) {
                const ssize_t got = readSome();
                if (got < 0) {
                    damage = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
                    return Z_ERRNO;
                }
                m_atEnd = got == 0;
                m_stream.next_in = m_buffer;
                m_stream.avail_in = uInt(got);
            }
            const int code = inflate(&m_stream, Z_NO_FLUSH);
            produced = room - m_stream.avail_out;
            if (code == Z_STREAM_END)
                return code;
            if (code == Z_OK || code == Z_BUF_ERROR) {
                if (m_stream.avail_out == 0)
                    return Z_OK;
                if (m_stream.avail_in == 0 && m_atEnd) {
                    damage = QStringLiteral("is cut short");
                    return Z_DATA_ERROR;
                }
                continue;
            }
            damage = QStringLiteral("cannot be inflated (%1)")
                         .arg(QString::fromLatin1(m_stream.msg ? m_stream.msg : zError(code)));
            return code;
        }
    }

private:
    ssize_t readSome()
    {
        for (;;) {
            const ssize_t got = ::read(m_descriptor, m_buffer, sizeof m_buffer);
            if (got >= 0 || errno != EINTR)
                return got;
        }
    }

    int m_descriptor;
    z_stream &m_stream;
    unsigned char m_buffer[64 * 1024];
    bool m_atEnd = false;
};

bool parseHeader(const QByteArray &header, QByteArray &type, qint64 &size)
{
    const qsizetype space = header.indexOf(' ');
    if (space <= 0)
        return false;
    type = header.left(space);
    if (type != "commit" && type != "tree" && type != "blob" && type != "tag")
        return false;
    const QByteArray digits = header.mid(space + 1);
    if (digits.isEmpty() || digits.size() > 18 || (digits.size() > 1 && digits.startsWith('0')))
        return false;
    size = 0;
    for (const char digit : digits) {
        if (digit < '0' || digit > '9')
            return false;
        size = size * 10 + (digit - '0');
    }
    return true;
}

// The reader as libgit2 sees it: its function table first, then the folder it reads.
struct ReaderBackend {
    git_odb_backend parent;
    QByteArray objectsFolder; // ending in "/"
};

QByteArray hexOf(const git_oid *id)
{
    char hex[GIT_OID_HEXSZ + 1] = {};
    git_oid_tostr(hex, sizeof hex, id);
    return QByteArray(hex);
}

QByteArray objectPath(const ReaderBackend &backend, const QByteArray &hex)
{
    return backend.objectsFolder + hex.left(2) + '/' + hex.mid(2);
}

int reportDamage(const QByteArray &hex, const QString &damage)
{
    const QByteArray message = "repository damaged: loose object " + hex + ' ' + damage.toUtf8();
    git_error_set_str(GIT_ERROR_ODB, message.constData());
    return GIT_ERROR;
}

int readObject(void **data, size_t *length, git_object_t *type, git_odb_backend *backend, const QByteArray &hex)
{
    auto *reader = reinterpret_cast<ReaderBackend *>(backend);
    char *content = nullptr;
    const LooseObjectReader::Outcome outcome = LooseObjectReader::read(
        objectPath(*reader, hex), false,
        [backend](size_t size) { return static_cast<char *>(git_odb_backend_data_alloc(backend, size)); }, &content);
    if (!outcome.object) {
        if (content)
            git_odb_backend_data_free(backend, content);
        if (outcome.damage.isEmpty())
            return GIT_ENOTFOUND;
        return reportDamage(hex, outcome.damage);
    }
    *data = content;
    *length = size_t(outcome.object->size);
    *type = git_object_string2type(outcome.object->type.constData());
    return 0;
}

int readWhole(void **data, size_t *length, git_object_t *type, git_odb_backend *backend, const git_oid *id)
{
    return readObject(data, length, type, backend, hexOf(id));
}

int readHeader(size_t *length, git_object_t *type, git_odb_backend *backend, const git_oid *id)
{
    auto *reader = reinterpret_cast<ReaderBackend *>(backend);
    const QByteArray hex = hexOf(id);
    const LooseObjectReader::Outcome outcome = LooseObjectReader::read(objectPath(*reader, hex), true);
    if (!outcome.object)
        return outcome.damage.isEmpty() ? GIT_ENOTFOUND : reportDamage(hex, outcome.damage);
    *length = size_t(outcome.object->size);
    *type = git_object_string2type(outcome.object->type.constData());
    return 0;
}

// An abbreviated id: the one loose object whose name starts with it, if any.
int readPrefix(git_oid *found, void **data, size_t *length, git_object_t *type, git_odb_backend *backend,
               const git_oid *prefix, size_t hexLength)
{
    auto *reader = reinterpret_cast<ReaderBackend *>(backend);
    const QByteArray wanted = hexOf(prefix).left(qsizetype(hexLength));
    if (wanted.size() < 2)
        return GIT_ENOTFOUND;
    QByteArray match;
    const QDir folder(QFile::decodeName(reader->objectsFolder + wanted.left(2)));
    const QByteArray rest = wanted.mid(2);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QByteArray bytes = QFile::encodeName(name);
        if (bytes.size() != GIT_OID_HEXSZ - 2 || !bytes.startsWith(rest))
            continue;
        if (!match.isEmpty()) {
            git_error_set_str(GIT_ERROR_ODB, "ambiguous object id prefix");
            return GIT_EAMBIGUOUS;
        }
        match = wanted.left(2) + bytes;
    }
    if (match.isEmpty() || git_oid_fromstr(found, match.constData()) < 0)
        return GIT_ENOTFOUND;
    return readObject(data, length, type, backend, match);
}

void freeBackend(git_odb_backend *backend)
{
    delete reinterpret_cast<ReaderBackend *>(backend);
}

git_odb_backend *newBackend(const QByteArray &objectsFolder)
{
    auto *reader = new ReaderBackend;
    std::memset(&reader->parent, 0, sizeof reader->parent);
    git_odb_init_backend(&reader->parent, GIT_ODB_BACKEND_VERSION);
    reader->objectsFolder = objectsFolder.endsWith('/') ? objectsFolder : objectsFolder + '/';
    reader->parent.read = readWhole;
    reader->parent.read_header = readHeader;
    reader->parent.read_prefix = readPrefix;
    reader->parent.free = freeBackend;
    return &reader->parent;
}

// The alternates file's folders (one level, as git reads them), absolute.
QList<QByteArray> alternateFolders(const QByteArray &objectsFolder)
{
    QList<QByteArray> folders;
    QFile file(QFile::decodeName(objectsFolder + "info/alternates"));
    if (!file.open(QIODevice::ReadOnly))
        return folders;
    for (QByteArray line : file.readAll().split('\n')) {
        line = line.trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        folders.append(line.startsWith('/') ? line : objectsFolder + line);
    }
    return folders;
}

} // namespace

LooseObjectReader::Outcome LooseObjectReader::read(const QByteArray &path, bool headerOnly)
{
    QByteArray content;
    char *memory = nullptr;
    Outcome outcome = read(
        path, headerOnly,
        [&content](size_t size) {
            content.resize(qsizetype(size));
            return content.data();
        },
        &memory);
    if (outcome.object) {
        content.chop(1); // the closing NUL
        outcome.object->content = std::move(content);
    }
    return outcome;
}

LooseObjectReader::Outcome LooseObjectReader::read(const QByteArray &path, bool headerOnly,
                                                   const std::function<char *(size_t)> &allocate, char **content)
{
    Outcome outcome;
    *content = nullptr;
    FileDescriptor file(::open(path.constData(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        if (errno != ENOENT && errno != ENOTDIR)
            outcome.damage = QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        return outcome;
    }
    Inflater inflater;
    if (!inflater.ok()) {
        outcome.damage = QStringLiteral("cannot be inflated (out of memory)");
        return outcome;
    }
    LooseFileInflation inflation(file.get(), inflater);

    // The header "<type> <size>\0", then as much of the content as came with it.
    unsigned char head[64];
    size_t filled = 0;
    qsizetype nul = -1;
    int code = Z_OK;
    while (nul < 0 && filled < sizeof head && code == Z_OK) {
        size_t produced = 0;
        code = inflation.fill(head + filled, sizeof head - filled, produced, outcome.damage);
        if (code != Z_OK && code != Z_STREAM_END)
            return outcome;
        const void *end = std::memchr(head + filled, 0, produced);
        filled += produced;
        if (end)
            nul = static_cast<const unsigned char *>(end) - head;
        if (code == Z_STREAM_END)
            break;
    }
    Object object;
    if (nul < 0 || !parseHeader(QByteArray(reinterpret_cast<const char *>(head), nul), object.type, object.size)) {
        outcome.damage = nul < 0 && code == Z_STREAM_END ? QStringLiteral("is cut short")
                                                         : QStringLiteral("has an invalid header");
        return outcome;
    }
    if (headerOnly) {
        outcome.object = std::move(object);
        return outcome;
    }

    const size_t size = size_t(object.size);
    const size_t early = filled - size_t(nul) - 1;
    if (early > size) {
        outcome.damage = QStringLiteral("is longer than its header states");
        return outcome;
    }
    char *memory = allocate(size + 1);
    if (!memory) {
        outcome.damage = QStringLiteral("cannot be read (out of memory)");
        return outcome;
    }
    *content = memory;
    std::memcpy(memory, head + nul + 1, early);
    size_t have = early;
    while (code != Z_STREAM_END && have < size) {
        size_t produced = 0;
        code = inflation.fill(reinterpret_cast<unsigned char *>(memory) + have, size - have, produced, outcome.damage);
        have += produced;
        if (code != Z_OK && code != Z_STREAM_END)
            return outcome;
    }
    if (have < size) {
        outcome.damage = QStringLiteral("is cut short");
        return outcome;
    }
    if (code != Z_STREAM_END) {
        // All the stated content is there; the stream must end now, with nothing more.
        unsigned char extra = 0;
        size_t produced = 0;
        code = inflation.fill(&extra, 1, produced, outcome.damage);
        if (code != Z_OK && code != Z_STREAM_END)
            return outcome;
        if (produced || code != Z_STREAM_END) {
            outcome.damage = QStringLiteral("is longer than its header states");
            return outcome;
        }
    }
    memory[size] = '\0';
    outcome.object = std::move(object);
    return outcome;
}

int LooseObjectReader::open(git_repository **repository, const QByteArray &path)
{
    *repository = nullptr;
    int code = git_repository_open_ext(repository, path.constData(), GIT_REPOSITORY_OPEN_NO_SEARCH, nullptr);
    if (code >= 0 && (code = install(*repository)) < 0) {
        git_repository_free(*repository);
        *repository = nullptr;
    }
    return code;
}

int LooseObjectReader::install(git_repository *repository)
{
    static std::once_flag priorities;
    std::call_once(priorities, [] {
        git_libgit2_opts(GIT_OPT_SET_ODB_PACKED_PRIORITY, packedPriority);
        git_libgit2_opts(GIT_OPT_SET_ODB_LOOSE_PRIORITY, looseWriterPriority);
    });
    git_odb *database = nullptr;
    int code = git_repository_odb(&database, repository);
    if (code < 0)
        return code;
    const QByteArray objects = QByteArray(git_repository_commondir(repository)) + "objects/";
    git_odb_backend *own = newBackend(objects);
    code = git_odb_add_backend(database, own, readerPriority);
    if (code < 0) {
        own->free(own);
        git_odb_free(database);
        return code;
    }
    for (const QByteArray &folder : alternateFolders(objects)) {
        git_odb_backend *alternate = newBackend(folder);
        if (git_odb_add_alternate(database, alternate, readerPriority) < 0)
            alternate->free(alternate);
    }
    git_odb_free(database);
    return 0;
}
