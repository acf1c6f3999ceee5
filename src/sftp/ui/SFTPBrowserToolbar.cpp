#include "sftp/ui/SFTPBrowserToolbar.h"

#include "panes/PaneCommandTable.h"
#include "sftp/ui/SFTPPathBar.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QMenu>
#include <QProgressBar>
#include <QToolButton>

namespace {

void setButtonEnabled(QToolButton *button, bool enabled)
{
    button->setEnabled(enabled);
    if (enabled) {
        button->setGraphicsEffect(nullptr);
    } else if (!button->graphicsEffect()) {
        auto *faint = new QGraphicsOpacityEffect(button);
        faint->setOpacity(0.35);
        button->setGraphicsEffect(faint);
    }
}

} // namespace

SFTPBrowserToolbar::SFTPBrowserToolbar(PaneCommandTable &commands, QWidget *parent)
    : QWidget(parent), m_commands(commands)
{
    setFixedHeight(40);
    auto *bar = new QHBoxLayout(this);
    bar->setContentsMargins(8, 0, 12, 0);
    bar->setSpacing(4);
    bar->addWidget(addButton(QStringLiteral("go-previous"), tr("Go Back"), "navigateBack:"));
    bar->addWidget(addButton(QStringLiteral("go-next"), tr("Go Forward"), "navigateForward:"));
    bar->addSpacing(8);
    bar->addWidget(addButton(QStringLiteral("go-up"), tr("Go to Parent Directory"), "navigateUp:"));
    bar->addWidget(addButton(QStringLiteral("go-home"), tr("Go to Home Directory"), "navigateHome:"));
    bar->addSpacing(12);
    QToolButton *upload = addButton(QStringLiteral("document-send"), tr("Upload"), "uploadFiles:");
    // One button, two ways in: files by default, a folder from its menu.
    auto *uploadMenu = new QMenu(upload);
    uploadMenu->addAction(tr("Upload Files..."), this, [this] { m_commands.perform("uploadFiles:"); });
    uploadMenu->addAction(tr("Upload Folder..."), this, [this] { m_commands.perform("uploadFolder:"); });
    upload->setMenu(uploadMenu);
    upload->setPopupMode(QToolButton::MenuButtonPopup);
    upload->setFixedSize(40, 28);
    bar->addWidget(upload);
    bar->addWidget(addButton(QStringLiteral("folder-new"), tr("New Folder"), "newFolder:"));
    bar->addWidget(addButton(QStringLiteral("edit-delete"), tr("Delete Selected"), "moveToTrash:"));
    bar->addSpacing(8);
    m_pathBar = new SFTPPathBar;
    bar->addWidget(m_pathBar, 1);
    bar->addSpacing(8);
    bar->addWidget(addButton(QStringLiteral("view-refresh"), tr("Refresh"), "refreshContents:"));
    m_loading = new QProgressBar;
    m_loading->setRange(0, 0);
    m_loading->setTextVisible(false);
    m_loading->setFixedSize(16, 16);
    m_loading->hide();
    bar->addWidget(m_loading);
}

QToolButton *SFTPBrowserToolbar::addButton(const QString &iconName, const QString &toolTip, const QByteArray &action)
{
    auto *button = new QToolButton;
    button->setIcon(QIcon::fromTheme(iconName));
    button->setToolTip(toolTip);
    button->setAccessibleName(toolTip);
    button->setAutoRaise(true);
    button->setFixedSize(28, 28);
    connect(button, &QToolButton::clicked, this, [this, action] { m_commands.perform(action); });
    m_buttons.append({button, action});
    return button;
}

void SFTPBrowserToolbar::showLoading(bool loading)
{
    m_loading->setVisible(loading);
}

void SFTPBrowserToolbar::updateStates()
{
    for (const auto &[button, action] : std::as_const(m_buttons))
        setButtonEnabled(button, m_commands.canPerform(action));
}
