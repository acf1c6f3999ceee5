#pragma once

#include <QWidget>

class QLabel;

// Shown above a remote browser's rows while its connection is not up: what happened ("Connection
// lost", "Not connected to ...") and the Reconnect button that is the way back.
class SFTPConnectionBanner : public QWidget
{
    Q_OBJECT
public:
    explicit SFTPConnectionBanner(QWidget *parent = nullptr);

    void setMessage(const QString &message);
    QString message() const;

signals:
    void reconnectClicked();

private:
    QLabel *m_label = nullptr;
};
