#pragma once

#include <QList>
#include <QPointer>
#include <QUrl>
#include <QWidget>

#include <optional>

class PaneViewController;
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

    // `pane` provides the items from now on, until the panel is hidden or the pane is gone.
    void beginControl(PaneViewController *pane);
    void endControl();
    PaneViewController *controller() const { return m_controller; }

    // The controlling pane's selected items: those shown in its list in list order, then the others.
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

    QPointer<PaneViewController> m_controller;
    QList<QMetaObject::Connection> m_connections;
    QList<QUrl> m_items;
    int m_currentIndex = 0;
    PreviewPaneController *m_preview = nullptr;
};
