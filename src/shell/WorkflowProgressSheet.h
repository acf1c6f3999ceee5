#pragma once

#include "workflows/WorkflowProgress.h"

#include <QDialog>

#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

// The sheet a main window shows while one of its workflow runs goes on: the step under way and
// a progress bar, indeterminate until the first report. "Cancel" (or Escape) asks the run to stop
// before its next step; the sheet stays until the run has ended.
class WorkflowProgressSheet : public QDialog
{
    Q_OBJECT
public:
    WorkflowProgressSheet(const QString &workflowName, QWidget *parent);

    QLabel *messageText() const { return m_messageText; }
    QLabel *informativeText() const { return m_informativeText; }
    QProgressBar *progressIndicator() const { return m_progressIndicator; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // The newest report, once one came.
    const std::optional<WorkflowProgress> &lastProgress() const { return m_lastProgress; }
    bool cancelRequested() const { return m_cancelRequested; }

    // The report's message, and its progress on a bar of 0 to 100.
    void showProgress(const WorkflowProgress &progress);
    // Ends the sheet once the run is over.
    void finish();

    void reject() override;

signals:
    // The first press of Cancel (or Escape) asks the run to stop; later presses say nothing.
    void cancelPressed();

private:
    QLabel *m_messageText = nullptr;
    QLabel *m_informativeText = nullptr;
    QProgressBar *m_progressIndicator = nullptr;
    QPushButton *m_cancelButton = nullptr;
    std::optional<WorkflowProgress> m_lastProgress;
    bool m_cancelRequested = false;
    bool m_finished = false;
};
