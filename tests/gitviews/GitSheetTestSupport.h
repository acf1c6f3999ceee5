#pragma once

#include "support/GitFixture.h"

#include <QFileInfo>
#include <QString>

// A working repository "work" whose remote "origin" is the bare repository "origin.git", and a
// second clone "other" that pushes work the first one has not seen yet.
struct RemoteSetup {
    GitFixture fixture;
    QString work;
    QString origin;

    RemoteSetup()
    {
        origin = fixture.path(QStringLiteral("origin.git"));
        fixture.git(fixture.path(), {"init", "-q", "--bare", origin});
        work = fixture.makeRepository(QStringLiteral("work"));
        fixture.git(work, {"remote", "add", "origin", origin});
        fixture.git(work, {"push", "-q", "-u", "origin", "main"});
    }

    // Clones origin into `name` (once), commits `count` changes there and pushes them.
    QString pushFromOther(int count, const QString &name = QStringLiteral("other"))
    {
        const QString other = fixture.path(name);
        if (!QFileInfo::exists(other))
            fixture.git(fixture.path(), {"clone", "-q", origin, other});
        for (int i = 0; i < count; ++i) {
            fixture.write(name + QStringLiteral("/other.txt"), QByteArray::number(i) + " " + name.toUtf8() + "\n");
            fixture.commitAll(other, QStringLiteral("Other change ") + QString::number(i));
        }
        fixture.git(other, {"push", "-q", "origin", "HEAD"});
        return other;
    }
};
