/*
 * Exercises the workflow editing sheet through simulated clicks, typing and drags, and compares
 * three places with each other: the widgets, the workflow the sheet holds, and what reached the
 * store or its files. The fixture gives each test a scripted alert presenter and a store in a
 * temporary home. Tests that expect a question queue its answer before the input that raises it. A
 * sheet made by open() is tracked by a pointer that turns null when the sheet is destroyed, which
 * is how tests and teardown tell a closed sheet from an open one. Small helpers turn table rows
 * and steps into plain strings, so that an order or a numbering is checked in one comparison.
 */
#include "workflows/WorkflowStore.h"
#include "workflows/ui/StepParametersView.h"
#include "workflows/ui/StepTableCellView.h"
#include "workflows/ui/VariableTableCellView.h"
#include "workflows/ui/WorkflowBuilderSheet.h"

#include "platform/SettingsStore.h"
#include "platform/ui/ElidedLabel.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"
#include "support/UserInput.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// The sheet is given a raw pointer to the store, so a sheet that is still alive at the end of a
// test has to go before the store does; TearDown sees to that order.
class WorkflowBuilderSheetTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // The presenter is reached through the address of a reference; the fixture does not own it
        // and must not delete it.
        alerts = &ScriptedAlertPresenter::installNew();
        // The flag is set before the store is constructed because tests count on a folder that
        // starts without workflows, for example when storedFiles() is expected to be empty or to
        // hold one file.
        SettingsStore::setValue(WorkflowStore::templatesInstalledKey, true);
        store = std::make_unique<WorkflowStore>(folder(), tempHome.dataHome() + QStringLiteral("/history"));
    }

    QString folder() const { return tempHome.dataHome() + QStringLiteral("/workflows"); }
    // A folder that does not exist yet lists as empty, so this also works before the first save.
    QStringList storedFiles() const { return QDir(folder()).entryList({QStringLiteral("*.json")}); }

    // The sheet shown in a window of its own and holding the keyboard, as a user meets it.
    WorkflowBuilderSheet *open(const std::optional<Workflow> &workflow = std::nullopt, WorkflowStore *in = nullptr)
    {
        // A test can pass its own store to provoke failures; a null `in` falls back to the
        // fixture's store.
        auto *sheet = new WorkflowBuilderSheet(workflow, in ? in : store.get());
        sheet->showAsWindow();
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void.
        EXPECT_TRUE(UserInput::activate(sheet));
        // From here guard follows this sheet and no longer the one opened before it.
        guard = sheet;
        return sheet;
    }

    void TearDown() override
    {
        // Null when the sheet has already been destroyed, by the test itself or through closing,
        // so nothing is deleted twice.
        if (guard)
            delete guard.data();
        QCoreApplication::processEvents();
    }

    // Despite its name this saves nothing: it builds a workflow in memory, and a test that wants
    // it in the store calls save() itself. Steps all use the tool list_files and are numbered from
    // 1, so the names A, B, C get the orders 1, 2, 3.
    static Workflow stored(const char *name, QStringList stepNames)
    {
        Workflow w = Workflow::make();
        w.name = QString::fromLatin1(name);
        qint64 order = 1;
        for (const QString &step : stepNames)
            w.steps.append(WorkflowStep::make(step, QStringLiteral("list_files"), order++));
        return w;
    }

    // The texts the steps table shows, "1. name" per row.
    static QStringList shownSteps(WorkflowBuilderSheet *sheet)
    {
        QStringList rows;
        for (int row = 0; row < sheet->stepsTableView()->rowCount(); ++row) {
            auto *cell = qobject_cast<StepTableCellView *>(sheet->stepsTableView()->cellWidget(row, 0));
            // A row without the expected cell widget gives an empty string, so the comparison
            // fails with a readable list instead of a crash. The full text is read because a label
            // that elides may draw less than it holds.
            rows << (cell ? cell->orderLabel()->text() + QLatin1Char(' ') + cell->nameLabel()->fullText() : QString());
        }
        return rows;
    }
    // Pairs each step's own order number with its name, in list order. The number comes from the
    // step and not from its position, so a renumbering that was left out shows up: without it,
    // removing the second of three steps would give "1 ..." and "3 ...".
    static QStringList orders(const Workflow &w)
    {
        QStringList list;
        for (const WorkflowStep &step : w.steps)
            list << QString::number(step.order) + QLatin1Char(' ') + step.name;
        return list;
    }

    // Picks the tool from the menu of the add button, with the mouse.
    static void addStepWithTool(WorkflowBuilderSheet *sheet, const QString &tool)
    {
        UserInput::click(sheet->addStepButton());
        // The menu is waited for, since it need not be up when the click returns. A failed ASSERT
        // here leaves only this helper; the calling test goes on and fails at its own checks.
        ASSERT_TRUE(waitUntil([sheet] { return sheet->toolMenu() && sheet->toolMenu()->isVisible(); }));
        QMenu *menu = sheet->toolMenu();
        QAction *item = nullptr;
        for (QAction *action : menu->actions())
            if (action->text() == tool)
                item = action;
        // Without this check a tool name that the menu lacks would pass a null action to
        // actionGeometry().
        ASSERT_TRUE(item) << tool.toStdString();
        UserInput::click(menu, menu->actionGeometry(item).center());
        // Waits until the sheet has let go of the menu, so that the next call cannot mistake the
        // old menu for its own.
        ASSERT_TRUE(waitUntil([sheet] { return !sheet->toolMenu(); }));
        // The keyboard goes back to the sheet once the menu is gone (the offscreen platform
        // leaves that to us).
        ASSERT_TRUE(UserInput::activate(sheet));
    }

    // A drag carrying `text` dropped on the steps table above row `proposed` (the rows' count:
    // below the last row). What a drag of a row carries is the sheet's own drag data.
    static bool drop(WorkflowBuilderSheet *sheet, const QString &text, int proposed)
    {
        // The table must hold at least one row, because the drop point is measured from a row's
        // rectangle. Returns whether the drop event was accepted.
        QTableWidget *table = sheet->stepsTableView();
        QPoint at;
        if (proposed < table->rowCount()) {
            const QRect row = table->visualRect(table->model()->index(proposed, 0));
            // A quarter of the way down is in the row's upper half, which stands for the gap above
            // it. In a row 40 pixels high that is 10 pixels below its top.
            at = QPoint(row.center().x(), row.top() + row.height() / 4);
        } else {
            const QRect last = table->visualRect(table->model()->index(table->rowCount() - 1, 0));
            // Ten pixels below the last row is empty viewport, which means the end of the list.
            at = QPoint(last.center().x(), last.bottom() + 10);
        }
        // The data can live on the stack because sendEvent() delivers at once; all three events
        // are handled before the function returns.
        QMimeData data;
        data.setText(text);
        // Enter, move and drop are sent in the order of a real drag, so the table's drag handling
        // runs from its start. They go to the viewport, which is the widget that receives drag
        // events in an item view.
        QDragEnterEvent enter(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &enter);
        QDragMoveEvent move(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &move);
        QDropEvent dropped(at, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(table->viewport(), &dropped);
        return dropped.isAccepted();
    }

    ScriptedAlertPresenter *alerts = nullptr;
    std::unique_ptr<WorkflowStore> store;
    // A QPointer, so it becomes null by itself when the sheet is destroyed.
    QPointer<WorkflowBuilderSheet> guard;
};

} // namespace

