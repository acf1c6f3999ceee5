#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// Repositories made with the git program in a temporary folder: a global configuration file of
// its own (GIT_CONFIG_GLOBAL), no system configuration, fixed author and committer dates.
class GitFixture
{
public:
    GitFixture();
    ~GitFixture();
    GitFixture(const GitFixture &) = delete;
    GitFixture &operator=(const GitFixture &) = delete;

    // Absolute path of `relative` inside the fixture's folder.
    QString path(const QString &relative = {}) const;
    // Runs git in `directory` (relative to the fixture or absolute) and returns its output;
    // a failing run fails the test unless `mayFail`.
    QString git(const QString &directory, const QStringList &arguments, bool mayFail = false) const;
    // The same, with the output's bytes as git wrote them.
    QByteArray gitBytes(const QString &directory, const QStringList &arguments, bool mayFail = false) const;
    // Writes `content` to `relative`, creating folders on the way.
    void write(const QString &relative, const QByteArray &content) const;
    // A new repository at `relative` with one commit of README.md (unless `commit` is false).
    QString makeRepository(const QString &relative, bool commit = true) const;
    // git add + commit of everything in the repository.
    void commitAll(const QString &repository, const QString &message) const;

private:
    QTemporaryDir m_dir;
    QList<QPair<QByteArray, QByteArray>> m_saved;
};
