#include "gitviews/GitOperationSheet.h"

#include "gitviews/IndexLockOffer.h"

#include "git/GitRepository.h"
#include "platform/HandBack.h"

#include "git/DescribedError.h"
#include "platform/AlertPresenter.h"
#include "platform/ui/ToolWindow.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int FormInset = 16;

} // namespace

GitOperationSheet::GitOperationSheet(QWidget *parent) : ToolDialog(parent) {}

QVBoxLayout *GitOperationSheet::formLayout()
{
    if (!m_form) {
        m_form = new QVBoxLayout(contentContainer());
        m_form->setContentsMargins(FormInset, FormInset, FormInset, 0);
        m_form->setSpacing(0);
        m_form->addStretch(1);
    }
    return m_form;
}

void GitOperationSheet::setFormMetrics(int labelWidth, int rowGap)
{
    m_labelWidth = labelWidth;
    m_rowGap = rowGap;
}

void GitOperationSheet::addFormRow(const QString &label, QWidget *control)
{
    QVBoxLayout *form = formLayout();
    const bool first = form->count() == 1;
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    auto *title = new QLabel(label);
    title->setFixedWidth(m_labelWidth);
    row->addWidget(title);
    row->addWidget(control, 1);
    if (!first)
        form->insertSpacing(form->count() - 1, m_rowGap);
    form->insertLayout(form->count() - 1, row);
}

void GitOperationSheet::addFormWidget(QWidget *widget, int gap)
{
    QVBoxLayout *form = formLayout();
    form->insertSpacing(form->count() - 1, gap);
    form->insertWidget(form->count() - 1, widget);
}

QComboBox *GitOperationSheet::addRow(const QString &label)
{
    auto *popup = new QComboBox;
    popup->setEditable(false);
    addFormRow(label, popup);
    return popup;
}

QComboBox *GitOperationSheet::addRemoteRow()
{
    m_remotePopup = addRow(QStringLiteral("Remote:"));
    return m_remotePopup;
}

QCheckBox *GitOperationSheet::addCheckBox(const QString &title, int gap)
{
    auto *box = new QCheckBox(title);
    addFormWidget(box, gap);
    return box;
}

void GitOperationSheet::setupFooter(const QString &actionTitle)
{
    auto *footer = new QHBoxLayout(footerView());
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(8);
    m_progressIndicator = ToolDialog::makeSpinner(footerView());
    m_statusLabel = new QLabel(footerView());
    QFont small = m_statusLabel->font();
    small.setPointSize(9);
    m_statusLabel->setFont(small);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    // Git's messages run to several long lines: the footer shows the first one, cut at the
    // buttons, and the tooltip holds the rest, so the sheet keeps its size.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    m_statusLabel->setFixedHeight(m_statusLabel->fontMetrics().height());
    m_statusLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_cancelActionButton = new QPushButton(QStringLiteral("Cancel"), footerView());
    m_cancelActionButton->setAutoDefault(false);
    m_actionButton = new QPushButton(actionTitle, footerView());
    m_actionButton->setDefault(true);
    footer->addWidget(m_progressIndicator);
    footer->addWidget(m_statusLabel, 1);
    footer->addWidget(m_cancelActionButton);
    footer->addWidget(m_actionButton);
    connect(m_actionButton, &QPushButton::clicked, this, [this] { performAction(); });
    connect(m_cancelActionButton, &QPushButton::clicked, this, [this] { cancelAction(); });
}

bool GitOperationSheet::loadRemotes()
{
    if (!m_repository)
        return false;
    try {
        showRemotes(m_repository->remotes());
    } catch (const std::exception &error) {
        showRemotesError(describe(error));
        return false;
    }
    return true;
}

void GitOperationSheet::showRemotesError(const QString &description)
{
    m_statusLabel->setText(QStringLiteral("Error loading remotes: ") + description);
}

void GitOperationSheet::showRemotes(const QList<GitRemote> &remotes)
{
    m_remotes = remotes;
    QSignalBlocker quiet(m_remotePopup);
    m_remotePopup->clear();
    for (const GitRemote &remote : m_remotes)
        m_remotePopup->addItem(remote.name);
    const int origin = m_remotePopup->findText(QStringLiteral("origin"), Qt::MatchExactly);
    if (origin >= 0)
        m_remotePopup->setCurrentIndex(origin);
}

QString GitOperationSheet::selectedRemote() const
{
    return m_remotePopup && m_remotePopup->currentIndex() >= 0 ? m_remotePopup->currentText() : QString();
}