// What counts is whether the store holds the workflow, not whether one was passed in: "Elsewhere"
// keeps its name in the field, yet it is titled as new and has no delete button.
TEST_F(WorkflowBuilderSheetTest, NewAndStoredWorkflowsGetTheirTitleAndDeleteButton)
{
    Workflow kept = stored("Kept", {QStringLiteral("List")});
    store->save(kept);
    Workflow unknown = stored("Elsewhere", {QStringLiteral("List")});
    const struct {
        const char *label;
        std::optional<Workflow> given;
        const char *title;
        bool hasDelete;
        const char *name;
    } cases[] = {
        {"nothing", std::nullopt, "New Workflow", false, "New Workflow"},
        {"a workflow the store does not hold", unknown, "New Workflow", false, "Elsewhere"},
        {"a stored workflow", kept, "Edit Workflow", true, "Kept"},
    };
    for (const auto &c : cases) {
        WorkflowBuilderSheet *sheet = open(c.given);
        EXPECT_EQ(sheet->titleLabel()->text(), c.title) << c.label;
        EXPECT_EQ(sheet->deleteButton() != nullptr, c.hasDelete) << c.label;
        EXPECT_EQ(sheet->nameField()->text(), c.name) << c.label;
        EXPECT_EQ(sheet->categoryPopup()->currentText(), "Custom") << c.label;
        // Each round removes its sheet, so the next one opens alone and is the one guard follows.
        delete sheet;
    }
}

