#include "platform/ui/CommandRunnerView.h"

#include "platform/SettingsStore.h"
#include "platform/CommandProcess.h"

#include <QApplication>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTextCursor>
#include <QVBoxLayout>

namespace {

// Output beyond this many lines drops its oldest lines, so a runaway command cannot take all memory.
constexpr int maxOutputLines = 100000;

QFont monospacedFont(qreal pointSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(pointSize);
    font.setWeight(QFont::Normal);
    return font;
}

} // namespace

CommandRunnerView::CommandRunnerView(const std::optional<QUrl> &workingDirectory, QWidget *parent)
    : QWidget(parent)
    , m_workingDirectory(workingDirectory)
{
    resize(600, 400);
    setupUI();
    loadHistory();
    setWindowTitle(QStringLiteral("Run Command"));
}

CommandRunnerView::~CommandRunnerView() = default;

QColor CommandRunnerView::commandColor() { return QColor(0x00, 0x7A, 0xFF); }
QColor CommandRunnerView::errorColor() { return QColor(0xFF, 0x3B, 0x30); }
QColor CommandRunnerView::noticeColor() { return QColor(0xFF, 0x95, 0x00); }
QColor CommandRunnerView::idleColor() { return QColor(0x34, 0xC7, 0x59); }
QColor CommandRunnerView::runningColor() { return QColor(0xFF, 0xCC, 0x00); }

CommandRunnerView *CommandRunnerView::showCommandRunnerPanel(const std::optional<QUrl> &folder,
                                                             QWidget *parentWindow)
{
    QWidget *parent = parentWindow ? parentWindow->window() : nullptr;
    auto *panel = new CommandRunnerView(folder, parent);
    Qt::WindowFlags flags = Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
    if (!parent)
        flags |= Qt::WindowStaysOnTopHint; // a tool window with no owner still floats
    panel->setWindowFlags(flags);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setMinimumSize(400, 250);
    panel->resize(650, 450);

    QRect area;
    if (parent) {
        area = parent->frameGeometry();
    } else if (QScreen *screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    const auto centre = [panel, area] {
        const QSize size = panel->frameGeometry().size();
        panel->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    };
    if (area.isValid())
        centre();
    panel->show();
    // The frame's size is known once the window exists.
    if (area.isValid() && panel->frameGeometry().size() != panel->size())
        centre();
    panel->raise();
    panel->activateWindow();
    panel->m_commandField->setFocus();
    return panel;
}

void CommandRunnerView::setupUI()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(12, 12, 12, 12);
    root->setSpacing(8);

    // Header: status dot and working folder.
    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    m_statusIndicator = new QWidget(this);
    m_statusIndicator->setObjectName(QStringLiteral("statusIndicator"));
    m_statusIndicator->setFixedSize(8, 8);
    m_statusIndicator->setAttribute(Qt::WA_StyledBackground);
    m_directoryLabel = new QLabel(this);
    QFont labelFont = m_directoryLabel->font();
    labelFont.setPointSizeF(11);
    m_directoryLabel->setFont(labelFont);
    m_directoryLabel->setForegroundRole(QPalette::PlaceholderText);
    m_directoryLabel->setMinimumWidth(1);
    m_directoryLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_directoryLabel->installEventFilter(this);
    header->addWidget(m_statusIndicator, 0, Qt::AlignVCenter);
    header->addWidget(m_directoryLabel, 1, Qt::AlignVCenter);
    auto *headerView = new QWidget(this);
    headerView->setFixedHeight(20);
    headerView->setLayout(header);
    root->addWidget(headerView);

    // Command row.
    auto *commandRow = new QHBoxLayout;
    commandRow->setContentsMargins(0, 0, 0, 0);
    commandRow->setSpacing(0);
    m_commandField = new QLineEdit(this);
    m_commandField->setPlaceholderText(QStringLiteral("Enter command..."));
    m_commandField->setFont(monospacedFont(13));
    m_commandField->installEventFilter(this);
    m_stopButton = new QPushButton(QStringLiteral("Stop"), this);
    m_stopButton->setFixedWidth(50);
    m_stopButton->setEnabled(false);
    m_runButton = new QPushButton(QStringLiteral("Run"), this);
    m_runButton->setFixedWidth(50);
    m_runButton->setDefault(true);
    commandRow->addWidget(m_commandField, 1, Qt::AlignVCenter);
    commandRow->addSpacing(8);
    commandRow->addWidget(m_stopButton, 0, Qt::AlignVCenter);
    commandRow->addSpacing(4);
    commandRow->addWidget(m_runButton, 0, Qt::AlignVCenter);
    auto *commandView = new QWidget(this);
    commandView->setFixedHeight(28);
    commandView->setLayout(commandRow);
    root->addWidget(commandView);

    // Output.
    m_outputTextView = new QPlainTextEdit(this);
    m_outputTextView->setReadOnly(true);
    m_outputTextView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_outputTextView->setFont(monospacedFont(12));
    m_outputTextView->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_outputTextView->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_outputTextView->setFrameShape(QFrame::StyledPanel);
    m_outputTextView->document()->setDocumentMargin(8);
    m_outputTextView->setMaximumBlockCount(maxOutputLines);
    m_outputTextView->setUndoRedoEnabled(false);
    root->addWidget(m_outputTextView, 1);

    // Bottom bar: quick commands and Clear Output.
    auto *bottomBar = new QHBoxLayout;
    bottomBar->setContentsMargins(0, 0, 0, 0);
    bottomBar->setSpacing(4);
    for (const QString &command : {QStringLiteral("git status"), QStringLiteral("git diff"), QStringLiteral("ls -la"),
                                   QStringLiteral("pwd")}) {
        QPushButton *button = makeQuickCommandButton(command, command);
        m_quickCommandButtons << button;
        bottomBar->addWidget(button, 0, Qt::AlignVCenter);
    }
    bottomBar->addStretch(1);
    m_clearButton = new QPushButton(QStringLiteral("Clear Output"), this);
    QFont smallFont = m_clearButton->font();
    smallFont.setPointSizeF(smallFont.pointSizeF() * 0.85);
    m_clearButton->setFont(smallFont);
    bottomBar->addWidget(m_clearButton, 0, Qt::AlignVCenter);
    auto *bottomView = new QWidget(this);
    bottomView->setFixedHeight(24);
    bottomView->setLayout(bottomBar);
    root->addWidget(bottomView);

    connect(m_runButton, &QPushButton::clicked, this, &CommandRunnerView::runCommand);
    connect(m_commandField, &QLineEdit::returnPressed, this, &CommandRunnerView::runCommand);
    connect(m_stopButton, &QPushButton::clicked, this, &CommandRunnerView::stopCommand);
    connect(m_clearButton, &QPushButton::clicked, this, &CommandRunnerView::clearOutput);

    setRunning(false);
    updateDirectoryLabel();
}

