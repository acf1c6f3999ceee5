#include "sftp/ui/SFTPFileCommands.h"

#include "platform/AlertPresenter.h"
#include "platform/SystemLog.h"
#include "sftp/SFTPManager.h"
#include "sftp/SFTPRemoteName.h"
#include "sftp/ui/SFTPBrowserFutures.h"
#include "sftp/ui/SFTPBrowserViewController.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <utility>

using SFTPBrowserFutures::Finisher;
using SFTPBrowserFutures::whenDone;
using Tone = SFTPBrowserViewController::StatusTone;

struct SFTPFileCommands::Run {
    SFTPCancelFlag cancel = makeCancelFlag();
    std::shared_ptr<QPromise<void>> done = SFTPBrowserFutures::started();
    // What a Cancel says it stopped.
    std::function<QString()> cancelled;
};

struct SFTPFileCommands::DeleteRun {
    QList<SFTPFileItem> entries;
    int index = 0;
    int successes = 0;
    QStringList failures;
    std::shared_ptr<Run> command;
};

SFTPFileCommands::SFTPFileCommands(SFTPBrowserViewController &browser)
    : QObject(&browser), m_browser(browser)
{
}

std::shared_ptr<SFTPFileCommands::Run> SFTPFileCommands::begin(const QString &status)
{
    auto run = std::make_shared<Run>();
    run->cancelled = [] { return tr("Cancelled"); };
    m_runs.append(run);
    m_browser.showProgressMessage(status);
    emit activityChanged();
    return run;
}

bool SFTPFileCommands::end(const std::shared_ptr<Run> &run)
{
    if (isCancelled(run->cancel))
        return false;
    m_runs.removeOne(run);
    emit activityChanged();
    return true;
}

QString SFTPFileCommands::cancel()
{
    const QList<std::shared_ptr<Run>> runs = std::exchange(m_runs, {});
    QString text;
    for (const std::shared_ptr<Run> &run : runs) {
        run->cancel->store(true);
        text = run->cancelled();
        run->done->finish();
    }
    if (!runs.isEmpty())
        emit activityChanged();
    return text;
}

void SFTPFileCommands::finishWith(QFuture<void> shown, const std::shared_ptr<QPromise<void>> &promise)
{
    HandBack::whenFinished(this, std::move(shown), [promise](QFuture<void>) { promise->finish(); });
}

bool SFTPFileCommands::isPlainName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && name != QLatin1String(".") && name != QLatin1String("..");
}

void SFTPFileCommands::createNewFolder()
{
    AlertPresenter::Alert alert;
    alert.title = tr("New Folder");
    alert.message = tr("Enter a name for the new folder:");
    alert.buttons = {tr("Create"), tr("Cancel")};
    alert.textField = tr("New Folder");
    alert.placeholder = tr("Folder name");
    alert.parentWindow = m_browser.window();
    QPointer<SFTPFileCommands> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->createFolder(response.text);
    });
}

QFuture<void> SFTPFileCommands::createFolder(const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty())
        return QtFuture::makeReadyFuture();
    if (!isPlainName(name)) {
        m_browser.showError(tr("Failed to create folder: a name cannot contain \"/\" or be \".\" or \"..\""));
        return QtFuture::makeReadyFuture();
    }
    const std::shared_ptr<Run> run = begin(tr("Creating folder %1...").arg(SFTPRemoteName::display(name)));
    run->cancelled = [] { return tr("Cancelled; Refresh shows what the server did"); };
    const std::shared_ptr<QPromise<void>> created = run->done;
    const QString folder = m_browser.currentRemotePath();
    whenDone(this,
             SFTPManager::shared().createDirectory(SFTPBrowserViewController::joinRemotePath(folder, name),
                                                   m_browser.connection().id),
             [this, name, created, run](const SFTPResult<> &result) {
                 if (!end(run))
                     return;
                 if (!result.ok()) {
                     const Finisher finish(*created);
                     m_browser.showError(tr("Failed to create folder: ") + result.errorDescription());
                     return;
                 }
                 finishWith(m_browser.reloadAndShowOutcome(tr("Created folder: ") + SFTPRemoteName::display(name),
                                                           Tone::success, false),
                            created);
             });
    return created->future();
}

void SFTPFileCommands::deleteSelectedItems()
{
    const QList<SFTPFileItem> entries = m_browser.selectedItems();
    if (entries.isEmpty())
        return;
    QStringList names;
    for (const SFTPFileItem &entry : entries)
        names << SFTPRemoteName::display(entry.name);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = tr("Delete %1 item(s)?").arg(entries.size());
    alert.message = tr("Are you sure you want to delete %1? This cannot be undone.").arg(names.join(QStringLiteral(", ")));
    alert.buttons = {tr("Delete"), tr("Cancel")};
    alert.defaultButton = 1;
    alert.parentWindow = m_browser.window();
    QPointer<SFTPFileCommands> self(this);
    AlertPresenter::shared().present(alert, [self, entries](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->deleteItems(entries);
    });
}

