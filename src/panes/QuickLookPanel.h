#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <optional>

class PreviewPaneController;

// The Quick Look window: one floating panel for the whole program that previews the selection
// of the pane controlling it (text, code and Markdown highlighted, images decoded, otherwise the
// icon and facts). Space or Escape closes it; the up and down arrows step through the selected
// items, or, with a single selected item, move the pane's selection to the previous or next one.
class QuickLookPanel : public QWidget
{
    Q_OBJECT
public:
    // Made on first use; lives until the program quits.
    static QuickLookPanel *sharedPanel();
    // The shared panel if it was made, else null.
    static QuickLookPanel *existingPanel();

    explicit QuickLookPanel(QWidget *parent = nullptr);
    ~QuickLookPanel() override;

    // What the controlling pane offers the panel.
    struct Source {
        // The selected items: those shown in the pane's list in list order, then the others.
        std::function<QList<QUrl>()> items;
        // Moves the pane's selection by `delta` rows from `item`; false when `item` is not shown.
        std::function<bool(const QUrl &item, int delta)> stepSelection;
    };

    // `controller` provides the items from now on, until the panel is hidden or the controller
    // is gone; it calls reloadData() when its selection changes.
    void beginControl(QObject *controller, Source source);
    void endControl();
    QObject *controller() const { return m_controller; }

    // The controlling pane's selected items.
    int numberOfPreviewItems() const { return int(m_items.size()); }
    // None outside the items.
    std::optional<QUrl> previewItemAt(int index) const;
    int currentPreviewItemIndex() const { return m_currentIndex; }
    std::optional<QUrl> currentPreviewItem() const { return previewItemAt(m_currentIndex); }
    void setCurrentPreviewItemIndex(int index);
    // Takes the controller's items again; the item shown stays when it is still among them.
    void reloadData();

    PreviewPaneController *previewView() const { return m_preview; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    // Returns whether the arrow was used.
    bool step(int delta);
    void showCurrentItem();

    QPointer<QObject> m_controller;
    Source m_source;
    QMetaObject::Connection m_controllerGone;
    QList<QUrl> m_items;
    int m_currentIndex = 0;
    PreviewPaneController *m_preview = nullptr;
};
