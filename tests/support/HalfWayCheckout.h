#pragma once

#include "support/GitFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringList>

// A repository on a small file system of its own whose checkout of "other" stops half way: the
// bytes fit (the free-space check lets it start), but the file system runs out of files after a
// few. "main" has a.txt and c.txt; "other" changes a.txt and adds twenty files under new/. An
// untracked mine.txt is work of the user's. Mounting needs root, as CI runs.
class HalfWayCheckout
{
public:
    explicit HalfWayCheckout(GitFixture &fixture) : m_fixture(fixture), m_disk(fixture.path("disk"))
    {
        QDir().mkpath(m_disk);
        QProcess mount;
        mount.start("mount", {"-t", "tmpfs", "-o", "size=8m,nr_inodes=600", "tmpfs", m_disk});
        m_mounted = mount.waitForFinished() && mount.exitCode() == 0;
        if (!m_mounted)
            return;
        root = fixture.makeRepository("disk/work");
        fixture.write("disk/work/a.txt", "main a\n");
        fixture.write("disk/work/c.txt", "main c\n");
        fixture.commitAll(root, "Main files");
        QByteArray stream = "commit refs/heads/other\ncommitter T <t@example.com> 1700000000 +0000\ndata 5\nOther\n"
                            "from refs/heads/main^0\nM 644 inline a.txt\ndata 8\nother a\n\n";
        for (int i = 0; i < 20; ++i)
            stream += "M 644 inline new/f" + QByteArray::number(i + 10) + ".txt\ndata 4\nnew\n\n";
        QProcess import;
        import.start("git", {"-C", root, "fast-import", "--quiet"});
        import.write(stream);
        import.closeWriteChannel();
        m_mounted = import.waitForFinished() && import.exitCode() == 0;
        fixture.write("disk/work/mine.txt", "untracked work\n");
    }
    ~HalfWayCheckout()
    {
        if (!m_disk.isEmpty())
            QProcess::execute("umount", {m_disk});
    }
    HalfWayCheckout(const HalfWayCheckout &) = delete;
    HalfWayCheckout &operator=(const HalfWayCheckout &) = delete;

    bool isReady() const { return m_mounted; }

    // Takes every file the file system can still make but six; false when it could not.
    bool fill()
    {
        QDir().mkpath(m_disk + "/filler");
        for (int i = 0;; ++i) {
            QFile file(m_disk + "/filler/" + QString::number(i));
            if (!file.open(QIODevice::WriteOnly))
                break;
            m_fillers.append(file.fileName());
        }
        if (m_fillers.size() <= 6)
            return false;
        for (int i = 0; i < 6; ++i)
            QFile::remove(m_fillers.takeLast());
        return true;
    }
    void release()
    {
        for (const QString &filler : std::as_const(m_fillers))
            QFile::remove(filler);
        m_fillers.clear();
    }

    QString root;

private:
    GitFixture &m_fixture;
    QString m_disk;
    bool m_mounted = false;
    QStringList m_fillers;
};
