// The crash report window, offscreen.
#include "logging/CrashReporter.h"
#include "logging/ui/CrashReportView.h"
#include "logging/ui/LogViewerFileActions.h"
#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>

#include <sys/stat.h>

namespace {

// The data is chosen for the assertions below: an over-long key, exactly 100 log lines, and three
// last lines whose wording decides their colour. A change here moves the expected texts and line
// numbers in the window tests.
CrashReport sampleReport()
{
    CrashReport report;
    report.timestamp = QDateTime(QDate(2024, 5, 1), QTime(9, 30, 12), Qt::UTC);
    report.appVersion = QStringLiteral("2.1 (45)");
    report.osVersion = QStringLiteral("Debian GNU/Linux 12 (bookworm)");
    report.crashType = CrashType::Signal;
    report.signal = QStringLiteral("SIGSEGV (Segmentation Fault)");
    report.stackTrace = {QStringLiteral("velmora(+0x10)"), QStringLiteral("libc.so.6(+0x20)")};
    // The first key has 37 characters and the second 15, so one is too long for the view's
    // 24-character key column and the other needs padding.
    report.systemInfo = {{QStringLiteral("A key that is longer than twenty-four"), QStringLiteral("long")},
                         {QStringLiteral("Processor Count"), QStringLiteral("8")}};
    for (int i = 0; i < 97; ++i)
        report.recentLogs.append(QStringLiteral("plain line %1").arg(i));
    // Holding both words, this line shows which of the two colours wins.
    report.recentLogs.append(QStringLiteral("a WARNING and an ERROR"));
    report.recentLogs.append(QStringLiteral("only a WARNING"));
    // Lower case on purpose: the colouring goes by the upper-case words, so this line must look
    // like a plain one.
    report.recentLogs.append(QStringLiteral("an error in lower case"));
    return report;
}

// The colour of the text of the document's line that equals `line`.
QColor colourOfLine(const QTextDocument &document, const QString &line)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // Only the first fragment is read, so a line with several formats is judged by its start.
        // The line looked for must not be empty, since an empty block has no fragment.
        if (block.text() == line)
            return block.begin().fragment().charFormat().foreground().color();
    }
    // An invalid colour equals none of the named colours in the tests, so a missing line fails the
    // comparison instead of passing unnoticed.
    return {};
}

// Finds the colour of the value behind a label. It relies on the label being a fragment of its
// own: "Crash Type:   Signal" is split into the label and "Signal", and the colour of the second
// is returned. If both had the same format, Qt would hold them as one fragment, and its colour
// would be returned.
QColor colourAfter(const QTextDocument &document, const QString &label)
{
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (!block.text().startsWith(label))
            continue;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            if (it.fragment().text() != label)
                return it.fragment().charFormat().foreground().color();
        }
    }
    return {};
}

// Stands in for the two steps of saving that need a desktop: choosing a place and revealing the
// file. The replacements record what they were asked, and the tests compare these records with
// what the window should have done.
class CrashReportWindowTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        // The completion runs inside the call, so a test can look at the saved file as soon as
        // saveReportTapped() returns. The path is read at the time of the call, which lets a test
        // change savePath between two saves.
        LogFileActions::setSaveLocationChooser([this](QWidget *, const QString &name, LogFileActions::SaveCompletion done) {
            proposedNames.append(name);
            done(savePath);
        });
        LogFileActions::setFileRevealer([this](const QString &path) { revealed.append(path); });
    }
    void TearDown() override
    {
        // Both replacements hold the address of this test object and are kept outside it, so they
        // have to go before it is destroyed.
        LogFileActions::setSaveLocationChooser({});
        LogFileActions::setFileRevealer({});
        // The shared reporter outlives the test too; a report left in it would still be pending in
        // the next one.
        CrashReporter::shared().setPendingCrashReport(std::nullopt);
    }

    // The answer of the scripted chooser; a test sets it before it saves.
    QString savePath;
    QStringList proposedNames;
    QStringList revealed;
};

} // namespace

TEST(CrashReportWindowHeaderTest, HeaderTextByCrashType)
{
    // One report is changed step by step, so each expectation also depends on the fields left over
    // from the steps before it.
    CrashReport report = sampleReport();
    EXPECT_EQ(CrashReportView::headerText(report),
              QStringLiteral("Velmora crashed unexpectedly (SIGSEGV (Segmentation Fault))"));
    // Without a signal the whole bracket goes, not just the text in it.
    report.signal.reset();
    EXPECT_EQ(CrashReportView::headerText(report), QStringLiteral("Velmora crashed unexpectedly"));
    report.crashType = CrashType::Exception;
    EXPECT_EQ(CrashReportView::headerText(report), QStringLiteral("Velmora encountered an error"));
    report.exceptionName = QStringLiteral("std::bad_alloc");
    EXPECT_EQ(CrashReportView::headerText(report),
              QStringLiteral("Velmora encountered an error (std::bad_alloc)"));
    // The exception name is still set here, so this also shows that an unknown crash doesn't put
    // it in the header.
    report.crashType = CrashType::Unknown;
    EXPECT_EQ(CrashReportView::headerText(report), QStringLiteral("Velmora encountered a problem"));
    report.crashType = CrashType::Termination;
    EXPECT_EQ(CrashReportView::headerText(report), QStringLiteral("Velmora quit unexpectedly"));
}

