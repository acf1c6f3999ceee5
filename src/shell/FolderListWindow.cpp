/*
 * Shows one folder's entries in a four-column list with a status line below it. The constructor
 * builds the widgets, fills them once and then asks the model to watch the folder. A reported
 * change leads to a complete reload, so no rows are compared or kept between runs.
 */
#include "shell/FolderListWindow.h"

#include "filesystem/FileSystemModel.h"

#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

FolderListWindow::FolderListWindow(const QUrl &folder, QWidget *parent)
    : QWidget(parent)
    , m_folder(folder)
    , m_model(new FileSystemModel(this))
    , m_list(new QTreeWidget(this))
    , m_status(new QLabel(this))
{
    setWindowTitle(QStringLiteral("Velmora — %1").arg(folder.toLocalFile()));
    m_list->setColumnCount(4);
    m_list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size"), QStringLiteral("Date Modified"), QStringLiteral("Kind")});
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setSortingEnabled(true);
    m_list->header()->setSectionResizeMode(0, QHeaderView::Stretch);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    layout->addWidget(m_status);

    reload();
    QPointer<FolderListWindow> self(this);
    // The reload is queued on the event loop instead of running inside the model's callback.
    // Passing the window as the timer's context drops the call if the window is destroyed in
    // between.
    m_model->startWatching(folder, [self] {
        if (self)
            QTimer::singleShot(0, self, &FolderListWindow::reload);
    });
}

FolderListWindow::~FolderListWindow() = default;

void FolderListWindow::reload()
{
    const auto result = m_model->loadDirectory(m_folder);
    m_list->clear();
    // The old rows are already cleared here, so a failed load leaves an empty list with the
    // error's text below it.
    if (!result) {
        m_status->setText(result.error().errorMessage());
        return;
    }
    const QLocale locale;
    QList<QTreeWidgetItem *> rows;
    rows.reserve(result.items().size());
    for (const FileItem &item : result.items()) {
        auto *row = new QTreeWidgetItem;
        row->setText(0, item.name);
        row->setIcon(0, item.icon);
        row->setText(1, item.isDirectory ? QStringLiteral("--") : locale.formattedDataSize(item.size));
        row->setText(2, locale.toString(item.dateModified.toLocalTime(), QLocale::ShortFormat));
        const FileKind kind = item.kind;
        // Only the Other case supplies text, its extension; the remaining kinds leave this column
        // blank.
        row->setText(3, kind.kindCase() == FileKind::Case::Other ? kind.extension() : QString());
        rows.append(row);
    }
    m_list->addTopLevelItems(rows);
    m_list->sortByColumn(0, Qt::AscendingOrder);
    m_status->setText(QStringLiteral("%1 items").arg(rows.size()));
}
