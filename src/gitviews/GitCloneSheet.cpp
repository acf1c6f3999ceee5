#include "gitviews/GitCloneSheet.h"

#include "git/DescribedError.h"
#include "git/GitAskPass.h"
#include "git/GitCredentialManager.h"
#include "git/GitOperationsManager.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "platform/ui/ToolWindow.h"
#include "settings/PreferencesManager.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

constexpr int LabelWidth = 90;
constexpr int FormInset = 16;
constexpr int RowGap = 16;

QLabel *formLabel(const QString &text)
{
    auto *label = new QLabel(text);
    label->setMinimumWidth(LabelWidth);
    return label;
}

bool existsAt(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

} // namespace

GitCloneSheet::GitCloneSheet(QWidget *parent) : ToolDialog(parent) {}

GitCloneSheet::~GitCloneSheet()
{
    // A sheet closed while git still clones takes the clone with it: git is ended and the
    // half-made folder removed, rather than a clone nobody watches going on.
    if (m_cloning)
        m_clone.cancel();
}

GitCloneSheet *GitCloneSheet::present(const std::optional<QString> &destination,
                                      QWidget *parentWindow, CompletionHandler completion)
{
    auto *sheet = new GitCloneSheet;
    sheet->setPresetDestination(destination);
    sheet->setCompletionHandler(std::move(completion));
    if (parentWindow) {
        sheet->presentAsSheet(parentWindow);
        return sheet;
    }
    presentToolWindow(sheet, nullptr);
    return sheet;
}

void GitCloneSheet::setupContent()
{
    setupForm();
    setupFooter();
    setDefaultDestination();
}

void GitCloneSheet::setupForm()
{
    auto *column = new QVBoxLayout(contentContainer());
    column->setContentsMargins(FormInset, FormInset, FormInset, 0);
    column->setSpacing(RowGap);
    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(RowGap);

    m_urlComboBox = new QComboBox;
    m_urlComboBox->setEditable(true);
    m_urlComboBox->setInsertPolicy(QComboBox::NoInsert);
    m_urlComboBox->setMaxVisibleItems(10);
    m_urlComboBox->lineEdit()->setPlaceholderText(QStringLiteral("https://github.com/owner/repository.git"));
    // Recent addresses are read once, when the form is built.
    m_urlComboBox->addItems(PreferencesManager::shared().recentRepositoryURLs());
    m_urlComboBox->setCurrentIndex(-1);
    m_urlComboBox->setEditText(QString());
    m_urlComboBox->completer()->setCompletionMode(QCompleter::InlineCompletion);
    connect(m_urlComboBox, &QComboBox::editTextChanged, this, [this](const QString &text) { suggestName(text); });
    connect(m_urlComboBox, &QComboBox::activated, this, [this](int index) {
        if (index >= 0)
            suggestName(m_urlComboBox->itemText(index));
    });

    m_destinationTextField = new QLineEdit;
    m_destinationTextField->setPlaceholderText(QStringLiteral("Select a folder"));
    m_browseButton = new QPushButton(QStringLiteral("Browse..."));
    m_browseButton->setAutoDefault(false);
    m_browseButton->setFixedWidth(80);
    connect(m_browseButton, &QPushButton::clicked, this, &GitCloneSheet::browseDestination);
    auto *destinationRow = new QHBoxLayout;
    destinationRow->setSpacing(8);
    destinationRow->addWidget(m_destinationTextField, 1);
    destinationRow->addWidget(m_browseButton);

    m_nameTextField = new QLineEdit;
    m_nameTextField->setPlaceholderText(QStringLiteral("Repository folder name"));

    grid->addWidget(formLabel(QStringLiteral("Repository URL:")), 0, 0);
    grid->addWidget(m_urlComboBox, 0, 1);
    grid->addWidget(formLabel(QStringLiteral("Destination:")), 1, 0);
    grid->addLayout(destinationRow, 1, 1);
    grid->addWidget(formLabel(QStringLiteral("Name:")), 2, 0);
    grid->addWidget(m_nameTextField, 2, 1);
    grid->setColumnStretch(1, 1);

    m_cloneSubmodulesCheckbox = new QCheckBox(QStringLiteral("Clone submodules recursively"));
    m_cloneSubmodulesCheckbox->setChecked(true);

    m_keepPasswordCheckbox = new QCheckBox(QStringLiteral("Keep the password in the Secret Service"));
    m_keepPasswordCheckbox->setToolTip(
        QStringLiteral("The remote is stored without the password; fetch, pull and push find it in the desktop's keyring."));
    m_keepPasswordCheckbox->hide();

    column->addLayout(grid);
    column->addWidget(m_cloneSubmodulesCheckbox);
    column->addWidget(m_keepPasswordCheckbox);
    column->addStretch(1);
}