TEST_F(CrashReportWindowTest, ShowsTheStyledReport)
{
    CrashReportView window(sampleReport());
    EXPECT_EQ(window.headerLabel()->text(), QStringLiteral("Velmora crashed unexpectedly (SIGSEGV (Segmentation Fault))"));
    const QTextDocument &document = *window.textView()->document();
    const QStringList lines = document.toPlainText().split(QLatin1Char('\n'));
    EXPECT_EQ(lines.at(0), QStringLiteral("CRASH REPORT"));
    EXPECT_EQ(lines.at(1), QString(50, QLatin1Char('=')));
    // Labels are padded to 14 characters: "App Version:" gets two spaces, "Signal:" seven.
    EXPECT_TRUE(lines.contains(QStringLiteral("App Version:  2.1 (45)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Crash Type:   Signal")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Signal:       SIGSEGV (Segmentation Fault)")));
    // The key is cut after 24 characters, "A key that is longer tha", and the value follows with
    // no space between. "Processor Count" gets nine spaces to reach the same column.
    EXPECT_TRUE(lines.contains(QStringLiteral("A key that is longer thalong")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Processor Count         8")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  0  velmora(+0x10)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("  1  libc.so.6(+0x20)")));
    EXPECT_TRUE(lines.contains(QStringLiteral("RECENT LOGS (last 100)")));
    // Of the 100 lines the view shows the last 30, so index 70 is the first one shown and 69 the
    // last one left out.
    EXPECT_FALSE(lines.contains(QStringLiteral("plain line 69")));
    EXPECT_TRUE(lines.contains(QStringLiteral("plain line 70")));

    const QColor red(0xFF, 0x3B, 0x30);
    EXPECT_EQ(colourAfter(document, QStringLiteral("Crash Type:   ")), red);
    EXPECT_EQ(colourAfter(document, QStringLiteral("Signal:       ")), red);
    // The line has both words, and the error colour takes precedence over the warning colour.
    EXPECT_EQ(colourOfLine(document, QStringLiteral("a WARNING and an ERROR")), red);
    EXPECT_EQ(colourOfLine(document, QStringLiteral("only a WARNING")), QColor(0xFF, 0x95, 0x00));
    EXPECT_EQ(colourOfLine(document, QStringLiteral("an error in lower case")),
              colourOfLine(document, QStringLiteral("plain line 70")));
}

TEST_F(CrashReportWindowTest, ATruncatedReportSaysSoAboveItsFacts)
{
    CrashReport report = sampleReport();
    // The same report without a file size has no such line, so the text below can come only from
    // truncatedFileSize.
    EXPECT_FALSE(CrashReportView(report).textView()->document()->toPlainText().contains("Truncated"));
    // 53 * 1024 * 1024 is 55574528 bytes; the view divides by 1024 twice and shows 53 MB.
    report.truncatedFileSize = 53 * 1024 * 1024;
    CrashReportView window(report);
    const QTextDocument &document = *window.textView()->document();
    const QStringList lines = document.toPlainText().split(QLatin1Char('\n'));
    // Stops the test before at(3) would reach past the end of a short list.
    ASSERT_GE(lines.size(), 4);
    EXPECT_EQ(lines.at(3), QStringLiteral("Truncated: the report file holds 53 MB; only its first 1 MB were read."));
    EXPECT_EQ(colourOfLine(document, lines.at(3)), QColor(0xFF, 0x3B, 0x30));
}

TEST_F(CrashReportWindowTest, WithoutAReportOnlyDismissingWorks)
{
    // A known text on the clipboard makes it visible if copying without a report wrote anything at
    // all, even an empty string.
    QApplication::clipboard()->setText(QStringLiteral("untouched"));
    CrashReportView window(std::nullopt);
    EXPECT_EQ(window.textView()->toPlainText(), QStringLiteral("No crash report available."));
    EXPECT_EQ(window.headerLabel()->text(), QStringLiteral("Velmora quit unexpectedly"));
    window.copyReportTapped();
    window.saveReportTapped();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
    EXPECT_FALSE(window.copyStatusLabel());
    // Saving must stop before the chooser is asked, not just before the file is written.
    EXPECT_TRUE(proposedNames.isEmpty());
    bool dismissed = false;
    QObject::connect(&window, &CrashReportView::dismissed, [&] { dismissed = true; });
    window.ignoreTapped();
    EXPECT_TRUE(dismissed);
}

TEST_F(CrashReportWindowTest, CopyShowsOneConfirmationForTwoSeconds)
{
    const CrashReport report = sampleReport();
    CrashReportView window(report);
    window.copyReportTapped();
    EXPECT_EQ(QApplication::clipboard()->text(), report.text());
    ASSERT_TRUE(window.copyStatusLabel());
    EXPECT_EQ(window.copyStatusLabel()->text(), QStringLiteral("\u2713 Copied to clipboard"));
    // The guarded pointer turns null when the label is deleted, which a plain pointer could not
    // tell.
    QPointer<QLabel> first = window.copyStatusLabel();
    // Sets the two presses half a second apart, so the first press's timer runs out about 1.5
    // seconds after the second press.
    spinEventLoop(500);
    window.copyReportTapped();
    // No events run between the press and this check, so the old label has to be deleted at once;
    // a deferred deletion would fail here.
    EXPECT_TRUE(first.isNull());
    EXPECT_EQ(window.buttonBar()->findChildren<QLabel *>().size(), 1);
    // The first press's timer takes away whatever label is showing.
    EXPECT_TRUE(waitUntil([&] { return window.copyStatusLabel() == nullptr; }, 3000));
    EXPECT_TRUE(window.buttonBar()->findChildren<QLabel *>().isEmpty());
}

TEST_F(CrashReportWindowTest, SavesTheTextFormAndRevealsIt)
{
    const CrashReport report = sampleReport();
    CrashReportView window(report);
    ScriptedAlertPresenter &alerts = ScriptedAlertPresenter::installNew();

    savePath = tempHome.home() + QStringLiteral("/report.txt");
    window.saveReportTapped();
    ASSERT_EQ(proposedNames.size(), 1);
    // Only the shape of the name is checked, such as velmora-crash-2024-05-01-093012.txt: a date,
    // then six digits for the time.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^velmora-crash-\\d{4}-\\d{2}-\\d{2}-\\d{6}\\.txt$"))
                    .match(proposedNames.first())
                    .hasMatch());
    QFile saved(savePath);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), report.text());
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(savePath).constData(), &info), 0);
    // The mask leaves just the permission bits. A report holds logs and system facts, so only its
    // owner may read it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(revealed, QStringList{savePath});

    // The folder doesn't exist, so the file can't be created and the save has to end in an alert.
    savePath = tempHome.home() + QStringLiteral("/no/such/folder/report.txt");
    window.saveReportTapped();
    ASSERT_TRUE(waitUntil([&] { return !alerts.shown().empty(); }));
    EXPECT_EQ(alerts.shown().front().title, QStringLiteral("Save Failed"));
    EXPECT_EQ(alerts.shown().front().style, AlertPresenter::Style::Warning);
    // Still the one path from the first save: a failed save reveals nothing.
    EXPECT_EQ(revealed.size(), 1);
}

