#pragma once

#include <QStringList>
#include <QWidget>

class QHBoxLayout;

// The clickable path of a remote browser: the server, then one item per folder of the path
// shown. It takes the room its toolbar leaves; when the items do not fit, the folders next to
// the server are left out first, then the server itself, so the folder shown stays readable
// instead of every title shrinking to an ellipsis.
class SFTPPathBar : public QWidget
{
    Q_OBJECT
public:
    explicit SFTPPathBar(QWidget *parent = nullptr);

    // The server's name first, then the folders.
    void setTitles(const QStringList &titles);

signals:
    // The index into the titles: 0 is the server (the root folder).
    void itemClicked(int index);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void fitItems();

    QHBoxLayout *m_layout = nullptr;
};