TEST_F(WorkflowBuilderSheetTest, SavingAnInvalidWorkflowShowsTheValidationErrorAndStoresNothing)
{
    const struct {
        // Null leaves the name field alone. The default name is valid, so the first case reports
        // just the missing step; with spaces typed and no step, both messages appear, the name's
        // first, joined by a line break.
        const char *typedName;
        bool withStep;
        const char *message;
    } cases[] = {
        {nullptr, false, "Workflow must have at least one step"},
        {"   ", false, "Workflow name cannot be empty\nWorkflow must have at least one step"},
        {"   ", true, "Workflow name cannot be empty"},
    };
    for (const auto &c : cases) {
        WorkflowBuilderSheet *sheet = open();
        if (c.typedName) {
            sheet->nameField()->setFocus();
            sheet->nameField()->selectAll();
            UserInput::type(QString::fromLatin1(c.typedName));
        }
        if (c.withStep)
            addStepWithTool(sheet, QStringLiteral("list_files"));
        bool saved = false;
        // The flag is captured by reference, which holds because the sheet is deleted in the same
        // round, before the flag goes out of scope.
        QObject::connect(sheet, &WorkflowBuilderSheet::saved, [&saved](const Workflow &) { saved = true; });
        // Alerts add up over the rounds, so each round checks for exactly one more than before.
        // This also makes sure that back() below is this round's alert.
        const size_t before = alerts->shown().size();
        UserInput::click(sheet->saveButton());
        ASSERT_EQ(alerts->shown().size(), before + 1) << c.message;
        const AlertPresenter::Alert &alert = alerts->shown().back();
        EXPECT_EQ(alert.title, "Validation Error");
        EXPECT_EQ(alert.message, c.message);
        EXPECT_EQ(alert.style, AlertPresenter::Style::Warning);
        EXPECT_EQ(alert.parentWindow, sheet) << "the alert is modal on the sheet";
        EXPECT_FALSE(saved);
        EXPECT_TRUE(sheet->isVisible()) << "the sheet stays open with its values";
        if (c.typedName) {
            EXPECT_EQ(sheet->workflow().name, "") << "a name of spaces becomes empty";
        }
        delete sheet;
    }
    // Checked once after the loop, so it covers the rounds together.
    EXPECT_TRUE(storedFiles().isEmpty());
}

// Order numbers have to stay 1 to n without gaps. Removing list_files from position 2 moves
// git_status from 3 to 2, and the step added next then gets 3.
TEST_F(WorkflowBuilderSheetTest, StepsComeFromTheToolMenuAndRemovingRenumbers)
{
    WorkflowBuilderSheet *sheet = open();
    for (const char *tool : {"create_folder", "list_files", "git_status"})
        addStepWithTool(sheet, QString::fromLatin1(tool));
    EXPECT_EQ(shownSteps(sheet), (QStringList{"1. create_folder", "2. list_files", "3. git_status"}));
    auto *cell = qobject_cast<StepTableCellView *>(sheet->stepsTableView()->cellWidget(0, 0));
    EXPECT_EQ(cell->toolLabel()->fullText(), "create_folder");
    EXPECT_EQ(sheet->workflow().steps[0].toolId, "create_folder");
    EXPECT_TRUE(sheet->workflow().steps[0].parameters.empty());

    EXPECT_FALSE(sheet->removeStepButton()->isEnabled()) << "nothing selected yet";
    QTableWidget *table = sheet->stepsTableView();
    UserInput::click(table->viewport(), table->visualRect(table->model()->index(1, 0)).center());
    EXPECT_TRUE(sheet->removeStepButton()->isEnabled());
    UserInput::click(sheet->removeStepButton());
    EXPECT_EQ(orders(sheet->workflow()), (QStringList{"1 create_folder", "2 git_status"}));
    EXPECT_EQ(shownSteps(sheet), (QStringList{"1. create_folder", "2. git_status"}));

    addStepWithTool(sheet, QStringLiteral("git_log"));
    EXPECT_EQ(orders(sheet->workflow()), (QStringList{"1 create_folder", "2 git_status", "3 git_log"}));
}

