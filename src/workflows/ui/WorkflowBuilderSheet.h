#pragma once

#include "assistant/AITool.h"
#include "platform/ui/ToolDialog.h"
#include "workflows/Workflow.h"

#include <QMenu>
#include <QPointer>

#include <memory>
#include <optional>

class AIToolProvider;
class QAction;
class QComboBox;
class QLineEdit;
class QMimeData;
class QPushButton;
class QTableWidget;
class StepParametersView;
class WorkflowStore;

// The sheet in which the user creates or edits one workflow: name, description and category,
// the steps (added from the assistant's tools, removed, reordered by drag) and the variables
// (added and removed). Every edit changes the working copy at once; only Save, Save & Run and
// Delete reach the store. The selected step's arguments are edited in a field per parameter of
// its tool; a variable's fields other than those shown, and a step's condition and error policy,
// are kept as the workflow held them.
class WorkflowBuilderSheet : public ToolDialog
{
    Q_OBJECT
public:
    // The plain-text form of a dragged step row: its index in decimal.
    static QString rowDragText(int row);
    // A whole decimal number with an optional sign; nothing for anything else or beyond 64 bits.
    static std::optional<qint64> parseRowIndex(const QString &text);

    // Nothing: a new "New Workflow". A workflow the store does not hold is new as well. A null
    // store: the program's shared one.
    explicit WorkflowBuilderSheet(const std::optional<Workflow> &workflow = std::nullopt,
                                  WorkflowStore *store = nullptr, QWidget *parent = nullptr);
    ~WorkflowBuilderSheet() override;

    QString dialogTitle() const override;
    QSize preferredSize() const override { return QSize(700, 620); }
    int footerHeight() const override { return 50; }

    const Workflow &workflow() const { return m_workflow; }
    bool isNewWorkflow() const { return m_isNewWorkflow; }
    // The tools a step may call, in the tool set's order; read once for the life of the sheet.
    const QList<AITool> &availableTools();

    QLineEdit *nameField() const { return m_nameField; }
    QLineEdit *descriptionField() const { return m_descriptionField; }
    QComboBox *categoryPopup() const { return m_categoryPopup; }
    QTableWidget *stepsTableView() const { return m_stepsTableView; }
    QTableWidget *variablesTableView() const { return m_variablesTableView; }
    QPushButton *addStepButton() const { return m_addStepButton; }
    QPushButton *removeStepButton() const { return m_removeStepButton; }
    QPushButton *addVariableButton() const { return m_addVariableButton; }
    QPushButton *removeVariableButton() const { return m_removeVariableButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *runButton() const { return m_runButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // Null for a new workflow.
    QPushButton *deleteButton() const { return m_deleteButton; }
    // The fields of the selected step's arguments.
    StepParametersView *parametersView() const { return m_parametersView; }
    // The tool menu while it is open.
    QMenu *toolMenu() const { return m_toolMenu; }

    // Actions of the controls.
    void addStep();
    // Appends a step calling the item's tool; an item without a tool changes nothing.
    void toolSelected(QAction *item);
    void removeStep();
    void addVariable();
    void removeVariable();
    // Closes the sheet; with changes that were not saved it first asks whether to discard them.
    void cancelClicked();
    void saveClicked();
    void saveAndRunClicked();
    void deleteClicked();

    // Whether the form or the working copy differs from the workflow the sheet was opened with.
    bool hasUnsavedChanges() const;
    // Escape: as Cancel.
    void cancelDialog(QObject *sender = nullptr) override;

    // Copies the form into the working copy, validates and stores it; false (after an alert)
    // when the workflow is invalid or the store refuses it.
    bool saveWorkflow();

    // A drop on the steps table above `proposedRow` (0 to the number of steps) carrying `data`;
    // false when it names no step.
    bool acceptStepDrop(const QMimeData *data, int proposedRow);
    // The data a drag of step `row` carries.
    QMimeData *stepDragData(int row) const;

signals:
    // After every successful save, before the sheet closes.
    void saved(const Workflow &workflow);
    // Save & Run: the workflow as it was saved, after `saved`, once the sheet has been dismissed.
    void runRequested(const Workflow &workflow);

protected:
    void setupContent() override;
    // The window's close button asks as Cancel does; a close on the way out of the program does not.
    void closeEvent(QCloseEvent *event) override;

private:
    void setupHeader();
    void setupStepsSection();
    void setupVariablesSection();
    void setupFooterButtons();
    void populateFields();
    void reloadSteps();
    void reloadVariables();
    void renumberSteps();
    void updateButtonStates();
    void updateCellSelection(QTableWidget *table);
    // Shows the fields of the selected step; `rebuild` also when that step is shown already.
    void updateParametersView(bool rebuild);
    void parameterEdited(const QString &name, const QString &text);
    void showStoreError(const std::exception &error);

    Workflow m_workflow;
    // As the sheet was opened: what "unsaved changes" are measured against.
    Workflow m_opened;
    bool m_asksToDiscard = false;
    bool m_isNewWorkflow = true;
    WorkflowStore *m_store;
    std::unique_ptr<AIToolProvider> m_toolProvider;
    std::optional<QList<AITool>> m_availableTools;

    QWidget *m_headerGrid = nullptr;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_descriptionField = nullptr;
    QComboBox *m_categoryPopup = nullptr;
    QTableWidget *m_stepsTableView = nullptr;
    QTableWidget *m_variablesTableView = nullptr;
    QPushButton *m_addStepButton = nullptr;
    QPushButton *m_removeStepButton = nullptr;
    QPushButton *m_addVariableButton = nullptr;
    QPushButton *m_removeVariableButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_deleteButton = nullptr;
    StepParametersView *m_parametersView = nullptr;
    QUuid m_shownStepId; // the step whose fields are shown
    QPointer<QMenu> m_toolMenu;
};
