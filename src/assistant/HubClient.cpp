/*
 * Downloads a model's files from the Hugging Face hub into a local cache of blobs, snapshots and
 * refs, and tells whether a cached model is whole. ensureModel returns a whole cached snapshot at
 * once; otherwise a Fetcher gets the file list, and each file goes to an ".incomplete" part, is
 * checked by size and hash, renamed to its hash and linked into the snapshot. refs/main is written
 * after all files, so an interrupted first download is not taken for a finished one. Failures are
 * thrown as HubError, and calls block while a local event loop runs.
 */
#include "assistant/HubClient.h"

#include "assistant/HubError.h"
#include "platform/AppPaths.h"
#include "platform/SettingsStore.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QLocale>
#include <QSaveFile>
#include <QStorageInfo>
#include <QTimer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString DefaultEndpoint = QStringLiteral("https://huggingface.co");
const QString EndpointSettingKey = QStringLiteral("Velmora.AI.ModelHubEndpoint");
// The loop counts from 0, so at most six requests are made: the first and five redirects.
constexpr int MaxRedirects = 5;
// Bounds the replies kept in memory. The size is tested before each piece is added, so the last
// piece may go past it.
constexpr qint64 MaxListingBytes = 16 * 1024 * 1024;

// An unset variable and a blank one both come back empty, which the callers take as not set.
QString envText(const char *name)
{
    return QString::fromLocal8Bit(qgetenv(name)).trimmed();
}

// Any other text, such as "0" or nothing, means off.
bool envFlag(const char *name)
{
    const QString value = envText(name).toLower();
    return value == QLatin1String("1") || value == QLatin1String("true") || value == QLatin1String("yes") ||
           value == QLatin1String("on");
}

QString hfHome()
{
    const QString home = envText("HF_HOME");
    if (!home.isEmpty())
        return home;
    return AppPaths::cacheHome() + QStringLiteral("/huggingface");
}

// Only lower-case digits count: the hashes become file names and are compared directly with toHex
// output, which is lower case.
bool isHex(const QString &text, int length)
{
    static const QRegularExpression hex(QStringLiteral("^[0-9a-f]+$"));
    return text.size() == length && hex.match(text).hasMatch();
}

// A file name from the hub: relative, no empty, "." or ".." component, no backslash or control
// character, so it stays inside the snapshot folder.
bool isSafeRelativeName(const QString &name)
{
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return false;
    }
    // Empty parts are kept by the split, so "a//b" and "a/" are refused by the test for an empty
    // part.
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return false;
    }
    return true;
}

// The files the runtime reads: configuration and tokenizer files, weights, chat templates.
bool isWanted(const QString &name)
{
    return name.endsWith(QLatin1String(".json")) || name.endsWith(QLatin1String(".safetensors")) ||
           name.endsWith(QLatin1String(".jinja"));
}

// One file of the hub's list. The hash is both what the content is checked against and the blob's
// file name in the cache.
struct HubFile {
    QString name;
    qint64 size = 0;
    QString hash;     // sha256 for large (LFS) files, else the git blob id
    bool sha256 = false;
};

// The revision the list describes and its wanted files. The commit names the snapshot folder and
// goes into each download address, so all files come from one revision even if main moves
// meanwhile.
struct Listing {
    QString commit;
    QList<HubFile> files;
};

// A file being written, with the system's own error number on failure.
class PartFile
{
public:
    // Closing the descriptor also gives up the lock taken in open.
    ~PartFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool open(const QString &path)
    {
        // The file is not truncated, because bytes from an earlier try are to be resumed.
        // O_CLOEXEC keeps the descriptor, and the lock with it, from programs started meanwhile.
        m_fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return false;
        // One writer per file, also across programs: a second one would interleave its bytes.
        if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            // Tells a lock held elsewhere from a real failure, for which the caller reads errno.
            m_busy = errno == EWOULDBLOCK;
            return false;
        }
        // Writing continues behind the bytes already there.
        return ::lseek(m_fd, 0, SEEK_END) >= 0;
    }
    bool busy() const { return m_busy; }
    // Both steps are needed: after truncating alone, the next write would land at the old position
    // and leave a gap of zero bytes before it.
    bool restart() { return ::ftruncate(m_fd, 0) == 0 && ::lseek(m_fd, 0, SEEK_SET) == 0; }
    bool write(const char *data, qint64 size)
    {
        // A write may take only part of the data or be interrupted by a signal, so it goes on
        // until all bytes are out.
        while (size > 0) {
            const ssize_t n = ::write(m_fd, data, size_t(size));
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return false;
            }
            data += n;
            size -= n;
        }
        return true;
    }
    bool sync() { return ::fsync(m_fd) == 0; }

