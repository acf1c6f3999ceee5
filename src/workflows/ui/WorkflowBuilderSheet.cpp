#include "workflows/ui/WorkflowBuilderSheet.h"

#include "assistant/AIToolProvider.h"
#include "git/DescribedError.h"
#include "platform/AlertPresenter.h"
#include "workflows/WorkflowStore.h"
#include "workflows/ui/StepParametersView.h"
#include "workflows/ui/StepTableCellView.h"
#include "workflows/ui/VariableTableCellView.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDrag>
#include <QDropEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int Inset = 16;
constexpr int StepRowHeight = 44;
constexpr int VariableRowHeight = 36;
constexpr int TableHeight = 200;
constexpr int HeaderRowHeight = 24;
constexpr int HeaderLabelWidth = 100;
const QColor systemRed(255, 59, 48);
const QString plainText = QStringLiteral("text/plain");

QFont sized(QFont font, int points, QFont::Weight weight = QFont::Normal)
{
    font.setPointSize(points);
    font.setWeight(weight);
    return font;
}

QLabel *sectionLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(sized(label->font(), 12, QFont::DemiBold));
    return label;
}

QPushButton *squareButton(const QString &symbol, const QString &text, const QString &description, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    QIcon icon = QIcon::fromTheme(symbol);
    if (icon.isNull())
        button->setText(text);
    else
        button->setIcon(icon);
    button->setAccessibleName(description);
    button->setToolTip(description);
    button->setAutoDefault(false);
    button->setFixedSize(24, 22);
    return button;
}

// The steps table: rows leave a drag as their index in plain text, and a drop between rows
// hands the text and the proposed row to the sheet, which moves the step itself.
class StepsTable final : public QTableWidget
{
public:
    StepsTable(WorkflowBuilderSheet *sheet, QWidget *parent) : QTableWidget(parent), m_sheet(sheet) {}

protected:
    QStringList mimeTypes() const override { return {plainText}; }

    QMimeData *mimeData(const QList<QTableWidgetItem *> &items) const override
    {
        if (items.isEmpty())
            return nullptr;
        return m_sheet->stepDragData(items.first()->row());
    }

    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }

    // The drop moves the step in the workflow and reloads the rows; the view must not then
    // remove the dragged row as it does after a move of its own.
    void startDrag(Qt::DropActions) override
    {
        const QModelIndexList rows = selectionModel()->selectedRows();
        if (rows.isEmpty())
            return;
        auto *drag = new QDrag(this);
        drag->setMimeData(m_sheet->stepDragData(rows.first().row()));
        const QRect rect = visualRect(rows.first());
        drag->setPixmap(viewport()->grab(rect));
        drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - rect.topLeft());
        drag->exec(Qt::MoveAction);
    }

    void dropEvent(QDropEvent *event) override
    {
        // The row above which the drop lands: the upper half of a row is above it, the lower
        // half above the next one, empty space below the rows after the last.
        const QPoint at = event->position().toPoint();
        int proposed = rowCount();
        const QModelIndex index = indexAt(at);
        if (index.isValid()) {
            const QRect rect = visualRect(index);
            proposed = at.y() < rect.center().y() ? index.row() : index.row() + 1;
        }
        if (event->source() && event->source() != this) {
            event->ignore();
        } else if (m_sheet->acceptStepDrop(event->mimeData(), proposed)) {
            // The move is done; the drag's source must not remove the row as a move would.
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
        setState(NoState);
        viewport()->update();
    }

private:
    WorkflowBuilderSheet *m_sheet;
};

void setupTable(QTableWidget *table, const QString &column, int rowHeight)
{
    table->setObjectName(column);
    table->setColumnCount(1);
    table->horizontalHeader()->hide();
    table->verticalHeader()->hide();
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    table->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    table->verticalHeader()->setDefaultSectionSize(rowHeight);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setShowGrid(false);
    table->setFrameShape(QFrame::StyledPanel);
    table->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    table->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    table->setFixedHeight(TableHeight);
}

