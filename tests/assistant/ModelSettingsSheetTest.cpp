/*
 * Drives the model settings dialog with simulated clicks and keys while a real model manager
 * downloads tiny models from a loopback hub and a real assistant loads them. A test first arranges
 * the hub and the manager, then opens the sheet, acts on a row or button, and waits for the texts,
 * badges and states that follow. Downloads and loads finish asynchronously, so their results are
 * awaited with waitUntil, while effects expected at once are checked directly. The sheet uses the
 * manager and the assistant through plain pointers, so both must outlive it.
 */
#include "assistant/AIAssistantError.h"
#include "assistant/AIAssistantManager.h"
#include "assistant/HubClient.h"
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

// The ids are real catalogue entries, since the sheet lists only the catalogue, but the files
// behind them are tiny random models served by the loopback hub.
const QString Qwen = QStringLiteral("mlx-community/Qwen2.5-3B-Instruct-4bit");
const QString Gemma = QStringLiteral("mlx-community/gemma-2-2b-it-4bit");
// Table rows follow the order of the manager's availableModels, so these two indexes must move if
// the catalogue is reordered.
constexpr int QwenRow = 0;
constexpr int GemmaRow = 4;

class ModelSettingsSheetTest : public ModelHubTest
{
protected:
    // The order matters: the hub knows both models before anything can ask for them, and the
    // manager exists before the assistant is handed a plain pointer to it.
    void SetUp() override
    {
        hub.addModel(Qwen, tinyModelFiles("qwen2"));
        hub.addModel(Gemma, tinyModelFiles("gemma2"));
        models = std::make_unique<MLXModelManager>();
        assistant = std::make_unique<AIAssistantManager>(QString(), std::make_unique<AIToolProvider>());
        assistant->setOnDeviceModelSource(models.get());
    }
    // Tears down in the reverse order of use: the sheet points at both other objects, and the
    // assistant points at the manager. If the sheet has already closed and deleted itself, the
    // pointer is null and the delete does nothing.
    void TearDown() override
    {
        delete sheet.data();
        assistant.reset();
        models.reset();
    }

    // Downloads without the sheet and without selecting the model. A failed assertion here leaves
    // only this helper, so the calling test carries on, though it is marked as failed.
    void download(const QString &id) { ASSERT_TRUE(waitForFuture(models->downloadModel(id))); }

    // Call this after arranging downloads and the selection, as several tests check what the sheet
    // shows straight after opening. The window is activated so that simulated keys and clicks
    // reach it.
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
        // Lets the scroll take effect before the row's rectangle is read; otherwise the click
        // could land where the row used to be.
        QCoreApplication::processEvents();
        const QRect rect = table->visualRect(table->model()->index(row, 0));
        // The rectangle is in viewport coordinates, so the click goes to the viewport and not to
        // the table itself.
        UserInput::click(table->viewport(), QPoint(rect.left() + 4, rect.center().y()), modifiers);
    }

    ModelTableCellView *cell(int row) const { return sheet->cellView(row); }
    // Gives an empty string for a hidden badge, so one comparison covers both presence and text.
    // isHidden reports the label's own hidden flag and does not depend on whether its row is
    // scrolled into view.
    QString badge(int row) const
    {
        QLabel *label = cell(row)->statusBadge();
        return label->isHidden() ? QString() : label->text();
    }
    QString button() const { return sheet->actionButton()->text(); }
    QString status() const { return sheet->statusLabel()->text(); }

    std::unique_ptr<MLXModelManager> models;
    std::unique_ptr<AIAssistantManager> assistant;
    // Turns null by itself when the dialog is destroyed, which is how the closing test sees that
    // the sheet is gone.
    QPointer<ModelSettingsDialog> sheet;
};

TEST_F(ModelSettingsSheetTest, OpensOnTheChosenModel)
{
    // A download alone selects nothing here; the explicit selection is what makes this row the
    // active one.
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

    // Both arrays are indexed by row and describe the catalogue's advertised values: the sizes are
    // those of the published models, not of the tiny files the hub serves.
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
    // The manager accepts an id it does not list. The sheet has no row for it, so it must fall
    // back to the state of no selection and not to the first row.
    models->selectModel(QStringLiteral("someone/else"));
    open();
    EXPECT_EQ(sheet->selectedRow(), -1);
    EXPECT_EQ(button(), QStringLiteral("Download"));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Select a model to use"));
}

