#pragma once

#include "panes/SFTPTabContent.h"

#include <QPointer>
#include <QWidget>

// Stands in for the remote browser of an SFTP tab: a blank view, a status and a path that the
// test sets, and the browser's two reports on demand.
class FakeSFTPTabContent : public SFTPTabContent
{
public:
    ~FakeSFTPTabContent() override { delete m_view.data(); }

    QWidget *view() override
    {
        if (!m_view)
            m_view = new QWidget;
        return m_view;
    }
    std::optional<TabConnectionStatus> connectionStatus() const override { return status; }
    QString currentRemotePath() const override { return remotePath; }

    void reportStatus(const TabConnectionStatus &next)
    {
        status = next;
        emit connectionStatusChanged(next);
    }
    void reportTitle(const QString &title)
    {
        emit titleChanged(title);
    }

    TabConnectionStatus status = TabConnectionStatus::connecting();
    QString remotePath = QStringLiteral("/srv/data");

private:
    QPointer<QWidget> m_view;
};
