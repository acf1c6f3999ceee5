/*
 * Shows a stored crash report as coloured monospaced text and lets the user copy it, save it or
 * dismiss it. The constructor builds the widgets first, because filling them from m_crashReport
 * writes to the heading and the text view. Without a report the window still opens, and copying
 * and saving do nothing. Copy and Save take plain text from CrashReporter, not from the styled
 * document. Ignore and OK both clear the pending report held by CrashReporter before the window
 * closes, whereas closing it from the title bar leaves that report in place.
 */
#include "logging/ui/CrashReportView.h"

#include "logging/AppLogger.h"
#include "logging/CrashReporter.h"
#include "logging/ui/LogViewerFileActions.h"
#include "platform/AlertPresenter.h"

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

namespace {

const QColor kBlue(0x00, 0x7A, 0xFF);
const QColor kGrey(0x8E, 0x8E, 0x93);
// Shared by the header band, the warning icon, the failure fields and the ERROR or CRITICAL log
// lines, so a change here recolours them together; the band uses it at 10% opacity.
const QColor kRed(0xFF, 0x3B, 0x30);
const QColor kOrange(0xFF, 0x95, 0x00);
const QColor kGreen(0x34, 0xC7, 0x59);

QFont monospaced(int pixels, QFont::Weight weight)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

QTextCharFormat textStyle(int pixels, QFont::Weight weight, const QColor &colour)
{
    QTextCharFormat format;
    format.setFont(monospaced(pixels, weight));
    format.setForeground(colour);
    return format;
}

// Medium date and time in the user's locale, seconds included.
QString mediumDateTime(const QDateTime &moment)
{
    const QLocale locale;
    const QDateTime local = moment.toLocalTime();
    QString time = locale.timeFormat(QLocale::ShortFormat);
    // A locale whose short format has no seconds gets them after the minutes: "h:mm AP" becomes
    // "h:mm:ss AP", so 2:05 PM is shown as 2:05:09 PM. Formats that already hold an s are left
    // alone.
    if (!time.contains(QLatin1Char('s')))
        time.replace(QStringLiteral("mm"), QStringLiteral("mm:ss"));
    return locale.toString(local.date(), QLocale::ShortFormat) + QLatin1Char(' ') + locale.toString(local.time(), time);
}

} // namespace

CrashReportView::CrashReportView(std::optional<CrashReport> report, QWidget *parent)
    : QWidget(parent)
    , m_crashReport(std::move(report))
{
    resize(700, 500);
    setupUI();
    displayReport();
}

QDialog *CrashReportView::showCrashReport(const std::optional<CrashReport> &report, QWidget *parentWindow)
{
    QWidget *parent = parentWindow ? parentWindow->window() : nullptr;
    auto *dialog = new QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Crash Report"));
    dialog->setSizeGripEnabled(true);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new CrashReportView(report, dialog));
    dialog->setMinimumSize(500, 400);
    dialog->resize(700, 500);
    if (parent) {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        if (QScreen *screen = QGuiApplication::primaryScreen()) {
            // Centres on the area left free by panels: a 700x500 dialog in an available 1920x1080
            // area at the origin lands at (610, 290). With no screen the position is left to the
            // window system.
            QRect frame(QPoint(), dialog->size());
            frame.moveCenter(screen->availableGeometry().center());
            dialog->move(frame.topLeft());
        }
        dialog->show();
        dialog->raise();
        dialog->activateWindow();
    }
    return dialog;
}

void CrashReportView::showPendingCrashReport(QWidget *mainWindow)
{
    if (!CrashReporter::shared().hasPendingCrashReport())
        return;
    VLOG_WARNING(AppLogger::Category::Crash, QStringLiteral("Displaying crash report from previous session"));
    QPointer<QWidget> parent(mainWindow);
    // The report is fetched when the timer fires, not when it is queued, so the window shows what
    // CrashReporter holds at that moment. The context is qApp because mainWindow may be gone by
    // then; the QPointer then yields null and showCrashReport() takes its parentless branch.
    QTimer::singleShot(500, qApp, [parent] {
        showCrashReport(CrashReporter::shared().pendingCrashReport(), parent.data());
    });
}