void GitOperationSheet::setControlsEnabled(bool enabled)
{
    for (QWidget *control : contentContainer()->findChildren<QWidget *>())
        control->setEnabled(enabled);
    m_actionButton->setEnabled(enabled);
    // During a remote run Cancel ends the run.
    m_cancelActionButton->setEnabled(enabled || m_cancelRun);
}

void GitOperationSheet::beginLoadingForm()
{
    m_loadingForm = true;
    for (QWidget *control : contentContainer()->findChildren<QWidget *>())
        control->setEnabled(false);
    m_actionButton->setEnabled(false);
    m_progressIndicator->show();
}

void GitOperationSheet::endLoadingForm()
{
    m_loadingForm = false;
    m_progressIndicator->hide();
    setControlsEnabled(true);
}

void GitOperationSheet::beginRun(const QString &progressText)
{
    m_running = true;
    setControlsEnabled(false);
    m_progressIndicator->show();
    m_statusLabel->setText(progressText);
}

void GitOperationSheet::endRun()
{
    m_running = false;
    m_progressIndicator->hide();
}

void GitOperationSheet::setStatus(const QString &text, const QColor &color)
{
    QPalette palette = m_statusLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    m_statusLabel->setPalette(palette);
    m_statusLabel->setForegroundRole(QPalette::WindowText);
    m_statusLabel->setText(text);
    m_statusLabel->setToolTip(text);
}

void GitOperationSheet::showCancelled()
{
    setControlsEnabled(true);
    setStatus(QStringLiteral("Cancelled: git was stopped"), palette().color(QPalette::PlaceholderText));
}

void GitOperationSheet::showSuccess(const QString &text)
{
    showClosingAlert(successTitle(), text, false);
}

void GitOperationSheet::showClosingAlert(const QString &title, const QString &text, bool warning)
{
    AlertPresenter::Alert alert;
    alert.style = warning ? AlertPresenter::Style::Warning : AlertPresenter::Style::Informational;
    alert.title = title;
    alert.message = text;
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = isVisible() ? this : nullptr;
    QPointer<GitOperationSheet> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &) {
        if (self)
            self->finish(true);
    });
}

void GitOperationSheet::showError(const QString &text)
{
    setControlsEnabled(true);
    // The red stays: a later run's progress text shows in red too.
    setStatus(QStringLiteral("Error: ") + text, Qt::red);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = failureTitle();
    alert.message = GitRepository::explainedFailure(text);
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = isVisible() ? this : nullptr;
    // A lock a stopped git left behind (a killed merge's index.lock) can be removed from here;
    // the layer removes it only while no git works in the repository.
    QPointer<GitOperationSheet> self(this);
    IndexLockOffer::present(this, alert, text, m_repository, [self] {
        if (self)
            self->setStatus(QStringLiteral("Removed the lock file; try again."), self->palette().color(QPalette::PlaceholderText));
    });
}

void GitOperationSheet::finish(bool changed)
{
    if (m_finished)
        return;
    m_finished = true;
    const CompletionHandler handler = m_completionHandler;
    dismissDialog();
    if (handler)
        handler(changed);
}

void GitOperationSheet::cancelAction()
{
    if (m_running) {
        if (m_cancelRun)
            m_cancelRun();
        return;
    }
    finish(false);
}

void GitOperationSheet::cancelDialog(QObject *)
{
    // Escape is Cancel: it ends the run under way, or reports false.
    cancelAction();
}

void GitOperationSheet::holdRemoteRun(std::function<void()> cancel)
{
    m_cancelRun = std::move(cancel);
    m_cancelActionButton->setEnabled(true);
}

void GitOperationSheet::closeEvent(QCloseEvent *event)
{
    // The run goes with the sheet: git is ended, and its result has nobody to go to.
    if (m_cancelRun)
        m_cancelRun();
    ToolDialog::closeEvent(event);
}

void GitOperationSheet::present(GitOperationSheet *sheet, const GitRepositoryPtr &repository, QWidget *parentWindow,
                                CompletionHandler completion)
{
    sheet->setRepository(repository);
    sheet->setCompletionHandler(std::move(completion));
    if (parentWindow) {
        sheet->presentAsSheet(parentWindow);
        return;
    }
    presentToolWindow(sheet, nullptr);
}

QString GitOperationSheet::describe(const std::exception &error)
{
    return describeError(error);
}
