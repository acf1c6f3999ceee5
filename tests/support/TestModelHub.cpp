#include "support/TestModelHub.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

struct TestModelHub::Model {
    QString commit;
    QMap<QString, QByteArray> files;
};

namespace {

bool isLarge(const QString &name)
{
    return name.endsWith(QLatin1String(".safetensors"));
}

QByteArray gitBlobId(const QByteArray &data)
{
    return QCryptographicHash::hash(QByteArray("blob ") + QByteArray::number(data.size()) + '\0' + data,
                                    QCryptographicHash::Sha1)
        .toHex();
}

QByteArray sha256(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

} // namespace

TestModelHub::TestModelHub()
{
    start();
    // run() has made the server once m_port is set.
    while (true) {
        QMutexLocker lock(&m_lock);
        if (m_port)
            break;
        lock.unlock();
        QThread::yieldCurrentThread();
    }
}

TestModelHub::~TestModelHub()
{
    quit();
    wait();
}

QString TestModelHub::endpoint() const
{
    QMutexLocker lock(&m_lock);
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

QString TestModelHub::commitOf(const QString &repoId)
{
    return QString::fromLatin1(QCryptographicHash::hash(repoId.toUtf8(), QCryptographicHash::Sha1).toHex());
}

void TestModelHub::addModel(const QString &repoId, const QMap<QString, QByteArray> &files)
{
    auto model = std::make_shared<Model>();
    model->commit = commitOf(repoId);
    model->files = files;
    QMutexLocker lock(&m_lock);
    m_models.insert(repoId, model);
}

void TestModelHub::addModelFolder(const QString &repoId, const QString &folder)
{
    QMap<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(folder).relativeFilePath(path), file.readAll());
    }
    addModel(repoId, files);
}

void TestModelHub::setStatus(const QString &repoId, int status)
{
    QMutexLocker lock(&m_lock);
    m_status.insert(repoId, status);
}

void TestModelHub::cutFileOnce(const QString &file, qint64 afterBytes)
{
    QMutexLocker lock(&m_lock);
    m_cut.insert(file, afterBytes);
}

void TestModelHub::holdFile(const QString &file, qint64 afterBytes)
{
    QMutexLocker lock(&m_lock);
    m_hold.insert(file, afterBytes);
}

void TestModelHub::releaseHeld()
{
    QMetaObject::invokeMethod(m_context, [this] {
        QList<std::pair<QPointer<QTcpSocket>, QByteArray>> held;
        {
            QMutexLocker lock(&m_lock);
            m_hold.clear();
            held.swap(m_held);
        }
        for (auto &[socket, rest] : held) {
            if (!socket)
                continue;
            socket->write(rest);
            socket->disconnectFromHost();
        }
    }, Qt::BlockingQueuedConnection);
}

int TestModelHub::heldCount() const
{
    QMutexLocker lock(&m_lock);
    return int(m_held.size());
}

void TestModelHub::redirectFile(const QString &file, const QString &url)
{
    QMutexLocker lock(&m_lock);
    m_redirect.insert(file, url);
}

void TestModelHub::corruptFile(const QString &file)
{
    QMutexLocker lock(&m_lock);
    m_corrupt.append(file);
}

int TestModelHub::requestCount() const
{
    QMutexLocker lock(&m_lock);
    return m_requests;
}

QStringList TestModelHub::fileRanges() const
{
    QMutexLocker lock(&m_lock);
    return m_ranges;
}

QStringList TestModelHub::authorizations() const
{
    QMutexLocker lock(&m_lock);
    return m_authorizations;
}

void TestModelHub::run()
{
    QObject context;
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    {
        QMutexLocker lock(&m_lock);
        m_context = &context;
        m_port = server.serverPort();
    }
    QObject::connect(&server, &QTcpServer::newConnection, &context, [this, &server] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                *buffer += socket->readAll();
                const qsizetype end = buffer->indexOf("\r\n\r\n");
                if (end < 0)
                    return;
                const QByteArray request = buffer->left(end);
                buffer->clear();
                handle(socket, request);
            });
        }
    });
    exec();
    // Answers still held end with the server.
    QMutexLocker lock(&m_lock);
    m_held.clear();
}

void TestModelHub::answer(QTcpSocket *socket, int status, const QByteArray &body, const QList<QByteArray> &headers)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + " Answer\r\n";
    head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
    for (const QByteArray &header : headers)
        head += header + "\r\n";
    socket->write(head + "\r\n" + body);
    socket->disconnectFromHost();
}