TEST_F(WorkflowBuilderSheetTest, DraggingAStepRowReordersAndRenumbers)
{
    // `dragged` is the source row as text, and `proposed` is the gap to drop into, counted before
    // the row is taken out. Dragging 0 to gap 2 takes A out, which shifts C to index 1, so A lands
    // at index 1: B, A, C. Row 1 dropped on gap 1 or 2 stays where it is. A leading plus sign is
    // accepted, while a row out of range, a decimal, a leading space, an empty text and a number
    // too large for an integer are refused.
    const struct {
        const char *dragged;
        int proposed;
        bool accepted;
        QStringList after;
    } cases[] = {
        {"0", 2, true, {"1 B", "2 A", "3 C"}},
        {"2", 0, true, {"1 C", "2 A", "3 B"}},
        {"0", 3, true, {"1 B", "2 C", "3 A"}},
        {"1", 1, true, {"1 A", "2 B", "3 C"}},
        {"1", 2, true, {"1 A", "2 B", "3 C"}},
        {"+1", 0, true, {"1 B", "2 A", "3 C"}},
        {"3", 0, false, {"1 A", "2 B", "3 C"}},
        {"-1", 0, false, {"1 A", "2 B", "3 C"}},
        {"1.0", 0, false, {"1 A", "2 B", "3 C"}},
        {" 1", 0, false, {"1 A", "2 B", "3 C"}},
        {"", 0, false, {"1 A", "2 B", "3 C"}},
        {"99999999999999999999", 0, false, {"1 A", "2 B", "3 C"}},
    };
    for (const auto &c : cases) {
        Workflow w = stored("Order", {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        // Set back by a day so that an edit's new time is clearly later; with the current time, an
        // edit within the same clock tick could look like no change.
        w.lastModifiedAt = QDateTime::currentDateTime().addDays(-1);
        WorkflowBuilderSheet *sheet = open(w);
        EXPECT_EQ(drop(sheet, QString::fromLatin1(c.dragged), c.proposed), c.accepted) << c.dragged << " to " << c.proposed;
        EXPECT_EQ(orders(sheet->workflow()), c.after) << c.dragged << " to " << c.proposed;
        QStringList shown;
        // Turns the form of orders() into that of shownSteps(): "1 B" becomes "1. B".
        for (const QString &row : c.after)
            shown << row.section(QLatin1Char(' '), 0, 0) + QStringLiteral(". ") + row.section(QLatin1Char(' '), 1);
        EXPECT_EQ(shownSteps(sheet), shown) << c.dragged << " to " << c.proposed;
        // A drop in place still counts as an edit; a refused one changes nothing.
        EXPECT_EQ(sheet->workflow().lastModifiedAt > w.lastModifiedAt, c.accepted) << c.dragged;
        delete sheet;
    }

    // What a row's drag carries is its index, and that drops back where asked.
    WorkflowBuilderSheet *sheet = open(stored("Order", {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}));
    // The caller owns the drag data, hence the unique_ptr. Calling acceptStepDrop() directly
    // leaves out the drag events and the pixel positions that drop() depends on.
    std::unique_ptr<QMimeData> carried(sheet->stepDragData(2));
    EXPECT_EQ(carried->text(), "2");
    EXPECT_TRUE(sheet->acceptStepDrop(carried.get(), 0));
    EXPECT_EQ(orders(sheet->workflow()), (QStringList{"1 C", "2 A", "3 B"}));
}

// A new variable is numbered by the count after adding, not by the highest number in use. With
// variable1 and variable2, removing the first leaves one, so the next is number 2 again and two
// variables share a name.
TEST_F(WorkflowBuilderSheetTest, VariablesAreAddedWithNumberedNamesAndRemoved)
{
    WorkflowBuilderSheet *sheet = open();
    UserInput::click(sheet->addVariableButton());
    UserInput::click(sheet->addVariableButton());
    ASSERT_EQ(sheet->variablesTableView()->rowCount(), 2);
    auto *cell = qobject_cast<VariableTableCellView *>(sheet->variablesTableView()->cellWidget(1, 0));
    EXPECT_EQ(cell->nameLabel()->fullText(), "variable2");
    EXPECT_EQ(cell->typeLabel()->text(), "Text");
    EXPECT_FALSE(cell->requiredBadge()->isHidden());
    // The name is drawn whole, the badge just after it.
    QCoreApplication::processEvents();
    // The label must be at least as wide as its text in its own font, otherwise the name would be
    // cut short.
    EXPECT_GE(cell->nameLabel()->width(), cell->nameLabel()->fontMetrics().horizontalAdvance(QStringLiteral("variable2")));
    EXPECT_NEAR(cell->requiredBadge()->x(), cell->nameLabel()->geometry().right(), 4);

    QTableWidget *table = sheet->variablesTableView();
    UserInput::click(table->viewport(), table->visualRect(table->model()->index(0, 0)).center());
    UserInput::click(sheet->removeVariableButton());
    ASSERT_EQ(table->rowCount(), 1);
    // The row that took the removed one's place is selected, ready for another removal.
    EXPECT_TRUE(sheet->removeVariableButton()->isEnabled());
    // Clearing the selection in the table itself shows that the button follows the selection and
    // not just clicks on rows.
    table->clearSelection();
    EXPECT_FALSE(sheet->removeVariableButton()->isEnabled());
    UserInput::click(sheet->addVariableButton());
    QStringList names;
    for (const WorkflowVariable &variable : sheet->workflow().variables)
        names << variable.name;
    EXPECT_EQ(names, (QStringList{"variable2", "variable2"})) << "the count names a new variable, as before";
}

TEST_F(WorkflowBuilderSheetTest, SaveAndRunRunsExactlyWhatWasSaved)
{
    Workflow w = stored("Release", {QStringLiteral("Status")});
    // An argument set outside the sheet, to show that it survives editing other fields and saving.
    w.steps[0].parameters[QStringLiteral("path")] = ParameterValue::literal(QStringLiteral("kept"));
    store->save(w);
    WorkflowBuilderSheet *sheet = open(w);
    QStringList calls;
    std::optional<Workflow> ran;
    QObject::connect(sheet, &WorkflowBuilderSheet::saved,
                     [&](const Workflow &saved) { calls << QStringLiteral("save ") + saved.name; });
    // Both handlers write to one list, which makes the order checkable: the save has to be
    // announced before the run is requested.
    QObject::connect(sheet, &WorkflowBuilderSheet::runRequested, [&](const Workflow &saved) {
        calls << QStringLiteral("run ") + saved.name;
        ran = saved;
    });
    sheet->nameField()->setFocus();
    sheet->nameField()->selectAll();
    // The spaces around the name are trimmed on saving, so both signals carry "Release 2".
    UserInput::type(QStringLiteral("  Release 2  "));
    addStepWithTool(sheet, QStringLiteral("git_log"));
    sheet->categoryPopup()->setCurrentIndex(2);
    UserInput::click(sheet->runButton());

    EXPECT_EQ(calls, (QStringList{"save Release 2", "run Release 2"}));
    ASSERT_TRUE(ran);
    // Compared with what the store returns for the same id, so a run started from an unsaved or
    // differing copy would fail here.
    EXPECT_EQ(*ran, *store->workflow(w.id)) << "the run gets the stored workflow";
    EXPECT_EQ(ran->category, WorkflowCategory::Release);
    EXPECT_EQ(orders(*ran), (QStringList{"1 Status", "2 git_log"}));
    EXPECT_EQ(ran->steps[0].parameters.at(QStringLiteral("path")).text, "kept") << "fields the sheet shows not stay";
    // Accepts either outcome of closing, a destroyed sheet or a hidden one; guard is tested for
    // null first so that a destroyed sheet is not touched.
    EXPECT_TRUE(waitUntil([this] { return guard.isNull() || !guard->isVisible(); }));

    // Without a run callback Save & Run saves and closes.
    WorkflowBuilderSheet *second = open();
    addStepWithTool(second, QStringLiteral("list_files"));
    UserInput::click(second->runButton());
    // The name was not edited, so the workflow is stored under the default one.
    EXPECT_TRUE(store->findWorkflow(QStringLiteral("New Workflow")));
    EXPECT_TRUE(waitUntil([this] { return guard.isNull() || !guard->isVisible(); }));
}

TEST_F(WorkflowBuilderSheetTest, ReturnSavesAndEscapeClosesWithoutSaving)
{
    WorkflowBuilderSheet *sheet = open();
    addStepWithTool(sheet, QStringLiteral("list_files"));
    sheet->nameField()->setFocus();
    // Queued before the key press, because the question is raised while Escape is being handled.
    alerts->answer(0); // "Discard"
    UserInput::key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return guard.isNull() || !guard->isVisible(); }));
    EXPECT_TRUE(storedFiles().isEmpty());
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, "Discard Changes?");

    sheet = open();
    addStepWithTool(sheet, QStringLiteral("list_files"));
    sheet->nameField()->setFocus();
    sheet->nameField()->selectAll();
    // The default name was selected first, so the typed text replaces it instead of being added to
    // it.
    UserInput::type(QStringLiteral("Typed"));
    UserInput::key(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([this] { return guard.isNull() || !guard->isVisible(); }));
    EXPECT_TRUE(store->findWorkflow(QStringLiteral("Typed")));
}

