#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

// One application's desktop entry (the [Desktop Entry] group of a .desktop file), read by
// our own small parser: the keys a launcher needs, with string escapes undone. Our own rather
// than GIO's because callers need the expanded argument lists themselves (a terminal gets
// arguments after the entry's own, several files go to one command), which GIO keeps inside
// its launcher.
struct DesktopEntry {
    QString id;       // desktop-file id without ".desktop"; empty outside the applications folders
    QString filePath; // the .desktop file
    QString name;     // Name, localised for the current locale when a translation exists
    QString exec;
    QString icon;
    QString tryExec;
    QString workingDirectory; // the Path key
    bool noDisplay = false;
    bool hidden = false;
    bool terminal = false;

    // None when the text has no [Desktop Entry] group or it is not of type Application.
    static std::optional<DesktopEntry> parse(const QString &text, QString *error = nullptr);
    static std::optional<DesktopEntry> parseFile(const QString &filePath, QString *error = nullptr);

    // Splits an Exec value into arguments by the desktop-entry quoting rules (double quotes
    // with \" \` \$ \\ escapes; single quotes and backslashes outside quotes as a shell reads
    // them). None, with `error`, for an unterminated quote.
    static std::optional<QStringList> splitCommandLine(const QString &exec, QString *error = nullptr);

    // The argument lists that open `urls` with this entry: the program first, then its
    // arguments, field codes expanded (%f %F %u %U %i %c %k %%; deprecated codes vanish).
    // %f and %u take one file each, so several files give one command per file; %f and %F
    // take local files only. With no file field code the local files are appended.
    // A code standing alone or in unquoted text gives its value as it is (the command never
    // passes through a shell); a code inside a quoted argument, which is text for another
    // reader such as `sh -c "..."`, gives its value shell-quoted (a list: each item quoted,
    // joined by spaces), so no file name can turn into a command.
    // None, with `error`, for an Exec that is empty, badly quoted or holds an unknown code.
    std::optional<QList<QStringList>> commandLines(const QList<QUrl> &urls, QString *error = nullptr) const;
};
