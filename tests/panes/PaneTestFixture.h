#pragma once

#include "panes/ClickableTableView.h"
#include "panes/PaneItemModel.h"
#include "panes/PaneViewController.h"
#include "platform/NotificationHub.h"

#include "support/EventLoop.h"
#include "support/ScriptedAlertPresenter.h"
#include "support/TempHome.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QMouseEvent>
#include <QWidget>

#include <memory>

// A pane on a small folder tree in the test's own home, its view shown offscreen.
class PaneTest : public TempHomeTest
{
protected:
    void SetUp() override
    {
        alerts = &ScriptedAlertPresenter::installNew();
        root = tempHome.home() + QStringLiteral("/tree");
        QDir().mkpath(root);
        pane = std::make_unique<PaneViewController>();
        pane->setFileOpener([this](const QUrl &url) { opened.append(url); });
        pane->view()->resize(900, 600);
        pane->view()->show();
        NotificationHub::shared().observe(PaneViewController::paneClickedNotification, &observerContext,
                                          [this](const NotificationHub::Notification &) { ++paneClicks; });
    }

    void TearDown() override
    {
        pane.reset();
        QCoreApplication::processEvents();
    }

    static void write(const QString &path, qint64 bytes = 0)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(int(bytes), 'x'));
    }

    QString at(const QString &relative) const { return root + QLatin1Char('/') + relative; }
    static QUrl url(const QString &path) { return QUrl::fromLocalFile(path); }

    // Waits until the newest listing is shown.
    bool settle(int timeoutMs = 5000)
    {
        const bool done = waitUntil([this] { return !pane->isListing(); }, timeoutMs);
        QCoreApplication::processEvents();
        return done;
    }

    bool show(const QString &path)
    {
        pane->navigate(url(path));
        return settle() && pane->currentDirectory() == url(path);
    }

    QStringList names() const
    {
        QStringList result;
        for (const FileItem &item : pane->displayedItems())
            result.append(item.name);
        return result;
    }

    QString cell(const QString &name, int column) const
    {
        const PaneItemModel *model = pane->itemModel();
        const int row = model->rowOf(url(at(name)));
        return row < 0 ? QStringLiteral("<no row>") : model->index(row, column).data().toString();
    }

    int rowOf(const QString &path) const { return pane->itemModel()->rowOf(url(path)); }

    QPoint rowCenter(int row) const
    {
        ClickableTableView *table = pane->tableView();
        return table->visualRect(pane->itemModel()->index(row, 0)).center();
    }

    void click(QWidget *widget, const QPoint &position, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
               Qt::MouseButton button = Qt::LeftButton)
    {
        const QPointF local(position);
        const QPointF global(widget->mapToGlobal(position));
        QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, modifiers);
        QCoreApplication::sendEvent(widget, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, modifiers);
        QCoreApplication::sendEvent(widget, &release);
    }

    void clickHeader(int column, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QHeaderView *header = pane->tableView()->horizontalHeader();
        const QPoint position(header->sectionViewportPosition(column) + 10, header->height() / 2);
        click(header->viewport(), position, modifiers);
    }

    ScriptedAlertPresenter *alerts = nullptr;
    QString root;
    std::unique_ptr<PaneViewController> pane;
    QList<QUrl> opened;
    QObject observerContext;
    int paneClicks = 0;
};
