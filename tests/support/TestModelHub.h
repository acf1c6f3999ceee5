#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>

class QTcpSocket;

// A model hub on loopback for the hub client: the file list of revision "main"
// (/api/models/ORG/NAME/revision/main, with sizes, git blob ids and sha256 of the large files)
// and the files under /ORG/NAME/resolve/COMMIT/FILE with ETag and X-Repo-Commit headers and
// Range support. Faults: a status for every request of a model, a body cut off after some bytes,
// a body held after some bytes until released, bytes that do not match the announced hash.
// It serves from a thread of its own, so tests may block the GUI thread while it answers.
class TestModelHub : public QThread
{
public:
    TestModelHub();
    ~TestModelHub() override;

    // "http://127.0.0.1:PORT".
    QString endpoint() const;

    // Serves `files` (name → bytes) as the model `repoId`; ".safetensors" files count as large.
    void addModel(const QString &repoId, const QMap<QString, QByteArray> &files);
    // Serves every file of `folder` as the model `repoId`.
    void addModelFolder(const QString &repoId, const QString &folder);
    static QString commitOf(const QString &repoId);

    // Every request for `repoId` answers `status` (0: normal answers again).
    void setStatus(const QString &repoId, int status);
    // Faults name a file as "ORG/NAME/FILE".
    // The next answer with the body of `file` ends after `afterBytes` bytes of it.
    void cutFileOnce(const QString &file, qint64 afterBytes);
    // Answers with `file` send `afterBytes` bytes of it and wait for releaseHeld().
    void holdFile(const QString &file, qint64 afterBytes);
    void releaseHeld();
    // How many answers are waiting in holdFile.
    int heldCount() const;
    // Answers for `file` redirect to `url` (302).
    void redirectFile(const QString &file, const QString &url);
    // `file` is served with its last byte changed, while the list announces the true hash.
    void corruptFile(const QString &file);

    int requestCount() const;
    // The Range header of every file request, in order ("" when there was none).
    QStringList fileRanges() const;
    QStringList authorizations() const;

protected:
    void run() override;

private:
    struct Model;
    void handle(QTcpSocket *socket, const QByteArray &request);
    void answer(QTcpSocket *socket, int status, const QByteArray &body, const QList<QByteArray> &headers = {});

    mutable QMutex m_lock;
    QMap<QString, std::shared_ptr<Model>> m_models;
    QMap<QString, int> m_status;
    QMap<QString, qint64> m_cut;
    QMap<QString, qint64> m_hold;
    QStringList m_corrupt;
    QMap<QString, QString> m_redirect;
    QList<std::pair<QPointer<QTcpSocket>, QByteArray>> m_held; // socket, rest of the body
    int m_requests = 0;
    QStringList m_ranges;
    QStringList m_authorizations;
    quint16 m_port = 0;
    QObject *m_context = nullptr; // lives in the server thread
};
