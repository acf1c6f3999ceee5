#include "sftp/ui/SFTPConnectionController.h"

#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "platform/ui/BusyIndicator.h"
#include "sftp/SFTPConnectionStore.h"
#include "sftp/SFTPManager.h"
#include "sftp/ui/SFTPHostKeyPrompt.h"
#include "platform/BlankTrimming.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString noneTitle = QStringLiteral("None");
const QString newGroupTitle = QStringLiteral("New Group...");
const QStringList colourTitles = {QStringLiteral("None"), QStringLiteral("Blue"), QStringLiteral("Purple"),
                                  QStringLiteral("Pink"), QStringLiteral("Teal"), QStringLiteral("Cyan"),
                                  QStringLiteral("Indigo"), QStringLiteral("Brown")};

QString expandTilde(const QString &path)
{
    if (path == QLatin1String("~"))
        return QDir::homePath();
    if (path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

std::optional<qint64> parsePort(const QString &text)
{
    bool ok = false;
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok || text.isEmpty() || text.at(0).isSpace() || text.back().isSpace())
        return std::nullopt;
    return value;
}

} // namespace

SFTPConnectionController::SFTPConnectionController(const std::optional<SFTPConnection> &existing, QWidget *parent)
    : QDialog(parent), m_existing(existing)
{
    setWindowTitle(tr("SFTP Connection"));
    setupUI();
    populateFields();
    authMethodChanged();
}

SFTPConnectionController *SFTPConnectionController::presentSheet(QWidget *window,
                                                                 const std::optional<SFTPConnection> &existing,
                                                                 SaveCallback save)
{
    auto *sheet = new SFTPConnectionController(existing, window);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    if (save)
        connect(sheet, &SFTPConnectionController::saveRequested, sheet, std::move(save));
    sheet->setWindowModality(window ? Qt::WindowModal : Qt::ApplicationModal);
    sheet->open();
    return sheet;
}

