#pragma once

#include "filesystem/FileItem.h"

#include <QImage>
#include <QWidget>

#include <atomic>
#include <memory>

class QLabel;
class QStackedWidget;
class SerialQueue;

// The stand-in for the system's Quick Look: an image decoded through QImageReader off the GUI
// thread, or else the item's icon and facts (name, kind, size, dates).
class QuickLookView : public QWidget
{
    Q_OBJECT
public:
    // Images are decoded at most this many pixels on their longer side.
    static constexpr int maxImageSide = 2048;
    // An image of more pixels is decoded only by a format that decodes it scaled down (JPEG).
    static constexpr qint64 maxImagePixels = 64LL * 1000 * 1000;

    explicit QuickLookView(QWidget *parent = nullptr);
    ~QuickLookView() override;

    void showItem(const FileItem &item);
    void clear();

    bool hasItem() const { return m_hasItem; }
    const FileItem &item() const { return m_item; }
    bool isShowingImage() const;
    const QImage &image() const { return m_image; }
    // The facts as shown, one "label: value" per line (also when an image is shown).
    QString factsText() const;

signals:
    // The item is on screen: its facts at once, an image once decoded.
    void contentShown();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void showFacts();
    void updateImagePixmap();

    QStackedWidget *m_stack = nullptr;
    QLabel *m_imageLabel = nullptr;
    QWidget *m_factsPage = nullptr;
    QLabel *m_iconLabel = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_factsLabel = nullptr;

    std::unique_ptr<SerialQueue> m_queue;
    std::shared_ptr<std::atomic<quint64>> m_latestTag;
    quint64 m_tag = 0;
    FileItem m_item;
    bool m_hasItem = false;
    QImage m_image;
    QString m_facts;
};
