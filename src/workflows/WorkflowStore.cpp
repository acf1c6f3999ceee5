/*
 * Keeps workflows and past runs in memory, backed by JSON files named after the ids of the
 * records. The constructor loads both lists before it installs the templates, because that step
 * looks for taken names in the loaded list and then goes through save. Changes reach the disk
 * first and the lists second, so a failed write throws and leaves memory as it was. m_lock guards
 * both lists, readers get copies, and signals go out after the lock is released, so a slot can
 * call back into the store. With an empty folder path, loading does nothing and writing throws.
 */
#include "workflows/WorkflowStore.h"

#include "logging/AppLogger.h"
#include "platform/AppPaths.h"
#include "platform/RenewableInstance.h"
#include "platform/SettingsStore.h"
#include "workflows/WorkflowJson.h"
#include "workflows/WorkflowStoreError.h"
#include "workflows/WorkflowTemplates.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>

#include <algorithm>

namespace {

// Only logs and does not throw, so a folder that cannot be listed or a template that cannot be
// saved does not keep the store from starting.
void logFailure(const QString &description, const QString &context)
{
    VLOG_FAILURE(PlatformError::generic(QStringLiteral("WorkflowStoreErrorDomain"), 1, description), context,
                 AppLogger::Category::General);
}

// The "*.json" files of a folder in listing order; nothing when it cannot be listed.
std::optional<QFileInfoList> jsonFiles(const QString &folder)
{
    QDir dir(folder);
    // entryInfoList gives an empty list for an unreadable folder too, which would look like a
    // folder without files; this test keeps the two apart.
    if (!dir.exists() || !dir.isReadable())
        return std::nullopt;
    // In the order of their names: a folder lists its files in no fixed order (on some file
    // systems a rewritten file moves), and records of equal dates keep the listing's order, so
    // an unsorted listing would shuffle them from one start to the next.
    QFileInfoList files;
    for (const QFileInfo &entry : dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name)) {
        // The suffix is what follows the last dot, and the comparison minds the case: a.b.json is
        // taken, a.JSON is not.
        if (entry.suffix() == QLatin1String("json"))
            files.append(entry);
    }
    return files;
}

void writeAtomically(const QString &path, const QByteArray &data)
{
    // QSaveFile writes to a temporary file and replaces the target only at commit, so a failure
    // part-way leaves the earlier file whole.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw WorkflowStoreError(WorkflowStoreError::Kind::WriteFailed, file.errorString());
    // Asked for before the data is written, so the text does not go into the file ahead of the
    // narrower access.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // A short write never reaches commit, and the unfinished temporary file is discarded with the
    // QSaveFile object.
    if (file.write(data) != data.size() || !file.commit())
        throw WorkflowStoreError(WorkflowStoreError::Kind::WriteFailed, file.errorString());
}

// Built from the id and not from the name, so a renamed workflow is written over its own file, and
// a name may hold characters that a file name cannot.
QString fileName(const QUuid &id)
{
    return WorkflowJson::uuidText(id) + QStringLiteral(".json");
}

void sortByModification(QList<Workflow> &workflows)
{
    // Newest first. The sort is stable because dates are stored to the whole second, so ties are
    // easily met, and tied workflows must keep their order.
    std::stable_sort(workflows.begin(), workflows.end(),
                     [](const Workflow &a, const Workflow &b) { return a.lastModifiedAt > b.lastModifiedAt; });
}

// Newest first; loadExecutionHistory relies on this when it cuts off the end of the list.
void sortByStart(QList<ExecutionHistoryEntry> &history)
{
    std::stable_sort(history.begin(), history.end(),
                     [](const ExecutionHistoryEntry &a, const ExecutionHistoryEntry &b) { return a.startedAt > b.startedAt; });
}

} // namespace

static RenewableInstance<WorkflowStore> &sharedStore()
{
    // Local to the function, so it is set up at the first call and does not depend on the order in
    // which globals are constructed.
    static RenewableInstance<WorkflowStore> instance([] {
        return new WorkflowStore(AppPaths::ensureDataFolder(QStringLiteral("AI/Workflows")),
                                 AppPaths::ensureDataFolder(QStringLiteral("AI/History")));
    });
    return instance;
}

WorkflowStore &WorkflowStore::shared() { return sharedStore().get(); }

void WorkflowStore::renewSharedForTesting() { sharedStore().renew(); }

WorkflowStore::WorkflowStore(const QString &workflowsFolder, const QString &historyFolder, QObject *parent)
    : QObject(parent), m_workflowsFolder(workflowsFolder), m_historyFolder(historyFolder)
{
    for (const QString &folder : {m_workflowsFolder, m_historyFolder}) {
        if (!folder.isEmpty())
            AppPaths::makePrivateFolder(folder);
    }
    // The order matters: deduplicateWorkflows reads the list that loadWorkflows fills, and the
    // templates are checked against it.
    loadWorkflows();
    deduplicateWorkflows();
    loadExecutionHistory();
    installDefaultTemplatesIfNeeded();
}

