#include "support/GitFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

namespace {

const char *const variables[] = {"GIT_CONFIG_GLOBAL", "GIT_CONFIG_NOSYSTEM", "GIT_AUTHOR_DATE", "GIT_COMMITTER_DATE"};

} // namespace

GitFixture::GitFixture()
{
    const QString config = m_dir.path() + QStringLiteral("/gitconfig");
    QFile file(config);
    if (file.open(QIODevice::WriteOnly)) {
        file.write("[user]\n\tname = Test User\n\temail = test@example.com\n"
                   "[init]\n\tdefaultBranch = main\n"
                   "[commit]\n\tgpgsign = false\n"
                   "[advice]\n\tdetachedHead = false\n");
    }
    const QByteArray values[] = {QFile::encodeName(config), "1", "2024-01-02T03:04:05Z", "2024-01-02T03:04:05Z"};
    for (int i = 0; i < 4; ++i) {
        m_saved.append({variables[i], qgetenv(variables[i])});
        qputenv(variables[i], values[i]);
    }
}

GitFixture::~GitFixture()
{
    for (const auto &[name, value] : m_saved) {
        if (value.isNull())
            qunsetenv(name.constData());
        else
            qputenv(name.constData(), value);
    }
}

QString GitFixture::path(const QString &relative) const
{
    if (relative.startsWith(QLatin1Char('/')))
        return relative;
    return relative.isEmpty() ? m_dir.path() : m_dir.path() + QLatin1Char('/') + relative;
}

QString GitFixture::git(const QString &directory, const QStringList &arguments, bool mayFail) const
{
    return QString::fromUtf8(gitBytes(directory, arguments, mayFail));
}

QByteArray GitFixture::gitBytes(const QString &directory, const QStringList &arguments, bool mayFail) const
{
    QProcess process;
    process.setProgram(QStringLiteral("git"));
    process.setArguments(QStringList{QStringLiteral("-C"), path(directory)} + arguments);
    process.setStandardInputFile(QProcess::nullDevice());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    environment.insert(QStringLiteral("GIT_EDITOR"), QStringLiteral("true"));
    process.setProcessEnvironment(environment);
    process.start();
    process.waitForFinished(-1);
    const QByteArray output = process.readAllStandardOutput();
    if (!mayFail && (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)) {
        ADD_FAILURE() << "git " << arguments.join(QLatin1Char(' ')).toStdString() << " failed: "
                      << process.readAllStandardError().toStdString();
    }
    return output;
}

void GitFixture::write(const QString &relative, const QByteArray &content) const
{
    const QString target = path(relative);
    QDir().mkpath(QFileInfo(target).path());
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << target.toStdString();
    file.write(content);
}

QString GitFixture::makeRepository(const QString &relative, bool commit) const
{
    QDir().mkpath(path(relative));
    git(relative, {QStringLiteral("init"), QStringLiteral("-q")});
    if (commit) {
        write(relative + QStringLiteral("/README.md"), "hello\n");
        commitAll(relative, QStringLiteral("Initial commit"));
    }
    return path(relative);
}

void GitFixture::commitAll(const QString &repository, const QString &message) const
{
    git(repository, {QStringLiteral("add"), QStringLiteral("-A")});
    git(repository, {QStringLiteral("commit"), QStringLiteral("-q"), QStringLiteral("-m"), message});
}
