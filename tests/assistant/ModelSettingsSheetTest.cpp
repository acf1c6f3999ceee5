#include "assistant/AIAssistantManager.h"
#include "assistant/AIToolProvider.h"
#include "assistant/MLXModelManager.h"
#include "assistant/MLXModelProvider.h"
#include "assistant/ui/ModelSettingsDialog.h"
#include "assistant/ui/ModelTableCellView.h"

#include "ModelHubFixture.h"

#include "support/AwaitFuture.h"
#include "support/EventLoop.h"
#include "support/UserInput.h"

#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>

namespace {

const QString Qwen = QStringLiteral("mlx-community/Qwen2.5-3B-Instruct-4bit");
const QString Gemma = QStringLiteral("mlx-community/gemma-2-2b-it-4bit");
constexpr int QwenRow = 0;
constexpr int GemmaRow = 4;

class ModelSettingsSheetTest : public ModelHubTest
{
protected:
    void SetUp() override
    {
        hub.addModel(Qwen, tinyModelFiles("qwen2"));
        hub.addModel(Gemma, tinyModelFiles("gemma2"));
        models = std::make_unique<MLXModelManager>();
        assistant = std::make_unique<AIAssistantManager>(QString(), std::make_unique<AIToolProvider>());
        assistant->setOnDeviceModelSource(models.get());
    }
    void TearDown() override
    {
        delete sheet.data();
        assistant.reset();
        models.reset();
    }

    void download(const QString &id) { ASSERT_TRUE(waitForFuture(models->downloadModel(id))); }

    void open()
    {
        sheet = new ModelSettingsDialog(models.get(), assistant.get());
        sheet->showAsWindow();
        ASSERT_TRUE(UserInput::activate(sheet));
    }

    void clickRow(int row, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTableWidget *table = sheet->tableView();
        // Rows below the visible part are scrolled to first, as a user would.
        table->scrollTo(table->model()->index(row, 0));
        QCoreApplication::processEvents();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        UserInput::click(table->viewport(), QPoint(rect.left() + 4, rect.center().y()), modifiers);
    }

    ModelTableCellView *cell(int row) const { return sheet->cellView(row); }
    QString badge(int row) const
    {
        QLabel *label = cell(row)->statusBadge();
        return label->isHidden() ? QString() : label->text();
    }
    QString button() const { return sheet->actionButton()->text(); }
    QString status() const { return sheet->statusLabel()->text(); }

    std::unique_ptr<MLXModelManager> models;
    std::unique_ptr<AIAssistantManager> assistant;
    QPointer<ModelSettingsDialog> sheet;
};

TEST_F(ModelSettingsSheetTest, OpensOnTheChosenModel)
{
    download(Gemma);
    models->selectModel(Gemma);
    open();

    EXPECT_EQ(sheet->titleLabel()->text(), QStringLiteral("AI Model Settings"));
    ASSERT_EQ(sheet->tableView()->rowCount(), 5);
    EXPECT_EQ(sheet->selectedRow(), GemmaRow);
    EXPECT_EQ(button(), QStringLiteral("Selected"));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("This model is currently active"));
    EXPECT_EQ(badge(GemmaRow), QStringLiteral(" Active "));
    EXPECT_EQ(cell(GemmaRow)->statusBadgeColorName(), QStringLiteral("blue"));
    EXPECT_EQ(badge(QwenRow), QString());

    const bool recommended[] = {true, true, false, false, true};
    const char *sizes[] = {"2.0 GB", "2.1 GB", "4.5 GB", "2.3 GB", "1.5 GB"};
    for (int row = 0; row < 5; ++row) {
        EXPECT_EQ(cell(row)->nameLabel()->text(), models->availableModels()[row].name);
        EXPECT_EQ(!cell(row)->recommendedBadge()->isHidden(), recommended[row]) << row;
        EXPECT_EQ(cell(row)->sizeLabel()->text(), QLatin1String(sizes[row]));
        EXPECT_TRUE(cell(row)->progressIndicator()->isHidden());
    }
}

TEST_F(ModelSettingsSheetTest, AChosenIdOutsideTheCatalogueSelectsNothing)
{
    models->selectModel(QStringLiteral("someone/else"));
    open();
    EXPECT_EQ(sheet->selectedRow(), -1);
    EXPECT_EQ(button(), QStringLiteral("Download"));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Select a model to use"));
}

