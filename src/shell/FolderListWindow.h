#pragma once

#include <QUrl>
#include <QWidget>

class FileSystemModel;
class QLabel;
class QTreeWidget;

// A plain window that lists one folder through the file system model and follows its changes.
class FolderListWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FolderListWindow(const QUrl &folder, QWidget *parent = nullptr);
    ~FolderListWindow() override;

private:
    void reload();

    QUrl m_folder;
    FileSystemModel *m_model;
    QTreeWidget *m_list;
    QLabel *m_status;
};
