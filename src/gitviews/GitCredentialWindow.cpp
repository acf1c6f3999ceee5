#include "gitviews/GitCredentialWindow.h"

#include "git/GitCredentialManager.h"
#include "gitviews/AccessoryAlert.h"
#include "gitviews/ToolWindowSupport.h"
#include "platform/AlertPresenter.h"
#include "platform/NotificationHub.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace ToolWindowSupport;

namespace {

struct Snapshot {
    bool credentialsRead = false;
    QString error;
    QList<GitCredentialWindow::StoredCredential> credentials;
    std::optional<QList<SSHKey>> keys;
};

// Reads the stored credentials (and the key pairs when asked) on the calling thread.
Snapshot readSnapshot(const GitCredentialManager &manager, bool withKeys)
{
    Snapshot snapshot;
    try {
        for (const QString &remote : manager.listStoredRemotes())
            if (const std::optional<GitCredential> credential = manager.retrieveCredentials(remote))
                snapshot.credentials.append({remote, *credential});
        snapshot.credentialsRead = true;
    } catch (const std::exception &error) {
        snapshot.error = describeError(error);
    }
    if (withKeys)
        snapshot.keys = manager.availableSSHKeys();
    return snapshot;
}

QString counted(qsizetype count, const QString &word)
{
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

QTableWidgetItem *cell(const QString &text, const QString &icon = {}, const QString &description = {})
{
    auto *item = icon.isEmpty() ? new QTableWidgetItem(text) : new QTableWidgetItem(themeIcon(icon), text);
    if (!description.isEmpty())
        item->setData(Qt::AccessibleDescriptionRole, description);
    return item;
}

} // namespace

GitCredentialWindow::GitCredentialWindow(QWidget *parent) : RepositoryToolWindow(parent) {}

GitCredentialWindow *GitCredentialWindow::showWindow(QWidget *parentWindow)
{
    auto *controller = new GitCredentialWindow;
    controller->setParentWindow(parentWindow);
    presentToolWindow(controller, parentWindow, QStringLiteral("Credential Manager"));
    return controller;
}

const GitCredentialManager &GitCredentialWindow::manager() const
{
    return m_manager ? *m_manager : GitCredentialManager::shared();
}

QString GitCredentialWindow::typeText(GitCredentialType type)
{
    switch (type) {
    case GitCredentialType::usernamePassword:
        return QStringLiteral("Password");
    case GitCredentialType::personalAccessToken:
        return QStringLiteral("PAT");
    case GitCredentialType::sshKey:
        break;
    }
    return QStringLiteral("SSH");
}

bool GitCredentialWindow::isDefaultKeyName(const QString &fileName)
{
    return fileName == QLatin1String("id_rsa") || fileName == QLatin1String("id_ed25519")
           || fileName == QLatin1String("id_ecdsa");
}

QList<QWidget *> GitCredentialWindow::makeHeaderControls()
{
    m_addButton = makeHeaderButton(QStringLiteral("list-add"), QStringLiteral("Add"));
    m_editButton = makeHeaderButton(QStringLiteral("document-edit"), QStringLiteral("Edit"));
    m_deleteButton = makeHeaderButton(QStringLiteral("edit-delete"), QStringLiteral("Delete"));
    m_clearAllButton = makeHeaderButton(QStringLiteral("edit-clear-all"), QStringLiteral("Clear All"));
    m_refreshButton = makeHeaderButton(QStringLiteral("view-refresh"), QStringLiteral("Refresh"));
    m_editButton->setEnabled(false);
    m_deleteButton->setEnabled(false);
    connect(m_addButton, &QToolButton::clicked, this, &GitCredentialWindow::addCredential);
    connect(m_editButton, &QToolButton::clicked, this, &GitCredentialWindow::editCredential);
    connect(m_deleteButton, &QToolButton::clicked, this, &GitCredentialWindow::deleteCredential);
    connect(m_clearAllButton, &QToolButton::clicked, this, &GitCredentialWindow::clearAllCredentials);
    connect(m_refreshButton, &QToolButton::clicked, this, &GitCredentialWindow::refresh);
    return {m_addButton, m_editButton, m_deleteButton, m_clearAllButton, m_refreshButton};
}

QTableWidget *GitCredentialWindow::makeTable(const QStringList &identifiers, const QStringList &titles,
                                                      const QList<int> &widths)
{
    auto *table = new QTableWidget(0, int(titles.size()));
    table->setHorizontalHeaderLabels(titles);
    for (int column = 0; column < titles.size(); ++column) {
        table->horizontalHeaderItem(column)->setData(Qt::UserRole, identifiers[column]);
        table->setColumnWidth(column, widths[column]);
    }
    table->horizontalHeader()->setStretchLastSection(true);
    styleListTable(table, 32);
    return table;
}

void GitCredentialWindow::setupContent()
{
    auto *layout = new QVBoxLayout(contentContainer());
    layout->setContentsMargins(0, 0, 0, 0);
    m_tabView = new QTabWidget(contentContainer());
    m_tabView->setDocumentMode(true);
    layout->addWidget(m_tabView);

    m_credentialsTableView = makeTable({QStringLiteral("remote"), QStringLiteral("type"), QStringLiteral("username")},
                                       {QStringLiteral("Remote URL"), QStringLiteral("Type"), QStringLiteral("Username")},
                                       {300, 100, 150});
    m_sshKeysTableView = makeTable({QStringLiteral("keyname"), QStringLiteral("keypath"), QStringLiteral("fingerprint"),
                                    QStringLiteral("default")},
                                   {QStringLiteral("Key Name"), QStringLiteral("Path"), QStringLiteral("Fingerprint"),
                                    QStringLiteral("Default")},
                                   {150, 200, 200, 60});
    const auto page = [this](QTableWidget *table, const QString &identifier, const QString &label) {
        auto *pane = new QWidget;
        pane->setObjectName(identifier);
        auto *inset = new QVBoxLayout(pane);
        inset->setContentsMargins(8, 8, 8, 8);
        inset->addWidget(table);
        m_tabView->addTab(pane, label);
    };
    page(m_credentialsTableView, QStringLiteral("credentials"), QStringLiteral("Stored Credentials"));
    page(m_sshKeysTableView, QStringLiteral("sshkeys"), QStringLiteral("SSH Keys"));
    connect(m_credentialsTableView, &QTableWidget::itemSelectionChanged, this,
            &GitCredentialWindow::updateButtonStates);
    connect(m_tabView, &QTabWidget::currentChanged, this, &GitCredentialWindow::updateButtonStates);

    setupStatusFooter();
    refresh();
    for (const QString &name : {GitCredentialManager::credentialStoredNotification,
                                GitCredentialManager::credentialDeletedNotification,
                                GitCredentialManager::credentialUpdatedNotification})
        // Delivered on the GUI thread; the reload waits for the event loop, so a notice posted
        // in the middle of other work here does not interrupt it.
        NotificationHub::shared().observe(name, this, [this](const NotificationHub::Notification &) {
            QMetaObject::invokeMethod(this, &GitCredentialWindow::loadCredentials, Qt::QueuedConnection);
        });
}

void GitCredentialWindow::refresh()
{
    readStore(true);
}

void GitCredentialWindow::loadCredentials()
{
    readStore(false);
}

void GitCredentialWindow::readStore(bool withKeys)
{
    if (!m_credentialsTableView)
        return;
    beginWork();
    const quint64 generation = ++m_loadGeneration;
    const GitCredentialManager *service = &manager();
    runInBackground<Snapshot>(
        this, [service, withKeys] { return readSnapshot(*service, withKeys); },
        [this, generation, withKeys](QFuture<Snapshot> finished) {
            endWork();
            Snapshot snapshot;
            QString error;
            if (!outcome(finished, snapshot, error) || generation != m_loadGeneration)
                return;
            if (snapshot.credentialsRead) {
                m_storedCredentials = snapshot.credentials;
                reloadCredentialsTable();
            }
            if (withKeys) {
                m_sshKeys = snapshot.keys.value_or(QList<SSHKey>());
                reloadKeysTable();
            }
            // What was read is shown even when the credentials could not be.
            if (snapshot.credentialsRead || withKeys) {
                updateStatusLabel();
                updateButtonStates();
            }
            if (!snapshot.credentialsRead) {
                statusLabel()->setText(QStringLiteral("Error loading credentials: ") + snapshot.error);
                setLabelColor(statusLabel(), systemRed);
            }
        });
}

void GitCredentialWindow::reloadCredentialsTable()
{
    const QSignalBlocker quiet(m_credentialsTableView);
    const int selected = m_credentialsTableView->currentRow();
    m_credentialsTableView->clearContents();
    m_credentialsTableView->setRowCount(int(m_storedCredentials.size()));
    for (int row = 0; row < m_storedCredentials.size(); ++row) {
        const StoredCredential &stored = m_storedCredentials[row];
        m_credentialsTableView->setItem(row, 0, cell(stored.remote, QStringLiteral("network-server"), QStringLiteral("Remote")));
        const GitCredentialType type = stored.credential.type;
        const QString icon = type == GitCredentialType::usernamePassword      ? QStringLiteral("avatar-default")
                             : type == GitCredentialType::personalAccessToken ? QStringLiteral("dialog-password")
                                                                              : QStringLiteral("channel-secure");
        const QString description = type == GitCredentialType::usernamePassword      ? QStringLiteral("Password")
                                    : type == GitCredentialType::personalAccessToken ? QStringLiteral("Token")
                                                                                     : QStringLiteral("SSH");
        m_credentialsTableView->setItem(row, 1, cell(typeText(type), icon, description));
        m_credentialsTableView->setItem(row, 2, cell(stored.credential.username.value_or(QStringLiteral("-"))));
    }
    if (selected >= 0 && selected < m_storedCredentials.size())
        m_credentialsTableView->selectRow(selected);
    else
        m_credentialsTableView->clearSelection();
}

void GitCredentialWindow::reloadKeysTable()
{
    const QSignalBlocker quiet(m_sshKeysTableView);
    m_sshKeysTableView->clearContents();
    m_sshKeysTableView->setRowCount(int(m_sshKeys.size()));
    for (int row = 0; row < m_sshKeys.size(); ++row) {
        const SSHKey &key = m_sshKeys[row];
        m_sshKeysTableView->setItem(row, 0, cell(key.name, key.hasPassphrase ? QStringLiteral("channel-secure")
                                                                              : QStringLiteral("dialog-password"),
                                                 QStringLiteral("SSH Key")));
        m_sshKeysTableView->setItem(row, 1, cell(key.path));
        QTableWidgetItem *fingerprint = cell(key.fingerprint.value_or(QStringLiteral("-")));
        fingerprint->setFont(monospacedFont(10));
        m_sshKeysTableView->setItem(row, 2, fingerprint);
        QTableWidgetItem *isDefault =
            cell(isDefaultKeyName(QFileInfo(key.path).fileName()) ? QStringLiteral("\u2713") : QString());
        isDefault->setTextAlignment(Qt::AlignCenter);
        m_sshKeysTableView->setItem(row, 3, isDefault);
    }
}

void GitCredentialWindow::updateStatusLabel()
{
    statusLabel()->setText(counted(m_storedCredentials.size(), QStringLiteral("credential")) + QStringLiteral(" stored \u2022 ")
                           + counted(m_sshKeys.size(), QStringLiteral("SSH key")) + QStringLiteral(" available"));
    setLabelColor(statusLabel());
}

int GitCredentialWindow::selectedCredentialRow() const
{
    if (!m_credentialsTableView)
        return -1;
    const QList<QTableWidgetSelectionRange> ranges = m_credentialsTableView->selectedRanges();
    const int row = ranges.isEmpty() ? -1 : ranges.first().topRow();
    return row >= 0 && row < m_storedCredentials.size() ? row : -1;
}

void GitCredentialWindow::updateButtonStates()
{
    if (!m_addButton || !m_tabView)
        return;
    const bool idle = !isBusy();
    const bool onCredentials = m_tabView->currentIndex() == 0;
    const bool selected = onCredentials && selectedCredentialRow() >= 0;
    m_addButton->setEnabled(idle);
    m_refreshButton->setEnabled(idle);
    m_editButton->setEnabled(idle && selected);
    m_deleteButton->setEnabled(idle && selected);
    m_clearAllButton->setEnabled(idle && !m_storedCredentials.isEmpty());
}

void GitCredentialWindow::addCredential()
{
    openCredentialForm(-1, true);
}

void GitCredentialWindow::editCredential()
{
    const int row = selectedCredentialRow();
    if (row < 0)
        return;
    openCredentialForm(row, false);
}

void GitCredentialWindow::openCredentialForm(int row, bool isNew)
{
    if (isBusy())
        return;
    // The key pop-up lists the key pairs as they are now: read them first.
    beginWork();
    const GitCredentialManager *service = &manager();
    runInBackground<QList<SSHKey>>(
        this, [service] { return service->availableSSHKeys(); },
        [this, row, isNew](QFuture<QList<SSHKey>> finished) {
            endWork();
            QList<SSHKey> keys;
            QString error;
            outcome(finished, keys, error);
            if (!isNew && row >= m_storedCredentials.size())
                return;
            showCredentialForm(row, isNew, keys);
        });
}

void GitCredentialWindow::showCredentialForm(int row, bool isNew, const QList<SSHKey> &keys)
{
    auto *form = new AccessoryAlert(isNew ? QStringLiteral("Add Credential") : QStringLiteral("Edit Credential"),
                                    QString(), {QStringLiteral("Save"), QStringLiteral("Cancel")}, this);
    form->setObjectName(QStringLiteral("credentialForm"));
    QWidget *body = form->accessoryView();
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setColumnMinimumWidth(1, 340);
    const auto edit = [body](const QString &name, const QString &placeholder, bool secure) {
        auto *field = new QLineEdit(body);
        field->setObjectName(name);
        field->setPlaceholderText(placeholder);
        if (secure)
            field->setEchoMode(QLineEdit::Password);
        return field;
    };
    QLineEdit *url = edit(QStringLiteral("url"), QStringLiteral("github.com/username/repository"), false);
    auto *type = new QComboBox(body);
    type->setObjectName(QStringLiteral("type"));
    type->addItems({QStringLiteral("Username/Password"), QStringLiteral("Personal Access Token"), QStringLiteral("SSH Key")});
    auto *usernameLabel = new QLabel(QStringLiteral("Username:"), body);
    QLineEdit *username = edit(QStringLiteral("username"), QStringLiteral("your-username"), false);
    auto *passwordLabel = new QLabel(QStringLiteral("Password:"), body);
    passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    QLineEdit *password = edit(QStringLiteral("password"), QStringLiteral("Enter password or token"), true);
    auto *keyLabel = new QLabel(QStringLiteral("SSH Key:"), body);
    auto *keyPopup = new QComboBox(body);
    keyPopup->setObjectName(QStringLiteral("sshKey"));
    auto *passphraseLabel = new QLabel(QStringLiteral("Passphrase:"), body);
    QLineEdit *passphrase = edit(QStringLiteral("passphrase"), QStringLiteral("Leave blank if none"), true);
    for (const SSHKey &key : keys) {
        const QString title = key.name + (isDefaultKeyName(QFileInfo(key.path).fileName()) ? QStringLiteral(" (default)") : QString());
        keyPopup->addItem(title, key.path);
    }

    grid->addWidget(new QLabel(QStringLiteral("Remote URL:"), body), 0, 0);
    grid->addWidget(url, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Type:"), body), 1, 0);
    grid->addWidget(type, 1, 1, Qt::AlignLeft);
    grid->addWidget(usernameLabel, 2, 0);
    grid->addWidget(username, 2, 1);
    grid->addWidget(passwordLabel, 3, 0);
    grid->addWidget(password, 3, 1);
    grid->addWidget(keyLabel, 4, 0);
    grid->addWidget(keyPopup, 4, 1);
    grid->addWidget(passphraseLabel, 5, 0);
    grid->addWidget(passphrase, 5, 1);
    form->accessoryLayout()->addLayout(grid);

    const auto showFor = [=](int index) {
        const bool ssh = index == 2;
        for (QWidget *widget : {static_cast<QWidget *>(usernameLabel), static_cast<QWidget *>(username),
                                static_cast<QWidget *>(passwordLabel), static_cast<QWidget *>(password)})
            widget->setVisible(!ssh);
        for (QWidget *widget : {static_cast<QWidget *>(keyLabel), static_cast<QWidget *>(keyPopup),
                                static_cast<QWidget *>(passphraseLabel), static_cast<QWidget *>(passphrase)})
            widget->setVisible(ssh);
        if (!ssh)
            passwordLabel->setText(index == 1 ? QStringLiteral("Token:") : QStringLiteral("Password:"));
    };
    connect(type, &QComboBox::currentIndexChanged, form, showFor);
    showFor(0);

    if (!isNew) {
        const StoredCredential &stored = m_storedCredentials[row];
        url->setText(stored.remote);
        url->setReadOnly(true);
        const GitCredential &credential = stored.credential;
        switch (credential.type) {
        case GitCredentialType::usernamePassword:
            type->setCurrentIndex(0);
            username->setText(credential.username.value_or(QString()));
            password->setText(credential.password.value_or(QString()));
            break;
        case GitCredentialType::personalAccessToken:
            type->setCurrentIndex(1);
            username->setText(credential.username.value_or(QString()));
            password->setText(credential.token.value_or(QString()));
            break;
        case GitCredentialType::sshKey:
            type->setCurrentIndex(2);
            if (credential.sshKeyPath) {
                const int index = keyPopup->findData(*credential.sshKeyPath);
                if (index >= 0)
                    keyPopup->setCurrentIndex(index);
            }
            passphrase->setText(credential.sshPassphrase.value_or(QString()));
            break;
        }
    }

    QPointer<GitCredentialWindow> self(this);
    form->present([self, url, type, username, password, keyPopup, passphrase](int button) {
        if (!self || button != 0)
            return;
        const QString remote = url->text().trimmed();
        if (remote.isEmpty()) {
            self->showCredentialError(QStringLiteral("Remote URL is required"));
            return;
        }
        GitCredential credential;
        credential.host = remote;
        switch (type->currentIndex()) {
        case 0: {
            const QString user = username->text().trimmed();
            const QString secret = password->text();
            if (user.isEmpty() || secret.isEmpty()) {
                self->showCredentialError(QStringLiteral("Username and password are required"));
                return;
            }
            credential.type = GitCredentialType::usernamePassword;
            credential.username = user;
            credential.password = secret;
            break;
        }
        case 1: {
            const QString token = password->text();
            if (token.isEmpty()) {
                self->showCredentialError(QStringLiteral("Token is required"));
                return;
            }
            const QString user = username->text().trimmed();
            credential.type = GitCredentialType::personalAccessToken;
            if (!user.isEmpty())
                credential.username = user;
            credential.token = token;
            break;
        }
        case 2: {
            const QString keyPath = keyPopup->currentData().toString();
            if (keyPopup->currentIndex() < 0 || keyPath.isEmpty()) {
                self->showCredentialError(QStringLiteral("Please select an SSH key"));
                return;
            }
            credential.type = GitCredentialType::sshKey;
            credential.sshKeyPath = keyPath;
            if (!passphrase->text().isEmpty())
                credential.sshPassphrase = passphrase->text();
            break;
        }
        default:
            return;
        }
        self->runChange([credential, remote](const GitCredentialManager &service) {
            service.storeCredentials(credential, remote);
        });
    });
}

void GitCredentialWindow::runChange(std::function<void(const GitCredentialManager &)> work)
{
    beginWork();
    const GitCredentialManager *service = &manager();
    runInBackground<void>(
        this, [service, work = std::move(work)] { work(*service); },
        [this](QFuture<void> finished) {
            endWork();
            QString error;
            if (!outcome(finished, error)) {
                showCredentialError(error);
                return;
            }
            loadCredentials();
        });
}

void GitCredentialWindow::deleteCredential()
{
    const int row = selectedCredentialRow();
    if (row < 0 || isBusy())
        return;
    const QString remote = m_storedCredentials[row].remote;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Delete Credential");
    alert.message = QStringLiteral("Are you sure you want to delete the credential for '") + remote + QStringLiteral("'?");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.parentWindow = window();
    QPointer<GitCredentialWindow> self(this);
    AlertPresenter::shared().present(alert, [self, remote](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->runChange([remote](const GitCredentialManager &service) { service.deleteCredentials(remote); });
    });
}

void GitCredentialWindow::clearAllCredentials()
{
    if (isBusy())
        return;
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Critical;
    alert.title = QStringLiteral("Clear All Credentials");
    alert.message = QStringLiteral("Are you sure you want to delete ALL stored Git credentials? This cannot be undone.");
    alert.buttons = {QStringLiteral("Clear All"), QStringLiteral("Cancel")};
    alert.parentWindow = window();
    QPointer<GitCredentialWindow> self(this);
    AlertPresenter::shared().present(alert, [self](const AlertPresenter::Response &response) {
        if (self && response.buttonIndex == 0)
            self->runChange([](const GitCredentialManager &service) { service.clearAllCredentials(); });
    });
}

void GitCredentialWindow::showCredentialError(const QString &message)
{
    AlertPresenter::shared().presentMessage(AlertPresenter::Style::Warning, QStringLiteral("Credential Error"), message,
                                            isVisible() ? window() : nullptr);
}

void GitCredentialWindow::dismissDialog()
{
    ToolDialog::dismissDialog();
    if (m_onDismiss)
        m_onDismiss();
}
