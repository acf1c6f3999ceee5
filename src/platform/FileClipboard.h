#pragma once

#include <QList>
#include <QUrl>

#include <memory>

class QMimeData;

// Files on the clipboard in the forms Linux file managers exchange: "text/uri-list", GNOME's
// "x-special/gnome-copied-files" ("copy" or "cut", then one URL a line), KDE's
// "application/x-kde-cutselection" ("1" for a cut) and the paths as plain text. A private
// type marks what this process wrote. GUI thread only.
class FileClipboard
{
public:
    static inline const QString uriListType = QStringLiteral("text/uri-list");
    static inline const QString gnomeCopiedFilesType = QStringLiteral("x-special/gnome-copied-files");
    static inline const QString kdeCutSelectionType = QStringLiteral("application/x-kde-cutselection");
    static inline const QString ownerType = QStringLiteral("application/x-velmora-clipboard-owner");

    struct Contents {
        // The local file URLs, in clipboard order.
        QList<QUrl> urls;
        // The writer marked the files as cut.
        bool cut = false;
        // Written by this process.
        bool ownedByThisProcess = false;
    };

    // Every form for `urls`; `cut` sets the cut markers.
    static std::unique_ptr<QMimeData> mimeData(const QList<QUrl> &urls, bool cut);
    // The files of any of the forms above; the GNOME form wins over the others. Only local
    // file URLs count.
    static Contents parse(const QMimeData *mime);

    // The system clipboard.
    static void write(const QList<QUrl> &urls, bool cut);
    static Contents read();
    static void clear();
    static bool hasFiles();
};