private:
    int m_fd = -1;
    bool m_busy = false;
};

// Gives -1 for a file that cannot be examined, which keeps a missing file apart from an empty one.
qint64 fileSize(const QString &path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return -1;
    return st.st_size;
}

// Running out of space or quota gets its own kind, because ensureModel deletes the partial file in
// that case and keeps it after other write errors.
HubError writeError(int error, const QString &what)
{
    if (error == ENOSPC || error == EDQUOT)
        return HubError(HubError::Kind::DiskFull,
                        QStringLiteral("There is not enough disk space to download %1.").arg(what));
    return HubError(HubError::Kind::WriteFailed, QStringLiteral("%1 could not be written to the model cache: %2")
                                                     .arg(what, QString::fromLocal8Bit(std::strerror(error))));
}

// Makes the HTTP requests of one download, one at a time. It keeps a reference to the options,
// which must therefore outlive it.
class Fetcher
{
public:
    Fetcher(const HubClient::Options &options, const QString &repoId, const AICancellation &cancel)
        : m_options(options), m_repoId(repoId), m_cancel(cancel), m_endpoint(QUrl(options.endpoint))
    {
    }

    struct Result {
        int status = 0;
        QByteArray body;          // kept only without a sink
        bool restarted = false;   // the server sent the whole file, not the asked range
    };

