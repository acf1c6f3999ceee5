#pragma once

#include "platform/CommandProcess.h"

#include <QColor>
#include <QLatin1String>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// A floating "Run Command" panel bound to one folder: the user types a command line, it runs
// through the shell there and its output streams into the panel (errors in red). Past
// commands are kept in the settings, shared by all panels. Closing the panel ends a command
// that is still running.
class CommandRunnerView : public QWidget
{
    Q_OBJECT
public:
    static constexpr QLatin1String historyKey{"CommandRunnerHistory"};
    static constexpr int maxHistoryItems = 50;

    // Builds the views and loads the history. `workingDirectory` is a local folder or none.
    explicit CommandRunnerView(const std::optional<QUrl> &workingDirectory, QWidget *parent = nullptr);
    ~CommandRunnerView() override;

    // Opens a new panel on `folder`, centred on `parentWindow` (or on the screen), and makes it
    // active. The panel deletes itself when closed.
    static CommandRunnerView *showCommandRunnerPanel(const std::optional<QUrl> &folder,
                                                     QWidget *parentWindow);

    // Text colours of the output.
    static QColor commandColor();
    static QColor errorColor();
    static QColor noticeColor();
    // Colours of the status dot.
    static QColor idleColor();
    static QColor runningColor();

    const std::optional<QUrl> &workingDirectory() const { return m_workingDirectory; }
    const QStringList &commandHistory() const { return m_commandHistory; }
    int historyIndex() const { return m_historyIndex; }
    bool isRunning() const { return m_running; }
    // The running command; null when idle.
    CommandProcess *currentProcess() const { return m_currentProcess; }

    QLineEdit *commandField() const { return m_commandField; }
    QPlainTextEdit *outputTextView() const { return m_outputTextView; }
    QPushButton *runButton() const { return m_runButton; }
    QPushButton *stopButton() const { return m_stopButton; }
    QPushButton *clearButton() const { return m_clearButton; }
    QLabel *directoryLabel() const { return m_directoryLabel; }
    QWidget *statusIndicator() const { return m_statusIndicator; }
    const QList<QPushButton *> &quickCommandButtons() const { return m_quickCommandButtons; }
    // The label's whole text (the label itself may elide it).
    QString directoryText() const { return m_directoryText; }
    QColor statusColor() const { return m_statusColor; }

public slots:
    // Runs the command field's trimmed text; nothing when it is empty.
    void runCommand();
    void stopCommand();
    void clearOutput();
    // Puts the sender's command (its object name) into the field and runs it.
    void quickCommandClicked(QAbstractButton *sender);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    QPushButton *makeQuickCommandButton(const QString &title, const QString &command);
    void updateDirectoryLabel();
    void elideDirectoryLabel();
    void runShellCommand(const QString &command);
    void appendOutput(const QString &text, const QColor &color);
    void setRunning(bool running);
    void addToHistory(const QString &command);
    void navigateHistory(int step);
    void loadHistory();

    std::optional<QUrl> m_workingDirectory;
    QStringList m_commandHistory;
    int m_historyIndex = -1;
    QPointer<CommandProcess> m_currentProcess;
    bool m_running = false;
    QString m_directoryText;
    QColor m_statusColor;

    QLineEdit *m_commandField = nullptr;
    QPlainTextEdit *m_outputTextView = nullptr;
    QPushButton *m_runButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_clearButton = nullptr;
    QLabel *m_directoryLabel = nullptr;
    QWidget *m_statusIndicator = nullptr;
    QList<QPushButton *> m_quickCommandButtons;
};
