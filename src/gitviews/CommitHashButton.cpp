#include "gitviews/CommitHashButton.h"

#include <QFontDatabase>

CommitHashButton::CommitHashButton(const GitCommit &commit, QWidget *parent)
    : QPushButton(commit.shortHash, parent), m_commit(commit)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSize(11);
    font.setWeight(QFont::Medium);
    setFont(font);
    setFlat(true);
    setCursor(Qt::PointingHandCursor);
    setStyleSheet(QStringLiteral("QPushButton { border: none; color: palette(highlight); }"));
    setToolTip(QStringLiteral("Click to view changes in this commit"));
    connect(this, &QPushButton::clicked, this, [this] { emit commitClicked(m_commit); });
}
