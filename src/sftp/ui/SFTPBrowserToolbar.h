#pragma once

#include <QByteArray>
#include <QList>
#include <QWidget>

#include <utility>

class PaneCommandTable;
class QProgressBar;
class QToolButton;
class SFTPPathBar;

// The bar above a remote browser's rows: back, forward, parent and home, upload (files, or a
// folder from its menu), new folder and delete, the path bar, refresh and the loading sign.
// Every button sends a row of the browser's command table and is enabled exactly when that row
// can run; a disabled button is drawn faint whatever the icon theme's disabled look.
class SFTPBrowserToolbar : public QWidget
{
    Q_OBJECT
public:
    // `commands` outlives the toolbar.
    explicit SFTPBrowserToolbar(PaneCommandTable &commands, QWidget *parent = nullptr);

    SFTPPathBar *pathBar() const { return m_pathBar; }
    void showLoading(bool loading);
    // Reads the command table again.
    void updateStates();

private:
    QToolButton *addButton(const QString &iconName, const QString &toolTip, const QByteArray &action);

    PaneCommandTable &m_commands;
    QList<std::pair<QToolButton *, QByteArray>> m_buttons;
    SFTPPathBar *m_pathBar = nullptr;
    QProgressBar *m_loading = nullptr;
};
