#pragma once

#include "platform/DesktopEntry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// Installed applications by desktop-entry id, from the "applications" folders of
// $XDG_DATA_HOME and $XDG_DATA_DIRS, and their launching with argument lists (no shell).
namespace DesktopApplications {

// $XDG_DATA_HOME/applications first, then each of $XDG_DATA_DIRS (default
// /usr/local/share:/usr/share), each with "/applications" appended.
QStringList applicationFolders();

// The installed entry with the id ("org.gnome.Meld" or "org.gnome.Meld.desktop"): the first
// file of that id in folder order. None when there is none, when that file is Hidden (the
// user removed it), is not an application, or its TryExec program cannot be found.
std::optional<DesktopEntry> findById(const QString &id);

// The id of a .desktop file that lies in one of the applications folders ("kde4/foo.desktop"
// gives "kde4-foo"); empty otherwise.
QString idForFile(const QString &filePath);

// `program` itself when it is a path to an executable, else its location on PATH; empty
// when there is none.
QString findExecutable(const QString &program);

// Starts the entry's commands for `urls`, detached, each as a program with an argument list.
// The working directory is `workingDirectory`, else the entry's Path key. False, with
// `error`, when the entry's command cannot be built or a program cannot be started.
bool launch(const DesktopEntry &entry, const QList<QUrl> &urls, const QString &workingDirectory = {},
            QString *error = nullptr);

// Starts `path`: a .desktop file as its entry, any other path as an executable given the
// local files of `urls` as arguments.
bool launchPath(const QString &path, const QList<QUrl> &urls, const QString &workingDirectory = {},
                QString *error = nullptr);

} // namespace DesktopApplications