QList<Workflow> WorkflowStore::workflows() const
{
    // The copy is made while the lock is held, so later saves do not change the list that the
    // caller got.
    QMutexLocker lock(&m_lock);
    return m_workflows;
}

QList<ExecutionHistoryEntry> WorkflowStore::executionHistory() const
{
    QMutexLocker lock(&m_lock);
    return m_history;
}

void WorkflowStore::loadWorkflows()
{
    if (m_workflowsFolder.isEmpty())
        return;
    const std::optional<QFileInfoList> files = jsonFiles(m_workflowsFolder);
    // A folder that cannot be listed leaves the list in memory untouched and sends no signal,
    // while an empty folder goes on and publishes an empty list.
    if (!files) {
        logFailure(QStringLiteral("The folder %1 cannot be listed.").arg(m_workflowsFolder), QStringLiteral("Loading workflows"));
        return;
    }
    // Filled apart from m_workflows, so the lock is held for one assignment and not while files
    // are read.
    QList<Workflow> loaded;
    for (const QFileInfo &file : *files) {
        QFile input(file.filePath());
        if (!input.open(QIODevice::ReadOnly))
            continue;
        try {
            loaded.append(Workflow::fromJson(WorkflowJson::parseDocument(input.readAll())));
        } catch (const std::exception &error) {
            // Kept as it is for the user to mend; the others load.
            VLOG_WARNING(AppLogger::Category::General, QStringLiteral("Skipped a damaged workflow file %1: %2")
                                                           .arg(file.fileName(), QString::fromUtf8(error.what())));
        }
    }
    sortByModification(loaded);
    {
        QMutexLocker lock(&m_lock);
        m_workflows = loaded;
    }
    emit workflowsChanged();
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Loaded %1 workflows").arg(loaded.size()));
}

void WorkflowStore::deduplicateWorkflows()
{
    // Workflows that share a name are only reported: deleting one at start would lose the user's
    // work, and saving refuses a second workflow of a taken name.
    QHash<QString, QString> seen;
    for (const Workflow &workflow : workflows()) {
        // Names that differ only in case count as the same, as they do in save and findWorkflow:
        // "Backup" and "backup" share a key. Three workflows of one name give two warnings, since
        // the first only enters the key.
        const QString key = workflow.name.toLower();
        if (seen.contains(key))
            VLOG_WARNING(AppLogger::Category::General,
                         QStringLiteral("Two workflows share the name %1 (id: %2); both are kept")
                             .arg(workflow.name, WorkflowJson::uuidText(workflow.id)));
        else
            seen.insert(key, workflow.name);
    }
}

void WorkflowStore::loadExecutionHistory()
{
    if (m_historyFolder.isEmpty())
        return;
    const std::optional<QFileInfoList> files = jsonFiles(m_historyFolder);
    if (!files) {
        logFailure(QStringLiteral("The folder %1 cannot be listed.").arg(m_historyFolder),
                   QStringLiteral("Loading execution history"));
        return;
    }
    QList<ExecutionHistoryEntry> loaded;
    for (const QFileInfo &file : *files) {
        QFile input(file.filePath());
        if (!input.open(QIODevice::ReadOnly))
            continue;
        try {
            loaded.append(ExecutionHistoryEntry::fromJson(WorkflowJson::parseDocument(input.readAll())));
        } catch (const std::exception &error) {
            VLOG_WARNING(AppLogger::Category::General, QStringLiteral("Skipped a damaged run history file %1: %2")
                                                           .arg(file.fileName(), QString::fromUtf8(error.what())));
        }
    }
    // Must come before the cut below, which takes the entries from historyLimit onwards to be the
    // oldest. Were the limit 100, a list of 103 would lose the entries at 100, 101 and 102, both
    // their files and their places in memory.
    sortByStart(loaded);
    // The history keeps the newest runs only.
    for (qsizetype i = historyLimit; i < loaded.size(); ++i)
        QFile::remove(QDir(m_historyFolder).filePath(fileName(loaded[i].id)));
    // The test is needed because resize also grows a list: without it, a short history would be
    // padded with default entries.
    if (loaded.size() > historyLimit)
        loaded.resize(historyLimit);
    {
        QMutexLocker lock(&m_lock);
        m_history = loaded;
    }
    emit executionHistoryChanged();
}

