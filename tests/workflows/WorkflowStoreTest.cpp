/*
 * Checks how WorkflowStore keeps workflows and run history as JSON files, mainly across restarts.
 * A restart is played by destroying one store and opening another on the same folders, so whatever
 * the second one shows must have come from disk. Several tests write files by hand to reach states
 * that save() refuses or can't arrange, such as two workflows of one name or a given order of
 * writing. Apart from the test of the templates and the one without folders, the tests set the
 * flag for installed templates before opening a store, so that they begin with no workflows.
 */
#include "workflows/WorkflowJson.h"
#include "workflows/WorkflowStore.h"
#include "workflows/WorkflowStoreError.h"

#include "platform/SettingsStore.h"
#include "support/SmallTmpfs.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Both folders lie in the temporary home and outlive any single store, which is what lets one test
// open several stores in turn.
class WorkflowStoreTest : public TempHomeTest
{
protected:
    QString workflowsFolder() const { return tempHome.dataHome() + QStringLiteral("/Velmora/AI/Workflows"); }
    QString historyFolder() const { return tempHome.dataHome() + QStringLiteral("/Velmora/AI/History"); }
    // Each call builds a new store that reads the folders afresh. Let the earlier store go out of
    // scope first where the test means a restart.
    std::unique_ptr<WorkflowStore> open() const
    {
        return std::make_unique<WorkflowStore>(workflowsFolder(), historyFolder());
    }
    QStringList names(const WorkflowStore &store) const
    {
        QStringList list;
        for (const Workflow &workflow : store.workflows())
            list.append(workflow.name);
        return list;
    }
};

} // namespace

TEST_F(WorkflowStoreTest, TemplatesAreInstalledOnceAndNeverReplaceTheUsersCopy)
{
    {
        // The inner scope ends this store before the next one opens, so the edit and the removal
        // can only be seen again through the files and the flag.
        auto store = open();
        EXPECT_EQ(names(*store), (QStringList{QStringLiteral("Daily Backup"), QStringLiteral("Create Feature Branch"),
                                              QStringLiteral("Quick Commit"), QStringLiteral("Release Automation")}));
        EXPECT_TRUE(SettingsStore::boolValue(WorkflowStore::templatesInstalledKey, false));
        EXPECT_EQ(QDir(workflowsFolder()).entryList({QStringLiteral("*.json")}).size(), 4);
        // The user edits one template and deletes another.
        Workflow quick = *store->findWorkflow(QStringLiteral("quick commit"));
        // The lookup ignores case: "quick commit" found "Quick Commit". It gave a copy, so the
        // edit counts only once it is saved.
        quick.description = QStringLiteral("mine");
        store->save(quick);
        store->remove(*store->findWorkflow(QStringLiteral("Daily Backup")));
    }
    auto again = open();
    // Four templates less the deleted one. The flag is set, so the deleted one isn't brought back.
    EXPECT_EQ(again->workflows().size(), 3);
    EXPECT_EQ(again->findWorkflow(QStringLiteral("Quick Commit"))->description, QStringLiteral("mine"));

    // Even when the flag is lost, only missing templates come back and the edited copy stays.
    SettingsStore::remove(WorkflowStore::templatesInstalledKey);
    auto reinstalled = open();
    // With the flag gone, the missing template is installed again: 3 + 1 = 4. "Quick Commit" is
    // still present, so it isn't written over.
    EXPECT_EQ(reinstalled->workflows().size(), 4);
    EXPECT_EQ(reinstalled->findWorkflow(QStringLiteral("Quick Commit"))->description, QStringLiteral("mine"));
}

