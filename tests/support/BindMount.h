#pragma once

#include <QString>
#include <QStringList>

// A bindfs (FUSE) view of a folder with its own rules, such as a file system that refuses
// chmod (--chmod-deny) or one that is read only (-r). Unmounted when the object goes.
class BindMount
{
public:
    BindMount(const QString &source, const QString &mountPoint, const QStringList &options);
    ~BindMount();
    BindMount(const BindMount &) = delete;
    BindMount &operator=(const BindMount &) = delete;

    bool isMounted() const { return m_mounted; }
    // Why the mount is missing, for the test's skip message.
    QString failure() const { return m_failure; }
    QString path() const { return m_mountPoint; }

private:
    QString m_mountPoint;
    bool m_mounted = false;
    QString m_failure;
};
