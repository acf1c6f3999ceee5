#include "platform/TerminationSignals.h"

#include "platform/ui/MessageBoxAlertPresenter.h"

#include <QCloseEvent>
#include <QDialog>
#include <QMainWindow>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

// A dialog that, like a progress sheet, does not let itself be closed.
class StubbornDialog : public QDialog
{
protected:
    void closeEvent(QCloseEvent *event) override { event->ignore(); }
};

} // namespace

// A termination signal ends the run, with the shut-down work that hangs off aboutToQuit, whatever
// modal window is open at the time: an alert that has no button for Escape refuses to close, and
// a dialog may run its own event loop.
TEST(TerminationSignalsTest, ASignalQuitsWhateverModalWindowIsOpen)
{
    TerminationSignals::quitApplicationOnSignal();
    QMainWindow window;
    window.show();
    MessageBoxAlertPresenter presenter;
    bool answered = false;
    AlertPresenter::Alert twoButtons;
    twoButtons.title = QStringLiteral("Replace?");
    twoButtons.buttons = {QStringLiteral("Replace"), QStringLiteral("Keep Both")};

    // Each opens its window and has the signal arrive while it is open.
    struct Case {
        const char *name;
        std::function<void()> openAndSignal;
    };
    const Case cases[] = {
        {"application-modal alert",
         [&] {
             presenter.present(twoButtons, [&](auto &) { answered = true; });
             std::raise(SIGTERM);
         }},
        {"sheet on the window",
         [&] {
             AlertPresenter::Alert sheet = twoButtons;
             sheet.parentWindow = &window;
             presenter.present(sheet, [&](auto &) { answered = true; });
             std::raise(SIGINT);
         }},
        {"dialog in its own event loop",
         [&] {
             StubbornDialog dialog;
             QTimer::singleShot(0, [] { std::raise(SIGTERM); });
             dialog.exec();
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        answered = false;
        int quits = 0;
        const QMetaObject::Connection counting =
            QObject::connect(qApp, &QCoreApplication::aboutToQuit, [&quits] { ++quits; });
        const QWidgetList before = QApplication::topLevelWidgets();
        QTimer::singleShot(0, c.openAndSignal);
        // Only there so that a lost signal fails the test instead of hanging it.
        QTimer fallback;
        fallback.setSingleShot(true);
        QObject::connect(&fallback, &QTimer::timeout, [] { QCoreApplication::exit(1); });
        fallback.start(10'000);

        EXPECT_EQ(QCoreApplication::exec(), 0);
        EXPECT_EQ(quits, 1);
        EXPECT_FALSE(answered); // quitting is no answer to the alert
        QObject::disconnect(counting);
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (!before.contains(widget))
                delete widget;
        }
    }
}
