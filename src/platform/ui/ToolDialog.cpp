#include "platform/ui/ToolDialog.h"

#include "platform/ui/ElidedLabel.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

namespace {

constexpr int TitleInset = 12;
constexpr int SpinnerGap = 8;
constexpr int ControlGap = 8;
constexpr int TitleToControlsGap = 12;
constexpr int SpinnerSize = 16;
constexpr int SpinnerSpokes = 8;
constexpr int SpinnerStepMs = 80;

// A small spinning indicator that turns while it is visible. It refuses to become visible while it
// belongs to no view, so that it never turns into a window of its own.
class Spinner final : public QWidget
{
public:
    explicit Spinner(QWidget *parent = nullptr) : QWidget(parent)
    {
        setFixedSize(SpinnerSize, SpinnerSize);
        m_timer.setInterval(SpinnerStepMs);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % SpinnerSpokes;
            update();
        });
        setAccessibleName(QStringLiteral("Loading"));
    }

    void setVisible(bool visible) override
    {
        if (visible && !parentWidget())
            return;
        QWidget::setVisible(visible);
    }

protected:
    void showEvent(QShowEvent *) override { m_timer.start(); }
    void hideEvent(QHideEvent *) override { m_timer.stop(); }

    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        const QColor base = palette().color(QPalette::WindowText);
        const double outer = width() / 2.0 - 1;
        for (int i = 0; i < SpinnerSpokes; ++i) {
            QColor color = base;
            const int age = (m_step - i + SpinnerSpokes) % SpinnerSpokes;
            color.setAlphaF(1.0 - 0.8 * age / double(SpinnerSpokes - 1));
            painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap));
            const double angle = 2 * M_PI * i / SpinnerSpokes;
            const QPointF direction(std::sin(angle), -std::cos(angle));
            painter.drawLine(direction * outer * 0.45, direction * outer);
        }
    }

private:
    QTimer m_timer;
    int m_step = 0;
};

QWidget *makeBar(QWidget *parent)
{
    auto *bar = new QWidget(parent);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::Base);
    return bar;
}

} // namespace

ToolDialog::ToolDialog(QWidget *parent) : QDialog(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

ToolDialog::~ToolDialog()
{
    // Controls made but never placed in the header belong to nobody else.
    if (!isViewLoaded())
        qDeleteAll(m_additionalHeaderControls);
}

QString ToolDialog::dialogTitle() const
{
    return QStringLiteral("Dialog");
}

int ToolDialog::headerHeight() const
{
    return 44;
}

QSize ToolDialog::preferredSize() const
{
    return QSize(600, 400);
}

bool ToolDialog::showsLoadingIndicator() const
{
    return true;
}

QList<QWidget *> ToolDialog::makeHeaderControls()
{
    return {};
}

int ToolDialog::footerHeight() const
{
    return 0;
}

void ToolDialog::setupContent() {}

const QList<QWidget *> &ToolDialog::additionalHeaderControls()
{
    if (!m_headerControlsMade) {
        m_headerControlsMade = true;
        m_additionalHeaderControls = makeHeaderControls();
        m_additionalHeaderControls.removeAll(nullptr);
    }
    return m_additionalHeaderControls;
}

void ToolDialog::loadViewIfNeeded()
{
    if (isViewLoaded())
        return;
    resize(preferredSize());
    setupLayout();
    setupContent();
}

void ToolDialog::setVisible(bool visible)
{
    if (visible)
        loadViewIfNeeded();
    QDialog::setVisible(visible);
}

void ToolDialog::setupLayout()
{
    if (windowTitle().isEmpty())
        setWindowTitle(dialogTitle());

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    m_headerView = makeBar(this);
    m_headerView->setFixedHeight(headerHeight());
    m_headerView->setObjectName(QStringLiteral("dialogHeader"));

    m_titleLabel = new ElidedLabel(dialogTitle(), Qt::ElideMiddle, m_headerView);
    QFont titleFont = m_titleLabel->font();
    titleFont.setPointSize(13);
    titleFont.setWeight(QFont::DemiBold);
    m_titleLabel->setFont(titleFont);
    m_titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    auto *spinner = new Spinner;
    spinner->hide();
    m_loadingIndicator = spinner;
    if (showsLoadingIndicator())
        spinner->setParent(m_headerView);
    else
        m_detachedLoadingIndicator.reset(spinner);

    m_closeButton = new QPushButton(m_headerView);
    m_closeButton->setIcon(QIcon::fromTheme(QStringLiteral("window-close"),
                                            style()->standardIcon(QStyle::SP_TitleBarCloseButton)));
    m_closeButton->setAccessibleName(QStringLiteral("Close"));
    m_closeButton->setToolTip(QStringLiteral("Close"));
    m_closeButton->setShortcut(QKeySequence(Qt::Key_Escape));
    m_closeButton->setAutoDefault(false);
    m_closeButton->hide();
    connect(m_closeButton, &QPushButton::clicked, this, &ToolDialog::closeButtonClicked);

    m_contentContainer = new QWidget(this);
    m_contentContainer->setObjectName(QStringLiteral("dialogContent"));
    m_contentContainer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);

    if (footerHeight() > 0) {
        m_footerView = makeBar(this);
        m_footerView->setFixedHeight(footerHeight());
        m_footerView->setObjectName(QStringLiteral("dialogFooter"));
    }

    // Title, spinner, then the controls flush right in list order.
    auto *header = new QHBoxLayout(m_headerView);
    header->setContentsMargins(TitleInset, 0, TitleInset, 0);
    header->setSpacing(0);
    header->addWidget(m_titleLabel, 0, Qt::AlignVCenter);
    if (spinner->parentWidget()) {
        header->addSpacing(SpinnerGap);
        header->addWidget(spinner, 0, Qt::AlignVCenter);
    }
    header->addStretch(1);
    const QList<QWidget *> &controls = additionalHeaderControls();
    if (!controls.isEmpty())
        header->addSpacing(TitleToControlsGap);
    for (int i = 0; i < controls.size(); ++i) {
        if (i > 0)
            header->addSpacing(ControlGap);
        header->addWidget(controls[i], 0, Qt::AlignVCenter);
    }

    root->addWidget(m_headerView);
    root->addWidget(m_contentContainer, 1);
    if (m_footerView)
        root->addWidget(m_footerView);

    if (m_loading)
        setLoading(true);
}

void ToolDialog::setLoading(bool loading)
{
    m_loading = loading;
    if (m_loadingIndicator)
        m_loadingIndicator->setVisible(loading);
}

bool ToolDialog::isSheet() const
{
    return parentWidget() && windowModality() == Qt::WindowModal;
}

void ToolDialog::presentAsSheet(QWidget *parentWindow)
{
    if (!parentWindow) {
        showAsWindow();
        return;
    }
    setParent(parentWindow->window(), windowFlags());
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::WindowModal);
    open();
}

void ToolDialog::showAsWindow()
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowModality(Qt::NonModal);
    show();
    raise();
    activateWindow();
}

QWidget *ToolDialog::makeSpinner(QWidget *parent)
{
    auto *spinner = new Spinner(parent);
    spinner->hide();
    return spinner;
}

void ToolDialog::cancelDialog(QObject *)
{
    dismissDialog();
}

void ToolDialog::dismissDialog()
{
    if (!isVisible())
        return;
    // Ends a sheet without touching its parent; a window of its own closes.
    done(QDialog::Rejected);
}

void ToolDialog::closeButtonClicked()
{
    dismissDialog();
}

void ToolDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        cancelDialog(nullptr);
        return;
    }
    QDialog::keyPressEvent(event);
}