TEST_F(WorkflowStoreTest, SavedWorkflowsComeBackAfterARestartAndNamesStayUnique)
{
    SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
    Workflow first = Workflow::make();
    first.name = QStringLiteral("Tidy");
    // Files keep dates to the whole second.
    first.createdAt = QDateTime::fromSecsSinceEpoch(first.createdAt.toSecsSinceEpoch(), QTimeZone::utc());
    // Both dates need whole seconds, because the workflow read back is compared with this one as a
    // whole, dates included.
    first.lastModifiedAt = first.createdAt;
    first.steps.append(WorkflowStep::make(QStringLiteral("list_files"), QStringLiteral("list_files"), 1));
    {
        auto store = open();
        EXPECT_TRUE(store->workflows().isEmpty());
        store->save(first);
        Workflow clash = Workflow::make();
        // Differs from "Tidy" by case only and has an id of its own, so it counts as a second
        // workflow of the same name.
        clash.name = QStringLiteral("TIDY");
        try {
            store->save(clash);
            FAIL() << "a second workflow of a taken name was saved";
        } catch (const WorkflowStoreError &error) {
            EXPECT_EQ(error.kind(), WorkflowStoreError::Kind::DuplicateName);
        }
        first.description = QStringLiteral("renamed in place");
        store->save(first); // the same workflow again is no clash
        // The file is named after the id, not the name, so a rename doesn't move it. Neither the
        // group nor others may read it.
        QFile file(QDir(workflowsFolder()).filePath(WorkflowJson::uuidText(first.id) + QStringLiteral(".json")));
        EXPECT_EQ(file.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), QFileDevice::Permissions());
    }
    // A damaged file and a file of another name stay on disk; the others load.
    QFile damaged(QDir(workflowsFolder()).filePath(QStringLiteral("broken.json")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // JSON cut off in the middle, so it can't be parsed. The store has to pass over it without
    // dropping the good file and without deleting it.
    damaged.write("{\"id\": ");
    damaged.close();
    auto store = open();
    ASSERT_EQ(store->workflows().size(), 1);
    EXPECT_EQ(store->workflows()[0], first);
    EXPECT_TRUE(QFileInfo::exists(damaged.fileName()));
}

TEST_F(WorkflowStoreTest, DuplicateNamesFoundAtStartAreKept)
{
    SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
    QDir().mkpath(workflowsFolder());
    // The files are written directly because save() would refuse the second name. Each has its own
    // id and so its own file; the QFile closes at the end of each turn, before the store reads the
    // folder.
    for (const char *name : {"Deploy", "deploy"}) {
        Workflow workflow = Workflow::make();
        workflow.name = QString::fromLatin1(name);
        QFile file(QDir(workflowsFolder()).filePath(WorkflowJson::uuidText(workflow.id) + QStringLiteral(".json")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(WorkflowJson::document(workflow.toJson()));
    }
    auto store = open();
    EXPECT_EQ(store->workflows().size(), 2);
    EXPECT_EQ(QDir(workflowsFolder()).entryList({QStringLiteral("*.json")}).size(), 2);

    // Each can still be saved after an edit under the name it has; renaming one onto a taken name
    // is a new clash and is refused, and nothing is stored then.
    for (Workflow workflow : store->workflows()) {
        workflow.description = QStringLiteral("edited");
        EXPECT_NO_THROW(store->save(workflow)) << workflow.name.toStdString();
    }
    Workflow renamed = store->workflows().first();
    // Either name may come first. "Deploy" becomes "DEPLOY" and "deploy" becomes "Deploy", so the
    // spelling always changes while the name stays the same without regard to case. In the second
    // case it is exactly the other workflow's name, and the save is still accepted.
    renamed.name = renamed.name == QLatin1String("Deploy") ? QStringLiteral("DEPLOY") : QStringLiteral("Deploy");
    EXPECT_NO_THROW(store->save(renamed)) << "another spelling of the name it already has";
    Workflow other = Workflow::make();
    other.name = QStringLiteral("Ship");
    store->save(other);
    // Changes only the test's copy. The refused save must leave the stored one alone, which is why
    // the store is asked for it by id below and still answers "Ship".
    other.name = QStringLiteral("deploy");
    try {
        store->save(other);
        FAIL() << "a rename onto a taken name was saved";
    } catch (const WorkflowStoreError &error) {
        EXPECT_EQ(error.kind(), WorkflowStoreError::Kind::DuplicateName);
    }
    EXPECT_EQ(store->workflow(other.id)->name, QStringLiteral("Ship"));
}

// The limit takes effect when a store opens, not while runs are recorded: 130 runs stay listed in
// the session that made them, and the next start keeps 100 and deletes the files of the rest.
TEST_F(WorkflowStoreTest, HistoryKeepsTheNewestHundredRuns)
{
    SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
    QList<QUuid> ids;
    {
        auto store = open();
        const QDateTime base = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < 130; ++i) {
            WorkflowExecution run;
            run.id = QUuid::createUuid();
            run.workflowId = QUuid::createUuid();
            run.workflowName = QStringLiteral("Run %1").arg(i);
            run.state = ExecutionState::Completed;
            // A second apart, so every run has its own place in the order and run 129 is the
            // newest.
            run.startedAt = base.addSecs(i);
            run.completedAt = run.startedAt.addSecs(1);
            store->recordExecution(run);
            ids.append(run.id);
        }
        // Recording the same run again replaces its entry.
        WorkflowExecution again;
        // The id alone decides that this is the same run. It also keeps the start time of run 129
        // and so stays at the head of the list, now as Failed, and the count stays at 130.
        again.id = ids.last();
        again.workflowName = QStringLiteral("Run 129");
        again.state = ExecutionState::Failed;
        again.startedAt = base.addSecs(129);
        store->recordExecution(again);
        EXPECT_EQ(store->executionHistory().size(), 130);
        EXPECT_EQ(store->executionHistory()[0].state, ExecutionState::Failed);
    }
    auto store = open();
    const QList<ExecutionHistoryEntry> history = store->executionHistory();
    ASSERT_EQ(history.size(), 100);
    EXPECT_EQ(history.first().id, ids.last());
    // Of runs 0 to 129 the newest hundred are 30 to 129. So run 30 is the last one kept, and run
    // 29 the first whose file must be gone.
    EXPECT_EQ(history.last().id, ids[30]);
    EXPECT_EQ(QDir(historyFolder()).entryList({QStringLiteral("*.json")}).size(), 100);
    EXPECT_FALSE(QFileInfo::exists(QDir(historyFolder()).filePath(WorkflowJson::uuidText(ids[29]) + QStringLiteral(".json"))));
}

// A store made without folders can be built and lists nothing; only saving fails, with an error
// that tells the user why.
TEST_F(WorkflowStoreTest, WithoutAFolderNothingIsStored)
{
    WorkflowStore store{QString(), QString()};
    EXPECT_TRUE(store.workflows().isEmpty());
    try {
        store.save(Workflow::make());
        FAIL();
    } catch (const WorkflowStoreError &error) {
        EXPECT_EQ(error.localizedDescription(), QStringLiteral("Workflow storage directory not found"));
    }
}

TEST_F(WorkflowStoreTest, WorkflowsChangedInTheSameSecondComeBackInOneOrderAtEveryStart)
{
    // Equal dates keep the listing's order, and a folder lists files in no fixed order: tmpfs
    // lists the newest entry first, so rewriting a file moves it. Written in either order, the
    // files come back newest first and, within a second, in one order.
    SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
    const QString folder = tempHome.home() + QStringLiteral("/tmpfs");
    SmallTmpfs tmpfs(folder, "1M");
    if (!tmpfs.isMounted())
        GTEST_SKIP() << "mounting a tmpfs needs root";
    const QString workflowsFolder = folder + QStringLiteral("/Workflows");
    // Hides the fixture's open() within this test, so that the workflows are read from the tmpfs.
    // The history stays in the usual folder.
    const auto open = [&] { return std::make_unique<WorkflowStore>(workflowsFolder, historyFolder()); };
    const QDateTime second = QDateTime(QDate(2026, 3, 1), QTime(12, 0, 0), QTimeZone::utc());
    QList<Workflow> workflows;
    for (const char *name : {"gamma", "Beta", "alpha", "Newest"}) {
        Workflow workflow = Workflow::make();
        workflow.name = QString::fromLatin1(name);
        workflow.createdAt = second;
        // Three workflows share one second and only "Newest" is later, so the date settles the
        // first place and says nothing about the other three.
        workflow.lastModifiedAt = workflow.name == QLatin1String("Newest") ? second.addSecs(1) : second;
        workflows.append(workflow);
    }
    QStringList orders;
    for (const bool reversed : {false, true}) {
        // The folder is emptied and made anew in each round, so its listing depends only on the
        // order in which this round writes.
        QDir(workflowsFolder).removeRecursively();
        QDir().mkpath(workflowsFolder);
        QList<Workflow> written = workflows;
        if (reversed)
            std::reverse(written.begin(), written.end());
        // Both rounds write the same workflows with the same ids, hence the same file names and
        // contents; only the sequence differs.
        for (const Workflow &workflow : written) {
            QFile file(QDir(workflowsFolder).filePath(WorkflowJson::uuidText(workflow.id) + QStringLiteral(".json")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(WorkflowJson::document(workflow.toJson()));
        }
        const QStringList shown = names(*open());
        // Stops the test if a file didn't load, before first() is called on a list that may be
        // empty.
        ASSERT_EQ(shown.size(), 4);
        EXPECT_EQ(shown.first(), QStringLiteral("Newest"));
        EXPECT_EQ(names(*open()), shown) << "a second start";
        orders.append(shown.join(QLatin1Char(',')));
    }
    // Which of the three equal ones comes first is left open; the check is that both rounds agree.
    EXPECT_EQ(orders[0], orders[1]) << "the order files were written in decided the list";
}