void CrashReportView::setupUI()
{
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Header band.
    auto *header = new QWidget(this);
    header->setFixedHeight(80);
    header->setAutoFillBackground(true);
    QPalette headerPalette = header->palette();
    QColor tint = kRed;
    tint.setAlphaF(0.1f);
    headerPalette.setColor(QPalette::Window, tint);
    header->setPalette(headerPalette);

    m_iconImageView = new QLabel(header);
    m_iconImageView->setFixedSize(40, 40);
    m_iconImageView->setAccessibleName(QStringLiteral("Warning"));
    m_iconImageView->setScaledContents(true);
    const QIcon warning = QIcon::fromTheme(QStringLiteral("dialog-warning"),
                                           style()->standardIcon(QStyle::SP_MessageBoxWarning));
    // Requested at twice the label's 40 pixels and scaled down by the label, so that it stays
    // sharp on high-density screens.
    QPixmap pixmap = warning.pixmap(80, 80);
    // SourceIn keeps the icon's alpha and replaces its colour, giving a solid red silhouette. The
    // painter lives inside this block so that it has ended before the pixmap is handed to the
    // label; a null pixmap cannot be painted on.
    if (!pixmap.isNull()) {
        QPainter painter(&pixmap);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), kRed);
    }
    m_iconImageView->setPixmap(pixmap);

    m_headerLabel = new QLabel(QStringLiteral("Velmora quit unexpectedly"), header);
    QFont title = font();
    title.setPixelSize(16);
    title.setWeight(QFont::DemiBold);
    m_headerLabel->setFont(title);

    auto *subtitle = new QLabel(QStringLiteral("A crash report has been generated. You can help improve Velmora by "
                                               "reviewing and sharing this report."),
                                header);
    QFont small = font();
    small.setPixelSize(12);
    subtitle->setFont(small);
    subtitle->setWordWrap(true);
    // Room for two lines plus 2 pixels: a line spacing of 15 gives 32. The font has to be set
    // first, since the metrics come from it.
    subtitle->setMaximumHeight(subtitle->fontMetrics().lineSpacing() * 2 + 2);
    QPalette subtitlePalette = subtitle->palette();
    subtitlePalette.setColor(QPalette::WindowText, subtitlePalette.color(QPalette::PlaceholderText));
    subtitle->setPalette(subtitlePalette);

    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(20, 0, 20, 0);
    headerRow->setSpacing(16);
    headerRow->addWidget(m_iconImageView, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setContentsMargins(0, 18, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(m_headerLabel);
    texts->addWidget(subtitle);
    texts->addStretch(1);
    headerRow->addLayout(texts, 1);
    root->addWidget(header);

    // Report text: no wrapping, long lines scroll sideways.
    m_textView = new QTextEdit(this);
    m_textView->setReadOnly(true);
    m_textView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_textView->setLineWrapMode(QTextEdit::NoWrap);
    m_textView->setFont(monospaced(11, QFont::Normal));
    m_textView->document()->setDocumentMargin(10);
    m_textView->setFrameShape(QFrame::StyledPanel);
    auto *textBox = new QVBoxLayout;
    textBox->setContentsMargins(20, 12, 20, 12);
    textBox->addWidget(m_textView);
    root->addLayout(textBox, 1);

    // Buttons.
    m_buttonBar = new QWidget(this);
    m_buttonBar->setFixedHeight(52);
    auto *buttons = new QHBoxLayout(m_buttonBar);
    buttons->setContentsMargins(20, 0, 20, 0);
    buttons->setSpacing(8);
    m_ignoreButton = new QPushButton(QStringLiteral("Ignore"), m_buttonBar);
    m_copyButton = new QPushButton(QStringLiteral("Copy Report"), m_buttonBar);
    m_saveButton = new QPushButton(QStringLiteral("Save Report..."), m_buttonBar);
    m_okButton = new QPushButton(QStringLiteral("OK"), m_buttonBar);
    m_okButton->setMinimumWidth(80);
    // Push buttons in a QDialog are auto-default, so Enter would trigger whichever of these has
    // the focus. With that off, Enter goes to OK and Space still presses the focused button.
    for (QPushButton *button : {m_ignoreButton, m_copyButton, m_saveButton})
        button->setAutoDefault(false);
    m_okButton->setDefault(true);
    buttons->addWidget(m_ignoreButton);
    buttons->addStretch(1); // the copy confirmation goes in at index 1
    buttons->addWidget(m_copyButton);
    buttons->addWidget(m_saveButton);
    buttons->addWidget(m_okButton);
    root->addWidget(m_buttonBar);

    connect(m_ignoreButton, &QPushButton::clicked, this, &CrashReportView::ignoreTapped);
    connect(m_copyButton, &QPushButton::clicked, this, &CrashReportView::copyReportTapped);
    connect(m_saveButton, &QPushButton::clicked, this, &CrashReportView::saveReportTapped);
    connect(m_okButton, &QPushButton::clicked, this, &CrashReportView::okTapped);
}

// The signal or exception name is appended only when present: a Signal report with SIGSEGV gives
// "Velmora crashed unexpectedly (SIGSEGV)", one without a name just the sentence. The return after
// the switch covers a value outside the listed cases.
QString CrashReportView::headerText(const CrashReport &report)
{
    switch (report.crashType) {
    case CrashType::Signal:
        return QStringLiteral("Velmora crashed unexpectedly")
               + (report.signal ? QStringLiteral(" (") + *report.signal + QLatin1Char(')') : QString());
    case CrashType::Exception:
        return QStringLiteral("Velmora encountered an error")
               + (report.exceptionName ? QStringLiteral(" (") + *report.exceptionName + QLatin1Char(')')
                                       : QString());
    case CrashType::Unknown: return QStringLiteral("Velmora encountered a problem");
    case CrashType::Termination: return QStringLiteral("Velmora quit unexpectedly");
    }
    return QStringLiteral("Velmora quit unexpectedly");
}

void CrashReportView::displayReport()
{
    if (!m_crashReport) {
        m_textView->setPlainText(QStringLiteral("No crash report available."));
        return;
    }
    m_headerLabel->setText(headerText(*m_crashReport));
    attributedReport(*m_crashReport, m_textView->document());
}

void CrashReportView::attributedReport(const CrashReport &report, QTextDocument *document)
{
    const QTextCharFormat titleStyle = textStyle(12, QFont::Bold, kBlue);
    const QTextCharFormat labelStyle = textStyle(11, QFont::Medium, kGrey);
    const QTextCharFormat valueStyle = textStyle(11, QFont::Normal, QApplication::palette().color(QPalette::Text));
    const QTextCharFormat alertStyle = textStyle(11, QFont::Normal, kRed);
    const QString lf = QStringLiteral("\n");
    const QString hyphens(50, QLatin1Char('-'));

    document->clear();
    QTextCursor cursor(document);
    const auto add = [&cursor](const QString &text, const QTextCharFormat &format) { cursor.insertText(text, format); };

    add(QStringLiteral("CRASH REPORT") + lf, titleStyle);
    add(QString(50, QLatin1Char('=')) + lf + lf, labelStyle);
    if (report.truncatedFileSize) {
        add(QStringLiteral("Truncated: the report file holds %1; only its first %2 were read.")
                    .arg(CrashReporter::memoryText(quint64(*report.truncatedFileSize)),
                         CrashReporter::memoryText(quint64(CrashReport::maxReadBytes)))
                + lf + lf,
            alertStyle);
    }
    // This label and those down to Exception are padded to 14 characters so that their values
    // share one column; a longer label means repadding them all.
    add(QStringLiteral("Timestamp:    "), labelStyle);
    add(mediumDateTime(report.timestamp) + lf, valueStyle);
    add(QStringLiteral("App Version:  "), labelStyle);
    add(report.appVersion + lf, valueStyle);
    add(QStringLiteral("OS Version:   "), labelStyle);
    add(report.osVersion + lf, valueStyle);
    add(QStringLiteral("Crash Type:   "), labelStyle);
    add(CrashReport::rawValue(report.crashType) + lf, alertStyle);
    if (report.signal) {
        add(QStringLiteral("Signal:       "), labelStyle);
        add(*report.signal + lf, alertStyle);
    }
    if (report.exceptionName) {
        add(QStringLiteral("Exception:    "), labelStyle);
        add(*report.exceptionName + lf, alertStyle);
    }
    if (report.exceptionReason) {
        add(lf + QStringLiteral("Reason:") + lf, labelStyle);
        add(*report.exceptionReason + lf, alertStyle);
    }
    if (!report.systemInfo.isEmpty()) {
        add(lf + lf + QStringLiteral("SYSTEM INFO") + lf, titleStyle);
        add(hyphens + lf, labelStyle);
        for (auto it = report.systemInfo.cbegin(); it != report.systemInfo.cend(); ++it) {
            // Keys are padded or cut to 24 characters, so a longer key loses its tail instead of
            // pushing its value out of line.
            add(it.key().leftJustified(24, QLatin1Char(' '), true), labelStyle);
            add(it.value() + lf, valueStyle);
        }
    }
    if (!report.stackTrace.isEmpty()) {
        add(lf + lf + QStringLiteral("STACK TRACE") + lf, titleStyle);
        add(hyphens + lf, labelStyle);
        // Frame numbers count from 0 and are right-aligned to three characters, so 7 gets two
        // leading spaces and 142 fills the width. From 1000 on the text shifts by one, as
        // rightJustified() does not cut here.
        for (qsizetype i = 0; i < report.stackTrace.size(); ++i)
            add(QString::number(i).rightJustified(3) + QStringLiteral("  ") + report.stackTrace.at(i) + lf, valueStyle);
    }
    if (!report.recentLogs.isEmpty()) {
        add(lf + lf + QStringLiteral("RECENT LOGS (last ") + QString::number(report.recentLogs.size())
                + QLatin1Char(')') + lf,
            titleStyle);
        add(hyphens + lf, labelStyle);
        // The loop covers the last 30 entries at most: 45 lines start at index 15, while for 12
        // lines qMax stops the start from going negative.
        for (qsizetype i = qMax<qsizetype>(0, report.recentLogs.size() - 30); i < report.recentLogs.size(); ++i) {
            const QString &line = report.recentLogs.at(i);
            QTextCharFormat format = valueStyle;
            // The match is case-sensitive and looks at the whole line, message included. ERROR and
            // CRITICAL are tested first, so a line that holds both WARNING and ERROR is red.
            if (line.contains(QStringLiteral("ERROR")) || line.contains(QStringLiteral("CRITICAL")))
                format.setForeground(kRed);
            else if (line.contains(QStringLiteral("WARNING")))
                format.setForeground(kOrange);
            add(line + lf, format);
        }
    }
}

QString CrashReportView::fileNameTimestamp(const QDateTime &moment)
{
    // Capital MM is the month and small mm the minute; HH is the 24-hour clock, so 14:07:09 ends
    // the result as -140709. Leaving out colons keeps it usable on file systems that forbid them.
    return moment.toLocalTime().toString(QStringLiteral("yyyy-MM-dd-HHmmss"));
}

// Ignore and OK take the same path; the difference between them is that OK is the dialog's default
// button.
void CrashReportView::ignoreTapped() { dismissWindow(); }

void CrashReportView::okTapped() { dismissWindow(); }

void CrashReportView::copyReportTapped()
{
    if (!m_crashReport)
        return;
    QApplication::clipboard()->setText(CrashReporter::crashReportText(*m_crashReport));
    delete m_copyStatusLabel;
    m_copyStatusLabel = new QLabel(QStringLiteral("\u2713 Copied to clipboard"), m_buttonBar);
    QFont medium = font();
    medium.setPixelSize(11);
    medium.setWeight(QFont::Medium);
    m_copyStatusLabel->setFont(medium);
    QPalette palette = m_copyStatusLabel->palette();
    palette.setColor(QPalette::WindowText, kGreen);
    m_copyStatusLabel->setPalette(palette);
    // Index 1 is right after Ignore; the stretch moves to index 2 and keeps the other buttons at
    // the right edge.
    static_cast<QHBoxLayout *>(m_buttonBar->layout())->insertWidget(1, m_copyStatusLabel, 0, Qt::AlignVCenter);
    QPointer<CrashReportView> guard(this);
    QTimer::singleShot(2000, this, [guard] {
        if (!guard || !guard->m_copyStatusLabel)
            return;
        delete guard->m_copyStatusLabel;
        // Reset after the delete because the next click deletes this pointer again and
        // copyStatusLabel() hands it out.
        guard->m_copyStatusLabel = nullptr;
    });
}

void CrashReportView::saveReportTapped()
{
    if (!m_crashReport)
        return;
    const QString name = QStringLiteral("velmora-crash-") + fileNameTimestamp(QDateTime::currentDateTime())
                         + QStringLiteral(".txt");
    // Rendered before the dialog opens and captured by value, so the completion does not touch
    // this view, which may be gone when the answer comes.
    const QString text = CrashReporter::crashReportText(*m_crashReport);
    LogFileActions::chooseSaveLocation(window(), name, [text](const QString &path) {
        if (path.isEmpty())
            return;
        QSaveFile file(path);
        QString error;
        const QByteArray bytes = text.toUtf8();
        if (!file.open(QIODevice::WriteOnly)) {
            error = file.errorString();
        } else {
            // The report holds log lines and paths: readable by the user only.
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            // QSaveFile writes to a temporary file and replaces the target only in commit(); a
            // short write skips that step, so a file already at the path keeps its content. An
            // empty error string marks success below.
            if (file.write(bytes) != bytes.size() || !file.commit())
                error = file.errorString();
        }
        if (error.isEmpty()) {
            LogFileActions::revealFile(path);
            return;
        }
        if (file.isOpen())
            file.cancelWriting();
        AlertPresenter::Alert alert;
        alert.style = AlertPresenter::Style::Warning;
        alert.title = QStringLiteral("Save Failed");
        alert.message = error;
        AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
    });
}

void CrashReportView::dismissWindow()
{
    // Cleared before the signal, so slots connected to dismissed() run with the report already
    // forgotten and the window not yet closed.
    CrashReporter::shared().setPendingCrashReport(std::nullopt);
    emit dismissed();
    // For the dialog made by showCrashReport(), accept() also leads to its deletion, and this view
    // goes with it, so nothing may use the view afterwards. Hosted in another kind of window, that
    // window is closed instead.
    if (auto *dialog = qobject_cast<QDialog *>(window()))
        dialog->accept();
    else
        window()->close();
}