QTableWidgetItem *rowItem(bool draggable)
{
    auto *item = new QTableWidgetItem;
    // No row takes a drop onto itself: a drop always lands between rows.
    Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsEnabled;
    if (draggable)
        flags |= Qt::ItemIsDragEnabled;
    item->setFlags(flags);
    return item;
}

int selectedRow(const QTableWidget *table)
{
    const QModelIndexList rows = table->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

} // namespace

QString WorkflowBuilderSheet::rowDragText(int row)
{
    return QString::number(row);
}

std::optional<qint64> WorkflowBuilderSheet::parseRowIndex(const QString &text)
{
    qsizetype at = 0;
    if (at < text.size() && (text[at] == QLatin1Char('+') || text[at] == QLatin1Char('-')))
        ++at;
    if (at == text.size())
        return std::nullopt;
    for (qsizetype i = at; i < text.size(); ++i) {
        if (text[i] < QLatin1Char('0') || text[i] > QLatin1Char('9'))
            return std::nullopt;
    }
    bool ok = false;
    // toLongLong takes the sign and refuses what overflows 64 bits.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

WorkflowBuilderSheet::WorkflowBuilderSheet(const std::optional<Workflow> &workflow, WorkflowStore *store,
                                           QWidget *parent)
    : ToolDialog(parent), m_store(store ? store : &WorkflowStore::shared())
{
    if (workflow) {
        m_workflow = *workflow;
        m_isNewWorkflow = !m_store->workflow(workflow->id).has_value();
    } else {
        m_workflow = Workflow::make();
        m_isNewWorkflow = true;
    }
    m_opened = m_workflow;
    setObjectName(QStringLiteral("workflowBuilder"));
}

WorkflowBuilderSheet::~WorkflowBuilderSheet() = default;

QString WorkflowBuilderSheet::dialogTitle() const
{
    return m_isNewWorkflow ? QStringLiteral("New Workflow") : QStringLiteral("Edit Workflow");
}

const QList<AITool> &WorkflowBuilderSheet::availableTools()
{
    if (!m_availableTools) {
        // Only the tools' ids and names are shown; no handler is ever called from here.
        m_toolProvider = std::make_unique<AIToolProvider>();
        m_availableTools = m_toolProvider->allTools();
    }
    return *m_availableTools;
}

void WorkflowBuilderSheet::setupContent()
{
    auto *layout = new QVBoxLayout(contentContainer());
    layout->setContentsMargins(Inset, Inset, Inset, Inset);
    layout->setSpacing(0);
    setupHeader();
    layout->addWidget(m_headerGrid);
    layout->addSpacing(Inset);

    auto *sections = new QHBoxLayout;
    sections->setSpacing(Inset);
    auto *steps = new QVBoxLayout;
    auto *variables = new QVBoxLayout;
    for (QVBoxLayout *column : {steps, variables}) {
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(4);
    }
    // The steps take a little over half of the width, the variables the rest.
    sections->addLayout(steps, 55);
    sections->addLayout(variables, 45);
    layout->addLayout(sections);

    setupStepsSection();
    steps->addWidget(contentContainer()->findChild<QLabel *>(QStringLiteral("stepsLabel")));
    steps->addWidget(m_stepsTableView);
    auto *stepButtons = new QHBoxLayout;
    stepButtons->setSpacing(0);
    stepButtons->addWidget(m_addStepButton);
    stepButtons->addWidget(m_removeStepButton);
    stepButtons->addStretch(1);
    steps->addLayout(stepButtons);

    setupVariablesSection();
    variables->addWidget(contentContainer()->findChild<QLabel *>(QStringLiteral("variablesLabel")));
    variables->addWidget(m_variablesTableView);
    auto *variableButtons = new QHBoxLayout;
    variableButtons->setSpacing(0);
    variableButtons->addWidget(m_addVariableButton);
    variableButtons->addWidget(m_removeVariableButton);
    variableButtons->addStretch(1);
    variables->addLayout(variableButtons);

    // The selected step's arguments, across the width below both lists.
    layout->addSpacing(12);
    layout->addWidget(sectionLabel(QStringLiteral("Parameters"), contentContainer()));
    layout->addSpacing(4);
    m_parametersView = new StepParametersView(contentContainer());
    connect(m_parametersView, &StepParametersView::edited, this, &WorkflowBuilderSheet::parameterEdited);
    layout->addWidget(m_parametersView, 1);

    setupFooterButtons();
    populateFields();
    m_nameField->setFocus();
}

void WorkflowBuilderSheet::setupHeader()
{
    m_headerGrid = new QWidget(contentContainer());
    m_headerGrid->setObjectName(QStringLiteral("headerGrid"));
    auto *grid = new QGridLayout(m_headerGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(10);
    grid->setColumnMinimumWidth(0, HeaderLabelWidth);
    grid->setColumnStretch(1, 1);

    m_nameField = new QLineEdit(m_headerGrid);
    m_nameField->setObjectName(QStringLiteral("nameField"));
    m_nameField->setPlaceholderText(QStringLiteral("Workflow name"));
    m_nameField->setFont(sized(m_nameField->font(), 13));
    m_descriptionField = new QLineEdit(m_headerGrid);
    m_descriptionField->setObjectName(QStringLiteral("descriptionField"));
    m_descriptionField->setPlaceholderText(QStringLiteral("Optional"));
    m_descriptionField->setFont(sized(m_descriptionField->font(), 12));
    m_categoryPopup = new QComboBox(m_headerGrid);
    m_categoryPopup->setObjectName(QStringLiteral("categoryPopup"));
    for (WorkflowCategory category : allWorkflowCategories())
        m_categoryPopup->addItem(toText(category));

    const struct {
        const char *label;
        QWidget *control;
    } rows[] = {{"Name:", m_nameField}, {"Description:", m_descriptionField}, {"Category:", m_categoryPopup}};
    int row = 0;
    for (const auto &entry : rows) {
        auto *label = new QLabel(QString::fromLatin1(entry.label), m_headerGrid);
        label->setFont(sized(label->font(), 12, QFont::Medium));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setBuddy(entry.control);
        entry.control->setMinimumHeight(HeaderRowHeight);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(entry.control, row, 1, entry.control == m_categoryPopup ? Qt::AlignLeft : Qt::Alignment());
        ++row;
    }
}

void WorkflowBuilderSheet::setupStepsSection()
{
    sectionLabel(QStringLiteral("Steps"), contentContainer())->setObjectName(QStringLiteral("stepsLabel"));
    m_stepsTableView = new StepsTable(this, contentContainer());
    setupTable(m_stepsTableView, QStringLiteral("StepColumn"), StepRowHeight);
    m_stepsTableView->setAccessibleName(QStringLiteral("Steps"));
    m_stepsTableView->setDragEnabled(true);
    m_stepsTableView->setAcceptDrops(true);
    m_stepsTableView->viewport()->setAcceptDrops(true);
    m_stepsTableView->setDragDropMode(QAbstractItemView::DragDrop);
    m_stepsTableView->setDefaultDropAction(Qt::MoveAction);
    m_stepsTableView->setDragDropOverwriteMode(false);
    m_stepsTableView->setDropIndicatorShown(true);
    connect(m_stepsTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        updateCellSelection(m_stepsTableView);
        updateButtonStates();
        updateParametersView(false);
    });

    m_addStepButton = squareButton(QStringLiteral("list-add"), QStringLiteral("+"),
                                   QStringLiteral("Add"), contentContainer());
    m_addStepButton->setObjectName(QStringLiteral("addStepButton"));
    m_removeStepButton = squareButton(QStringLiteral("list-remove"), QStringLiteral("−"),
                                      QStringLiteral("Remove"), contentContainer());
    m_removeStepButton->setObjectName(QStringLiteral("removeStepButton"));
    m_removeStepButton->setEnabled(false);
    connect(m_addStepButton, &QPushButton::clicked, this, &WorkflowBuilderSheet::addStep);
    connect(m_removeStepButton, &QPushButton::clicked, this, &WorkflowBuilderSheet::removeStep);
}

void WorkflowBuilderSheet::setupVariablesSection()
{
    sectionLabel(QStringLiteral("Variables"), contentContainer())->setObjectName(QStringLiteral("variablesLabel"));
    m_variablesTableView = new QTableWidget(contentContainer());
    setupTable(m_variablesTableView, QStringLiteral("VariableColumn"), VariableRowHeight);
    m_variablesTableView->setAccessibleName(QStringLiteral("Variables"));
    m_variablesTableView->setDragEnabled(false);
    m_variablesTableView->setAcceptDrops(false);
    connect(m_variablesTableView->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
        updateCellSelection(m_variablesTableView);
        updateButtonStates();
    });

    m_addVariableButton = squareButton(QStringLiteral("list-add"), QStringLiteral("+"),
                                       QStringLiteral("Add"), contentContainer());
    m_addVariableButton->setObjectName(QStringLiteral("addVariableButton"));
    m_removeVariableButton = squareButton(QStringLiteral("list-remove"), QStringLiteral("−"),
                                          QStringLiteral("Remove"), contentContainer());
    m_removeVariableButton->setObjectName(QStringLiteral("removeVariableButton"));
    m_removeVariableButton->setEnabled(false);
    connect(m_addVariableButton, &QPushButton::clicked, this, &WorkflowBuilderSheet::addVariable);
    connect(m_removeVariableButton, &QPushButton::clicked, this, &WorkflowBuilderSheet::removeVariable);
}

