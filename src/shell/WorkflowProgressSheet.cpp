#include "shell/WorkflowProgressSheet.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

WorkflowProgressSheet::WorkflowProgressSheet(const QString &workflowName, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("workflowProgressSheet"));
    setWindowTitle(QStringLiteral("Running ") + workflowName + QStringLiteral("..."));
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    m_messageText = new QLabel(windowTitle(), this);
    m_messageText->setObjectName(QStringLiteral("messageText"));
    QFont bold = m_messageText->font();
    bold.setBold(true);
    m_messageText->setFont(bold);
    m_messageText->setWordWrap(true);
    m_messageText->setFixedWidth(320);
    layout->addWidget(m_messageText);

    m_informativeText = new QLabel(QStringLiteral("Starting workflow..."), this);
    m_informativeText->setObjectName(QStringLiteral("informativeText"));
    m_informativeText->setWordWrap(true);
    m_informativeText->setFixedWidth(320);
    layout->addWidget(m_informativeText);

    m_progressIndicator = new QProgressBar(this);
    m_progressIndicator->setObjectName(QStringLiteral("progressIndicator"));
    m_progressIndicator->setFixedSize(200, 20);
    m_progressIndicator->setTextVisible(false);
    // Indeterminate until the first report.
    m_progressIndicator->setRange(0, 0);
    layout->addWidget(m_progressIndicator);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancelButton->setAutoDefault(false);
    buttons->addWidget(m_cancelButton);
    layout->addLayout(buttons);
    connect(m_cancelButton, &QPushButton::clicked, this, &WorkflowProgressSheet::reject);
}

void WorkflowProgressSheet::showProgress(const WorkflowProgress &progress)
{
    m_lastProgress = progress;
    if (!m_cancelRequested)
        m_informativeText->setText(progress.message);
    m_progressIndicator->setRange(0, 100);
    m_progressIndicator->setValue(int(std::lround(std::clamp(progress.progress, 0.0, 1.0) * 100)));
}

void WorkflowProgressSheet::reject()
{
    // Escape and the window's close button land here too: the run decides when the sheet ends.
    if (m_finished) {
        QDialog::reject();
        return;
    }
    if (m_cancelRequested)
        return;
    m_cancelRequested = true;
    m_cancelButton->setEnabled(false);
    m_informativeText->setText(QStringLiteral("Cancelling after the current step..."));
    emit cancelPressed();
}

void WorkflowProgressSheet::finish()
{
    m_finished = true;
    done(QDialog::Accepted);
}