void TestModelHub::handle(QTcpSocket *socket, const QByteArray &request)
{
    const QList<QByteArray> lines = request.split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    const QString path = QUrl::fromPercentEncoding(QUrl(QString::fromLatin1(requestLine.value(1))).path().toLatin1());
    QByteArray range;
    QByteArray authorization;
    for (const QByteArray &line : lines.mid(1)) {
        const qsizetype colon = line.indexOf(':');
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "range")
            range = value;
        else if (name == "authorization")
            authorization = value;
    }

    QMutexLocker lock(&m_lock);
    ++m_requests;
    m_authorizations.append(QString::fromLatin1(authorization));
    const QStringList parts = path.split(QLatin1Char('/'));
    // /api/models/ORG/NAME/revision/main
    if (parts.size() == 7 && parts[1] == QLatin1String("api") && parts[2] == QLatin1String("models")) {
        const QString repoId = parts[3] + QLatin1Char('/') + parts[4];
        const std::shared_ptr<Model> model = m_models.value(repoId);
        const int status = m_status.value(repoId);
        lock.unlock();
        if (status) {
            answer(socket, status, "{\"error\":\"refused\"}");
            return;
        }
        if (!model || parts[5] != QLatin1String("revision") || parts[6] != QLatin1String("main")) {
            answer(socket, 404, "{\"error\":\"Repository not found\"}");
            return;
        }
        QJsonArray siblings;
        for (auto it = model->files.cbegin(); it != model->files.cend(); ++it) {
            QJsonObject sibling{{QStringLiteral("rfilename"), it.key()},
                                {QStringLiteral("size"), double(it.value().size())},
                                {QStringLiteral("blobId"), QString::fromLatin1(gitBlobId(it.value()))}};
            if (isLarge(it.key()))
                sibling.insert(QStringLiteral("lfs"), QJsonObject{{QStringLiteral("sha256"), QString::fromLatin1(sha256(it.value()))},
                                                                  {QStringLiteral("size"), double(it.value().size())},
                                                                  {QStringLiteral("pointerSize"), 134}});
            siblings.append(sibling);
        }
        const QJsonObject listing{{QStringLiteral("id"), repoId},
                                  {QStringLiteral("sha"), model->commit},
                                  {QStringLiteral("siblings"), siblings}};
        answer(socket, 200, QJsonDocument(listing).toJson(QJsonDocument::Compact),
               {"Content-Type: application/json"});
        return;
    }
    // /ORG/NAME/resolve/COMMIT/FILE...
    if (parts.size() >= 6 && parts[3] == QLatin1String("resolve")) {
        const QString repoId = parts[1] + QLatin1Char('/') + parts[2];
        const QString file = parts.mid(5).join(QLatin1Char('/'));
        const QString key = repoId + QLatin1Char('/') + file;
        m_ranges.append(QString::fromLatin1(range));
        if (m_redirect.contains(key)) {
            const QByteArray location = m_redirect.value(key).toUtf8();
            lock.unlock();
            answer(socket, 302, QByteArray(), {"Location: " + location});
            return;
        }
        const std::shared_ptr<Model> model = m_models.value(repoId);
        const int status = m_status.value(repoId);
        if (status || !model || !model->files.contains(file) ||
            (parts[4] != model->commit && parts[4] != QLatin1String("main"))) {
            lock.unlock();
            answer(socket, status ? status : 404, "Entry not found");
            return;
        }
        QByteArray data = model->files.value(file);
        const QByteArray etag = isLarge(file) ? sha256(data) : gitBlobId(data);
        if (m_corrupt.contains(key) && !data.isEmpty())
            data[data.size() - 1] = char(data[data.size() - 1] ^ 0x5a);
        qint64 from = 0;
        if (range.startsWith("bytes=") && range.endsWith('-'))
            from = range.mid(6, range.size() - 7).toLongLong();
        const bool cutting = m_cut.contains(key);
        const qint64 cut = m_cut.take(key);
        const bool holding = m_hold.contains(key);
        const qint64 holdAfter = m_hold.value(key);
        const QByteArray body = data.mid(from);
        QByteArray head = (from > 0 ? "HTTP/1.1 206 Partial Content\r\n" : "HTTP/1.1 200 OK\r\n");
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\nConnection: close\r\n";
        if (from > 0)
            head += "Content-Range: bytes " + QByteArray::number(from) + '-' + QByteArray::number(data.size() - 1) + '/' +
                    QByteArray::number(data.size()) + "\r\n";
        head += "ETag: \"" + etag + "\"\r\nX-Repo-Commit: " + model->commit.toLatin1() + "\r\nAccept-Ranges: bytes\r\n\r\n";
        if (holding) {
            m_held.append({QPointer<QTcpSocket>(socket), body.mid(holdAfter)});
            lock.unlock();
            socket->write(head + body.left(holdAfter));
            socket->flush();
            return;
        }
        lock.unlock();
        if (cutting) {
            socket->write(head + body.left(cut));
            socket->flush();
            socket->disconnectFromHost();
            return;
        }
        socket->write(head + body);
        socket->disconnectFromHost();
        return;
    }
    lock.unlock();
    answer(socket, 404, "Not found");
}
