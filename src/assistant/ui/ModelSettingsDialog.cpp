#include "assistant/ui/ModelSettingsDialog.h"

#include "assistant/AIAssistantManager.h"
#include "assistant/MLXModelManager.h"
#include "git/DescribedError.h"
#include "assistant/ui/ModelTableCellView.h"
#include "platform/HandBack.h"
#include "platform/ui/ElidedLabel.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

constexpr int RowHeight = 72;

QString progressText(double fraction, const QString &status)
{
    return QStringLiteral("%1% - %2").arg(int(fraction * 100)).arg(status);
}

} // namespace

ModelSettingsDialog::ModelSettingsDialog(MLXModelManager *modelManager, AIAssistantManager *assistant,
                                         QWidget *parent)
    : ToolDialog(parent),
      m_modelManager(modelManager ? modelManager : &MLXModelManager::shared()),
      m_assistant(assistant ? assistant : &AIAssistantManager::shared())
{
}

QLabel *ModelSettingsDialog::statusLabel() const
{
    return m_statusLabel;
}

ModelTableCellView *ModelSettingsDialog::cellView(int row) const
{
    if (!m_tableView)
        return nullptr;
    return qobject_cast<ModelTableCellView *>(m_tableView->cellWidget(row, 0));
}

void ModelSettingsDialog::setupContent()
{
    setupTableView();
    setupFooter();
    setupBindings();
    m_modelManager->checkDownloadedModels();
    m_modelManager->verifyDownloadedModels();
    if (const std::optional<QString> chosen = m_modelManager->selectedModelId()) {
        const QList<MLXModelInfo> &models = m_modelManager->availableModels();
        for (int row = 0; row < models.size(); ++row) {
            if (models[row].id == *chosen) {
                m_tableView->selectRow(row);
                m_tableView->scrollToItem(m_tableView->item(row, 0));
                m_selectedRow = row;
                break;
            }
        }
    }
    updateActionButton();
}

void ModelSettingsDialog::setupTableView()
{
    m_tableView = new QTableWidget(contentContainer());
    m_tableView->setObjectName(QStringLiteral("ModelColumn"));
    m_tableView->setColumnCount(1);
    m_tableView->horizontalHeader()->hide();
    m_tableView->verticalHeader()->hide();
    m_tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_tableView->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_tableView->verticalHeader()->setDefaultSectionSize(RowHeight);
    m_tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_tableView->setShowGrid(false);
    m_tableView->setFrameShape(QFrame::NoFrame);
    m_tableView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_tableView->setAccessibleName(QStringLiteral("Models"));
    auto *layout = new QVBoxLayout(contentContainer());
    layout->setContentsMargins(12, 8, 12, 8);
    layout->addWidget(m_tableView);
    connect(m_tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &ModelSettingsDialog::selectionChanged);
    reloadTable();
}

void ModelSettingsDialog::setupFooter()
{
    m_doneButton = new QPushButton(QStringLiteral("Done"), footerView());
    m_doneButton->setDefault(true);
    connect(m_doneButton, &QPushButton::clicked, this, [this] { closeButtonClicked(); });
    m_statusLabel = new ElidedLabel(Qt::ElideRight, footerView());
    m_statusLabel->setFullText(QStringLiteral("Select a model to use"));
    QFont font = m_statusLabel->font();
    font.setPointSize(12);
    m_statusLabel->setFont(font);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    m_statusLabel->setAlignment(Qt::AlignCenter);
    m_actionButton = new QPushButton(QStringLiteral("Download"), footerView());
    m_actionButton->setAutoDefault(false);
    m_actionButton->setEnabled(false);
    m_actionButton->setMinimumWidth(100);
    connect(m_actionButton, &QPushButton::clicked, this, &ModelSettingsDialog::actionButtonClicked);
    auto *layout = new QHBoxLayout(footerView());
    layout->setContentsMargins(16, 0, 16, 0);
    layout->addWidget(m_doneButton);
    layout->addWidget(m_statusLabel, 1);
    layout->addWidget(m_actionButton);
}

void ModelSettingsDialog::setupBindings()
{
    connect(m_modelManager, &MLXModelManager::downloadStatesChanged, this, [this] {
        reloadTable();
        updateActionButton();
    });
    connect(m_modelManager, &MLXModelManager::selectedModelIdChanged, this, [this] {
        reloadTable();
        updateActionButton();
    });
}

void ModelSettingsDialog::reloadTable()
{
    const QList<MLXModelInfo> &models = m_modelManager->availableModels();
    const std::optional<QString> chosen = m_modelManager->selectedModelId();
    m_tableView->setRowCount(int(models.size()));
    for (int row = 0; row < models.size(); ++row) {
        if (!m_tableView->item(row, 0)) {
            auto *item = new QTableWidgetItem;
            item->setData(Qt::AccessibleTextRole, models[row].name);
            m_tableView->setItem(row, 0, item);
        }
        // Each row keeps its view, so a click on its Cancel is not lost to a progress report
        // that arrives between press and release.
        ModelTableCellView *cell = cellView(row);
        if (!cell) {
            cell = new ModelTableCellView;
            const QString id = models[row].id;
            connect(cell, &ModelTableCellView::cancelRequested, this, [this, id] { m_modelManager->cancelDownload(id); });
            connect(cell, &ModelTableCellView::downloadRequested, this, [this, row] {
                m_tableView->selectRow(row);
                actionButtonClicked();
            });
            m_tableView->setCellWidget(row, 0, cell);
        }
        cell->configure(models[row], m_modelManager->stateOf(models[row].id), chosen == models[row].id);
        // A row with a cause grows to show it whole.
        const int width = m_tableView->viewport()->width();
        const int height = cell->hasHeightForWidth() && width > 0 ? cell->heightForWidth(width) : cell->sizeHint().height();
        m_tableView->setRowHeight(row, qMax(RowHeight, height));
    }
}

