#include "gitviews/ConflictMarkerCheck.h"

#include "git/GitConflictOperations.h"
#include "gitviews/GitViewWorkQueue.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QWidget>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Only the start of a larger file is looked at: nobody merges a text file that size by hand.
constexpr qint64 readLimit = 64 * 1024 * 1024;

QString quotedName(const QString &relativePath)
{
    return QLatin1Char('"') + QFileInfo(relativePath).fileName() + QLatin1Char('"');
}

} // namespace

bool ConflictMarkerCheck::fileHasMarkers(const QByteArray &absolutePath)
{
    // By the path's own bytes: a name that is not UTF-8 reads as the text of another name.
    struct stat info;
    if (::lstat(absolutePath.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = ::open(absolutePath.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    // Latin-1 keeps every byte as one character, so the ASCII markers are found in any encoding.
    return GitConflictOperations::hasConflictMarkers(QString::fromLatin1(file.read(readLimit)));
}

QStringList ConflictMarkerCheck::pathsWithMarkers(const GitRepository &repository,
                                                  const QList<GitFileStatusEntry> &entries)
{
    QStringList found;
    QByteArray workingDirectory;
    try {
        workingDirectory = QFile::encodeName(repository.workingDirectory());
    } catch (const std::exception &) {
        return found;
    }
    for (const GitFileStatusEntry &entry : entries) {
        const bool unmerged = entry.indexStatus.kind() == GitFileStatus::Kind::Conflicted
            || entry.workingStatus.kind() == GitFileStatus::Kind::Conflicted;
        if (unmerged && !found.contains(entry.path)
            && fileHasMarkers(workingDirectory + '/' + entry.exactPath()))
            found.append(entry.path);
    }
    return found;
}

AlertPresenter::Alert ConflictMarkerCheck::question(const QStringList &relativePaths, const QString &confirmButton,
                                                    const QString &consequence, QWidget *parentWindow)
{
    QString names;
    if (relativePaths.size() == 1) {
        names = quotedName(relativePaths.first()) + QStringLiteral(" still has");
    } else {
        QStringList shown;
        for (const QString &path : relativePaths.mid(0, 3))
            shown.append(quotedName(path));
        names = shown.join(QStringLiteral(", "));
        if (relativePaths.size() > 3)
            names += QStringLiteral(" and %1 more").arg(relativePaths.size() - 3);
        names += QStringLiteral(" still have");
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Conflict Markers Remain");
    alert.message = names + QStringLiteral(" lines that begin with conflict markers (<<<<<<<, =======, >>>>>>>). ")
        + consequence;
    alert.buttons = {QStringLiteral("Cancel"), confirmButton};
    alert.defaultButton = 0;
    alert.parentWindow = parentWindow ? parentWindow->window() : nullptr;
    return alert;
}

void ConflictMarkerCheck::confirmStaging(QWidget *owner, GitViewWorkQueue &work, const GitRepositoryPtr &repository,
                                         const QList<GitFileStatusEntry> &entries, std::function<void()> stage)
{
    work.run<QStringList>(
        owner, [repository, entries] { return pathsWithMarkers(*repository, entries); },
        [owner, stage = std::move(stage)](const QStringList &marked) {
            if (marked.isEmpty()) {
                stage();
                return;
            }
            QPointer<QWidget> guard(owner);
            AlertPresenter::shared().present(
                question(marked, QStringLiteral("Stage"), QStringLiteral("Staging keeps them in the file as they are."),
                         owner),
                [guard, stage](const AlertPresenter::Response &response) {
                    if (guard && response.buttonIndex == 1)
                        stage();
                });
        });
}