void GitCloneSheet::setupFooter()
{
    auto *footer = new QHBoxLayout(footerView());
    footer->setContentsMargins(12, 0, 12, 0);
    footer->setSpacing(8);
    m_progressIndicator = ToolDialog::makeSpinner(footerView());
    const auto smallLabel = [this] {
        auto *label = new QLabel(footerView());
        QFont font = label->font();
        font.setPointSize(9);
        label->setFont(font);
        label->setForegroundRole(QPalette::PlaceholderText);
        return label;
    };
    m_progressLabel = smallLabel();
    // The status line stands where the spinner and the progress line are; it shows only when
    // they are idle.
    m_statusLabel = smallLabel();
    m_statusLabel->setWordWrap(false);
    m_statusLabel->hide();
    m_cancelActionButton = new QPushButton(QStringLiteral("Cancel"), footerView());
    m_cancelActionButton->setAutoDefault(false);
    m_cloneButton = new QPushButton(QStringLiteral("Clone"), footerView());
    m_cloneButton->setDefault(true);
    footer->addWidget(m_progressIndicator);
    footer->addWidget(m_progressLabel, 1);
    footer->addWidget(m_statusLabel, 1);
    footer->addWidget(m_cancelActionButton);
    footer->addWidget(m_cloneButton);
    connect(m_cloneButton, &QPushButton::clicked, this, &GitCloneSheet::performClone);
    connect(m_cancelActionButton, &QPushButton::clicked, this, &GitCloneSheet::cancelClone);
}

void GitCloneSheet::setDefaultDestination()
{
    if (m_presetDestination) {
        m_destinationTextField->setText(*m_presetDestination);
        return;
    }
    const QString documents = QDir::home().filePath(QStringLiteral("Documents"));
    m_destinationTextField->setText(QFileInfo(documents).isDir() ? documents : QDir::homePath());
}

std::optional<QString> GitCloneSheet::extractRepositoryName(const QString &url)
{
    QString text = url;
    if (text.endsWith(QLatin1String(".git")))
        text.chop(4);
    if (text.endsWith(QLatin1Char('/')))
        text.chop(1);
    const QStringList pieces = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QString name = pieces.isEmpty() ? text : pieces.last();
    if (name.isEmpty())
        return std::nullopt;
    return name;
}

void GitCloneSheet::suggestName(const QString &url)
{
    // Every edit of the address names the folder anew, also over a name typed meanwhile.
    if (const std::optional<QString> name = extractRepositoryName(url))
        m_nameTextField->setText(*name);
    m_keepPasswordCheckbox->setVisible(GitAskPass::fromAddress(url).has_value());
    m_statusLabel->hide();
}

void GitCloneSheet::browseDestination()
{
    auto *panel = new QFileDialog(this, QStringLiteral("Choose a destination folder for the cloned repository"));
    panel->setFileMode(QFileDialog::Directory);
    panel->setOption(QFileDialog::ShowDirsOnly);
    panel->setLabelText(QFileDialog::Accept, QStringLiteral("Select"));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    const QString current = m_destinationTextField->text();
    if (!current.isEmpty())
        panel->setDirectory(current);
    QPointer<GitCloneSheet> self(this);
    connect(panel, &QFileDialog::fileSelected, this, [self](const QString &folder) {
        if (self && !folder.isEmpty())
            self->m_destinationTextField->setText(folder);
    });
    panel->setWindowModality(Qt::WindowModal);
    panel->open();
}

void GitCloneSheet::showStatus(const QString &text)
{
    m_progressIndicator->hide();
    m_progressLabel->clear();
    m_progressLabel->hide();
    QPalette palette = m_statusLabel->palette();
    palette.setColor(QPalette::WindowText, Qt::red);
    m_statusLabel->setPalette(palette);
    m_statusLabel->setForegroundRole(QPalette::WindowText);
    m_statusLabel->setText(text);
    m_statusLabel->show();
}

void GitCloneSheet::showValidationError(const QString &text)
{
    showStatus(text);
}

bool GitCloneSheet::validateInput()
{
    const QString url = m_urlComboBox->currentText().trimmed();
    const QString destination = m_destinationTextField->text().trimmed();
    const QString name = m_nameTextField->text().trimmed();
    const struct {
        bool fails;
        QString text;
    } checks[] = {
        {url.isEmpty(), QStringLiteral("Please enter a repository URL")},
        {destination.isEmpty(), QStringLiteral("Please select a destination folder")},
        {name.isEmpty(), QStringLiteral("Please enter a name for the repository folder")},
    };
    for (const auto &check : checks) {
        if (check.fails) {
            showValidationError(check.text);
            return false;
        }
    }
    // The paths are taken as typed: "~" is a folder name like any other.
    if (!QFileInfo(destination).isDir()) {
        showValidationError(QStringLiteral("Destination folder does not exist"));
        return false;
    }
    if (existsAt(QDir(destination).filePath(name))) {
        showValidationError(QStringLiteral("A folder named '") + name + QStringLiteral("' already exists in the destination"));
        return false;
    }
    return true;
}

