#include "sftp/ui/SFTPConnectionBanner.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

SFTPConnectionBanner::SFTPConnectionBanner(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("sftpConnectionBanner"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 4, 12, 4);
    m_label = new QLabel;
    m_label->setWordWrap(true);
    auto *reconnect = new QPushButton(tr("Reconnect"));
    reconnect->setObjectName(QStringLiteral("sftpReconnect"));
    connect(reconnect, &QPushButton::clicked, this, &SFTPConnectionBanner::reconnectClicked);
    layout->addWidget(m_label, 1);
    layout->addWidget(reconnect);
}

void SFTPConnectionBanner::setMessage(const QString &message)
{
    m_label->setText(message);
}

QString SFTPConnectionBanner::message() const
{
    return m_label->text();
}
