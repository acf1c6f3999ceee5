#pragma once

#include <QString>

#include <functional>

class QWidget;

// The file chores of the log viewer and the crash report window: asking where to save a text
// file and showing a written file in the desktop's file manager. Tests replace both.
namespace LogFileActions {

// Called with the chosen path, or with an empty string when the user cancels.
using SaveCompletion = std::function<void(const QString &path)>;
using SaveLocationChooser =
    std::function<void(QWidget *parent, const QString &proposedName, SaveCompletion done)>;
using FileRevealer = std::function<void(const QString &path)>;

// A save dialog for plain-text files proposing `proposedName`, window-modal on `parent`.
void chooseSaveLocation(QWidget *parent, const QString &proposedName, SaveCompletion done);
// Shows the file selected in the file manager (org.freedesktop.FileManager1.ShowItems);
// if no file manager answers, opens its folder.
void revealFile(const QString &path);

// An empty function restores the real one.
void setSaveLocationChooser(SaveLocationChooser chooser);
void setFileRevealer(FileRevealer revealer);

} // namespace LogFileActions
