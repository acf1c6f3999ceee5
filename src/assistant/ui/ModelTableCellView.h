#pragma once

#include "assistant/MLXModelDownloadState.h"
#include "assistant/MLXModelInfo.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// One row of the model list: name with a "Recommended" badge, description, size, a status badge
// or a progress bar. A running download offers Cancel in the row; a failed or damaged model
// shows the cause in place of its description, whole, and offers to download it again.
class ModelTableCellView : public QWidget
{
    Q_OBJECT
public:
    explicit ModelTableCellView(QWidget *parent = nullptr);

    // Fills the row from `model`, its download state and whether it is the chosen model.
    void configure(const MLXModelInfo &model, const MLXModelDownloadState &state, bool isSelected);

    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *descriptionLabel() const { return m_descriptionLabel; }
    QLabel *sizeLabel() const { return m_sizeLabel; }
    QLabel *statusBadge() const { return m_statusBadge; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QLabel *recommendedBadge() const { return m_recommendedBadge; }
    // "Cancel" while downloading, "Download Again" after a failure; hidden otherwise.
    QPushButton *rowActionButton() const { return m_rowActionButton; }
    // The badge's background colour, by name ("green", "blue", "red").
    QString statusBadgeColorName() const { return m_badgeColorName; }

signals:
    void cancelRequested();
    void downloadRequested();

private:
    void setupViews();
    void showBadge(const QString &text, const QString &colorName);

    QLabel *m_nameLabel = nullptr;
    QLabel *m_descriptionLabel = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QLabel *m_statusBadge = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QLabel *m_recommendedBadge = nullptr;
    QPushButton *m_rowActionButton = nullptr;
    MLXModelDownloadState::Kind m_kind = MLXModelDownloadState::Kind::NotDownloaded;
    QString m_badgeColorName = QStringLiteral("green");
};
