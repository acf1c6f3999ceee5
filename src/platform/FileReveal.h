#pragma once

#include <QList>
#include <QUrl>

// Shows items selected in the desktop's file manager.
namespace FileReveal {

// Asks the file manager (org.freedesktop.FileManager1.ShowItems) to show the local items
// selected; when no file manager answers, opens the folder of the first item instead.
void revealItems(const QList<QUrl> &items);
// Asks the file manager to open the folder (ShowFolders); else opens it through the desktop.
void showFolder(const QUrl &folder);

} // namespace FileReveal
