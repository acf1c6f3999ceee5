#pragma once

#include "git/GitRepository.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

class GitError;
class GitViewWorkQueue;
class QWidget;

// The question a staging view asks when staging met a folder that is a Git repository of its
// own (GitError nestedRepository): "Add as Submodule" records it as a submodule with the address
// shown, "Cancel" (the default, and Escape) leaves everything as it was.
class SubmoduleAddQuestion
{
public:
    // The folder and the address it would be recorded with.
    struct Folder {
        QByteArray relativePath;
        QByteArray url;
    };

    // Off the GUI thread, where the staging failed: the folder to ask about, or none for any
    // other failure.
    static std::optional<Folder> folderOf(const GitError &error, const GitRepository &repository);
    // Off the GUI thread: the folder at `relativePath` (the file system's bytes) with its address.
    static Folder folderAt(const QByteArray &relativePath, const GitRepository &repository);

    // What one staging run came to: nothing (it worked), a failure to say, or a folder to ask about.
    struct Outcome {
        std::optional<QString> failure;
        std::optional<Folder> nested;
    };
    // Runs `staging` (off the GUI thread) and sorts its failure.
    static Outcome attempt(const std::function<void()> &staging, const GitRepository &repository);

    // Asks over `view`'s window; after "Add as Submodule" adds it on `work` and then calls
    // `added`, or says why it could not (and calls nothing). Nothing is called after Cancel or
    // once `view` is gone.
    static void ask(QWidget *view, GitViewWorkQueue &work, const GitRepositoryPtr &repository, const Folder &folder,
                    std::function<void()> added);
    // The same for a staging that failed elsewhere and named only the folder: its address is
    // read on `work` first.
    static void askAbout(QWidget *view, GitViewWorkQueue &work, const GitRepositoryPtr &repository,
                         const QByteArray &relativePath, std::function<void()> added);
};
