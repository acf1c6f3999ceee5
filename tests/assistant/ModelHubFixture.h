#pragma once

#include "support/EnvironmentOverride.h"
#include "support/TempHome.h"
#include "support/TestModelHub.h"

#include "lm/RandomModelWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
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

// A temporary home whose model hub is a loopback server, with no hub settings of the
// environment leaking in.
class ModelHubTest : public ::testing::Test
{
protected:
    ModelHubTest()
        : m_unset{std::make_shared<EnvironmentUnset>("HF_HOME"), std::make_shared<EnvironmentUnset>("HF_HUB_CACHE"),
                  std::make_shared<EnvironmentUnset>("HF_TOKEN"), std::make_shared<EnvironmentUnset>("HF_TOKEN_PATH"),
                  std::make_shared<EnvironmentUnset>("HF_HUB_OFFLINE")},
          endpoint("HF_ENDPOINT", hub.endpoint())
    {
    }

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

    TempHome tempHome;
    std::vector<std::shared_ptr<EnvironmentUnset>> m_unset;
    TestModelHub hub;
    EnvironmentOverride endpoint;
};
