#include "assistant/ui/ModelTableCellView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

QFont systemFont(int pointSize, QFont::Weight weight = QFont::Normal)
{
    QFont font;
    font.setPointSize(pointSize);
    font.setWeight(weight);
    return font;
}

QColor badgeColor(const QString &name)
{
    if (name == QLatin1String("blue"))
        return QColor(0x0a, 0x84, 0xff);
    if (name == QLatin1String("red"))
        return QColor(0xff, 0x3b, 0x30);
    return QColor(0x34, 0xc7, 0x59);
}

} // namespace

ModelTableCellView::ModelTableCellView(QWidget *parent) : QWidget(parent)
{
    setupViews();
}

void ModelTableCellView::setupViews()
{
    m_nameLabel = new QLabel(this);
    m_nameLabel->setFont(systemFont(13, QFont::DemiBold));
    m_recommendedBadge = new QLabel(QStringLiteral("Recommended"), this);
    m_recommendedBadge->setFont(systemFont(9, QFont::Medium));
    m_recommendedBadge->setStyleSheet(QStringLiteral("color: #ff9500;"));
    m_descriptionLabel = new QLabel(this);
    m_descriptionLabel->setFont(systemFont(11));
    m_descriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    m_sizeLabel = new QLabel(this);
    m_sizeLabel->setFont(systemFont(11));
    m_sizeLabel->setForegroundRole(QPalette::PlaceholderText);
    m_statusBadge = new QLabel(this);
    m_statusBadge->setFont(systemFont(10, QFont::Medium));
    m_statusBadge->setAlignment(Qt::AlignCenter);
    m_statusBadge->setMinimumWidth(70);
    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setRange(0, 100);
    m_progressIndicator->setTextVisible(false);
    m_progressIndicator->setFixedWidth(100);
    m_rowActionButton = new QPushButton(this);
    m_rowActionButton->setAutoDefault(false);
    // A click leaves the keyboard where it was (Return stays with the sheet's Done).
    m_rowActionButton->setFocusPolicy(Qt::TabFocus);
    connect(m_rowActionButton, &QPushButton::clicked, this, [this] {
        if (m_kind == MLXModelDownloadState::Kind::Downloading)
            emit cancelRequested();
        else
            emit downloadRequested();
    });

    m_recommendedBadge->hide();
    m_statusBadge->hide();
    m_progressIndicator->hide();
    m_rowActionButton->hide();

    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    nameRow->addWidget(m_nameLabel);
    nameRow->addWidget(m_recommendedBadge, 0, Qt::AlignVCenter);
    nameRow->addStretch();
    auto *sizeRow = new QHBoxLayout;
    sizeRow->setSpacing(12);
    sizeRow->addWidget(m_sizeLabel);
    sizeRow->addWidget(m_progressIndicator, 0, Qt::AlignVCenter);
    sizeRow->addStretch();
    auto *text = new QVBoxLayout;
    text->setSpacing(2);
    text->addLayout(nameRow);
    text->addWidget(m_descriptionLabel);
    text->addSpacing(2);
    text->addLayout(sizeRow);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 10, 12, 6);
    row->addLayout(text, 1);
    row->addWidget(m_rowActionButton, 0, Qt::AlignVCenter);
    row->addWidget(m_statusBadge, 0, Qt::AlignVCenter);
}

void ModelTableCellView::showBadge(const QString &text, const QString &colorName)
{
    m_badgeColorName = colorName;
    m_statusBadge->setText(text);
    m_statusBadge->setStyleSheet(QStringLiteral("color: white; background-color: %1; border-radius: 4px; padding: 2px;")
                                     .arg(badgeColor(colorName).name()));
    m_statusBadge->show();
}

void ModelTableCellView::configure(const MLXModelInfo &model, const MLXModelDownloadState &state, bool isSelected)
{
    m_kind = state.kind;
    m_nameLabel->setText(model.name);
    m_descriptionLabel->setText(model.description);
    m_descriptionLabel->setWordWrap(false);
    m_descriptionLabel->setForegroundRole(QPalette::PlaceholderText);
    m_sizeLabel->setText(model.sizeText());
    m_recommendedBadge->setVisible(model.recommended);
    m_statusBadge->hide();
    m_statusBadge->setToolTip(QString());
    m_progressIndicator->hide();
    m_rowActionButton->hide();
    switch (state.kind) {
    case MLXModelDownloadState::Kind::Downloading:
        m_progressIndicator->setValue(int(state.progress * 100));
        m_progressIndicator->show();
        m_rowActionButton->setText(QStringLiteral("Cancel"));
        m_rowActionButton->setAccessibleName(QStringLiteral("Cancel download of ") + model.name);
        m_rowActionButton->show();
        break;
    case MLXModelDownloadState::Kind::Error:
        showBadge(QStringLiteral(" Error "), QStringLiteral("red"));
        // The cause is read in the row itself, wrapped rather than cut.
        m_descriptionLabel->setText(state.message);
        m_descriptionLabel->setWordWrap(true);
        // In the text colour: the badge says it is an error, and red would be unreadable on the
        // selected row's highlight.
        m_descriptionLabel->setForegroundRole(QPalette::WindowText);
        m_rowActionButton->setText(QStringLiteral("Download Again"));
        m_rowActionButton->setAccessibleName(QStringLiteral("Download ") + model.name + QStringLiteral(" again"));
        m_rowActionButton->show();
        break;
    case MLXModelDownloadState::Kind::Downloaded:
        if (isSelected)
            showBadge(QStringLiteral(" Active "), QStringLiteral("blue"));
        else
            showBadge(QStringLiteral(" Ready "), QStringLiteral("green"));
        break;
    case MLXModelDownloadState::Kind::NotDownloaded:
        break;
    }
}