void GitCloneSheet::setControlsEnabled(bool enabled)
{
    for (QWidget *control : std::initializer_list<QWidget *>{m_urlComboBox, m_destinationTextField, m_browseButton,
                                                              m_nameTextField, m_cloneSubmodulesCheckbox,
                                                              m_keepPasswordCheckbox, m_cloneButton})
        control->setEnabled(enabled);
    // Cancel stays available: it ends the clone.
}

void GitCloneSheet::performClone()
{
    if (m_cloning || m_finished || !validateInput())
        return;
    const QString url = m_urlComboBox->currentText().trimmed();
    const QString folder = QDir(m_destinationTextField->text().trimmed()).filePath(m_nameTextField->text().trimmed());
    const bool submodules = m_cloneSubmodulesCheckbox->isChecked();
    const bool keepPassword = m_keepPasswordCheckbox->isChecked() && GitAskPass::fromAddress(url).has_value();

    setControlsEnabled(false);
    m_statusLabel->hide();
    m_progressLabel->show();
    m_progressIndicator->show();
    m_progressLabel->setText(QStringLiteral("Cloning repository..."));
    m_cloning = true;

    QPointer<GitCloneSheet> self(this);
    m_clone = GitOperationsManager().clone(url, folder, submodules, [self](const QString &text) {
        if (self && self->m_cloning)
            self->m_progressLabel->setText(text);
    });
    HandBack::whenFinished(this, m_clone, [this, url, folder, keepPassword](QFuture<void> finished) {
        m_cloning = false;
        m_progressIndicator->hide();
        if (m_finished) // cancelled: the sheet has closed and reported already
            return;
        try {
            finished.waitForFinished();
        } catch (const std::exception &error) {
            m_progressLabel->clear();
            showError(describeError(error));
            return;
        }
        PreferencesManager::shared().addRecentRepositoryURL(url);
        finishClone(url, folder, keepPassword);
    });
}

void GitCloneSheet::finishClone(const QString &url, const QString &folder, bool keepPassword)
{
    if (!keepPassword) {
        showSuccess(folder);
        return;
    }
    // The Secret Service may take its time (or ask to unlock the keyring): off the GUI thread.
    m_progressIndicator->show();
    m_progressLabel->setText(QStringLiteral("Keeping the password..."));
    HandBack::run<QString>(
        this,
        [url]() -> QString {
            try {
                GitCredentialManager::shared().storeAddressPassword(url);
                return {};
            } catch (const std::exception &error) {
                return describeError(error);
            }
        },
        [this, folder](QFuture<QString> kept) {
            m_progressIndicator->hide();
            m_progressLabel->clear();
            if (!m_finished)
                showSuccess(folder, kept.result());
        });
}

void GitCloneSheet::showSuccess(const QString &folder, const QString &keepFailure)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Informational;
    alert.title = QStringLiteral("Clone Successful");
    alert.message = QStringLiteral("Repository cloned to:\n") + folder;
    if (!keepFailure.isEmpty())
        alert.message += QStringLiteral("\n\nThe password was not kept: ") + keepFailure;
    alert.buttons = {QStringLiteral("Open Repository"), QStringLiteral("Close")};
    alert.parentWindow = isVisible() ? this : nullptr;
    QPointer<GitCloneSheet> self(this);
    AlertPresenter::shared().present(alert, [self, folder](const AlertPresenter::Response &response) {
        if (self)
            self->finish(response.buttonIndex == 0 ? std::optional<QString>(folder) : std::nullopt);
    });
}

void GitCloneSheet::showError(const QString &text)
{
    setControlsEnabled(true);
    showStatus(QStringLiteral("Error: ") + text);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Clone Failed");
    alert.message = text;
    alert.buttons = {QStringLiteral("OK")};
    alert.parentWindow = isVisible() ? this : nullptr;
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void GitCloneSheet::finish(const std::optional<QString> &folder)
{
    if (m_finished)
        return;
    m_finished = true;
    const CompletionHandler handler = m_completionHandler;
    dismissDialog();
    if (handler)
        handler(folder);
}

void GitCloneSheet::cancelClone()
{
    if (m_finished)
        return;
    if (m_cloning)
        m_clone.cancel(); // git is ended and the folder it had begun removed
    finish(std::nullopt);
}

void GitCloneSheet::cancelDialog(QObject *)
{
    cancelClone();
}