void ModelSettingsDialog::selectionChanged()
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    m_selectedRow = rows.isEmpty() ? -1 : rows.first().row();
    updateActionButton();
}

void ModelSettingsDialog::updateActionButton()
{
    if (!m_actionButton)
        return;
    const QList<MLXModelInfo> &models = m_modelManager->availableModels();
    if (m_selectedRow < 0 || m_selectedRow >= models.size()) {
        m_actionButton->setText(QStringLiteral("Download"));
        m_actionButton->setEnabled(false);
        m_statusLabel->setFullText(QStringLiteral("Select a model to use"));
        return;
    }
    const MLXModelInfo &model = models[m_selectedRow];
    const MLXModelDownloadState state = m_modelManager->stateOf(model.id);
    switch (state.kind) {
    case MLXModelDownloadState::Kind::Downloading:
        m_actionButton->setText(QStringLiteral("Downloading..."));
        m_actionButton->setEnabled(false);
        m_statusLabel->setFullText(progressText(state.progress, state.status));
        break;
    case MLXModelDownloadState::Kind::Error:
        m_actionButton->setText(QStringLiteral("Retry Download"));
        m_actionButton->setEnabled(true);
        m_statusLabel->setFullText(QStringLiteral("Error: ") + state.message);
        break;
    case MLXModelDownloadState::Kind::Downloaded:
        if (m_modelManager->selectedModelId() == model.id) {
            m_actionButton->setText(QStringLiteral("Selected"));
            m_actionButton->setEnabled(false);
            m_statusLabel->setFullText(QStringLiteral("This model is currently active"));
        } else {
            m_actionButton->setText(QStringLiteral("Use This Model"));
            m_actionButton->setEnabled(true);
            m_statusLabel->setFullText(QStringLiteral("Downloaded - Ready to use"));
        }
        break;
    case MLXModelDownloadState::Kind::NotDownloaded:
        m_actionButton->setText(QStringLiteral("Download"));
        m_actionButton->setEnabled(true);
        m_statusLabel->setFullText(QStringLiteral("Size: ") + model.sizeText());
        break;
    }
}

void ModelSettingsDialog::actionButtonClicked()
{
    const QList<MLXModelInfo> &models = m_modelManager->availableModels();
    if (m_selectedRow < 0 || m_selectedRow >= models.size())
        return;
    const MLXModelInfo model = models[m_selectedRow];
    switch (m_modelManager->stateOf(model.id).kind) {
    case MLXModelDownloadState::Kind::Downloading:
        return;
    case MLXModelDownloadState::Kind::Downloaded:
        useModel(model);
        return;
    case MLXModelDownloadState::Kind::NotDownloaded:
    case MLXModelDownloadState::Kind::Error:
        startDownload(model);
        return;
    }
}

void ModelSettingsDialog::startDownload(const MLXModelInfo &model)
{
    const QPointer<ModelSettingsDialog> sheet(this);
    QFuture<void> download = m_modelManager->downloadModel(model.id, [sheet](const QString &status, double fraction) {
        if (sheet)
            sheet->m_statusLabel->setFullText(progressText(fraction, status));
    });
    // The catalogue outlives the sheet: a download that ends after the sheet closed still makes
    // its model the chosen one and loads it.
    MLXModelManager *manager = m_modelManager;
    AIAssistantManager *assistant = m_assistant;
    HandBack::whenFinished(manager, download, [sheet, manager, assistant, model](QFuture<void> finished) {
        try {
            finished.waitForFinished();
        } catch (const std::exception &e) {
            if (!sheet)
                return;
            const MLXModelDownloadState state = manager->stateOf(model.id);
            if (state.kind == MLXModelDownloadState::Kind::Error)
                sheet->m_statusLabel->setFullText(QStringLiteral("Download failed: ") + state.message);
            else if (state.kind == MLXModelDownloadState::Kind::NotDownloaded)
                sheet->m_statusLabel->setFullText(QStringLiteral("Download cancelled"));
            else
                sheet->updateActionButton();
            return;
        }
        // A download never changes the model in use: it is used only when nothing is chosen yet
        // or it repaired the chosen model.
        const std::optional<QString> chosen = manager->selectedModelId();
        const bool use = !chosen || *chosen == model.id;
        if (sheet) {
            sheet->updateActionButton();
            if (use)
                sheet->useModel(model);
            return;
        }
        if (use) {
            manager->selectModel(model.id);
            assistant->loadModel(ModelProviderKind::MLX);
        }
    });
}

void ModelSettingsDialog::useModel(const MLXModelInfo &model)
{
    m_modelManager->selectModel(model.id);
    updateActionButton();
    const QPointer<ModelSettingsDialog> sheet(this);
    AIAssistantManager *assistant = m_assistant;
    MLXModelManager *manager = m_modelManager;
    HandBack::whenFinished(assistant, assistant->loadModel(ModelProviderKind::MLX), [sheet, assistant, manager, model](QFuture<void>) {
        if (!sheet)
            return;
        // A model that failed to load is never announced as ready.
        const MLXModelDownloadState modelState = manager->stateOf(model.id);
        const AIAssistantState state = assistant->state();
        if (modelState.kind == MLXModelDownloadState::Kind::Error)
            sheet->m_statusLabel->setFullText(QStringLiteral("Model failed to load: ") + modelState.message);
        else if (state.kind == AIAssistantState::Kind::Error)
            sheet->m_statusLabel->setFullText(QStringLiteral("Model failed to load: ") + state.errorMessage);
        else
            sheet->m_statusLabel->setFullText(QStringLiteral("Model ready: ") + model.name);
    });
}
