#pragma once

#include "assistant/MLXModelInfo.h"
#include "platform/ui/ToolDialog.h"

class AIAssistantManager;
class ElidedLabel;
class MLXModelManager;
class ModelTableCellView;
class QLabel;
class QPushButton;
class QTableWidget;

// The "AI Model Settings" sheet: the catalogue's models with their download state, and one
// action for the selected row (download, retry, use the model). A download and the load that
// follows it belong to the catalogue and the assistant and go on when the sheet is closed.
class ModelSettingsDialog : public ToolDialog
{
    Q_OBJECT
public:
    // Null managers: the program's shared ones.
    explicit ModelSettingsDialog(MLXModelManager *modelManager = nullptr,
                                 AIAssistantManager *assistant = nullptr, QWidget *parent = nullptr);

    QString dialogTitle() const override { return QStringLiteral("AI Model Settings"); }
    QSize preferredSize() const override { return QSize(550, 400); }
    int footerHeight() const override { return 50; }

    QTableWidget *tableView() const { return m_tableView; }
    // The footer's status; long texts are cut at the end, the whole text is its tool tip.
    QLabel *statusLabel() const;
    QPushButton *actionButton() const { return m_actionButton; }
    QPushButton *doneButton() const { return m_doneButton; }
    int selectedRow() const { return m_selectedRow; }
    // The view of `row`; null outside the list.
    ModelTableCellView *cellView(int row) const;

    void actionButtonClicked();
    void updateActionButton();

protected:
    void setupContent() override;

private:
    void setupTableView();
    void setupFooter();
    void setupBindings();
    void reloadTable();
    void selectionChanged();
    void startDownload(const MLXModelInfo &model);
    void useModel(const MLXModelInfo &model);

    MLXModelManager *m_modelManager;
    AIAssistantManager *m_assistant;
    QTableWidget *m_tableView = nullptr;
    ElidedLabel *m_statusLabel = nullptr;
    QPushButton *m_actionButton = nullptr;
    QPushButton *m_doneButton = nullptr;
    int m_selectedRow = -1;
};
