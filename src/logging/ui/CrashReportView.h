#pragma once

#include "logging/CrashReport.h"

#include <QWidget>

#include <optional>

class QDialog;
class QLabel;
class QPushButton;
class QTextDocument;
class QTextEdit;

// The "Crash Report" window: the previous run's report as styled text, with Copy Report,
// Save Report..., Ignore and OK. Ignore and OK forget the report for the rest of the run.
class CrashReportView : public QWidget
{
    Q_OBJECT
public:
    explicit CrashReportView(std::optional<CrashReport> report, QWidget *parent = nullptr);

    // Opens the window: window-modal on `parentWindow`, else application-modal and centred
    // on the screen. The window deletes itself when closed.
    static QDialog *showCrashReport(const std::optional<CrashReport> &report, QWidget *parentWindow);
    // When the crash reporter holds a report of the previous run: logs that it is shown and
    // shows it 0.5 s later on `mainWindow` (stand-alone when that window is gone by then).
    static void showPendingCrashReport(QWidget *mainWindow);

    const std::optional<CrashReport> &crashReport() const { return m_crashReport; }
    QTextEdit *textView() const { return m_textView; }
    QLabel *headerLabel() const { return m_headerLabel; }
    QLabel *iconImageView() const { return m_iconImageView; }
    QWidget *buttonBar() const { return m_buttonBar; }
    QLabel *copyStatusLabel() const { return m_copyStatusLabel; }
    QPushButton *ignoreButton() const { return m_ignoreButton; }
    QPushButton *copyButton() const { return m_copyButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QPushButton *okButton() const { return m_okButton; }

    static QString headerText(const CrashReport &report);
    // The styled report text, replacing the document's content.
    static void attributedReport(const CrashReport &report, QTextDocument *document);
    // yyyy-MM-dd-HHmmss in local time.
    static QString fileNameTimestamp(const QDateTime &moment);

signals:
    // Ignore or OK forgot the report; the window closes next.
    void dismissed();

public slots:
    void ignoreTapped();
    void copyReportTapped();
    void saveReportTapped();
    void okTapped();

private:
    void setupUI();
    void displayReport();
    void dismissWindow();

    std::optional<CrashReport> m_crashReport;
    QTextEdit *m_textView = nullptr;
    QLabel *m_headerLabel = nullptr;
    QLabel *m_iconImageView = nullptr;
    QWidget *m_buttonBar = nullptr;
    QLabel *m_copyStatusLabel = nullptr;
    QPushButton *m_ignoreButton = nullptr;
    QPushButton *m_copyButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_okButton = nullptr;
};