void WorkflowBuilderSheet::setupFooterButtons()
{
    if (!footerView())
        return;
    auto *footer = new QHBoxLayout(footerView());
    footer->setContentsMargins(Inset, 0, Inset, 0);
    footer->setSpacing(0);

    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), footerView());
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &WorkflowBuilderSheet::cancelClicked);
    footer->addWidget(m_cancelButton, 0, Qt::AlignVCenter);

    if (!m_isNewWorkflow) {
        m_deleteButton = new QPushButton(QStringLiteral("Delete"), footerView());
        m_deleteButton->setAutoDefault(false);
        QPalette red = m_deleteButton->palette();
        red.setColor(QPalette::Active, QPalette::ButtonText, systemRed);
        red.setColor(QPalette::Inactive, QPalette::ButtonText, systemRed);
        m_deleteButton->setPalette(red);
        connect(m_deleteButton, &QPushButton::clicked, this, &WorkflowBuilderSheet::deleteClicked);
        footer->addSpacing(12);
        footer->addWidget(m_deleteButton, 0, Qt::AlignVCenter);
    }
    footer->addStretch(1);

    // Return saves, also while a text field has the keyboard.
    m_saveButton = new QPushButton(QStringLiteral("Save"), footerView());
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &WorkflowBuilderSheet::saveClicked);
    footer->addWidget(m_saveButton, 0, Qt::AlignVCenter);
    footer->addSpacing(8);

    m_runButton = new QPushButton(QStringLiteral("Save && Run"), footerView());
    m_runButton->setAccessibleName(QStringLiteral("Save & Run"));
    m_runButton->setAutoDefault(false);
    connect(m_runButton, &QPushButton::clicked, this, &WorkflowBuilderSheet::saveAndRunClicked);
    footer->addWidget(m_runButton, 0, Qt::AlignVCenter);
}