TEST_F(ModelSettingsSheetTest, DownloadShowsProgressThenUsesTheModel)
{
    hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 4000);
    open();
    clickRow(QwenRow);
    EXPECT_EQ(sheet->selectedRow(), QwenRow);
    EXPECT_EQ(button(), QStringLiteral("Download"));
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Size: 2.0 GB"));

    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return status().contains(QLatin1String("Downloading: ")); }));
    EXPECT_EQ(button(), QStringLiteral("Downloading..."));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    EXPECT_FALSE(cell(QwenRow)->progressIndicator()->isHidden());
    EXPECT_GT(cell(QwenRow)->progressIndicator()->value(), 0);
    EXPECT_EQ(badge(QwenRow), QString());
    // "N% - Downloading: M%"
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+% - Downloading: \\d+%$")).match(status()).hasMatch())
        << status().toStdString();

    hub.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QLatin1String("Model ready: ")); }));
    EXPECT_EQ(status(), QStringLiteral("Model ready: Qwen 2.5 3B"));
    EXPECT_EQ(models->selectedModelId(), Qwen);
    EXPECT_EQ(assistant->state(), AIAssistantState::ready());
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Active "));
    EXPECT_EQ(button(), QStringLiteral("Selected"));
}

TEST_F(ModelSettingsSheetTest, AFailedDownloadOffersRetry)
{
    hub.setStatus(Qwen, 404);
    open();
    clickRow(QwenRow);
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QLatin1String("Download failed: ")); }));
    EXPECT_TRUE(status().contains(QLatin1String("404"))) << status().toStdString();
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Error "));
    EXPECT_EQ(cell(QwenRow)->statusBadgeColorName(), QStringLiteral("red"));
    EXPECT_EQ(button(), QStringLiteral("Retry Download"));
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    EXPECT_TRUE(models->selectedModelId() == std::nullopt);

    hub.setStatus(Qwen, 0);
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QLatin1String("Model ready: ")); }));
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Active "));
}

TEST_F(ModelSettingsSheetTest, AModelThatFailsToLoadIsNotAnnouncedAsReady)
{
    // Downloaded earlier, but its files are gone and the hub refuses it now.
    models->markDownloaded(Qwen);
    hub.setStatus(Qwen, 404);
    open();
    clickRow(QwenRow);
    EXPECT_EQ(button(), QStringLiteral("Use This Model"));
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QLatin1String("Model failed to load: ")); }));
    EXPECT_EQ(assistant->state().kind, AIAssistantState::Kind::Error);
}

TEST_F(ModelSettingsSheetTest, UseThisModelMovesTheActiveBadge)
{
    download(Qwen);
    download(Gemma);
    models->selectModel(Qwen);
    open();
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Active "));
    EXPECT_EQ(badge(GemmaRow), QStringLiteral(" Ready "));
    EXPECT_EQ(cell(GemmaRow)->statusBadgeColorName(), QStringLiteral("green"));

    clickRow(GemmaRow);
    EXPECT_EQ(button(), QStringLiteral("Use This Model"));
    EXPECT_EQ(status(), QStringLiteral("Downloaded - Ready to use"));
    UserInput::click(sheet->actionButton());
    EXPECT_EQ(models->selectedModelId(), Gemma);
    EXPECT_EQ(badge(GemmaRow), QStringLiteral(" Active "));
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Ready "));
    EXPECT_EQ(button(), QStringLiteral("Selected"));
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Model ready: Gemma 2 2B"); }));
}

TEST_F(ModelSettingsSheetTest, ClearingTheSelectionDisablesTheButton)
{
    open();
    clickRow(QwenRow);
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    clickRow(QwenRow, Qt::ControlModifier);
    EXPECT_EQ(sheet->selectedRow(), -1);
    EXPECT_EQ(button(), QStringLiteral("Download"));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Select a model to use"));
}

TEST_F(ModelSettingsSheetTest, ReturnClosesTheSheetAndADownloadGoesOnWithoutIt)
{
    hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 4000);
    open();
    clickRow(QwenRow);
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));

    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));

    hub.releaseHeld();
    ASSERT_TRUE(waitUntil([&] { return assistant->state() == AIAssistantState::ready(); }));
    EXPECT_EQ(models->selectedModelId(), Qwen);
    EXPECT_EQ(models->stateOf(Qwen), MLXModelDownloadState::downloaded());
}

} // namespace
