#pragma once

#include "panes/PaneContainerController.h"
#include "panes/PaneViewController.h"
#include "shell/AppDelegate.h"
#include "shell/MainWindowController.h"
#include "shell/MainWindowTabCommands.h"

#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/SharedServices.h"
#include "support/TempHome.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QDir>
#include <QFile>

#include <memory>

// Main windows in the test's own home, with a small folder tree to browse.
class MainWindowTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        SharedServices::renewForCurrentHome();
        alerts = &ScriptedAlertPresenter::installNew();
        root = tempHome.home() + QStringLiteral("/tree");
        for (const char *folder : {"alpha", "beta", "gamma"})
            QDir().mkpath(at(QString::fromLatin1(folder)));
        write(at(QStringLiteral("alpha/one.txt")), 10);
        write(at(QStringLiteral("alpha/two.txt")), 20);
        write(at(QStringLiteral("beta/three.txt")), 30);
    }

    void TearDown() override
    {
        QCoreApplication::processEvents();
    }

    static void write(const QString &path, qint64 bytes = 0)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(int(bytes), 'x'));
    }

    QString at(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    static QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

    static PaneViewController *leftPane(const MainWindowController &window)
    {
        return window.leftPaneController()->paneViewController();
    }
    static PaneViewController *rightPane(const MainWindowController &window)
    {
        return window.rightPaneController()->paneViewController();
    }

    // Waits until both panes show a folder and the queued layout steps have run.
    static bool settle(const MainWindowController &window)
    {
        const bool done = waitUntil([&window] {
            for (const PaneViewController *pane : {leftPane(window), rightPane(window)}) {
                if (pane->isListing() || !pane->currentDirectory())
                    return false;
            }
            return true;
        });
        QCoreApplication::processEvents();
        return done;
    }

    static bool show(PaneViewController *pane, const QString &path)
    {
        pane->navigate(url(path));
        const bool done = waitUntil([pane, path] { return !pane->isListing() && pane->currentDirectory() == url(path); });
        QCoreApplication::processEvents();
        return done;
    }

    // A window of `delegate` on `folder`, settled, shown and key, as the menu bar's items expect.
    static MainWindowController *openKeyWindow(AppDelegate &delegate, const QUrl &folder)
    {
        MainWindowController *key = delegate.openNewWindow(folder);
        EXPECT_TRUE(settle(*key));
        key->window()->show();
        key->window()->activateWindow();
        EXPECT_TRUE(waitUntil([key] { return QApplication::activeWindow() == key->window(); }));
        return key;
    }

    std::unique_ptr<MainWindowController> openWindow()
    {
        auto window = std::make_unique<MainWindowController>();
        EXPECT_TRUE(settle(*window));
        return window;
    }

    ScriptedAlertPresenter *alerts = nullptr;
    QString root;
};
