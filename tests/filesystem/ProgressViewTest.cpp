#include "filesystem/FileOperationsManager.h"
#include "filesystem/ui/ProgressView.h"

#include "support/EventLoop.h"
#include "support/TempHome.h"

#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include <gtest/gtest.h>

#include <thread>

namespace {

// The texts land on a later turn of the event loop.
void settle()
{
    QCoreApplication::processEvents();
}

TEST(ProgressViewTest, startsWithItsInitialTextsInAFixedLayout)
{
    ProgressView sheet;
    EXPECT_EQ(sheet.size(), QSize(400, 200));
    EXPECT_EQ(sheet.percentageLabel()->text(), "0%");
    EXPECT_EQ(sheet.itemsLabel()->text(), "0 of 0 items");
    EXPECT_EQ(sheet.bytesLabel()->text(), "0 bytes of 0 bytes");
    EXPECT_EQ(sheet.currentItemLabel()->text(), "");
    EXPECT_EQ(sheet.cancelButton()->text(), "Cancel");
    EXPECT_EQ(sheet.barPercentage(), 0.0);
    EXPECT_FALSE(sheet.currentProgress());
    // Frames counted from the bottom edge: the bar above the labels, the button at the foot.
    EXPECT_EQ(sheet.percentageLabel()->geometry(), QRect(20, 15, 360, 20));
    EXPECT_EQ(sheet.progressIndicator()->geometry(), QRect(20, 40, 360, 20));
    EXPECT_EQ(sheet.itemsLabel()->geometry(), QRect(20, 70, 360, 20));
    EXPECT_EQ(sheet.bytesLabel()->geometry(), QRect(20, 95, 360, 20));
    EXPECT_EQ(sheet.currentItemLabel()->geometry(), QRect(20, 120, 360, 20));
    EXPECT_EQ(sheet.cancelButton()->geometry(), QRect(150, 148, 100, 32));
}

TEST(ProgressViewTest, showsBytesFirstThenItems)
{
    struct Case {
        Progress progress;
        const char *percentage;
        double bar;
        const char *items;
        const char *bytes;
        const char *current;
    };
    const Case cases[] = {
        {{2, 4, 0, 0, ""}, "50%", 50.0, "2 of 4 items", "Zero KB of Zero KB", ""},
        {{1, 3, 1000, 4000, "report.pdf"}, "25%", 25.0, "1 of 3 items", "1 KB of 4 KB", "Copying: report.pdf"},
        {{0, 0, 0, 0, ""}, "0%", 0.0, "0 of 0 items", "Zero KB of Zero KB", ""},
        {{4, 5, 996, 1000, "x"}, "100%", 99.6, "4 of 5 items", "1 KB of 1 KB", "Copying: x"},
        {{1, 2, 1500000, 2000000000, "big.iso"}, "0%", 0.08, "1 of 2 items", "1.5 MB of 2 GB", "Copying: big.iso"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.items);
        ProgressView sheet;
        sheet.update(c.progress);
        EXPECT_EQ(sheet.currentProgress(), c.progress);
        EXPECT_EQ(sheet.itemsLabel()->text(), "0 of 0 items"); // not yet
        settle();
        EXPECT_EQ(sheet.percentageLabel()->text(), c.percentage);
        EXPECT_NEAR(sheet.barPercentage(), c.bar, 0.005);
        EXPECT_EQ(sheet.itemsLabel()->text(), c.items);
        EXPECT_EQ(sheet.bytesLabel()->text(), c.bytes);
        EXPECT_EQ(sheet.currentItemLabel()->text(), c.current);
    }
}

TEST(ProgressViewTest, byteCountsAreInThousands)
{
    const std::pair<qint64, const char *> cases[] = {
        {0, "Zero KB"},          {1, "1 KB"},          {999, "1 KB"},        {1000, "1 KB"},
        {123456, "123 KB"},      {999999, "1 MB"},     {1500000, "1.5 MB"},  {1234567890, "1.23 GB"},
        {5000000000000, "5 TB"}, {2000000000, "2 GB"},
    };
    for (const auto &[bytes, text] : cases)
        EXPECT_EQ(ProgressView::byteCountText(bytes), text) << bytes;
}

TEST(ProgressViewTest, cancelRunsItsCallbackEveryTimeAndStaysOpen)
{
    ProgressView sheet;
    sheet.show();
    int cancels = 0;
    sheet.cancelButton()->click(); // nothing set yet: nothing happens
    QObject::connect(&sheet, &ProgressView::cancelRequested, [&] { ++cancels; });
    sheet.cancelButton()->click();
    sheet.cancelButton()->click();
    EXPECT_EQ(cancels, 2);
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
}

class ProgressSheetTest : public TempHomeTest
{
protected:
    void TearDown() override { FileOperationsManager::setProgressSheetFactory({}); }
};

TEST_F(ProgressSheetTest, anOperationShowsTheSheetOnItsWindowAndItsCancelStopsIt)
{
    const QString root = tempHome.home() + "/work";
    for (const char *name : {"one.txt", "two.txt", "three.txt"}) {
        QDir().mkpath(root + "/src");
        QFile file(root + "/src/" + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(name);
    }
    QDir().mkpath(root + "/dest");
    QFile existing(root + "/dest/two.txt");
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.close();

    ProgressView::installAsProgressSheet();
    QWidget window;
    window.resize(600, 400);
    window.show();
    FileOperationsManager manager;
    manager.setParentWindow(&window);

    // The worker waits at the conflict until the test has pressed Cancel on the sheet.
    std::atomic<bool> atConflict{false};
    std::atomic<bool> released{false};
    std::atomic<bool> done{false};
    std::thread worker([&] {
        manager.copyWithConflictResolution(
            {QUrl::fromLocalFile(root + "/src/one.txt"), QUrl::fromLocalFile(root + "/src/two.txt"),
             QUrl::fromLocalFile(root + "/src/three.txt")},
            QUrl::fromLocalFile(root + "/dest"), [&](const FileConflict &) {
                atConflict = true;
                while (!released)
                    std::this_thread::sleep_for(std::chrono::milliseconds(2));
                return FileConflictResolution::Skip;
            });
        done = true;
    });

    ProgressView *sheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        sheet = window.findChild<ProgressView *>();
        return atConflict && sheet && sheet->isVisible() && sheet->itemsLabel()->text() == "1 of 3 items";
    }));
    auto *dialog = qobject_cast<QDialog *>(sheet->parentWidget());
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->parentWidget(), &window);
    EXPECT_EQ(sheet->currentItemLabel()->text(), "Copying: two.txt");

    sheet->cancelButton()->click();
    EXPECT_TRUE(manager.shouldCancelOperation());
    released = true;
    ASSERT_TRUE(waitUntil([&] { return done.load(); }));
    worker.join();

    EXPECT_TRUE(waitUntil([&] { return !window.findChild<ProgressView *>(); }));
    EXPECT_EQ(manager.progressSheet(), nullptr);
    EXPECT_TRUE(QFile::exists(root + "/dest/one.txt"));
    EXPECT_FALSE(QFile::exists(root + "/dest/three.txt")); // stopped before the third item
}

} // namespace
