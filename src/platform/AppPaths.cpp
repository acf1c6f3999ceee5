/*
 * Finds the per-user base folders from the environment and creates private folders below them.
 * ensureDataFolder builds a path on dataHome() and hands it to makePrivateFolder; an empty string
 * stands for failure throughout, and the optional error text is written only on failure.
 */
#include "platform/AppPaths.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// A relative value counts as unset: XDG_DATA_HOME=data gives $HOME/.local/share.
QString xdgFolder(const char *variable, const char *fallbackBelowHome)
{
    const QString value = qEnvironmentVariable(variable);
    if (!value.isEmpty() && QDir::isAbsolutePath(value))
        return QDir::cleanPath(value);
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty())
        return {};
    return QDir::cleanPath(home + QLatin1Char('/') + QLatin1String(fallbackBelowHome));
}

} // namespace

namespace AppPaths {

QString dataHome() { return xdgFolder("XDG_DATA_HOME", ".local/share"); }
QString configHome() { return xdgFolder("XDG_CONFIG_HOME", ".config"); }
QString cacheHome() { return xdgFolder("XDG_CACHE_HOME", ".cache"); }

// Walks up from the path to the first existing ancestor, collecting what is missing, then creates
// it from the top down. With /home/a present, /home/a/b/c collects /home/a/b and then /home/a/b/c.
// Folders that already exist keep their permissions.
bool makePrivateFolder(const QString &path, QString *error)
{
    const QString clean = QDir::cleanPath(path);
    QStringList toCreate;
    QString current = clean;
    while (!current.isEmpty() && !QFileInfo::exists(current)) {
        toCreate.prepend(current);
        const QString parent = QFileInfo(current).path();
        // The root is its own parent, so the walk must end there.
        if (parent == current)
            break;
        current = parent;
    }
    if (toCreate.isEmpty() && !QFileInfo(clean).isDir()) {
        if (error)
            *error = QStringLiteral("Not a folder: %1").arg(clean);
        return false;
    }
    for (const QString &folder : toCreate) {
        const QByteArray native = QFile::encodeName(folder);
        // Another process may create the same folder between the check above and this call, so
        // EEXIST is no failure.
        if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
            if (error)
                *error = QStringLiteral("Could not create %1: %2")
                             .arg(folder, QString::fromLocal8Bit(std::strerror(errno)));
            return false;
        }
    }
    return true;
}

QString ensureDataFolder(const QString &relative, QString *error)
{
    const QString base = dataHome();
    if (base.isEmpty()) {
        if (error)
            *error = QStringLiteral("No home folder");
        return {};
    }
    // An empty `relative` gives the Velmora folder itself, since cleanPath drops the trailing
    // slash.
    const QString folder = QDir::cleanPath(base + QStringLiteral("/Velmora/") + relative);
    if (!makePrivateFolder(folder, error))
        return {};
    return folder;
}

} // namespace AppPaths