void SFTPConnectionController::setupUI()
{
    setFixedSize(450, 500);
    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(tr("SFTP Connection"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    layout->addWidget(title);

    auto *form = new QFormLayout;
    const auto field = [](const QString &placeholder) {
        auto *edit = new QLineEdit;
        edit->setPlaceholderText(placeholder);
        return edit;
    };
    m_nameField = field(tr("My Server"));
    m_hostField = field(QStringLiteral("server.example.com"));
    m_portField = field(QStringLiteral("22"));
    m_portField->setText(QStringLiteral("22"));
    m_portField->setMaximumWidth(80);
    m_usernameField = field(tr("username"));
    m_authMethodPopup = new QComboBox;
    m_authMethodPopup->addItems({tr("Password"), tr("Public Key")});
    connect(m_authMethodPopup, &QComboBox::currentIndexChanged, this, &SFTPConnectionController::authMethodChanged);
    m_passwordField = field(tr("Enter password"));
    m_passwordField->setEchoMode(QLineEdit::Password);
    m_keyPathField = field(QStringLiteral("~/.ssh/id_rsa"));
    m_browseKeyButton = new QPushButton(tr("Browse"));
    m_browseKeyButton->setAutoDefault(false);
    connect(m_browseKeyButton, &QPushButton::clicked, this, &SFTPConnectionController::browseForKey);
    auto *keyRow = new QWidget;
    auto *keyLayout = new QHBoxLayout(keyRow);
    keyLayout->setContentsMargins(0, 0, 0, 0);
    keyLayout->addWidget(m_keyPathField, 1);
    keyLayout->addWidget(m_browseKeyButton);
    m_defaultPathField = field(tr("/home/username (optional)"));
    m_groupPopup = new QComboBox;
    m_groupPopup->addItem(noneTitle);
    m_groupPopup->addItems(SFTPConnectionStore::shared().allGroups());
    m_groupPopup->insertSeparator(m_groupPopup->count());
    m_groupPopup->addItem(newGroupTitle);
    connect(m_groupPopup, &QComboBox::activated, this, &SFTPConnectionController::groupChanged);
    m_colorTagPopup = new QComboBox;
    for (const QString &colour : colourTitles)
        m_colorTagPopup->addItem(colour);
    m_passwordLabel = new QLabel(tr("Password:"));
    m_keyPathLabel = new QLabel(tr("Private Key:"));
    form->addRow(tr("Name:"), m_nameField);
    form->addRow(tr("Host:"), m_hostField);
    form->addRow(tr("Port:"), m_portField);
    form->addRow(tr("Username:"), m_usernameField);
    form->addRow(tr("Auth Method:"), m_authMethodPopup);
    form->addRow(m_passwordLabel, m_passwordField);
    form->addRow(m_keyPathLabel, keyRow);
    form->addRow(tr("Default Path:"), m_defaultPathField);
    form->addRow(tr("Group:"), m_groupPopup);
    form->addRow(tr("Color Tag:"), m_colorTagPopup);
    layout->addLayout(form);

    auto *testRow = new QHBoxLayout;
    m_testButton = new QPushButton(tr("Test Connection"));
    m_testButton->setAutoDefault(false);
    connect(m_testButton, &QPushButton::clicked, this, &SFTPConnectionController::testConnection);
    m_testProgressIndicator = new BusyIndicator;
    m_testProgressIndicator->setFixedSize(18, 18);
    m_testProgressIndicator->hide();
    testRow->addWidget(m_testButton);
    testRow->addWidget(m_testProgressIndicator);
    testRow->addStretch(1);
    layout->addLayout(testRow);
    layout->addStretch(1);

    auto *bottom = new QHBoxLayout;
    m_testStatusLabel = new QLabel;
    bottom->addWidget(m_testStatusLabel, 1);
    m_cancelButton = new QPushButton(tr("Cancel"));
    m_cancelButton->setAutoDefault(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &SFTPConnectionController::cancelAction);
    m_saveButton = new QPushButton(m_existing ? tr("Save") : tr("Add"));
    m_saveButton->setDefault(true);
    connect(m_saveButton, &QPushButton::clicked, this, &SFTPConnectionController::saveAction);
    bottom->addWidget(m_cancelButton);
    bottom->addWidget(m_saveButton);
    layout->addLayout(bottom);
}

void SFTPConnectionController::populateFields()
{
    if (!m_existing)
        return;
    const SFTPConnection &connection = *m_existing;
    m_nameField->setText(connection.name);
    m_hostField->setText(connection.host);
    m_usernameField->setText(connection.username);
    m_portField->setText(QString::number(connection.port));
    m_defaultPathField->setText(connection.defaultPath.value_or(QString()));
    if (connection.authMethod.kind() == SFTPAuthMethod::Case::publicKey) {
        m_authMethodPopup->setCurrentIndex(1);
        m_keyPathField->setText(connection.authMethod.keyPath());
    } else {
        m_authMethodPopup->setCurrentIndex(0);
        if (const std::optional<QString> password = SFTPConnectionStore::shared().getPassword(connection.id))
            m_passwordField->setText(*password);
    }
    const int group = connection.group ? m_groupPopup->findText(*connection.group, Qt::MatchExactly) : -1;
    m_groupPopup->setCurrentIndex(group > 0 && m_groupPopup->itemText(group) != newGroupTitle ? group : 0);
    int colour = connection.colorTag ? m_colorTagPopup->findText(*connection.colorTag, Qt::MatchExactly) : -1;
    // The sidebar tags with colours this list does not name (red, green, ...): such a tag is
    // offered as it is, so saving an edit keeps it rather than silently dropping it.
    if (colour < 0 && connection.colorTag && !connection.colorTag->trimmed().isEmpty()) {
        m_colorTagPopup->addItem(*connection.colorTag);
        colour = m_colorTagPopup->count() - 1;
    }
    m_colorTagPopup->setCurrentIndex(colour >= 0 ? colour : 0);
}

void SFTPConnectionController::fillFields(const SFTPConnection &connection)
{
    m_nameField->setText(connection.name);
    m_hostField->setText(connection.host);
    m_usernameField->setText(connection.username);
    m_portField->setText(QString::number(connection.port));
    m_defaultPathField->setText(connection.defaultPath.value_or(QString()));
    // What is left to type is the password.
    (connection.username.isEmpty() ? m_usernameField : m_passwordField)->setFocus();
}

void SFTPConnectionController::authMethodChanged()
{
    const bool password = m_authMethodPopup->currentIndex() == 0;
    m_passwordLabel->setVisible(password);
    m_passwordField->setVisible(password);
    m_keyPathLabel->setVisible(!password);
    m_keyPathField->setVisible(!password);
    m_browseKeyButton->setVisible(!password);
}

void SFTPConnectionController::groupChanged()
{
    if (m_groupPopup->currentText() != newGroupTitle)
        return;
    AlertPresenter::Alert alert;
    alert.title = tr("New Group");
    alert.message = tr("Enter a name for the new group:");
    alert.buttons = {tr("Create"), tr("Cancel")};
    alert.textField = QString();
    alert.placeholder = tr("Group name");
    alert.parentWindow = this;
    QPointer<SFTPConnectionController> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (!self)
            return;
        const QString name = trimSpacesAndTabs(response.text);
        if (response.buttonIndex != 0 || name.isEmpty()) {
            self->m_groupPopup->setCurrentIndex(0);
            return;
        }
        int existing = self->m_groupPopup->findText(name, Qt::MatchExactly);
        if (existing < 0 || self->m_groupPopup->itemText(existing) == newGroupTitle) {
            existing = self->m_groupPopup->count() - 2; // just before the separator
            self->m_groupPopup->insertItem(existing, name);
        }
        self->m_groupPopup->setCurrentIndex(existing);
    });
}

