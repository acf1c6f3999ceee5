#include "preview/PreviewFileReader.h"

#include <QByteArray>
#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace PreviewFileReader {

namespace {

// An open descriptor of a regular file, or -1.
int openRegular(const QByteArray &path, struct stat &st)
{
    int fd = -1;
    do {
        fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

std::unique_ptr<QFile> openRegularFile(const QByteArray &path)
{
    struct stat st {};
    const int fd = openRegular(path, st);
    if (fd < 0)
        return nullptr;
    auto file = std::make_unique<QFile>();
    if (!file->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return file;
}

std::optional<QString> readText(const QByteArray &path, qint64 limit)
{
    struct stat st {};
    const int fd = openRegular(path, st);
    if (fd < 0)
        return std::nullopt;

    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    if (st.st_size > limit)
        return std::nullopt;

    // Read up to one byte past the limit, so a file that grew since it was listed is caught.
    QByteArray bytes;
    bytes.resize(qsizetype(st.st_size) + 1 <= limit + 1 ? qsizetype(st.st_size) + 1 : limit + 1);
    qsizetype filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (filled > limit)
                return std::nullopt;
            bytes.resize(std::min<qsizetype>(bytes.size() * 2 + 4096, limit + 1));
        }
        const ssize_t got = ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > limit)
        return std::nullopt;
    bytes.truncate(filled);

    // Stateless: a sequence cut off at the end is an error, not pending input.
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

} // namespace PreviewFileReader
