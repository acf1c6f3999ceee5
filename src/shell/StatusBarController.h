#pragma once

#include "filesystem/SelectionStats.h"

#include <QUrl>
#include <QWidget>

class QLabel;

// The strip along the bottom of a main window: the active pane's selection on the left, a
// status message or the folder of a hovered item in the middle, the shown folder's size on the
// right. The window pushes every text into it; it reads nothing itself.
class StatusBarController : public QWidget
{
    Q_OBJECT
public:
    static constexpr int Height = 24;

    explicit StatusBarController(QWidget *parent = nullptr);

    // Take effect at once; GUI thread only.
    void updateSelectionInfo(const SelectionStats &stats);
    void updateDirectoryInfo(int itemCount, qint64 totalSize);
    // An SFTP tab shows no figures of its own.
    void showRemoteFolderInfo();

    // Take effect on the next turn of the event loop, in the order called; any thread.
    void showStatusMessage(const QString &message);
    void hideStatusMessage();
    void showItemPath(const QUrl &item);
    void hideItemPath();

    QLabel *selectionInfoLabel() const { return m_selectionInfoLabel; }
    QLabel *directoryInfoLabel() const { return m_directoryInfoLabel; }
    QLabel *statusMessageLabel() const { return m_statusMessageLabel; }
    QLabel *itemPathLabel() const { return m_itemPathLabel; }

    static QString selectionText(const SelectionStats &stats);
    static QString directoryText(int itemCount, qint64 totalSize);

private:
    QLabel *m_selectionInfoLabel;
    QLabel *m_statusMessageLabel;
    QLabel *m_itemPathLabel;
    QLabel *m_directoryInfoLabel;
};