TEST_F(WorkflowBuilderSheetTest, AStoreThatCannotSaveShowsItsErrorAndKeepsTheSheet)
{
    // A store with empty paths has nowhere to write, so the valid workflow passes validation and
    // fails only at the save. The error shown is then the store's, and `saved` must not be
    // emitted.
    WorkflowStore nowhere{QString(), QString()};
    WorkflowBuilderSheet *sheet = open(std::nullopt, &nowhere);
    addStepWithTool(sheet, QStringLiteral("list_files"));
    bool saved = false;
    QObject::connect(sheet, &WorkflowBuilderSheet::saved, [&saved](const Workflow &) { saved = true; });
    UserInput::click(sheet->saveButton());
    ASSERT_FALSE(alerts->shown().empty());
    EXPECT_EQ(alerts->shown().back().title, "Workflow storage directory not found");
    EXPECT_FALSE(saved);
    EXPECT_TRUE(sheet->isVisible());

    // A name another workflow has is the store's refusal too.
    store->save(stored("Taken", {QStringLiteral("A")}));
    // stored() makes a separate workflow, so this is a clash of names and not an update. "taken"
    // against "Taken" also shows that names are compared without regard to case.
    WorkflowBuilderSheet *other = open(stored("taken", {QStringLiteral("B")}));
    UserInput::click(other->saveButton());
    EXPECT_EQ(alerts->shown().back().parentWindow, other);
    EXPECT_TRUE(other->isVisible());
    // Still just "Taken": the refused workflow was not added.
    EXPECT_EQ(store->workflows().size(), 1);
}

