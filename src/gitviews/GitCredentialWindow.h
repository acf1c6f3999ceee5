#pragma once

#include "git/GitCredential.h"
#include "git/SSHKey.h"
#include "gitviews/RepositoryToolWindow.h"

#include <QList>
#include <QPointer>

#include <functional>

class GitCredentialManager;
class QLabel;
class QTabWidget;
class QTableWidget;
class QToolButton;

// The "Credential Manager" window: the Git credentials kept in the Secret Service, one per
// remote (add, edit, delete, delete all), and a second tab with the SSH key pairs of ~/.ssh.
// Secret-service calls and the key listing (one ssh-keygen run per key) run away from the GUI
// thread; while one runs the actions are disabled. Secrets are never shown in the lists and
// never logged.
class GitCredentialWindow : public RepositoryToolWindow
{
    Q_OBJECT
public:
    using DismissHandler = std::function<void()>;
    struct StoredCredential {
        QString remote; // the account name: the normalised remote
        GitCredential credential;
    };

    explicit GitCredentialWindow(QWidget *parent = nullptr);

    // Opens a further window centred over `parentWindow`'s window (the main window or the
    // preferences window). The window owns itself; the pointer is for the caller's information.
    static GitCredentialWindow *showWindow(QWidget *parentWindow = nullptr);

    void setParentWindow(QWidget *window) { m_parentWindow = window; }
    // Runs after the window is dismissed with Escape (not with its title-bar close button).
    void setOnDismiss(DismissHandler handler) { m_onDismiss = std::move(handler); }
    // The credential service to use; the shared one unless set before the view is built.
    void setCredentialManager(const GitCredentialManager *manager) { m_manager = manager; }

    const QList<StoredCredential> &storedCredentials() const { return m_storedCredentials; }
    const QList<SSHKey> &sshKeys() const { return m_sshKeys; }

    QTabWidget *tabView() const { return m_tabView; }
    QTableWidget *credentialsTableView() const { return m_credentialsTableView; }
    QTableWidget *sshKeysTableView() const { return m_sshKeysTableView; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *editButton() const { return m_editButton; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    QToolButton *clearAllButton() const { return m_clearAllButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }

    QString dialogTitle() const override { return QStringLiteral("Credential Manager"); }
    QSize preferredSize() const override { return {750, 500}; }
    QList<QWidget *> makeHeaderControls() override;
    void dismissDialog() override;

    void loadCredentials();
    void refresh();
    void addCredential();
    void editCredential();
    void deleteCredential();
    void clearAllCredentials();

    // "Password", "PAT" or "SSH".
    static QString typeText(GitCredentialType type);
    static bool isDefaultKeyName(const QString &fileName);

protected:
    void setupContent() override;

private:
    QTableWidget *makeTable(const QStringList &identifiers, const QStringList &titles, const QList<int> &widths);
    void reloadCredentialsTable();
    void reloadKeysTable();
    void updateStatusLabel();
    void updateButtonStates();
    void showCredentialForm(int row, bool isNew, const QList<SSHKey> &keys);
    void openCredentialForm(int row, bool isNew);
    void showCredentialError(const QString &message);
    void workChanged() override { updateButtonStates(); }
    // Reads the stored credentials (and the key pairs with `withKeys`) in the background and shows
    // them; of loads that overlap, the one asked for last is shown.
    void readStore(bool withKeys);
    // Runs `work` in the background, then reloads the credentials, or reports its error.
    void runChange(std::function<void(const GitCredentialManager &)> work);
    int selectedCredentialRow() const;
    const GitCredentialManager &manager() const;

    QList<StoredCredential> m_storedCredentials;
    QList<SSHKey> m_sshKeys;
    QPointer<QWidget> m_parentWindow;
    DismissHandler m_onDismiss;
    const GitCredentialManager *m_manager = nullptr;
    quint64 m_loadGeneration = 0;

    QTabWidget *m_tabView = nullptr;
    QTableWidget *m_credentialsTableView = nullptr;
    QTableWidget *m_sshKeysTableView = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_editButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QToolButton *m_clearAllButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
};
