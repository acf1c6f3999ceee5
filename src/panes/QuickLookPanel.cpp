#include "panes/QuickLookPanel.h"

#include "panes/PaneCellText.h"
#include "preview/ui/PreviewPaneController.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>

namespace {

QPointer<QuickLookPanel> &sharedInstance()
{
    static QPointer<QuickLookPanel> panel;
    return panel;
}

} // namespace

QuickLookPanel *QuickLookPanel::sharedPanel()
{
    QPointer<QuickLookPanel> &panel = sharedInstance();
    if (!panel) {
        panel = new QuickLookPanel;
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, panel, &QObject::deleteLater);
    }
    return panel;
}

QuickLookPanel *QuickLookPanel::existingPanel()
{
    return sharedInstance();
}

QuickLookPanel::QuickLookPanel(QWidget *parent)
    : QWidget(parent, Qt::Tool)
{
    setObjectName(QStringLiteral("quickLookPanel"));
    setAttribute(Qt::WA_QuitOnClose, false);
    setWindowTitle(QStringLiteral("Quick Look"));
    resize(720, 540);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 8);
    m_preview = new PreviewPaneController(this);
    layout->addWidget(m_preview);

    // Keys are the panel's: the preview's text views would take the arrows for scrolling.
    for (QWidget *child : m_preview->findChildren<QWidget *>())
        child->setFocusPolicy(Qt::NoFocus);
    m_preview->setFocusPolicy(Qt::NoFocus);
    setFocusPolicy(Qt::StrongFocus);
}

QuickLookPanel::~QuickLookPanel()
{
    endControl();
}

void QuickLookPanel::beginControl(QObject *controller, Source source)
{
    endControl();
    m_controller = controller;
    m_source = std::move(source);
    m_currentIndex = 0;
    m_items.clear();
    if (controller) {
        m_controllerGone = connect(controller, &QObject::destroyed, this, [this] {
            endControl();
            hide();
        });
    }
    reloadData();
}

void QuickLookPanel::endControl()
{
    disconnect(m_controllerGone);
    m_controller = nullptr;
    m_source = {};
}

std::optional<QUrl> QuickLookPanel::previewItemAt(int index) const
{
    if (index < 0 || index >= m_items.size())
        return std::nullopt;
    return m_items.at(index);
}

void QuickLookPanel::setCurrentPreviewItemIndex(int index)
{
    if (index < 0 || index >= m_items.size() || index == m_currentIndex)
        return;
    m_currentIndex = index;
    showCurrentItem();
}

void QuickLookPanel::reloadData()
{
    const std::optional<QUrl> shown = currentPreviewItem();
    m_items.clear();
    if (m_controller && m_source.items)
        m_items = m_source.items();
    const qsizetype kept = shown ? m_items.indexOf(*shown) : -1;
    m_currentIndex = kept >= 0 ? int(kept) : std::clamp(m_currentIndex, 0, std::max(0, int(m_items.size()) - 1));
    showCurrentItem();
}

void QuickLookPanel::showCurrentItem()
{
    const std::optional<QUrl> url = currentPreviewItem();
    if (m_preview->currentURL() != url || !url)
        m_preview->showPreview(url);
    setWindowTitle(url ? PaneCellText::nameText(*url) : QStringLiteral("Quick Look"));
}

bool QuickLookPanel::step(int delta)
{
    if (m_items.size() > 1) {
        const int index = m_currentIndex + delta;
        if (index < 0 || index >= m_items.size())
            return false;
        setCurrentPreviewItemIndex(index);
        return true;
    }
    // One item: the pane's selection moves through the items it shows, and the panel follows.
    return m_items.size() == 1 && m_controller && m_source.stepSelection
        && m_source.stepSelection(m_items.first(), delta);
}

void QuickLookPanel::keyPressEvent(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
        close();
        event->accept();
        return;
    case Qt::Key_Down:
        if (step(1)) {
            event->accept();
            return;
        }
        break;
    case Qt::Key_Up:
        if (step(-1)) {
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void QuickLookPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    endControl();
}