void WorkflowStore::save(const Workflow &workflow)
{
    if (m_workflowsFolder.isEmpty())
        throw WorkflowStoreError(WorkflowStoreError::Kind::DirectoryNotFound);
    {
        QMutexLocker lock(&m_lock);
        const QString key = workflow.name.toLower();
        // Only a new clash is refused: two workflows that already share a name (both are kept at
        // start) can each still be saved under it.
        const bool keepsItsName = std::any_of(m_workflows.cbegin(), m_workflows.cend(), [&](const Workflow &w) {
            // Id and name must both match, so a rename is still checked: when A takes the name of
            // B, the stored A has another name, nothing matches here, and the loop below refuses
            // the save.
            return w.id == workflow.id && w.name.toLower() == key;
        });
        for (const Workflow &other : std::as_const(m_workflows)) {
            if (!keepsItsName && other.id != workflow.id && other.name.toLower() == key)
                throw WorkflowStoreError(WorkflowStoreError::Kind::DuplicateName, workflow.name);
        }
    }
    // Written without holding the lock, so readers do not wait for the disk. A throw here skips
    // both the list update and the signal.
    writeAtomically(QDir(m_workflowsFolder).filePath(fileName(workflow.id)), WorkflowJson::document(workflow.toJson()));
    {
        QMutexLocker lock(&m_lock);
        const auto existing = std::find_if(m_workflows.begin(), m_workflows.end(),
                                           [&](const Workflow &w) { return w.id == workflow.id; });
        if (existing != m_workflows.end())
            *existing = workflow;
        else
            m_workflows.prepend(workflow);
        // A replaced workflow may carry a new date and so belong elsewhere in the list. A new one
        // was put in front, and the stable sort keeps it ahead of others with the same date.
        sortByModification(m_workflows);
    }
    emit workflowsChanged();
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Saved workflow: ") + workflow.name);
}

void WorkflowStore::remove(const Workflow &workflow)
{
    if (m_workflowsFolder.isEmpty())
        throw WorkflowStoreError(WorkflowStoreError::Kind::DirectoryNotFound);
    QFile file(QDir(m_workflowsFolder).filePath(fileName(workflow.id)));
    // A file that is already gone is no error, so a workflow that is left only in memory can still
    // be removed.
    if (file.exists() && !file.remove())
        throw WorkflowStoreError(WorkflowStoreError::Kind::WriteFailed, file.errorString());
    {
        QMutexLocker lock(&m_lock);
        m_workflows.removeIf([&](const Workflow &w) { return w.id == workflow.id; });
    }
    emit workflowsChanged();
    VLOG_INFO(AppLogger::Category::General, QStringLiteral("Deleted workflow: ") + workflow.name);
}

std::optional<Workflow> WorkflowStore::findWorkflow(const QString &name) const
{
    const QString key = name.toLower();
    QMutexLocker lock(&m_lock);
    // The list is sorted newest first, so of two workflows that share a name the one modified last
    // is found.
    for (const Workflow &workflow : m_workflows) {
        if (workflow.name.toLower() == key)
            return workflow;
    }
    return std::nullopt;
}

std::optional<Workflow> WorkflowStore::workflow(const QUuid &id) const
{
    QMutexLocker lock(&m_lock);
    for (const Workflow &workflow : m_workflows) {
        if (workflow.id == id)
            return workflow;
    }
    return std::nullopt;
}

void WorkflowStore::recordExecution(const WorkflowExecution &execution)
{
    if (m_historyFolder.isEmpty())
        throw WorkflowStoreError(WorkflowStoreError::Kind::DirectoryNotFound);
    // The entry's id decides the file name and the place in the list, so recording the same id
    // again replaces the earlier entry in both.
    const ExecutionHistoryEntry entry = ExecutionHistoryEntry::fromExecution(execution);
    writeAtomically(QDir(m_historyFolder).filePath(fileName(entry.id)), WorkflowJson::document(entry.toJson()));
    {
        QMutexLocker lock(&m_lock);
        const auto existing = std::find_if(m_history.begin(), m_history.end(),
                                           [&](const ExecutionHistoryEntry &e) { return e.id == entry.id; });
        if (existing != m_history.end())
            *existing = entry;
        else
            m_history.prepend(entry);
        // Puts the entry in its place by start time: a long run may finish after one that started
        // later. The limit on the number of runs is applied at loading, not here.
        sortByStart(m_history);
    }
    emit executionHistoryChanged();
}

void WorkflowStore::installDefaultTemplatesIfNeeded()
{
    // The flag lives in the settings and not in the folder, so templates that the user has deleted
    // do not come back at the next start.
    if (SettingsStore::boolValue(templatesInstalledKey, false))
        return;
    installDefaultTemplates();
    // installDefaultTemplates catches and logs a failed save, so the flag is set even when a
    // template could not be written.
    SettingsStore::setValue(templatesInstalledKey, true);
}

void WorkflowStore::installDefaultTemplates()
{
    for (const Workflow &workflow : WorkflowTemplates::all()) {
        // A workflow of that name is the user's (perhaps an edited template): it stays as it is.
        if (findWorkflow(workflow.name)) {
            VLOG_DEBUG(AppLogger::Category::General,
                       QStringLiteral("Workflow template already exists, skipping: ") + workflow.name);
            continue;
        }
        // Caught inside the loop, so one template that fails does not keep the ones after it from
        // being installed.
        try {
            save(workflow);
            VLOG_INFO(AppLogger::Category::General, QStringLiteral("Installed workflow template: ") + workflow.name);
        } catch (const std::exception &error) {
            logFailure(describeError(error), QStringLiteral("Installing template: ") + workflow.name);
        }
    }
}
