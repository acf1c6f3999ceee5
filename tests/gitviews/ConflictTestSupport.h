#pragma once

#include "support/GitFixture.h"

#include <QFileInfo>
#include <QString>
#include <QStringList>

// A repository "work" on main whose branch "theirs" changes the same files differently, so that
// merging (or rebasing onto) "theirs" stops on conflicts in every file named.
struct ConflictSetup {
    GitFixture fixture;
    QString work;

    explicit ConflictSetup(const QStringList &files = {QStringLiteral("a.txt")})
    {
        work = fixture.makeRepository(QStringLiteral("work"));
        for (const QString &file : files)
            fixture.write(QStringLiteral("work/") + file, "base\n");
        fixture.commitAll(work, QStringLiteral("Base"));
        fixture.git(work, {"checkout", "-q", "-b", "theirs"});
        for (const QString &file : files)
            fixture.write(QStringLiteral("work/") + file, "theirs\n");
        fixture.commitAll(work, QStringLiteral("Theirs"));
        fixture.git(work, {"checkout", "-q", "main"});
        for (const QString &file : files)
            fixture.write(QStringLiteral("work/") + file, "ours\n");
        fixture.commitAll(work, QStringLiteral("Ours"));
    }

    QString file(const QString &relative) const { return fixture.path(QStringLiteral("work/") + relative); }
    QString head() const { return fixture.git(work, {"rev-parse", "HEAD"}).trimmed(); }
    // The parents of HEAD, first parent first.
    QStringList headParents() const
    {
        return fixture.git(work, {"rev-list", "--parents", "-n", "1", "HEAD"}).trimmed().split(' ').mid(1);
    }
    bool rebaseInProgress() const
    {
        const QString gitDir = fixture.git(work, {"rev-parse", "--absolute-git-dir"}).trimmed();
        return QFileInfo::exists(gitDir + QStringLiteral("/rebase-merge"))
            || QFileInfo::exists(gitDir + QStringLiteral("/rebase-apply"));
    }
};