void WorkflowBuilderSheet::populateFields()
{
    m_nameField->setText(m_workflow.name);
    m_descriptionField->setText(m_workflow.description);
    const int category = int(allWorkflowCategories().indexOf(m_workflow.category));
    if (category >= 0)
        m_categoryPopup->setCurrentIndex(category);
    reloadSteps();
    reloadVariables();
}

void WorkflowBuilderSheet::reloadSteps()
{
    if (!m_stepsTableView)
        return;
    const QList<AITool> &tools = availableTools();
    m_stepsTableView->setRowCount(int(m_workflow.steps.size()));
    for (int row = 0; row < m_workflow.steps.size(); ++row) {
        const WorkflowStep &step = m_workflow.steps[row];
        m_stepsTableView->setItem(row, 0, rowItem(true));
        // A new cell for every row: cells are cheap and never carry an old step's texts.
        auto *cell = new StepTableCellView;
        const auto tool = std::find_if(tools.cbegin(), tools.cend(), [&](const AITool &t) { return t.id == step.toolId; });
        cell->configure(step, tool == tools.cend() ? std::nullopt : std::optional<AITool>(*tool));
        m_stepsTableView->setCellWidget(row, 0, cell);
    }
    updateCellSelection(m_stepsTableView);
    updateParametersView(true);
}

