/*
 * Looks up .desktop files by id in the XDG application folders and starts programs from them. The
 * order of applicationFolders() sets precedence: findById() goes through it and settles on the
 * first file with the id. launch() has the entry expand its Exec line into argument lists and
 * passes each to DetachedProcess, and launchPath() ends in launch() for .desktop files or starts
 * the path directly.
 */
#include "platform/DesktopApplications.h"

#include "platform/AppPaths.h"
#include "platform/DetachedProcess.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

namespace DesktopApplications {

namespace {

const QString suffix = QStringLiteral(".desktop");

QString withoutSuffix(QString id)
{
    if (id.endsWith(suffix))
        id.chop(suffix.size());
    return id;
}

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The file with the id in `folder`: "a-b-c" may be "a-b-c.desktop", "a/b-c.desktop", ...
QString fileWithId(const QString &folder, const QString &id)
{
    // The plain file name is tried first, which spares walking the subfolders.
    const QString direct = folder + QLatin1Char('/') + id + suffix;
    if (QFileInfo::exists(direct))
        return direct;
    // A file in a subfolder has at least one hyphen in its id, so an id without one cannot match
    // below.
    if (!id.contains(QLatin1Char('-')) || !QFileInfo(folder).isDir())
        return {};
    QDirIterator it(folder, {QStringLiteral("*.desktop")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString relative = QDir(folder).relativeFilePath(path);
        relative.chop(suffix.size());
        // For kde/foo-bar.desktop, "kde/foo-bar" becomes "kde-foo-bar". Files without a slash were
        // covered by the direct check. The slash test must come first, as replace() changes
        // `relative` in place.
        if (relative.contains(QLatin1Char('/')) && relative.replace(QLatin1Char('/'), QLatin1Char('-')) == id)
            return path;
    }
    return {};
}

} // namespace

QStringList applicationFolders()
{
    QStringList folders;
    const QString dataHome = AppPaths::dataHome();
    if (!dataHome.isEmpty())
        folders << dataHome + QStringLiteral("/applications");
    QString dataDirs = qEnvironmentVariable("XDG_DATA_DIRS");
    if (dataDirs.isEmpty())
        dataDirs = QStringLiteral("/usr/local/share:/usr/share");
    for (const QString &dir : dataDirs.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
        QString folder = QDir::cleanPath(dir) + QStringLiteral("/applications");
        // A folder listed twice keeps its first, higher place.
        if (!folders.contains(folder))
            folders << folder;
    }
    return folders;
}

std::optional<DesktopEntry> findById(const QString &desktopId)
{
    const QString id = withoutSuffix(desktopId);
    // With a slash the id would act as a path in the direct check, so it is refused.
    if (id.isEmpty() || id.contains(QLatin1Char('/')))
        return std::nullopt;
    for (const QString &folder : applicationFolders()) {
        const QString path = fileWithId(folder, id);
        if (path.isEmpty())
            continue;
        // The first file of an id hides the others, also when it says the app is gone.
        auto entry = DesktopEntry::parseFile(path);
        if (!entry || entry->hidden)
            return std::nullopt;
        if (!entry->tryExec.isEmpty() && findExecutable(entry->tryExec).isEmpty())
            return std::nullopt;
        entry->id = id;
        return entry;
    }
    return std::nullopt;
}

// Compares absolute paths without resolving symbolic links, so a link elsewhere that points into
// an applications folder gives no id.
QString idForFile(const QString &filePath)
{
    const QFileInfo info(filePath);
    if (info.suffix() != QLatin1String("desktop"))
        return {};
    const QString absolute = info.absoluteFilePath();
    for (const QString &folder : applicationFolders()) {
        // The closing slash keeps /usr/share/applications-old from matching
        // /usr/share/applications.
        const QString prefix = folder + QLatin1Char('/');
        if (absolute.startsWith(prefix)) {
            QString relative = absolute.mid(prefix.size());
            relative.chop(suffix.size());
            return relative.replace(QLatin1Char('/'), QLatin1Char('-'));
        }
    }
    return {};
}

QString findExecutable(const QString &program)
{
    if (program.isEmpty())
        return {};
    if (program.contains(QLatin1Char('/'))) {
        const QFileInfo info(program);
        // Folders can carry the execute permission too, hence isFile(). A relative path is
        // resolved against the current directory.
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program);
}

bool launch(const DesktopEntry &entry, const QList<QUrl> &urls, const QString &workingDirectory, QString *error)
{
    // All commands are built before the first one starts, so an Exec line that cannot be expanded
    // starts nothing.
    const auto commands = entry.commandLines(urls, error);
    if (!commands)
        return false;
    const QString folder = workingDirectory.isEmpty() ? entry.workingDirectory : workingDirectory;
    // Copied because takeFirst() removes the program and leaves the arguments. commandLines()
    // refuses empty commands, so there is a first item. When a later command fails, those already
    // started keep running.
    for (QStringList command : *commands) {
        const QString program = command.takeFirst();
        switch (DetachedProcess::start(program, command, folder)) {
        case DetachedProcess::Outcome::Started:
            break;
        case DetachedProcess::Outcome::NotFound:
            setError(error, QStringLiteral("The program of \"%1\" was not found").arg(entry.name));
            return false;
        case DetachedProcess::Outcome::NotStarted:
            setError(error, QStringLiteral("\"%1\" could not be started").arg(program));
            return false;
        }
    }
    return true;
}

// An entry opened by path is used as it is: unlike in findById(), Hidden and TryExec are not
// looked at.
bool launchPath(const QString &path, const QList<QUrl> &urls, const QString &workingDirectory, QString *error)
{
    if (path.endsWith(suffix)) {
        // Collected apart from `error` so that the message can name the file as well as the
        // reason.
        QString parseError;
        auto entry = DesktopEntry::parseFile(path, &parseError);
        if (!entry) {
            setError(error, QStringLiteral("\"%1\" cannot be read: %2").arg(path, parseError));
            return false;
        }
        return launch(*entry, urls, workingDirectory, error);
    }
    QStringList arguments;
    // URLs that are not local files are dropped without an error, so the program may start with
    // fewer arguments than there were URLs.
    for (const QUrl &url : urls) {
        if (url.isLocalFile())
            arguments << url.toLocalFile();
    }
    switch (DetachedProcess::start(path, arguments, workingDirectory)) {
    case DetachedProcess::Outcome::Started:
        return true;
    case DetachedProcess::Outcome::NotFound:
        setError(error, QStringLiteral("\"%1\" is not an executable program").arg(path));
        return false;
    case DetachedProcess::Outcome::NotStarted:
        setError(error, QStringLiteral("\"%1\" could not be started").arg(path));
        return false;
    }
    return false;
}

} // namespace DesktopApplications
