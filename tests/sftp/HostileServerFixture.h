#pragma once

#include "SFTPServerFixture.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>

// Every entry below `root`, by its bytes (names that are not UTF-8 included), relative to it.
inline std::set<std::string> treeOf(const QString &root)
{
    std::set<std::string> found;
    const std::filesystem::path base(QFile::encodeName(root).toStdString());
    std::error_code failed;
    for (auto it = std::filesystem::recursive_directory_iterator(base, failed);
         !failed && it != std::filesystem::recursive_directory_iterator(); it.increment(failed))
        found.insert(std::filesystem::relative(it->path(), base).string());
    return found;
}

// What a folder download of the server's /hostile into `target` (below "in") leaves, inside the
// chosen folder and nowhere else: its plain names, the name with a NUL byte cut at it (the SSH
// library hands names over as C strings; the cut name is still one name inside the folder),
// the same name once, the name that is not UTF-8 by its very bytes.
inline std::set<std::string> hostileTreeArrived(const std::string &target)
{
    std::set<std::string> tree{"in"};
    for (const char *name : {"", "/nul", "/twice.txt", "/caf\xe9 \xff.txt", "/plain.txt", "/inner", "/inner/ok.txt"})
        tree.insert(target + name);
    return tree;
}

// Each name of /hostile that could not be used, as the folder download names it.
inline QStringList hostileNamesRefused()
{
    return {
        "../escape.txt (the name cannot be used at the target; skipped)",
        "sub/inner.txt (the name cannot be used at the target; skipped)",
        "/tmp/velmora-hostile-absolute.txt (the name cannot be used at the target; skipped)",
        ". (an entry without a name; skipped)",
        "../up (the name cannot be used at the target; skipped)",
        "inner/../../climbed.txt (the name cannot be used at the target; skipped)",
    };
}

// A test whose server lies: the test sshd runs tests/sftp/helpers/hostile_sftp_server.py as
// the connection's SFTP, a made-up tree served in the way `connectAs(mode)` chooses (see the
// script). The test HOME knows the server's key; the session manager's log lines are captured;
// connections made here are closed afterwards.
class HostileServerTest : public SFTPServerTest
{
protected:
    void SetUp() override
    {
        if (!QFile::exists(QStringLiteral("/usr/bin/python3")))
            GTEST_SKIP() << "no /usr/bin/python3 for the test's SFTP server";
        // The server runs as another user: its program and the files it reads have to be open to it.
        ASSERT_TRUE(m_program.isValid());
        QFile::setPermissions(m_program.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
        ASSERT_TRUE(QFile::copy(QStringLiteral(HOSTILE_SFTP_SERVER_PATH), script()));
        QFile::setPermissions(script(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
        setMode(QStringLiteral("plain"));
        QFile journal(journalFile());
        ASSERT_TRUE(journal.open(QIODevice::WriteOnly));
        journal.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::WriteGroup
                               | QFile::ReadOther | QFile::WriteOther);
        SFTPServerTest::SetUp();
    }

    std::unique_ptr<TestSshServer> makeServer() override
    {
        return std::make_unique<TestSshServer>(QStringLiteral("/usr/bin/python3"),
                                               QStringList{script(), modeFile(), journalFile()});
    }

    void TearDown() override
    {
        SFTPManager::setTimeouts(20000, 10000);
        SFTPServerTest::TearDown();
    }

    // What the server does wrong on the next connection (and its second channel).
    void setMode(const QString &mode)
    {
        QFile file(modeFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(mode.toUtf8() + '\n');
        file.close();
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    }

    SFTPConnection connectionFor(const QString &defaultPath = QStringLiteral("/hostile")) const
    {
        SFTPConnection made = SFTPConnection::make(QStringLiteral("Hostile server"), server->host(), server->port(),
                                                   TestSshServer::peerUserName,
                                                   SFTPAuthMethod::publicKey(server->keyPath()));
        made.defaultPath = defaultPath;
        return made;
    }

    // A connection to the server answering as `mode` has it.
    SFTPConnection connectAs(const QString &mode, const QString &defaultPath = QStringLiteral("/hostile"))
    {
        setMode(mode);
        const SFTPConnection made = connectionFor(defaultPath);
        const SFTPResult<> connected = connectServer(made, std::nullopt);
        EXPECT_TRUE(connected.ok()) << connected.errorDescription().toStdString() << "\n"
                                    << server->log().toStdString();
        return made;
    }

    // What the server was asked to open and close, a line each ("opendir <path>", "open <path>",
    // "close <path>").
    QStringList journal() const
    {
        QFile file(journalFile());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    SFTPManager &manager() { return SFTPManager::shared(); }

private:
    QString script() const { return m_program.filePath(QStringLiteral("hostile_sftp_server.py")); }
    QString modeFile() const { return m_program.filePath(QStringLiteral("mode")); }
    QString journalFile() const { return m_program.filePath(QStringLiteral("journal")); }

    QTemporaryDir m_program;
};