void WorkflowBuilderSheet::updateParametersView(bool rebuild)
{
    if (!m_parametersView || !m_stepsTableView)
        return;
    const int row = selectedRow(m_stepsTableView);
    if (row < 0 || row >= m_workflow.steps.size()) {
        m_shownStepId = QUuid();
        m_parametersView->showNoStep();
        return;
    }
    const WorkflowStep &step = m_workflow.steps[row];
    if (step.id == m_shownStepId && !rebuild)
        return;
    m_shownStepId = step.id;

    // The tool's parameters in its order, then any argument the step holds under another name,
    // so that nothing stored is hidden.
    QList<StepParametersView::Field> fields;
    const QList<AITool> &tools = availableTools();
    const auto tool = std::find_if(tools.cbegin(), tools.cend(), [&](const AITool &t) { return t.id == step.toolId; });
    if (tool != tools.cend()) {
        for (const AITool::AIToolParameter &parameter : tool->parameters)
            fields.append({parameter.name, parameter.required, parameter.description, QString(), QString()});
    }
    for (const auto &[name, value] : step.parameters) {
        if (std::none_of(fields.cbegin(), fields.cend(), [&](const StepParametersView::Field &f) { return f.name == name; }))
            fields.append({name, false, QString(), QString(), QString()});
    }
    for (StepParametersView::Field &field : fields) {
        const auto held = step.parameters.find(field.name);
        if (held == step.parameters.end())
            continue;
        const ParameterValue &value = held->second;
        switch (value.kind) {
        case ParameterValue::Kind::Literal:
            field.text = value.text;
            break;
        case ParameterValue::Kind::Variable:
            field.text = QStringLiteral("{{") + value.text + QStringLiteral("}}");
            break;
        case ParameterValue::Kind::StepOutput: {
            const auto source = std::find_if(m_workflow.steps.cbegin(), m_workflow.steps.cend(),
                                             [&](const WorkflowStep &s) { return s.id == value.stepId; });
            field.heldValue = QStringLiteral("Output \u201C") + value.outputKey + QStringLiteral("\u201D of ")
                              + (source == m_workflow.steps.cend()
                                     ? QStringLiteral("a removed step")
                                     : QStringLiteral("step \u201C") + source->name + QStringLiteral("\u201D"));
            break;
        }
        }
    }
    m_parametersView->showFields(fields);
}

void WorkflowBuilderSheet::parameterEdited(const QString &name, const QString &text)
{
    const auto step = std::find_if(m_workflow.steps.begin(), m_workflow.steps.end(),
                                   [this](const WorkflowStep &s) { return s.id == m_shownStepId; });
    if (step == m_workflow.steps.end())
        return;
    // A cleared field gives the tool no argument, as a step that never had one.
    if (text.isEmpty())
        step->parameters.erase(name);
    else
        step->parameters[name] = ParameterValue::literal(text);
    m_workflow.lastModifiedAt = QDateTime::currentDateTime();
}

void WorkflowBuilderSheet::reloadVariables()
{
    if (!m_variablesTableView)
        return;
    m_variablesTableView->setRowCount(int(m_workflow.variables.size()));
    for (int row = 0; row < m_workflow.variables.size(); ++row) {
        m_variablesTableView->setItem(row, 0, rowItem(false));
        auto *cell = new VariableTableCellView;
        cell->configure(m_workflow.variables[row]);
        m_variablesTableView->setCellWidget(row, 0, cell);
    }
    updateCellSelection(m_variablesTableView);
}

void WorkflowBuilderSheet::updateCellSelection(QTableWidget *table)
{
    if (!table)
        return;
    const int selected = selectedRow(table);
    for (int row = 0; row < table->rowCount(); ++row) {
        if (auto *step = qobject_cast<StepTableCellView *>(table->cellWidget(row, 0)))
            step->setSelected(row == selected);
        else if (auto *variable = qobject_cast<VariableTableCellView *>(table->cellWidget(row, 0)))
            variable->setSelected(row == selected);
    }
}

