#include "gitviews/SubmoduleAddQuestion.h"

#include "git/DescribedError.h"
#include "git/GitError.h"
#include "git/GitSubmoduleManager.h"
#include "gitviews/GitViewWorkQueue.h"
#include "logging/AppLogger.h"
#include "platform/AlertPresenter.h"
#include "platform/NativePath.h"

#include <QPointer>
#include <QWidget>

std::optional<SubmoduleAddQuestion::Folder> SubmoduleAddQuestion::folderOf(const GitError &error,
                                                                          const GitRepository &repository)
{
    if (error.kind() != GitError::Case::nestedRepository || error.nativePaths().isEmpty())
        return std::nullopt;
    return folderAt(error.nativePaths().first(), repository);
}

SubmoduleAddQuestion::Folder SubmoduleAddQuestion::folderAt(const QByteArray &relativePath,
                                                            const GitRepository &repository)
{
    return Folder{relativePath, GitSubmoduleManager().existingRepositoryURL(relativePath, repository)};
}

void SubmoduleAddQuestion::askAbout(QWidget *view, GitViewWorkQueue &work, const GitRepositoryPtr &repository,
                                    const QByteArray &relativePath, std::function<void()> added)
{
    GitViewWorkQueue *queue = &work;
    work.run<Folder>(
        view, [repository, relativePath] { return folderAt(relativePath, *repository); },
        [view, queue, presence = work.presence(), repository, added = std::move(added)](const Folder &folder) {
            // Called only while `view` lives; the queue belongs to whoever owns the view's
            // question, and may be gone before the view.
            if (!presence.expired())
                ask(view, *queue, repository, folder, added);
        });
}

SubmoduleAddQuestion::Outcome SubmoduleAddQuestion::attempt(const std::function<void()> &staging,
                                                            const GitRepository &repository)
{
    try {
        staging();
        return {};
    } catch (const GitError &error) {
        if (std::optional<Folder> nested = folderOf(error, repository))
            return {std::nullopt, nested};
        return {describeError(error), std::nullopt};
    } catch (const std::exception &error) {
        return {describeError(error), std::nullopt};
    }
}

void SubmoduleAddQuestion::ask(QWidget *view, GitViewWorkQueue &work, const GitRepositoryPtr &repository,
                               const Folder &folder, std::function<void()> added)
{
    const QString name = NativePath::visibleName(folder.relativePath);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("'%1' Is Another Git Repository").arg(name);
    alert.message =
        QStringLiteral("The folder '%1' holds a Git repository of its own. Staging it as a folder would record only its "
                       "current commit, and clones of this repository would not know where to get it.\n\n"
                       "Add as Submodule records it as a submodule: its current commit, and in .gitmodules its path "
                       "and the address it comes from, %2\n\nCancel stages nothing and leaves the index as it was.")
            .arg(name, NativePath::visibleName(folder.url));
    alert.buttons = {QStringLiteral("Add as Submodule"), QStringLiteral("Cancel")};
    alert.defaultButton = 1;
    alert.parentWindow = view->window();
    QPointer<QWidget> guard(view);
    GitViewWorkQueue *queue = &work;
    AlertPresenter::shared().present(alert, [guard, queue, presence = work.presence(), repository, folder,
                                             added = std::move(added)](const AlertPresenter::Response &response) {
        if (!guard || response.buttonIndex != 0)
            return;
        // The queue's owner (a window's Git commands) may have been taken down while the
        // question was open: the repository it was asked about is no longer the window's, and
        // nothing is added.
        if (presence.expired()) {
            VLOG_WARNING(AppLogger::Category::Git,
                         QStringLiteral("Did not add '%1' as a submodule: its window's Git commands had closed")
                             .arg(NativePath::visibleName(folder.relativePath)));
            return;
        }
        queue->run<std::optional<QString>>(
            guard,
            [repository, folder]() -> std::optional<QString> {
                try {
                    GitSubmoduleManager().addExistingRepository(folder.relativePath, folder.url, *repository);
                    return std::nullopt;
                } catch (const std::exception &error) {
                    return describeError(error);
                }
            },
            [guard, added](const std::optional<QString> &failure) {
                if (!guard)
                    return;
                if (!failure) {
                    added();
                    return;
                }
                AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning,
                                                        QStringLiteral("Add as Submodule Failed"),
                                                        GitRepository::explainedFailure(*failure), guard->window());
            });
    });
}