TEST_F(ModelSettingsSheetTest, DownloadShowsProgressThenUsesTheModel)
{
    // The hub stops this file at 4000 bytes, which keeps the download in progress for as long as
    // the checks need.
    hub.holdFile(Qwen + QStringLiteral("/model.safetensors"), 4000);
    open();
    clickRow(QwenRow);
    EXPECT_EQ(sheet->selectedRow(), QwenRow);
    EXPECT_EQ(button(), QStringLiteral("Download"));
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    EXPECT_EQ(status(), QStringLiteral("Size: 2.0 GB"));

    UserInput::click(sheet->actionButton());
    // Two waits are needed: the first shows that the hub has reached the hold, the second that the
    // progress has travelled through the manager to the status line.
    ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));
    ASSERT_TRUE(waitUntil([&] { return status().contains(QLatin1String(" of ")); }));
    EXPECT_EQ(button(), QStringLiteral("Downloading..."));
    EXPECT_FALSE(sheet->actionButton()->isEnabled());
    EXPECT_FALSE(cell(QwenRow)->progressIndicator()->isHidden());
    EXPECT_GT(cell(QwenRow)->progressIndicator()->value(), 0);
    EXPECT_EQ(badge(QwenRow), QString());
    // One fraction, and the sizes in the locale's units: "10% - 595 bytes of 94.5 kB".
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d+% - [\\d.,]+ (bytes|kB|MB|GB) of [\\d.,]+ (bytes|kB|MB|GB)$"))
                    .match(status())
                    .hasMatch())
        << status().toStdString();

    hub.releaseHeld();
    // This text comes last in the chain of download, selection and load, so once it shows, the
    // checks below need no waits of their own.
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QLatin1String("Model ready: ")); }));
    EXPECT_EQ(status(), QStringLiteral("Model ready: Qwen 2.5 3B"));
    EXPECT_EQ(models->selectedModelId(), Qwen);
    EXPECT_EQ(assistant->state(), AIAssistantState::ready());
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Active "));
    EXPECT_EQ(button(), QStringLiteral("Selected"));
}

TEST_F(ModelSettingsSheetTest, AFailedDownloadOffersRetry)
{
    // Every request for this model is refused until the status is set back to 0 further down.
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
    // A failed download must leave the choice of model untouched, here still empty.
    EXPECT_TRUE(models->selectedModelId() == std::nullopt);

    hub.setStatus(Qwen, 0);
    // The same button starts the second attempt, and its success must also clear the error badge.
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QLatin1String("Model ready: ")); }));
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Active "));
}

TEST_F(ModelSettingsSheetTest, AModelWhoseFilesAreGoneIsShownDamagedWhenTheSheetOpens)
{
    // Downloaded earlier, but its files are gone and the hub refuses it now.
    models->markDownloaded(Qwen);
    hub.setStatus(Qwen, 404);
    open();
    clickRow(QwenRow);
    // No download or load has been asked for yet, so the error can only come from looking at the
    // files on disk.
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Error "));
    EXPECT_TRUE(cell(QwenRow)->descriptionLabel()->text().contains(QLatin1String("folder"))) << cell(QwenRow)->descriptionLabel()->text().toStdString();
    EXPECT_EQ(cell(QwenRow)->rowActionButton()->text(), QStringLiteral("Download Again"));
    EXPECT_EQ(button(), QStringLiteral("Retry Download"));
    // The row's own button starts the same download as the main button. The hub still answers 404,
    // so the failure must be reported afresh.
    UserInput::click(cell(QwenRow)->rowActionButton());
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QLatin1String("Download failed: ")); }));
    EXPECT_TRUE(status().contains(QLatin1String("404"))) << status().toStdString();
    // Never announced as ready, and the assistant was not asked to load it.
    EXPECT_EQ(assistant->state(), AIAssistantState::idle());
}

TEST_F(ModelSettingsSheetTest, CancelInTheRowThenDownloadAgainResumes)
{
    const QString weights = Qwen + QStringLiteral("/model.safetensors");
    hub.holdFile(weights, 4000);
    open();
    clickRow(QwenRow);
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitUntil([&] { return hub.heldCount() == 1; }));
    // The row button stays hidden until the download has begun to show, so clicking it straight
    // after the hold could miss it.
    ASSERT_TRUE(waitUntil([&] { return !cell(QwenRow)->rowActionButton()->isHidden(); }));
    EXPECT_EQ(cell(QwenRow)->rowActionButton()->text(), QStringLiteral("Cancel"));

    UserInput::click(cell(QwenRow)->rowActionButton());
    // Cancelling is asynchronous; the manager's return to its not-downloaded state marks the end
    // of it. A cancelled download counts as never made, so no error badge remains.
    ASSERT_TRUE(waitUntil([&] { return models->stateOf(Qwen) == MLXModelDownloadState::notDownloaded(); }));
    EXPECT_TRUE(cell(QwenRow)->progressIndicator()->isHidden());
    EXPECT_TRUE(cell(QwenRow)->rowActionButton()->isHidden());
    EXPECT_EQ(badge(QwenRow), QString());
    EXPECT_EQ(button(), QStringLiteral("Download"));
    EXPECT_TRUE(sheet->actionButton()->isEnabled());
    EXPECT_EQ(models->selectedModelId(), std::nullopt);

    // Remembers how many range requests were logged before the second attempt, so that only later
    // ones are searched.
    const qsizetype before = hub.fileRanges().size();
    hub.releaseHeld();
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QLatin1String("Model ready: ")); }));
    // The 4000 bytes received before the cancel are bytes 0 to 3999 and are kept on disk, so the
    // new request must start at byte 4000. Without resuming, no such range would appear.
    EXPECT_TRUE(hub.fileRanges().mid(before).contains(QStringLiteral("bytes=4000-")))
        << hub.fileRanges().join(QLatin1Char(',')).toStdString();
}