void WorkflowBuilderSheet::updateButtonStates()
{
    if (m_removeStepButton)
        m_removeStepButton->setEnabled(selectedRow(m_stepsTableView) >= 0);
    if (m_removeVariableButton)
        m_removeVariableButton->setEnabled(selectedRow(m_variablesTableView) >= 0);
}

void WorkflowBuilderSheet::renumberSteps()
{
    for (qsizetype i = 0; i < m_workflow.steps.size(); ++i)
        m_workflow.steps[i].order = i + 1;
}

void WorkflowBuilderSheet::addStep()
{
    if (m_toolMenu)
        m_toolMenu->close();
    auto *menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("toolMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QList<AITool> &tools = availableTools();
    for (const AITool &tool : tools) {
        QAction *item = menu->addAction(tool.name);
        item->setData(tool.id);
        // The description says what the tool does; the menu shows it as the item's tip.
        item->setToolTip(tool.description);
    }
    menu->setToolTipsVisible(true);
    connect(menu, &QMenu::triggered, this, &WorkflowBuilderSheet::toolSelected);
    m_toolMenu = menu;
    const QPoint below = m_addStepButton ? m_addStepButton->mapToGlobal(QPoint(0, m_addStepButton->height()))
                                         : mapToGlobal(QPoint(0, 0));
    menu->popup(below);
}

void WorkflowBuilderSheet::toolSelected(QAction *item)
{
    if (!item)
        return;
    const QVariant data = item->data();
    if (data.typeId() != QMetaType::QString)
        return;
    const QList<AITool> &tools = availableTools();
    const auto tool = std::find_if(tools.cbegin(), tools.cend(), [&](const AITool &t) { return t.id == data.toString(); });
    if (tool == tools.cend())
        return;
    m_workflow.steps.append(WorkflowStep::make(tool->name, tool->id, m_workflow.steps.size() + 1));
    m_workflow.lastModifiedAt = QDateTime::currentDateTime();
    reloadSteps();
}

void WorkflowBuilderSheet::removeStep()
{
    const int row = selectedRow(m_stepsTableView);
    if (row < 0 || row >= m_workflow.steps.size())
        return;
    m_workflow.steps.removeAt(row);
    renumberSteps();
    m_workflow.lastModifiedAt = QDateTime::currentDateTime();
    reloadSteps();
    updateButtonStates();
}

void WorkflowBuilderSheet::addVariable()
{
    m_workflow.variables.append(WorkflowVariable::make(int(m_workflow.variables.size()) + 1));
    m_workflow.lastModifiedAt = QDateTime::currentDateTime();
    reloadVariables();
}

void WorkflowBuilderSheet::removeVariable()
{
    const int row = selectedRow(m_variablesTableView);
    if (row < 0 || row >= m_workflow.variables.size())
        return;
    m_workflow.variables.removeAt(row);
    m_workflow.lastModifiedAt = QDateTime::currentDateTime();
    reloadVariables();
    updateButtonStates();
}

QMimeData *WorkflowBuilderSheet::stepDragData(int row) const
{
    auto *data = new QMimeData;
    data->setText(rowDragText(row));
    return data;
}

bool WorkflowBuilderSheet::acceptStepDrop(const QMimeData *data, int proposedRow)
{
    if (!data || !data->hasText())
        return false;
    const std::optional<qint64> source = parseRowIndex(data->text());
    const qint64 count = m_workflow.steps.size();
    if (!source || *source < 0 || *source >= count || proposedRow < 0 || proposedRow > count)
        return false;
    const int from = int(*source);
    const int to = from < proposedRow ? proposedRow - 1 : proposedRow;
    m_workflow.steps.move(from, to);
    renumberSteps();
    m_workflow.lastModifiedAt = QDateTime::currentDateTime();
    reloadSteps();
    // The moved step stays selected where it landed.
    if (m_stepsTableView)
        m_stepsTableView->selectRow(to);
    return true;
}

bool WorkflowBuilderSheet::saveWorkflow()
{
    // The form's values stay in the working copy whether or not the save succeeds.
    m_workflow.name = m_nameField->text().trimmed();
    m_workflow.description = m_descriptionField->text();
    const int category = m_categoryPopup->currentIndex();
    if (category >= 0 && category < allWorkflowCategories().size())
        m_workflow.category = allWorkflowCategories()[category];
    m_workflow.lastModifiedAt = QDateTime::currentDateTime();

    const QList<WorkflowValidationError> errors = m_workflow.validate();
    if (!errors.isEmpty()) {
        QStringList lines;
        for (const WorkflowValidationError &error : errors)
            lines.append(error.errorDescription());
        AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Validation Error"),
                                                lines.join(QLatin1Char('\n')), this);
        return false;
    }
    try {
        m_store->save(m_workflow);
    } catch (const std::exception &error) {
        showStoreError(error);
        return false;
    }
    emit saved(m_workflow);
    return true;
}

