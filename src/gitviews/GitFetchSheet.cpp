#include "gitviews/GitFetchSheet.h"

#include "git/GitOperationsManager.h"
#include "platform/HandBack.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>

// One fetch from all remotes: the remotes as loaded, where the walk is, and what it gathered.
struct GitFetchSheet::Walk {
    QList<GitRemote> remotes;
    qsizetype next = 0;
    bool prune = false;
    bool tags = true;
    qint64 total = 0;
    QStringList errors;
    // Cancel, Escape or closing the sheet: the fetch under way is ended and no further one starts.
    bool cancelled = false;
};

GitFetchSheet::GitFetchSheet(QWidget *parent) : GitOperationSheet(parent) {}

void GitFetchSheet::setupContent()
{
    addRemoteRow();
    m_allRemotesCheckbox = addCheckBox(QStringLiteral("Fetch from all remotes"), 12);
    m_pruneCheckbox = addCheckBox(QStringLiteral("Prune stale remote tracking branches"), 12);
    m_fetchTagsCheckbox = addCheckBox(QStringLiteral("Fetch tags"), 8);
    m_fetchTagsCheckbox->setChecked(true);
    connect(m_allRemotesCheckbox, &QCheckBox::toggled, this, [this] { allRemotesChanged(); });
    setupFooter(QStringLiteral("Fetch"));
    loadRemotes();
}

void GitFetchSheet::allRemotesChanged()
{
    remotePopup()->setEnabled(!m_allRemotesCheckbox->isChecked());
}

void GitFetchSheet::setControlsEnabled(bool enabled)
{
    GitOperationSheet::setControlsEnabled(enabled);
    remotePopup()->setEnabled(enabled && !m_allRemotesCheckbox->isChecked());
}

void GitFetchSheet::performAction()
{
    if (!repository() || isRunning())
        return;
    const bool all = m_allRemotesCheckbox->isChecked();
    const bool prune = m_pruneCheckbox->isChecked();
    const bool tags = m_fetchTagsCheckbox->isChecked();
    if (!all) {
        const QString remote = selectedRemote();
        if (remote.isEmpty())
            return;
        beginRun(QStringLiteral("Fetching from ") + remote + QStringLiteral("..."));
        await<FetchResult>(GitOperationsManager().fetch(remote, repository(), prune, tags),
                           [this, remote](const FetchResult &result) { handleResult(result, remote); },
                           RunKind::remote);
        return;
    }
    beginRun(QStringLiteral("Fetching from all remotes..."));
    auto walk = std::make_shared<Walk>();
    walk->remotes = remotes();
    walk->prune = prune;
    walk->tags = tags;
    fetchNext(walk);
}

void GitFetchSheet::handleResult(const FetchResult &result, const QString &remote)
{
    QString text;
    if (result.kind == FetchResult::Kind::noChanges) {
        text = QStringLiteral("Already up to date with ") + remote;
    } else {
        if (result.updatedRefs == 1)
            text = QStringLiteral("Updated 1 reference");
        else if (result.updatedRefs == 0)
            text = QStringLiteral("Already up to date");
        else
            text = QStringLiteral("Updated ") + QString::number(result.updatedRefs) + QStringLiteral(" references");
        text += QStringLiteral(" from ") + remote;
    }
    showSuccess(text);
}

void GitFetchSheet::fetchNext(std::shared_ptr<Walk> walk)
{
    if (walk->next >= walk->remotes.size()) {
        releaseRemoteRun();
        endRun();
        finishFetchAll(walk->errors, walk->total, walk->remotes.size());
        return;
    }
    const QString name = walk->remotes.at(walk->next++).name;
    // Strictly one remote after another; a failure is one error line and the walk goes on.
    const QFuture<FetchResult> fetching = GitOperationsManager().fetch(name, repository(), walk->prune, walk->tags);
    // The flag also holds when this fetch had already ended and its answer is still on its way:
    // the walk stops there rather than start the next remote.
    holdRemoteRun([walk, running = fetching]() mutable {
        walk->cancelled = true;
        // A future that has finished is not cancelled again (Qt 6.4 fails on that).
        if (!running.isFinished())
            running.cancel();
    });
    whenGitRunEnds(this, fetching, [this, walk, name](QFuture<FetchResult> finished) {
        if (walk->cancelled || gitRunWasCancelled(finished)) {
            releaseRemoteRun();
            endRun();
            showCancelled();
            return;
        }
        try {
            const FetchResult result = finished.result();
            if (result.kind == FetchResult::Kind::success)
                walk->total += result.updatedRefs;
        } catch (const std::exception &error) {
            walk->errors.append(name + QStringLiteral(": ") + describe(error));
        }
        fetchNext(walk);
    });
}

void GitFetchSheet::finishFetchAll(const QStringList &errors, qint64 total, qsizetype remoteCount)
{
    const QString lines = errors.join(QLatin1Char('\n'));
    if (!errors.isEmpty() && errors.size() == remoteCount) {
        showError(QStringLiteral("Failed to fetch from any remote:\n") + lines);
    } else if (!errors.isEmpty()) {
        showClosingAlert(QStringLiteral("Fetch Completed with Errors"),
                         QStringLiteral("Fetched from ") + QString::number(remoteCount - errors.size())
                             + QStringLiteral(" of ") + QString::number(remoteCount)
                             + QStringLiteral(" remotes.\nErrors:\n") + lines,
                         true);
    } else if (total != 0) {
        showSuccess(QStringLiteral("Updated ") + QString::number(total) + QStringLiteral(" reference(s) from ")
                    + QString::number(remoteCount) + QStringLiteral(" remote(s)"));
    } else {
        showSuccess(QStringLiteral("Already up to date with all remotes"));
    }
}

void GitFetchSheet::present(const GitRepositoryPtr &repository, QWidget *parentWindow,
                            CompletionHandler completion)
{
    GitOperationSheet::present(new GitFetchSheet, repository, parentWindow, std::move(completion));
}