    // GET `url`, following redirects ourselves so the token never leaves the hub's host and
    // https never falls back to http. With `sink`, a 200 or 206 body goes to it from `offset`.
    Result get(QUrl url, const QString &what, PartFile *sink = nullptr, qint64 offset = 0,
               const std::function<void(qint64)> &onBytes = {})
    {
        for (int hop = 0; hop <= MaxRedirects; ++hop) {
            Result result = once(url, what, sink, offset, onBytes);
            // A redirect status without a Location is returned as it is, for the caller to judge.
            if (result.status >= 300 && result.status < 400 && !m_location.isEmpty()) {
                // Location may be relative, so it is resolved against the address of this hop, not
                // the first one.
                const QUrl next = url.resolved(QUrl(m_location));
                if (!next.isValid() || (next.scheme() != QLatin1String("https") &&
                                        !(next.scheme() == QLatin1String("http") && url.scheme() == next.scheme())))
                    throw HubError(HubError::Kind::BadReply,
                                   QStringLiteral("The model hub sent %1 to an address that is not safe to follow.").arg(what));
                url = next;
                continue;
            }
            return result;
        }
        throw HubError(HubError::Kind::BadReply, QStringLiteral("The model hub redirected %1 too many times.").arg(what));
    }

private:
    // Sends one request and waits for its end in a local event loop. It throws for cancellation,
    // write errors, HTTP errors and failed connections; redirects are returned, with their target
    // left in m_location for get.
    Result once(const QUrl &url, const QString &what, PartFile *sink, qint64 offset,
                const std::function<void(qint64)> &onBytes)
    {
        QNetworkRequest request(url);
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        // Ends a transfer in which no bytes move for this long, rather than limiting the whole
        // download.
        request.setTransferTimeout(m_options.stallTimeoutMs);
        request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Velmora"));
        // Bytes as stored, so sizes, ranges and hashes mean what the hub announced.
        request.setRawHeader("Accept-Encoding", "identity");
        // Compared for every hop, so a redirect to another host, port or scheme goes out without
        // the token.
        const bool sameHost = url.host() == m_endpoint.host() && url.port() == m_endpoint.port() &&
                              url.scheme() == m_endpoint.scheme();
        if (!m_options.token.isEmpty() && sameHost)
            request.setRawHeader("Authorization", "Bearer " + m_options.token.toUtf8());
        // With an offset of 1000 this asks for "bytes=1000-", everything from byte 1000 to the
        // end.
        if (sink && offset > 0)
            request.setRawHeader("Range", "bytes=" + QByteArray::number(offset) + '-');

        Result result;
        m_location.clear();
        bool started = false;
        bool cancelled = false;
        bool badRange = false;
        int writeErrno = 0;

        QNetworkReply *reply = m_network.get(request);
        QEventLoop loop;
        // Runs for each arriving piece and once more after the loop. The first call looks at the
        // status, because the file has to be made ready before any byte is written to it.
        auto take = [&] {
            if (!started) {
                started = true;
                result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                if (sink && offset > 0 && result.status == 206) {
                    // The part must begin exactly where the file ends. With 1000 bytes present,
                    // anything but "bytes 1000-" would put the data in the wrong place.
                    const QByteArray range = reply->rawHeader("Content-Range");
                    if (!range.startsWith("bytes " + QByteArray::number(offset) + '-')) {
                        badRange = true;
                        reply->abort();
                        return;
                    }
                } else if (sink && offset > 0 && result.status == 200) {
                    // The server ignored the range: start the file again.
                    if (!sink->restart()) {
                        writeErrno = errno;
                        reply->abort();
                        return;
                    }
                    result.restarted = true;
                }
            }
            const QByteArray data = reply->readAll();
            const bool body = result.status == 200 || result.status == 206;
            // Only the body of a 200 or 206 goes into the file; the page sent along with a
            // redirect or an error must not become part of it.
            if (sink && body) {
                if (!sink->write(data.constData(), data.size())) {
                    // A non-zero value is what marks the failure, so an errno of 0 is replaced by
                    // EIO.
                    writeErrno = errno ? errno : EIO;
                    reply->abort();
                    return;
                }
                if (onBytes)
                    onBytes(data.size());
            } else if (result.body.size() < MaxListingBytes) {
                result.body += data;
            }
        };
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, take);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // Cancellation is a flag to be asked, not a signal, so it is polled every 20 ms. The abort
        // makes the reply finish, which ends the loop.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (m_cancel.isCancelled() && !cancelled) {
                cancelled = true;
                reply->abort();
            }
        });
        poll.start();
        // A reply that has already finished will not emit finished again, and the loop would wait
        // forever.
        if (!reply->isFinished())
            loop.exec();
        poll.stop();
        // Picks up bytes left after the last readyRead. It also handles an answer without a body,
        // for which no piece ever arrived and the status was not yet looked at.
        if (!cancelled && !writeErrno && !badRange && reply->isOpen())
            take();
        // Read again because take may not have run at all. Everything needed from the reply is
        // copied before it is deleted.
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_location = QString::fromUtf8(reply->rawHeader("Location"));
        const QNetworkReply::NetworkError error = reply->error();
        const QString errorText = reply->errorString();
        delete reply;

        // Our own reasons for aborting are tested before the HTTP status and network error, as an
        // abort would otherwise be reported as a fault of the hub. The flag is asked again to
        // catch a cancellation since the last poll.
        if (cancelled || m_cancel.isCancelled())
            throw HubError(HubError::Kind::Cancelled, QStringLiteral("The download was cancelled."));
        if (writeErrno)
            throw writeError(writeErrno, what);
        if (badRange)
            throw HubError(HubError::Kind::BadReply,
                           QStringLiteral("The model hub answered the resumed download of %1 with the wrong part of the file.").arg(what));
        if (result.status == 401 || result.status == 403)
            throw HubError(HubError::Kind::Unauthorized,
                           QStringLiteral("The model hub refused access to %1 (HTTP %2). The model may be gated: accept its terms on the hub and set a token (HF_TOKEN).")
                               .arg(m_repoId)
                               .arg(result.status));
        if (result.status == 404)
            throw HubError(HubError::Kind::NotFound,
                           QStringLiteral("The model hub has no %1 (HTTP 404).").arg(what));
        if (result.status >= 400)
            throw HubError(HubError::Kind::BadReply,
                           QStringLiteral("The model hub answered HTTP %1 for %2.").arg(result.status).arg(what));
        // Qt ends a transfer that stalled past its time-out as cancelled; we did not cancel it.
        if (error == QNetworkReply::OperationCanceledError && !(sink && (result.status == 200 || result.status == 206)))
            throw HubError(HubError::Kind::Network,
                           QStringLiteral("The model hub stopped answering while sending %1.").arg(what));
        // Status 0 means that no HTTP answer arrived.
        if (result.status == 0 && error != QNetworkReply::NoError)
            throw HubError(HubError::Kind::Network,
                           QStringLiteral("The model hub could not be reached for %1: %2").arg(what, errorText));
        // A body cut short after a good status is judged by its size, by the caller.
        if (!sink && error != QNetworkReply::NoError && !(result.status >= 300 && result.status < 400))
            throw HubError(HubError::Kind::Truncated,
                           QStringLiteral("The model hub's answer for %1 ended early: %2").arg(what, errorText));
        return result;
    }

    const HubClient::Options &m_options;
    QString m_repoId;
    AICancellation m_cancel;
    QUrl m_endpoint;
    QNetworkAccessManager m_network;
    // The Location of the last reply, passed from once to get; empty when there was none.
    QString m_location;
};