void WorkflowBuilderSheet::showStoreError(const std::exception &error)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, describeError(error), QString(), this);
}

bool WorkflowBuilderSheet::hasUnsavedChanges() const
{
    Workflow current = m_workflow;
    if (m_nameField)
        current.name = m_nameField->text().trimmed();
    if (m_descriptionField)
        current.description = m_descriptionField->text();
    if (m_categoryPopup) {
        const int category = m_categoryPopup->currentIndex();
        if (category >= 0 && category < allWorkflowCategories().size())
            current.category = allWorkflowCategories()[category];
    }
    // A step moved and moved back is no change, though it was stamped.
    current.lastModifiedAt = m_opened.lastModifiedAt;
    return current != m_opened;
}

void WorkflowBuilderSheet::cancelDialog(QObject *)
{
    cancelClicked();
}

void WorkflowBuilderSheet::closeEvent(QCloseEvent *event)
{
    // Only the window system's close (the title bar's button) is the user's: Quit closes every
    // window as well, and a question there would keep the program from ending.
    if (event->spontaneous() && hasUnsavedChanges()) {
        event->ignore();
        cancelClicked();
        return;
    }
    ToolDialog::closeEvent(event);
}

void WorkflowBuilderSheet::cancelClicked()
{
    if (!hasUnsavedChanges()) {
        dismissDialog();
        return;
    }
    if (m_asksToDiscard)
        return;
    m_asksToDiscard = true;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Discard Changes?");
    alert.message = QStringLiteral("The changes to \"") + (m_nameField ? m_nameField->text().trimmed() : m_workflow.name)
                    + QStringLiteral("\" have not been saved.");
    alert.buttons = {QStringLiteral("Discard"), QStringLiteral("Cancel")};
    // Return, and Escape through "Cancel", keep what was typed.
    alert.defaultButton = 1;
    alert.parentWindow = this;
    QPointer<WorkflowBuilderSheet> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (!self)
            return;
        self->m_asksToDiscard = false;
        if (response.buttonIndex == 0)
            self->dismissDialog();
    });
}

void WorkflowBuilderSheet::saveClicked()
{
    if (saveWorkflow())
        dismissDialog();
}

void WorkflowBuilderSheet::saveAndRunClicked()
{
    if (!saveWorkflow())
        return;
    // The run gets exactly the workflow the store now holds.
    const Workflow stored = m_workflow;
    // Dismissing only schedules the sheet's deletion, so it is still here to say so.
    QPointer<WorkflowBuilderSheet> self(this);
    dismissDialog();
    if (self)
        emit runRequested(stored);
}

void WorkflowBuilderSheet::deleteClicked()
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Delete Workflow?");
    alert.message = QStringLiteral("Are you sure you want to delete \"") + m_workflow.name
                    + QStringLiteral("\"? This cannot be undone.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.defaultButton = 1;
    alert.parentWindow = this;
    QPointer<WorkflowBuilderSheet> self(this);
    const Workflow doomed = m_workflow;
    AlertPresenter::shared().present(alert, [self, doomed](const AlertPresenter::Response &response) {
        if (!self || response.buttonIndex != 0)
            return;
        try {
            self->m_store->remove(doomed);
        } catch (const std::exception &error) {
            self->showStoreError(error);
            return;
        }
        self->dismissDialog();
    });
}
