#include "shell/StatusBarController.h"

#include "panes/PaneCellText.h"
#include "platform/MainThread.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>

namespace {

QLabel *makeLabel(QWidget *parent, Qt::Alignment alignment)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPixelSize(11);
    label->setFont(font);
    label->setForegroundRole(QPalette::PlaceholderText);
    label->setAlignment(alignment | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

} // namespace

StatusBarController::StatusBarController(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("statusBar"));
    setAccessibleName(QStringLiteral("Status bar showing file selection and directory information"));
    setFixedHeight(Height);
    setBackgroundRole(QPalette::Window);
    setAutoFillBackground(true);

    m_selectionInfoLabel = makeLabel(this, Qt::AlignLeft);
    m_statusMessageLabel = makeLabel(this, Qt::AlignHCenter);
    m_statusMessageLabel->hide();
    m_itemPathLabel = makeLabel(this, Qt::AlignHCenter);
    m_itemPathLabel->hide();
    m_directoryInfoLabel = makeLabel(this, Qt::AlignRight);

    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 0, 8, 0);
    layout->setSpacing(12);
    layout->addWidget(m_selectionInfoLabel, 1);
    layout->addWidget(m_statusMessageLabel, 2);
    layout->addWidget(m_itemPathLabel, 2);
    layout->addWidget(m_directoryInfoLabel, 1);
}

QString StatusBarController::selectionText(const SelectionStats &stats)
{
    const QString size = PaneCellText::sizeText(stats.totalSize);
    if (stats.count == 0)
        return {};
    if (stats.count == 1) {
        return stats.fileCount == 1 ? QStringLiteral("1 file selected (%1)").arg(size)
                                    : QStringLiteral("1 folder selected");
    }
    QStringList parts;
    if (stats.fileCount >= 1)
        parts.append(QStringLiteral("%1 file%2").arg(stats.fileCount).arg(stats.fileCount == 1 ? "" : "s"));
    if (stats.folderCount > 0)
        parts.append(QStringLiteral("%1 folder%2").arg(stats.folderCount).arg(stats.folderCount == 1 ? "" : "s"));
    parts.append(size);
    return QStringLiteral("%1 items selected (%2)").arg(stats.count).arg(parts.join(QStringLiteral(", ")));
}

QString StatusBarController::directoryText(int itemCount, qint64 totalSize)
{
    if (itemCount == 0)
        return QStringLiteral("Empty folder");
    if (itemCount == 1)
        return QStringLiteral("1 item");
    return QStringLiteral("%1 items (%2)").arg(itemCount).arg(PaneCellText::sizeText(totalSize));
}

void StatusBarController::updateSelectionInfo(const SelectionStats &stats)
{
    m_selectionInfoLabel->setText(selectionText(stats));
}

void StatusBarController::updateDirectoryInfo(int itemCount, qint64 totalSize)
{
    m_directoryInfoLabel->setText(directoryText(itemCount, totalSize));
}

void StatusBarController::showRemoteFolderInfo()
{
    m_selectionInfoLabel->clear();
    m_directoryInfoLabel->setText(QStringLiteral("Empty folder"));
}

void StatusBarController::showStatusMessage(const QString &message)
{
    MainThread::post([this, message] {
        m_statusMessageLabel->setText(message);
        m_statusMessageLabel->show();
    }, this);
}

void StatusBarController::hideStatusMessage()
{
    MainThread::post([this] {
        m_statusMessageLabel->hide();
        m_statusMessageLabel->clear();
    }, this);
}

void StatusBarController::showItemPath(const QUrl &item)
{
    MainThread::post([this, item] {
        const QString folder = QFileInfo(item.toLocalFile()).absolutePath();
        m_itemPathLabel->setText(QDir::toNativeSeparators(folder));
        m_itemPathLabel->setToolTip(folder);
        // The path takes the message's place.
        m_statusMessageLabel->hide();
        m_itemPathLabel->show();
    }, this);
}

void StatusBarController::hideItemPath()
{
    MainThread::post([this] {
        m_itemPathLabel->hide();
        m_itemPathLabel->clear();
    }, this);
}