QPushButton *CommandRunnerView::makeQuickCommandButton(const QString &title, const QString &command)
{
    auto *button = new QPushButton(title, this);
    button->setToolTip(command);
    button->setObjectName(command);
    button->setFlat(true);
    QFont font = button->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    button->setFont(font);
    connect(button, &QPushButton::clicked, this, [this, button] { quickCommandClicked(button); });
    return button;
}

void CommandRunnerView::updateDirectoryLabel()
{
    m_directoryText = m_workingDirectory ? m_workingDirectory->toLocalFile() : QStringLiteral("No directory selected");
    m_directoryLabel->setToolTip(m_workingDirectory ? m_directoryText : QString());
    elideDirectoryLabel();
}

void CommandRunnerView::elideDirectoryLabel()
{
    const int width = m_directoryLabel->width();
    m_directoryLabel->setText(width > 1 ? m_directoryLabel->fontMetrics().elidedText(m_directoryText, Qt::ElideMiddle, width)
                                        : m_directoryText);
}

bool CommandRunnerView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_commandField && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down) {
            navigateHistory(key->key() == Qt::Key_Up ? -1 : 1);
            return true;
        }
    } else if (watched == m_directoryLabel && event->type() == QEvent::Resize) {
        elideDirectoryLabel();
    }
    return QWidget::eventFilter(watched, event);
}

void CommandRunnerView::runCommand()
{
    const QString command = m_commandField->text().trimmed();
    if (command.isEmpty())
        return;
    runShellCommand(command);
}

void CommandRunnerView::stopCommand()
{
    if (m_currentProcess)
        m_currentProcess->stop();
    m_currentProcess = nullptr;
    setRunning(false);
    appendOutput(QStringLiteral("\n[Process terminated]\n"), noticeColor());
}

