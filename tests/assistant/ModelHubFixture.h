#pragma once

#include "support/EnvironmentOverride.h"
#include "support/TempHome.h"
#include "support/TestModelHub.h"

#include "lm/RandomModelWriter.h"

#include "assistant/HubClient.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Unsets an environment variable for the life of the object.
class EnvironmentUnset
{
public:
    explicit EnvironmentUnset(const char *name) : m_name(name), m_saved(qgetenv(name)) { qunsetenv(name); }
    ~EnvironmentUnset()
    {
        if (!m_saved.isNull())
            qputenv(m_name, m_saved);
    }
    EnvironmentUnset(const EnvironmentUnset &) = delete;
    EnvironmentUnset &operator=(const EnvironmentUnset &) = delete;

private:
    const char *m_name;
    QByteArray m_saved;
};

// A loopback model hub that the hub client of this process (and of the programs it starts) uses,
// with no hub settings of the environment leaking in.
struct LoopbackModelHub {
    std::vector<std::shared_ptr<EnvironmentUnset>> unset{
        std::make_shared<EnvironmentUnset>("HF_HOME"), std::make_shared<EnvironmentUnset>("HF_HUB_CACHE"),
        std::make_shared<EnvironmentUnset>("HF_TOKEN"), std::make_shared<EnvironmentUnset>("HF_TOKEN_PATH"),
        std::make_shared<EnvironmentUnset>("HF_HUB_OFFLINE")};
    TestModelHub hub;
    EnvironmentOverride endpoint{"HF_ENDPOINT", hub.endpoint()};
};

// A temporary home whose model hub is a loopback server.
class ModelHubTest : public ::testing::Test
{
public:

    QString cacheFolder() const { return tempHome.cacheHome() + QStringLiteral("/huggingface/hub"); }
    QString repoFolder(const QString &repoId) const
    {
        return cacheFolder() + QStringLiteral("/models--") + QString(repoId).replace(QLatin1Char('/'), QStringLiteral("--"));
    }

    // A tiny model of `family` in the published layout, its files by name.
    static QMap<QString, QByteArray> tinyModelFiles(const std::string &family = "llama")
    {
        return modelFiles(lm::RandomModelWriter::tinyShape(family));
    }
    // A tiny model whose context holds the assistant's whole prompt and a reply, so it answers a
    // chat message.
    static QMap<QString, QByteArray> chattingModelFiles(const std::string &family)
    {
        lm::ModelShape shape = lm::RandomModelWriter::tinyShape(family);
        shape.context = 8192;
        return modelFiles(shape);
    }
    static QMap<QString, QByteArray> modelFiles(const lm::ModelShape &shape)
    {
        QTemporaryDir dir;
        std::string error;
        EXPECT_TRUE(lm::RandomModelWriter::write(shape, QFile::encodeName(dir.path()).toStdString(), error)) << error;
        QMap<QString, QByteArray> files;
        QDirIterator it(dir.path(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            files.insert(QDir(dir.path()).relativeFilePath(path), file.readAll());
        }
        return files;
    }

    // Every file of the snapshot folder, by name, read through its links.
    static QMap<QString, QByteArray> readFolder(const QString &folder)
    {
        QMap<QString, QByteArray> files;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile file(path);
            if (file.open(QIODevice::ReadOnly))
                files.insert(QDir(folder).relativeFilePath(path), file.readAll());
        }
        return files;
    }

protected:
    TempHome tempHome;
    LoopbackModelHub loopback;
    TestModelHub &hub = loopback.hub;
};

// The helper program downloading `modelId` through the shared catalogue, as the application
// does, in the home of the moment; `extra` goes after the model id.
inline std::unique_ptr<QProcess> startDownloadHelper(const QString &modelId, const QStringList &extra = {})
{
    auto helper = std::make_unique<QProcess>();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HF_HUB_CACHE"), HubClient::defaultCacheFolder());
    helper->setProcessEnvironment(environment);
    helper->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    helper->start(QStringLiteral(MODEL_DOWNLOAD_HELPER_PATH), QStringList{modelId} + extra);
    EXPECT_TRUE(helper->waitForStarted(10000));
    return helper;
}

// Waits for a line of the helper that starts with `prefix`, collecting all it printed.
inline bool waitForHelperLine(QProcess &helper, const QString &prefix, QString *output)
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        *output += QString::fromUtf8(helper.readAllStandardOutput());
        if (output->startsWith(prefix) || output->contains(QLatin1Char('\n') + prefix))
            return true;
        if (helper.state() == QProcess::NotRunning)
            return false;
        helper.waitForReadyRead(100);
        QCoreApplication::processEvents();
    }
    return false;
}