// Turns the hub's JSON into a Listing. One wanted file with a bad name, hash or size rejects the
// whole list, since the snapshot could not be made whole or checked without it.
Listing parseListing(const QByteArray &body, const QString &repoId)
{
    auto bad = [&] {
        return HubError(HubError::Kind::BadReply,
                        QStringLiteral("The model hub's file list of %1 could not be read.").arg(repoId));
    };
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (!document.isObject())
        throw bad();
    const QJsonObject object = document.object();
    Listing listing;
    listing.commit = object.value(QStringLiteral("sha")).toString();
    if (!isHex(listing.commit, 40))
        throw bad();
    const QJsonArray siblings = object.value(QStringLiteral("siblings")).toArray();
    for (const QJsonValue &value : siblings) {
        const QJsonObject sibling = value.toObject();
        HubFile file;
        file.name = sibling.value(QStringLiteral("rfilename")).toString();
        // Files the runtime does not read are skipped before any check, so their entries cannot
        // fail the list.
        if (!isWanted(file.name))
            continue;
        if (!isSafeRelativeName(file.name))
            throw HubError(HubError::Kind::BadReply,
                           QStringLiteral("The model hub's file list of %1 names a file outside the model folder.").arg(repoId));
        const QJsonObject lfs = sibling.value(QStringLiteral("lfs")).toObject();
        // Large files carry an "lfs" object with a SHA-256 of 64 digits; the others have a git
        // blob id of 40 digits.
        if (!lfs.isEmpty()) {
            file.hash = lfs.value(QStringLiteral("sha256")).toString();
            // A missing size or one that is not a number becomes -1, which is refused below.
            file.size = qint64(lfs.value(QStringLiteral("size")).toDouble(-1));
            file.sha256 = true;
            if (!isHex(file.hash, 64))
                throw bad();
        } else {
            file.hash = sibling.value(QStringLiteral("blobId")).toString();
            file.size = qint64(sibling.value(QStringLiteral("size")).toDouble(-1));
            if (!isHex(file.hash, 40))
                throw bad();
        }
        if (file.size < 0)
            throw bad();
        listing.files.append(file);
    }
    if (listing.files.isEmpty())
        throw HubError(HubError::Kind::BadReply,
                       QStringLiteral("The model hub lists no model files for %1.").arg(repoId));
    return listing;
}