QFuture<void> SFTPFileCommands::deleteItems(const QList<SFTPFileItem> &entries)
{
    auto run = std::make_shared<DeleteRun>();
    run->entries = entries;
    run->command = begin(tr("Deleting %1 item(s)...").arg(entries.size()));
    const std::weak_ptr<DeleteRun> weak = run;
    run->command->cancelled = [weak] {
        const std::shared_ptr<DeleteRun> stopped = weak.lock();
        return tr("Delete cancelled after %1 item(s)").arg(stopped ? stopped->successes : 0);
    };
    QFuture<void> done = run->command->done->future();
    runDeleteStep(run);
    return done;
}

// One entry after another, so a failure names its entry and the rest still go.
void SFTPFileCommands::runDeleteStep(const std::shared_ptr<DeleteRun> &run)
{
    if (run->index >= run->entries.size()) {
        if (!end(run->command))
            return;
        const bool failed = !run->failures.isEmpty();
        const QString outcome = !failed ? tr("Deleted %1 item(s)").arg(run->successes)
                                        : tr("Deleted %1 item(s), %2 error(s): %3")
                                              .arg(run->successes)
                                              .arg(run->failures.size())
                                              .arg(SFTPError::namedFailures(run->failures, QStringLiteral("; ")));
        finishWith(m_browser.reloadAndShowOutcome(outcome, failed ? Tone::partial : Tone::success, failed),
                   run->command->done);
        return;
    }
    const SFTPFileItem entry = run->entries.at(run->index++);
    m_browser.showProgressMessage(run->entries.size() > 1 ? tr("Deleting %1... (%2 of %3)")
                                                                .arg(SFTPRemoteName::display(entry.name))
                                                                .arg(run->index)
                                                                .arg(run->entries.size())
                                                          : tr("Deleting %1...").arg(SFTPRemoteName::display(entry.name)));
    whenDone(this, SFTPManager::shared().remove(entry.path, m_browser.connection().id, run->command->cancel),
             [this, run, entry](const SFTPResult<> &result) {
                 if (isCancelled(run->command->cancel))
                     return;
                 if (result.ok()) {
                     ++run->successes;
                 } else {
                     const QString line = SFTPRemoteName::display(entry.name) + QStringLiteral(": ") + result.errorDescription();
                     run->failures.append(line);
                     m_browser.logError(QStringLiteral("Failed to delete ") + line);
                 }
                 runDeleteStep(run);
             });
}

void SFTPFileCommands::renameSelectedItem()
{
    if (const QList<SFTPFileItem> selected = m_browser.selectedItems(); selected.size() == 1)
        renameItem(selected.first());
}

void SFTPFileCommands::renameItem(const SFTPFileItem &item)
{
    AlertPresenter::Alert alert;
    alert.title = tr("Rename");
    alert.message = tr("Enter a new name:");
    alert.buttons = {tr("Rename"), tr("Cancel")};
    alert.textField = item.name;
    alert.parentWindow = m_browser.window();
    QPointer<SFTPFileCommands> self(this);
    AlertPresenter::shared().present(alert, [self, item](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->renameTo(item, response.text);
    });
}

QFuture<void> SFTPFileCommands::renameTo(const SFTPFileItem &item, const QString &typedName)
{
    const QString name = typedName.trimmed();
    if (name.isEmpty() || name == item.name)
        return QtFuture::makeReadyFuture();
    // A rename gives a new name within the folder; it never moves the entry elsewhere.
    if (!isPlainName(name)) {
        m_browser.showError(tr("Failed to rename: a name cannot contain \"/\" or be \".\" or \"..\""));
        return QtFuture::makeReadyFuture();
    }
    const QString target =
        SFTPBrowserViewController::joinRemotePath(SFTPBrowserViewController::parentRemotePath(item.path), name);
    const std::shared_ptr<Run> run = begin(tr("Renaming %1...").arg(SFTPRemoteName::display(item.name)));
    run->cancelled = [] { return tr("Cancelled; Refresh shows what the server did"); };
    const std::shared_ptr<QPromise<void>> renamed = run->done;
    whenDone(this, SFTPManager::shared().rename(item.path, target, m_browser.connection().id),
             [this, name, renamed, run](const SFTPResult<> &result) {
                 if (!end(run))
                     return;
                 if (!result.ok()) {
                     const Finisher finish(*renamed);
                     m_browser.showError(tr("Failed to rename: ") + result.errorDescription());
                     return;
                 }
                 finishWith(m_browser.reloadAndShowOutcome(tr("Renamed to: ") + SFTPRemoteName::display(name),
                                                           Tone::success, false),
                            renamed);
             });
    return renamed->future();
}
