#pragma once

#include "workflows/ExecutionHistoryEntry.h"
#include "workflows/Workflow.h"
#include "workflows/WorkflowExecution.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <optional>

// The user's workflows and the history of their runs, one JSON file each under
// "Velmora/AI/Workflows" and "Velmora/AI/History". Safe across threads: a lock guards both lists
// and readers get copies. Files are written whole to a temporary name and renamed into place; a
// damaged file is skipped with a log line and left on disk; nothing stored is deleted at start.
class WorkflowStore : public QObject
{
    Q_OBJECT

public:
    static constexpr int historyLimit = 100;
    static inline const QString templatesInstalledKey = QStringLiteral("Velmora.AI.TemplatesInstalled");

    static WorkflowStore &shared();
    // Tests: the next `shared()` makes a new instance in the HOME of that moment.
    static void renewSharedForTesting();

    // A store over the two folders (empty: none, nothing stored); reads both and installs the
    // built-in templates when they were never installed.
    WorkflowStore(const QString &workflowsFolder, const QString &historyFolder, QObject *parent = nullptr);

    QList<Workflow> workflows() const;
    QList<ExecutionHistoryEntry> executionHistory() const;
    QString workflowsDirectory() const { return m_workflowsFolder; }
    QString historyDirectory() const { return m_historyFolder; }

    // Writes the workflow's file and puts it into the list. Throws WorkflowStoreError (no folder,
    // a name another workflow has, ignoring case, a failed write); the list is then unchanged.
    void save(const Workflow &workflow);
    // Deletes the workflow's file and removes it from the list; throws when the file stays.
    void remove(const Workflow &workflow);
    // The first workflow whose name matches ignoring case.
    std::optional<Workflow> findWorkflow(const QString &name) const;
    std::optional<Workflow> workflow(const QUuid &id) const;
    // Stores a finished run's summary (replacing an entry of the same run).
    void recordExecution(const WorkflowExecution &execution);

    void installDefaultTemplatesIfNeeded();
    void installDefaultTemplates();

signals:
    // Emitted on the thread that made the change.
    void workflowsChanged();
    void executionHistoryChanged();

private:
    void loadWorkflows();
    void deduplicateWorkflows();
    void loadExecutionHistory();

    QString m_workflowsFolder;
    QString m_historyFolder;
    mutable QMutex m_lock; // guards m_workflows and m_history
    QList<Workflow> m_workflows;
    QList<ExecutionHistoryEntry> m_history;
};