// The file's hash as the hub states it: sha256 of large files, the git blob id of small ones.
QString hashOf(const QString &path, const HubFile &file, const AICancellation &cancel)
{
    QFile in(path);
    // An empty result equals no announced hash, so callers treat an unreadable file as a mismatch.
    if (!in.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(file.sha256 ? QCryptographicHash::Sha256 : QCryptographicHash::Sha1);
    // Git hashes a header before the content: for a file of 12 bytes, "blob 12" and a zero byte.
    // Without it the SHA-1 would not equal the blob id.
    if (!file.sha256)
        hash.addData(QByteArray("blob ") + QByteArray::number(in.size()) + '\0');
    // Reading in pieces of 4 MiB keeps memory use flat for large weights and lets a cancellation
    // take effect between pieces.
    QByteArray buffer(4 << 20, Qt::Uninitialized);
    for (;;) {
        if (cancel.isCancelled())
            throw HubError(HubError::Kind::Cancelled, QStringLiteral("The download was cancelled."));
        const qint64 n = in.read(buffer.data(), buffer.size());
        if (n < 0)
            return {};
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

// Makes missing parent folders too; a folder that already exists is no error.
void makeFolder(const QString &path, const QString &what)
{
    if (!QDir().mkpath(path))
        throw writeError(errno ? errno : EACCES, what);
}

// Points snapshots/COMMIT/NAME at blobs/HASH with a relative link, as the hub's own tools do.
void linkIntoSnapshot(const QString &snapshot, const QString &blob, const HubFile &file)
{
    const QString linkPath = snapshot + QLatin1Char('/') + file.name;
    // A name may hold subfolders, which have to exist before the link can be made.
    const QString linkFolder = QFileInfo(linkPath).absolutePath();
    makeFolder(linkFolder, file.name);
    // symlink fails when the name is taken, so a link from an earlier run is removed first. Having
    // nothing to remove is fine, and any other trouble shows up in symlink.
    const QByteArray link = QFile::encodeName(linkPath);
    ::unlink(link.constData());
    // For config.json the target is ../../blobs/HASH, and each subfolder in the name adds one more
    // "../". Relative targets keep working when the cache folder is moved.
    const QByteArray target = QFile::encodeName(QDir(linkFolder).relativeFilePath(blob));
    if (::symlink(target.constData(), link.constData()) != 0)
        throw writeError(errno, file.name);
}

} // namespace

// The endpoint comes from the setting, then HF_ENDPOINT, then the default. The token comes from
// HF_TOKEN, then from the file named by HF_TOKEN_PATH, or "token" in the Hugging Face home folder
// when that is not set.
HubClient::Options HubClient::Options::fromEnvironment()
{
    Options options;
    const QString setting = SettingsStore::value(EndpointSettingKey).toString().trimmed();
    const QString env = envText("HF_ENDPOINT");
    options.endpoint = !setting.isEmpty() ? setting : !env.isEmpty() ? env : DefaultEndpoint;
    // Addresses are built by appending paths that begin with a slash.
    while (options.endpoint.endsWith(QLatin1Char('/')))
        options.endpoint.chop(1);
    options.token = envText("HF_TOKEN");
    if (options.token.isEmpty()) {
        QString tokenPath = envText("HF_TOKEN_PATH");
        if (tokenPath.isEmpty())
            tokenPath = hfHome() + QStringLiteral("/token");
        QFile file(tokenPath);
        // Without a readable token file the token stays empty and requests carry no Authorization
        // header.
        if (file.open(QIODevice::ReadOnly))
            options.token = QString::fromUtf8(file.read(4096)).trimmed();
    }
    options.cacheFolder = defaultCacheFolder();
    options.offline = envFlag("HF_HUB_OFFLINE");
    return options;
}

HubClient::HubClient(Options options) : m_options(std::move(options)) {}

// HF_HUB_CACHE names the cache folder itself, whereas HF_HOME names its parent, to which "/hub" is
// added.
QString HubClient::defaultCacheFolder()
{
    const QString cache = envText("HF_HUB_CACHE");
    if (!cache.isEmpty())
        return cache;
    return hfHome() + QStringLiteral("/hub");
}

// "org/name" becomes "models--org--name", a single folder name.
QString HubClient::repoFolderName(const QString &repoId)
{
    return QStringLiteral("models--") + QString(repoId).replace(QLatin1Char('/'), QStringLiteral("--"));
}

// Uses units of 1000, so 1500000 bytes read as 1.5 MB, with the decimal sign of the user's locale.
QString HubClient::sizeText(qint64 bytes)
{
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

// Asks for two parts around one slash, each starting with a letter or digit. Dots are allowed
// inside a part but ".." is not, because the name goes into folder names and addresses.
bool HubClient::isValidRepoId(const QString &repoId)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9_.-]*/[A-Za-z0-9][A-Za-z0-9_.-]*$"));
    return form.match(repoId).hasMatch() && !repoId.contains(QLatin1String(".."));
}

namespace {

// Exactly one of the two is filled, so completeSnapshot and snapshotProblem can share one check.
struct SnapshotCheck {
    QString snapshot; // whole: the folder; else empty
    QString problem;  // why it is not whole
};

// Looks at the cache alone, without the network. It tests that the needed files exist, not their
// sizes or hashes; comparing those with the hub is the work of the Repair mode.
SnapshotCheck checkSnapshot(const QString &cacheFolder, const QString &repoId)
{
    auto broken = [](const QString &problem) { return SnapshotCheck{QString(), problem}; };
    if (!HubClient::isValidRepoId(repoId) || cacheFolder.isEmpty())
        return broken(QStringLiteral("\"%1\" is not a model name of the model hub.").arg(repoId));
    const QString repo = cacheFolder + QLatin1Char('/') + HubClient::repoFolderName(repoId);
    if (!QFileInfo(repo).isDir())
        return broken(QStringLiteral("The model's folder in the model cache is missing."));
    // ensureModel writes this file after linking all files, so without it the download did not get
    // to its end.
    QFile ref(repo + QStringLiteral("/refs/main"));
    if (!ref.open(QIODevice::ReadOnly))
        return broken(QStringLiteral("The model's download never finished: its revision is not recorded."));
    const QString commit = QString::fromLatin1(ref.read(128)).trimmed();
    // The commit is used as one folder name, so a slash is refused as well.
    if (commit.isEmpty() || !isSafeRelativeName(commit) || commit.contains(QLatin1Char('/')))
        return broken(QStringLiteral("The model's recorded revision cannot be read."));
    const QString snapshot = repo + QStringLiteral("/snapshots/") + commit;
    // isFile follows the link, so a link whose blob is gone counts as missing.
    auto has = [&](const QString &name) { return QFileInfo(snapshot + QLatin1Char('/') + name).isFile(); };
    auto missing = [&](const QString &name) { return broken(QStringLiteral("%1 is missing.").arg(name)); };
    for (const QString &name : {QStringLiteral("config.json"), QStringLiteral("tokenizer.json"),
                                QStringLiteral("tokenizer_config.json")}) {
        if (!has(name))
            return missing(name);
    }
    const QString indexName = QStringLiteral("model.safetensors.index.json");
    QFile index(snapshot + QLatin1Char('/') + indexName);
    // Weights split over several files come with an index that maps each tensor to its file, and
    // every file named there must exist. Without an index, the single model.safetensors is
    // required.
    if (index.open(QIODevice::ReadOnly)) {
        const QJsonObject map = QJsonDocument::fromJson(index.readAll()).object().value(QStringLiteral("weight_map")).toObject();
        // An index that is not valid JSON also ends up here, as an empty map.
        if (map.isEmpty())
            return broken(QStringLiteral("%1 lists no weight files.").arg(indexName));
        for (const QJsonValue &value : map) {
            const QString shard = value.toString();
            if (!isSafeRelativeName(shard))
                return broken(QStringLiteral("%1 names a file outside the model folder.").arg(indexName));
            if (!has(shard))
                return missing(shard);
        }
        return {snapshot, QString()};
    }
    if (!has(QStringLiteral("model.safetensors")))
        return missing(QStringLiteral("model.safetensors"));
    return {snapshot, QString()};
}

} // namespace

QString HubClient::completeSnapshot(const QString &cacheFolder, const QString &repoId)
{
    return checkSnapshot(cacheFolder, repoId).snapshot;
}

QString HubClient::snapshotProblem(const QString &cacheFolder, const QString &repoId)
{
    return checkSnapshot(cacheFolder, repoId).problem;
}

// Returns the folder of a whole snapshot, downloading what is missing. Partial files and finished
// blobs stay after most failures, so a further call continues from them.
QString HubClient::ensureModel(const QString &repoId, const Progress &progress, const AICancellation &cancel,
                               Mode mode) const
{
    if (!isValidRepoId(repoId))
        throw HubError(HubError::Kind::BadReply, QStringLiteral("\"%1\" is not a model name of the model hub.").arg(repoId));
    // Repair passes over this shortcut, because a snapshot can have all its files and still hold
    // damaged ones.
    const QString local = mode == Mode::UseCache ? completeSnapshot(m_options.cacheFolder, repoId) : QString();
    if (!local.isEmpty())
        return local;
    // Tested after the cache, so a whole model still loads in offline mode.
    if (m_options.offline)
        throw HubError(HubError::Kind::Offline,
                       QStringLiteral("%1 is not in the model cache, and offline mode (HF_HUB_OFFLINE) is on.").arg(repoId));

    Fetcher fetcher(m_options, repoId, cancel);
    // "blobs=true" asks for the sizes and hashes that parseListing requires.
    const QUrl listUrl(m_options.endpoint + QStringLiteral("/api/models/") + repoId +
                       QStringLiteral("/revision/main?blobs=true"));
    const Listing listing = parseListing(fetcher.get(listUrl, QStringLiteral("model %1").arg(repoId)).body, repoId);

    const QString repo = m_options.cacheFolder + QLatin1Char('/') + repoFolderName(repoId);
    const QString blobs = repo + QStringLiteral("/blobs");
    const QString snapshot = repo + QStringLiteral("/snapshots/") + listing.commit;
    makeFolder(blobs, repoId);
    makeFolder(snapshot, repoId);

    if (mode == Mode::Repair) {
        // A file of the cache that is not what the hub announced goes, so it is fetched again.
        for (const HubFile &file : listing.files) {
            const QString blob = blobs + QLatin1Char('/') + file.hash;
            // The size is compared first, which saves hashing a file already known to be wrong. A
            // missing blob gives -1 and is passed over.
            const qint64 size = fileSize(blob);
            if (size >= 0 && (size != file.size || hashOf(blob, file, cancel) != file.hash))
                QFile::remove(blob);
        }
    }

    // Progress counts every file's bytes, those already here included.
    qint64 total = 0;
    qint64 done = 0;
    for (const HubFile &file : listing.files) {
        total += file.size;
        const QString blob = blobs + QLatin1Char('/') + file.hash;
        // With one file of 100 bytes finished and 20 of another's 50 bytes in its part, total is
        // 150 and done 120. The bounds turn the -1 of a missing part into 0 and cap an oversized
        // one.
        if (fileSize(blob) == file.size)
            done += file.size;
        else
            done += qBound<qint64>(0, fileSize(blob + QStringLiteral(".incomplete")), file.size);
    }
    // Asked only now because the blobs folder exists by this point. Only the bytes still missing
    // have to fit, 30 in the example above.
    const QStorageInfo volume(blobs);
    const qint64 needed = total - done;
    if (volume.isValid() && volume.bytesAvailable() >= 0 && volume.bytesAvailable() < needed) {
        throw HubError(HubError::Kind::DiskFull,
                       QStringLiteral("There is not enough disk space to download %1: it needs %2 more, and %3 are free.")
                           .arg(repoId, sizeText(needed), sizeText(volume.bytesAvailable())));
    }
    // Starting at -1 makes the first report go out even at 0.
    int reported = -1;
    auto report = [&] {
        const qint64 shown = qBound<qint64>(0, done, total);
        // Progress is passed on when its thousandth changes, not for each piece received: 1500 of
        // 6000 bytes is step 250. A total of 0 counts as finished and avoids a division by zero.
        const int permille = total > 0 ? int(shown * 1000 / total) : 1000;
        if (permille != reported && progress) {
            reported = permille;
            progress(shown, total);
        }
    };
    report();

    for (const HubFile &file : listing.files) {
        const QString blob = blobs + QLatin1Char('/') + file.hash;
        // A blob of the right size is taken as finished, since the rename below gives a file this
        // name only after its hash was checked.
        if (fileSize(blob) != file.size) {
            const QString part = blob + QStringLiteral(".incomplete");
            qint64 have = qMax<qint64>(0, fileSize(part));
            PartFile out;
            if (!out.open(part)) {
                if (out.busy())
                    throw HubError(HubError::Kind::Busy,
                                   QStringLiteral("%1 of %2 is being downloaded by another program. Try again when it has finished.")
                                       .arg(file.name, repoId));
                throw writeError(errno, file.name);
            }
            // More bytes than announced cannot be the start of this file, so it begins anew. The
            // count above had capped the part at file.size, and that much is taken back.
            if (have > file.size) {
                out.restart();
                done -= file.size;
                have = 0;
            }
            try {
                // A part that already has its full length needs no request, only the checks below.
                // An empty file is requested all the same.
                if (have < file.size || file.size == 0) {
                    // The name is percent-encoded except for its slashes, which separate folders
                    // in the address.
                    const QUrl url(m_options.endpoint + QLatin1Char('/') + repoId + QStringLiteral("/resolve/") +
                                   listing.commit + QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(file.name, "/")));
                    const Fetcher::Result result =
                        fetcher.get(url, QStringLiteral("file %1").arg(file.name), &out, have, [&](qint64 bytes) {
                            done += bytes;
                            report();
                        });
                    // After a restart the old bytes were fetched again and counted twice: with 20
                    // of 50 present, done rose to 70 and goes back to 50.
                    if (result.restarted)
                        done -= have;
                    if (result.status != 200 && result.status != 206)
                        throw HubError(HubError::Kind::BadReply,
                                       QStringLiteral("The model hub answered HTTP %1 for file %2.").arg(result.status).arg(file.name));
                }
                // The data must be on disk before the rename, or a crash could leave a finished
                // name on incomplete content.
                if (!out.sync())
                    throw writeError(errno, file.name);
                // A connection that broke after a good status shows up here as a short file. The
                // part is kept, and the next call asks for the rest.
                const qint64 got = fileSize(part);
                if (got < file.size)
                    throw HubError(HubError::Kind::Truncated,
                                   QStringLiteral("The download of %1 ended after %2 of %3. Try again to resume it.")
                                       .arg(file.name, sizeText(got), sizeText(file.size)));
                // A part with wrong content is deleted, as resuming it would fail the same check
                // each time.
                if (got > file.size || hashOf(part, file, cancel) != file.hash) {
                    QFile::remove(part);
                    throw HubError(HubError::Kind::HashMismatch,
                                   QStringLiteral("The downloaded file %1 does not match the hash the model hub announced; it was discarded.")
                                       .arg(file.name));
                }
                // Within one folder the rename happens in one step, so other programs see either
                // no blob or the whole one.
                if (::rename(QFile::encodeName(part).constData(), QFile::encodeName(blob).constData()) != 0)
                    throw writeError(errno, file.name);
            } catch (const HubError &error) {
                // A part that filled the disk would keep it full; one cut off by the network is
                // kept for the next try to resume.
                if (error.kind() == HubError::Kind::DiskFull)
                    QFile::remove(part);
                throw;
            }
        }
        // Done for blobs that were already present too, since a new commit has its own snapshot
        // folder and needs its own links.
        linkIntoSnapshot(snapshot, blob, file);
    }

    // QSaveFile replaces the file only on commit, so a failed write leaves the earlier revision
    // recorded. It needs its folder by the time open is called, not when it is constructed.
    QSaveFile ref(repo + QStringLiteral("/refs/main"));
    makeFolder(repo + QStringLiteral("/refs"), repoId);
    if (!ref.open(QIODevice::WriteOnly) || ref.write(listing.commit.toLatin1()) < 0 || !ref.commit())
        throw writeError(errno ? errno : EIO, QStringLiteral("refs/main"));
    // Two names with the same hash are downloaded once but counted twice in total, which would
    // leave done short; setting it makes the last report complete.
    done = total;
    report();

    // Applies the same test a later call will use. A repository without a tokenizer file, for
    // example, downloads without error and is refused here.
    const QString complete = completeSnapshot(m_options.cacheFolder, repoId);
    if (complete.isEmpty())
        throw HubError(HubError::Kind::BadReply,
                       QStringLiteral("The model hub's files of %1 do not make a whole model (configuration, tokenizer and weights).")
                           .arg(repoId));
    return complete;
}