TEST_F(WorkflowBuilderSheetTest, DeleteAsksFirstAndRemovesTheStoredFile)
{
    Workflow w = stored("Doomed", {QStringLiteral("A")});
    store->save(w);
    ASSERT_EQ(storedFiles().size(), 1);
    WorkflowBuilderSheet *sheet = open(w);
    sheet->nameField()->setFocus();
    // The typed text makes the field differ from the stored name; the question below still names
    // "Doomed", which is what would be deleted.
    UserInput::type(QStringLiteral(" unsaved"));
    // Answers are button indexes: 1 is "Cancel" and leaves file and sheet alone, 0 further down is
    // "Delete".
    alerts->answer(1);
    UserInput::click(sheet->deleteButton());
    // Read before the next alert is raised, because the reference points into the presenter's
    // growing list.
    const AlertPresenter::Alert &asked = alerts->shown().back();
    EXPECT_EQ(asked.title, "Delete Workflow?");
    EXPECT_EQ(asked.message, "Are you sure you want to delete \"Doomed\"? This cannot be undone.");
    EXPECT_EQ(asked.buttons, (QStringList{"Delete", "Cancel"}));
    EXPECT_EQ(asked.defaultButton, 1) << "Return does not delete";
    EXPECT_EQ(storedFiles().size(), 1);
    EXPECT_TRUE(sheet->isVisible());

    alerts->answer(0);
    UserInput::click(sheet->deleteButton());
    EXPECT_TRUE(storedFiles().isEmpty());
    // Checked besides the file, so that the store's own view and the folder agree.
    EXPECT_FALSE(store->workflow(w.id));
    EXPECT_TRUE(waitUntil([this] { return guard.isNull() || !guard->isVisible(); }));
}