TEST_F(ModelSettingsSheetTest, ADownloadNeverChangesTheModelInUse)
{
    download(Qwen);
    models->selectModel(Qwen);
    // The assistant must really have a model loaded here. With nothing selected, a finished
    // download is taken into use at once, as the progress test shows.
    ASSERT_TRUE(waitForFuture(assistant->loadModel(ModelProviderKind::MLX)));
    open();
    clickRow(GemmaRow);
    UserInput::click(sheet->actionButton());
    ASSERT_TRUE(waitUntil([&] { return models->stateOf(Gemma) == MLXModelDownloadState::downloaded(); }));
    // The manager's state can change before the sheet has redrawn, so the button is awaited
    // separately.
    ASSERT_TRUE(waitUntil([&] { return button() == QStringLiteral("Use This Model"); }));
    EXPECT_EQ(models->selectedModelId(), Qwen);
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Active "));
    EXPECT_EQ(badge(GemmaRow), QStringLiteral(" Ready "));
    EXPECT_EQ(assistant->currentModelDescription(), QStringLiteral("MLX: ") + Qwen);
}

TEST_F(ModelSettingsSheetTest, ATruncatedModelShowsTheCauseAndADownloadRepairsIt)
{
    download(Gemma);
    download(Qwen);
    models->selectModel(Gemma);
    // Gemma is loaded first so that there is a working model to lose when loading Qwen fails.
    ASSERT_TRUE(waitForFuture(assistant->loadModel(ModelProviderKind::MLX)));
    // The weights lose their end on disk.
    const QString snapshot = HubClient::completeSnapshot(cacheFolder(), Qwen);
    ASSERT_FALSE(snapshot.isEmpty());
    // Files in a snapshot are links, so the link is resolved and the real file is cut to 2000
    // bytes. The snapshot still looks complete by name, and the damage shows only when the model
    // is loaded.
    QFile::resize(QFileInfo(snapshot + QStringLiteral("/model.safetensors")).symLinkTarget(), 2000);

    open();
    clickRow(QwenRow);
    UserInput::click(sheet->actionButton()); // Use This Model
    ASSERT_TRUE(waitUntil([&] { return status().startsWith(QLatin1String("Model failed to load: ")); }));
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Error "));
    const QString cause = cell(QwenRow)->descriptionLabel()->text();
    EXPECT_TRUE(cause.contains(QLatin1String("could not be loaded"))) << cause.toStdString();
    EXPECT_TRUE(cell(QwenRow)->descriptionLabel()->wordWrap());
    EXPECT_EQ(button(), QStringLiteral("Retry Download"));
    // Gemma goes on answering meanwhile.
    EXPECT_EQ(assistant->state(), AIAssistantState::ready());
    EXPECT_EQ(assistant->currentModelDescription(), QStringLiteral("MLX: ") + Gemma);
    assistant->newSession();
    const QFuture<AIMessage> reply = assistant->sendMessage(QStringLiteral("Hello"));
    ASSERT_TRUE(waitForFuture(reply));
    // The tiny model may find the assistant's prompt too long for it, but it is the one asked.
    try {
        // result() rethrows the error stored in the future. Other assistant errors are accepted;
        // only ModelNotLoaded would mean that the failed switch had unloaded Gemma.
        reply.result();
    } catch (const AIAssistantError &e) {
        EXPECT_NE(e.kind(), AIAssistantError::Kind::ModelNotLoaded) << e.localizedDescription().toStdString();
    }

    UserInput::click(cell(QwenRow)->rowActionButton()); // Download Again
    // Downloading again must replace the shortened file, not accept it as present. Since Qwen was
    // the model the user asked for, it then takes over from Gemma.
    ASSERT_TRUE(waitUntil([&] { return status() == QStringLiteral("Model ready: Qwen 2.5 3B"); }));
    EXPECT_EQ(assistant->state(), AIAssistantState::ready());
    EXPECT_EQ(badge(QwenRow), QStringLiteral(" Active "));
    EXPECT_EQ(assistant->currentModelDescription(), QStringLiteral("MLX: ") + Qwen);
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
    // The selection and both badges change within the click itself, so no wait is needed; only the
    // load finishes later and is awaited at the end.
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
    // A click with Control held toggles the row, which is the way to end up with no selection at
    // all.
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
    // Closing also destroys the dialog, so from here on nothing may go through the sheet pointer
    // or the helpers that use it.
    ASSERT_TRUE(waitUntil([&] { return sheet.isNull(); }));

    hub.releaseHeld();
    // With the sheet gone, the manager and the assistant must still finish the download, select
    // the model and load it, so the outcome is read from them.
    ASSERT_TRUE(waitUntil([&] { return assistant->state() == AIAssistantState::ready(); }));
    EXPECT_EQ(models->selectedModelId(), Qwen);
    EXPECT_EQ(models->stateOf(Qwen), MLXModelDownloadState::downloaded());
}

} // namespace