void CommandRunnerView::clearOutput()
{
    m_outputTextView->clear();
}

void CommandRunnerView::quickCommandClicked(QAbstractButton *sender)
{
    const QString command = sender ? sender->objectName() : QString();
    if (command.isEmpty())
        return;
    m_commandField->setText(command);
    runShellCommand(command);
}

void CommandRunnerView::runShellCommand(const QString &command)
{
    if (!m_workingDirectory) {
        appendOutput(QStringLiteral("Error: No working directory set\n"), errorColor());
        return;
    }
    addToHistory(command);
    appendOutput(QStringLiteral("$ ") + command + QLatin1Char('\n'), commandColor());
    setRunning(true);

    // Each run is its own object: a stopped run's late signals can only ever touch itself.
    auto *process = new CommandProcess(this);
    connect(process, &CommandProcess::outputReceived, this, [this](const QString &text) {
        appendOutput(text, m_outputTextView->palette().color(QPalette::Text));
    });
    connect(process, &CommandProcess::errorOutputReceived, this,
            [this](const QString &text) { appendOutput(text, errorColor()); });
    connect(process, &CommandProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus) {
        if (exitCode != 0)
            appendOutput(QStringLiteral("\n[Exit code: %1]\n").arg(exitCode), noticeColor());
        if (m_currentProcess == process) {
            m_currentProcess = nullptr;
            setRunning(false);
        }
        process->deleteWhenDone();
    });
    connect(process, &CommandProcess::failedToStart, this, [this, process](const QString &description) {
        appendOutput(QStringLiteral("Error: ") + description + QLatin1Char('\n'), errorColor());
        if (m_currentProcess == process) {
            m_currentProcess = nullptr;
            setRunning(false);
        }
        process->deleteWhenDone();
    });
    m_currentProcess = process;
    process->start(command, m_workingDirectory->toLocalFile());
}

void CommandRunnerView::appendOutput(const QString &text, const QColor &color)
{
    QTextCharFormat format;
    format.setFont(monospacedFont(12));
    format.setForeground(color);
    QTextCursor cursor(m_outputTextView->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(text, format);
    QScrollBar *bar = m_outputTextView->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CommandRunnerView::setRunning(bool running)
{
    m_running = running;
    m_runButton->setEnabled(!running);
    m_commandField->setEnabled(!running);
    m_stopButton->setEnabled(running);
    m_statusColor = running ? runningColor() : idleColor();
    m_statusIndicator->setStyleSheet(
        QStringLiteral("#statusIndicator { background-color: %1; border-radius: 4px; }").arg(m_statusColor.name()));
}

void CommandRunnerView::addToHistory(const QString &command)
{
    if (!m_commandHistory.isEmpty() && m_commandHistory.last() == command) {
        m_historyIndex = static_cast<int>(m_commandHistory.size());
        return;
    }
    m_commandHistory << command;
    while (m_commandHistory.size() > maxHistoryItems)
        m_commandHistory.removeFirst();
    SettingsStore::setValue(historyKey, m_commandHistory);
    m_historyIndex = static_cast<int>(m_commandHistory.size());
}

void CommandRunnerView::navigateHistory(int step)
{
    if (m_commandHistory.isEmpty())
        return;
    const int count = static_cast<int>(m_commandHistory.size());
    const int position = std::max(0, m_historyIndex + step);
    if (position >= count) {
        m_historyIndex = count;
        m_commandField->clear();
        return;
    }
    m_historyIndex = position;
    m_commandField->setText(m_commandHistory.at(position));
}

void CommandRunnerView::loadHistory()
{
    // The INI store hands a one-entry list back as a plain text.
    const QVariant stored = SettingsStore::value(historyKey);
    QStringList history;
    if (stored.typeId() == QMetaType::QStringList || stored.typeId() == QMetaType::QString) {
        history = stored.toStringList();
    } else if (stored.typeId() == QMetaType::QVariantList) {
        for (const QVariant &item : stored.toList()) {
            if (item.typeId() != QMetaType::QString)
                return;
            history << item.toString();
        }
    } else {
        return;
    }
    m_commandHistory = history;
    m_historyIndex = static_cast<int>(history.size());
}