TEST_F(WorkflowBuilderSheetTest, TheSelectedStepsArgumentsAreTypedIntoAFieldPerParameter)
{
    // A stored step with an argument taken from a variable, one from an earlier step's output and
    // one under a name its tool does not know.
    Workflow w = stored("Tidy", {QStringLiteral("List"), QStringLiteral("Move")});
    w.steps[1].toolId = QStringLiteral("move_file");
    w.steps[1].parameters[QStringLiteral("source")] = ParameterValue::variable(QStringLiteral("what"));
    // An output is referred to by the id of the step that produces it, while the placeholder
    // checked below shows that step's name, "List".
    w.steps[1].parameters[QStringLiteral("destination")] = ParameterValue::stepOutput(w.steps[0].id, QStringLiteral("Path"));
    w.steps[1].parameters[QStringLiteral("extra")] = ParameterValue::literal(QStringLiteral("kept"));
    w.variables.append(WorkflowVariable::make(1));
    w.variables[0].name = QStringLiteral("what");
    store->save(w);
    WorkflowBuilderSheet *sheet = open(w);
    StepParametersView *parameters = sheet->parametersView();
    EXPECT_TRUE(parameters->fields().isEmpty());
    EXPECT_EQ(parameters->hintLabel()->text(), "Select a step to set its parameters.");

    QTableWidget *table = sheet->stepsTableView();
    const auto clickRow = [table](int row) {
        UserInput::click(table->viewport(), table->visualRect(table->model()->index(row, 0)).center());
    };
    // Each field's accessible name is its parameter's name, so "name=text" shows which fields
    // exist, in what order and with what content.
    const auto names = [parameters] {
        QStringList list;
        for (QLineEdit *field : parameters->fields())
            list << field->accessibleName() + QLatin1Char('=') + field->text();
        return list;
    };
    clickRow(1);
    EXPECT_EQ(names(), (QStringList{"source={{what}}", "destination=", "extra=kept"}))
        << "the tool's parameters in its order, then what the step holds besides";
    // An argument taken from a step's output leaves the field empty and is described by the
    // placeholder. A variable is shown as text instead, as in {{what}}.
    EXPECT_EQ(parameters->field(QStringLiteral("destination"))->placeholderText(), "Output \u201CPath\u201D of step \u201CList\u201D");

    // Typed as a user types: an edited field becomes a fixed text, placeholders and all; a cleared
    // one gives the tool no argument; a field left alone keeps its argument's kind.
    UserInput::click(parameters->field(QStringLiteral("destination")));
    ASSERT_TRUE(UserInput::type(QStringLiteral("{{what}}-old")));
    UserInput::click(parameters->field(QStringLiteral("extra")));
    parameters->field(QStringLiteral("extra"))->selectAll();
    ASSERT_TRUE(UserInput::key(Qt::Key_Backspace));
    // A copy of the second step's arguments as the sheet holds them now; nothing has been saved
    // yet. The same {{what}} is a variable in the untouched source but part of a fixed text in the
    // typed destination.
    std::map<QString, ParameterValue> held = sheet->workflow().steps[1].parameters;
    EXPECT_EQ(held.at(QStringLiteral("destination")), ParameterValue::literal(QStringLiteral("{{what}}-old")));
    EXPECT_EQ(held.at(QStringLiteral("source")), ParameterValue::variable(QStringLiteral("what")));
    EXPECT_EQ(held.count(QStringLiteral("extra")), 0u);

    // Another step shows its own tool's fields; coming back shows what was typed.
    clickRow(0);
    EXPECT_EQ(names(), (QStringList{"path=", "showHidden="}));
    clickRow(1);
    // "extra" has no field any more: the tool does not know it, and clearing it removed the
    // argument that was the reason for showing it.
    EXPECT_EQ(names(), (QStringList{"source={{what}}", "destination={{what}}-old"}));

    // A new step's fields start empty, and a tool without parameters says so.
    addStepWithTool(sheet, QStringLiteral("git_status"));
    clickRow(2);
    EXPECT_TRUE(parameters->fields().isEmpty());
    // No selection and a tool without parameters both leave the list of fields empty; the hint
    // tells the two apart.
    EXPECT_EQ(parameters->hintLabel()->text(), "This step's tool takes no parameters.");

    // Return in a field saves, and the file holds the typed text as a fixed text.
    clickRow(0);
    UserInput::click(parameters->field(QStringLiteral("path")));
    ASSERT_TRUE(UserInput::type(QStringLiteral("Reports")));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    EXPECT_TRUE(waitUntil([this] { return guard.isNull() || !guard->isVisible(); }));
    // The file is named after the workflow's id in upper case without braces, so the path is built
    // the same way here.
    QFile file(folder() + QLatin1Char('/') + w.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject path = QJsonDocument::fromJson(file.readAll())
                                 .object()[QStringLiteral("steps")].toArray()[0].toObject()[QStringLiteral("parameters")]
                                 .toObject()[QStringLiteral("path")].toObject();
    // The whole object is compared, so an additional key beside type and value would fail too.
    EXPECT_EQ(path, (QJsonObject{{"type", "literal"}, {"value", "Reports"}}));
}

TEST_F(WorkflowBuilderSheetTest, EscapeAsksBeforeDroppingChangesAndKeepsThemUnlessDiscarded)
{
    // Nothing changed: Escape closes at once, without a question.
    const Workflow kept = stored("Kept", {"List"});
    store->save(kept);
    WorkflowBuilderSheet *sheet = open(kept);
    UserInput::key(Qt::Key_Escape);
    EXPECT_TRUE(waitUntil([this] { return guard.isNull() || !guard->isVisible(); }));
    EXPECT_TRUE(alerts->shown().empty());

    // A typed description and an added step: Escape asks, and keeping them keeps the sheet.
    sheet = open(kept);
    sheet->descriptionField()->setFocus();
    UserInput::type(QStringLiteral("typed"));
    addStepWithTool(sheet, QStringLiteral("git_status"));
    // Adding the step moved the focus away; it is put back so that Escape is pressed from within a
    // text field.
    sheet->descriptionField()->setFocus();
    alerts->answer(1); // "Cancel": keep editing
    UserInput::key(Qt::Key_Escape);
    ASSERT_EQ(alerts->shown().size(), 1u);
    EXPECT_EQ(alerts->shown()[0].title, "Discard Changes?");
    EXPECT_EQ(alerts->shown()[0].message, "The changes to \"Kept\" have not been saved.");
    EXPECT_EQ(alerts->shown()[0].buttons, (QStringList{"Discard", "Cancel"}));
    EXPECT_EQ(alerts->shown()[0].defaultButton, 1);
    ASSERT_FALSE(guard.isNull());
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(sheet->descriptionField()->text(), "typed");
    // One stored step plus the added one: the refused discard kept both kinds of edit.
    EXPECT_EQ(sheet->workflow().steps.size(), 2);

    // Cancel asks the same; "Discard" closes and the stored workflow is as it was.
    alerts->answer(0);
    UserInput::click(sheet->cancelButton());
    EXPECT_TRUE(waitUntil([this] { return guard.isNull() || !guard->isVisible(); }));
    EXPECT_EQ(alerts->shown().size(), 2u);
    // The whole workflow is compared, so any edit that leaked into the store before saving would
    // show.
    EXPECT_EQ(store->workflow(kept.id), kept);

    // Closed by the program (as Quit closes every window), changes or not: no question holds it up.
    sheet = open(kept);
    sheet->descriptionField()->setFocus();
    UserInput::type(QStringLiteral("typed again"));
    // close() returns true when the widget accepted closing. The alert count stays at 2 even
    // though text was typed, so the question belongs to Escape and the Cancel button and not to
    // closing as such.
    EXPECT_TRUE(sheet->close());
    EXPECT_TRUE(waitUntil([this] { return guard.isNull() || !guard->isVisible(); }));
    EXPECT_EQ(alerts->shown().size(), 2u);
}