void SFTPConnectionController::browseForKey()
{
    auto *dialog = new QFileDialog(this, tr("Select Private Key"), QDir::home().filePath(QStringLiteral(".ssh")));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setFilter(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QPointer<SFTPConnectionController> self(this);
    connect(dialog, &QFileDialog::fileSelected, this, [self](const QString &file) {
        if (self && !file.isEmpty())
            self->m_keyPathField->setText(file);
    });
    dialog->open();
}

QStringList SFTPConnectionController::validationMessages() const
{
    QStringList messages;
    if (trimSpacesAndTabs(m_nameField->text()).isEmpty())
        messages << tr("Name is required");
    if (trimSpacesAndTabs(m_hostField->text()).isEmpty())
        messages << tr("Host is required");
    if (trimSpacesAndTabs(m_usernameField->text()).isEmpty())
        messages << tr("Username is required");
    const std::optional<qint64> port = parsePort(m_portField->text());
    if (!port)
        messages << tr("Port must be a valid number");
    else if (*port < 1 || *port > 65535)
        messages << tr("Port must be between 1 and 65535");
    if (m_authMethodPopup->currentIndex() != 0) {
        const QString keyPath = trimSpacesAndTabs(m_keyPathField->text());
        if (keyPath.isEmpty())
            messages << tr("Private key path is required for public key authentication");
        else if (!QFileInfo::exists(expandTilde(keyPath)))
            messages << tr("Private key file not found");
    }
    return messages;
}

bool SFTPConnectionController::validateFields()
{
    const QStringList messages = validationMessages();
    if (messages.isEmpty())
        return true;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = tr("Validation Error");
    alert.message = messages.join(QLatin1Char('\n'));
    alert.buttons = {tr("OK")};
    alert.parentWindow = this;
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
    return false;
}

SFTPConnection SFTPConnectionController::buildConnection()
{
    SFTPConnection connection;
    connection.id = m_existing ? m_existing->id : QUuid::createUuid();
    connection.name = trimSpacesAndTabs(m_nameField->text());
    connection.host = trimSpacesAndTabs(m_hostField->text());
    connection.username = trimSpacesAndTabs(m_usernameField->text());
    connection.port = parsePort(m_portField->text()).value_or(22);
    connection.authMethod = m_authMethodPopup->currentIndex() == 0
        ? SFTPAuthMethod::password()
        : SFTPAuthMethod::publicKey(expandTilde(m_keyPathField->text()));
    const QString defaultPath = trimSpacesAndTabs(m_defaultPathField->text());
    if (!defaultPath.isEmpty())
        connection.defaultPath = defaultPath;
    connection.dateCreated = m_existing ? m_existing->dateCreated : QDateTime::currentDateTimeUtc();
    connection.dateLastUsed = m_existing ? m_existing->dateLastUsed : std::nullopt;
    connection.autoConnect = m_existing ? m_existing->autoConnect : false;
    const QString group = m_groupPopup->currentText();
    if (m_groupPopup->currentIndex() >= 0 && group != noneTitle && group != newGroupTitle && !group.isEmpty())
        connection.group = group;
    const QString colour = m_colorTagPopup->currentText();
    if (m_colorTagPopup->currentIndex() >= 0 && colour != noneTitle)
        connection.colorTag = colour;
    return connection;
}

std::optional<QString> SFTPConnectionController::typedPassword() const
{
    if (m_authMethodPopup->currentIndex() != 0)
        return std::nullopt;
    return m_passwordField->text();
}

void SFTPConnectionController::testConnection()
{
    if (m_testing || !validateFields())
        return;
    m_testing = true;
    m_testButton->setEnabled(false);
    m_testProgressIndicator->show();
    setTestStatus(tr("Testing..."), palette().color(QPalette::PlaceholderText));
    runTest(buildConnection(), typedPassword(), true);
}

void SFTPConnectionController::runTest(const SFTPConnection &connection, const std::optional<QString> &password,
                                       bool mayAskForKey)
{
    // A login of its own: a live session of the edited server stays connected.
    HandBack::whenFinished(this, SFTPManager::shared().testConnection(connection, password),
                           [this, connection, password, mayAskForKey](QFuture<SFTPResult<>> finished) {
        const SFTPResult<> result = finished.result();
        if (result.ok()) {
            finishTest(true, QString());
            return;
        }
        if (mayAskForKey && SFTPHostKeyPrompt::keyWasRefused(connection.id)) {
            const QString failure = result.errorDescription();
            SFTPHostKeyPrompt::resolve(connection.id, this, [this, connection, password, failure](bool trusted) {
                // The key question was the one alert about it: no second one follows.
                if (trusted)
                    runTest(connection, password, false);
                else
                    finishTest(false, failure, false);
            });
            return;
        }
        finishTest(false, result.errorDescription());
    });
}

void SFTPConnectionController::finishTest(bool success, const QString &error, bool showAlert)
{
    m_testing = false;
    m_testButton->setEnabled(true);
    m_testProgressIndicator->hide();
    if (success) {
        setTestStatus(tr("Success!"), QColor(0x28, 0xa7, 0x45));
        return;
    }
    setTestStatus(tr("Failed"), QColor(0xff, 0x3b, 0x30));
    // A sheet that was dismissed meanwhile has nobody to tell.
    if (m_dismissed || !showAlert)
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = tr("Connection Failed");
    alert.message = error;
    alert.buttons = {tr("OK")};
    alert.parentWindow = this;
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void SFTPConnectionController::setTestStatus(const QString &text, const QColor &colour)
{
    m_testStatusLabel->setText(text);
    QPalette palette = m_testStatusLabel->palette();
    palette.setColor(QPalette::WindowText, colour);
    m_testStatusLabel->setPalette(palette);
}

void SFTPConnectionController::saveAction()
{
    if (!validateFields())
        return;
    const SFTPConnection connection = buildConnection();
    const std::optional<QString> password = typedPassword();
    emit saveRequested(connection, password);
    accept();
}

void SFTPConnectionController::cancelAction()
{
    reject();
}

void SFTPConnectionController::reject()
{
    emit cancelled();
    QDialog::reject();
}

void SFTPConnectionController::done(int result)
{
    m_dismissed = true;
    QDialog::done(result);
}