TEST_F(CrashReportWindowTest, IgnoreOkAndReturnForgetTheReportAndClose)
{
    for (const char *how : {"Ignore", "OK", "Return"}) {
        SCOPED_TRACE(how);
        // The report is put into the shared reporter as well as the window; otherwise the later
        // check that none is pending would hold without the window doing anything.
        CrashReporter::shared().setPendingCrashReport(sampleReport());
        // With no parent window to attach to, the dialog blocks the whole application.
        QPointer<QDialog> dialog = CrashReportView::showCrashReport(sampleReport(), nullptr);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Crash Report"));
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_TRUE(dialog->isVisible());
        auto *window = dialog->findChild<CrashReportView *>();
        ASSERT_TRUE(window);
        int dismissed = 0;
        QObject::connect(window, &CrashReportView::dismissed, [&] { ++dismissed; });
        if (QByteArray(how) == "Ignore") {
            window->ignoreButton()->click();
        } else if (QByteArray(how) == "OK") {
            window->okButton()->click();
        } else {
            // The key goes to the dialog itself and not to a button, so the test covers the
            // dialog's own handling of Return. sendEvent() returns after the event is handled.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(dialog, &press);
        }
        // Counting, rather than setting a flag, catches a way of closing that emits the signal
        // twice.
        EXPECT_EQ(dismissed, 1);
        EXPECT_FALSE(CrashReporter::shared().hasPendingCrashReport());
        // The dialog deletes itself after closing, which may need the event loop; the guarded
        // pointer shows when it is gone.
        EXPECT_TRUE(waitUntil([&] { return dialog.isNull(); }));
    }

    // On a main window it is window-modal there.
    QWidget mainWindow;
    mainWindow.show();
    QPointer<QDialog> sheet = CrashReportView::showCrashReport(sampleReport(), &mainWindow);
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_EQ(sheet->parentWidget(), &mainWindow);
    // If the closed dialog isn't deleted yet, mainWindow deletes it as its child at the end of the
    // test.
    sheet->close();
}
