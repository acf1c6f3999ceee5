#pragma once

#include "sftp/SFTPConnection.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;
class BusyIndicator;
class QPushButton;
class QWidget;

// The sheet in which the user adds a saved SFTP server or edits one: it validates the form,
// builds the connection and hands it with the typed password to `saveRequested`; it never writes the
// store itself. Test Connection logs in on a private connection (a live session of the same
// server is left alone) and offers to trust a server key it has not seen before.
class SFTPConnectionController : public QDialog
{
    Q_OBJECT
public:
    using SaveCallback = std::function<void(const SFTPConnection &, const std::optional<QString> &password)>;

    explicit SFTPConnectionController(const std::optional<SFTPConnection> &existing, QWidget *parent = nullptr);

    // Shows the sheet on `window` (window-modal) with `save` connected to `saveRequested`; it
    // deletes itself when dismissed.
    static SFTPConnectionController *presentSheet(QWidget *window, const std::optional<SFTPConnection> &existing,
                                                  SaveCallback save);

    // Puts the connection's name, host, port, user name and default path into the form (a new
    // server filled from an address); the sheet still adds a new server.
    void fillFields(const SFTPConnection &connection);

    // The checks' messages in order; empty when the form is valid.
    QStringList validationMessages() const;
    // Shows the messages in a "Validation Error" alert when there are any.
    bool validateFields();
    SFTPConnection buildConnection();
    // The password to hand on: the field's text exactly as typed for the password method.
    std::optional<QString> typedPassword() const;

    void testConnection();
    void saveAction();
    void cancelAction();
    void groupChanged();
    void authMethodChanged();

    QLineEdit *nameField() const { return m_nameField; }
    QLineEdit *hostField() const { return m_hostField; }
    QLineEdit *portField() const { return m_portField; }
    QLineEdit *usernameField() const { return m_usernameField; }
    QLineEdit *passwordField() const { return m_passwordField; }
    QLineEdit *keyPathField() const { return m_keyPathField; }
    QLineEdit *defaultPathField() const { return m_defaultPathField; }
    QComboBox *authMethodPopup() const { return m_authMethodPopup; }
    QComboBox *groupPopup() const { return m_groupPopup; }
    QComboBox *colorTagPopup() const { return m_colorTagPopup; }
    QPushButton *testButton() const { return m_testButton; }
    QPushButton *saveButton() const { return m_saveButton; }
    QLabel *testStatusLabel() const { return m_testStatusLabel; }
    bool isTesting() const { return m_testing; }

    // Escape and the window's close button cancel like the Cancel button.
    void reject() override;
    void done(int result) override;

signals:
    // Save with a valid form, just before the sheet closes.
    void saveRequested(const SFTPConnection &connection, const std::optional<QString> &password);
    // Cancel, Escape or the window's close button, just before the sheet closes.
    void cancelled();

private:
    void setupUI();
    void populateFields();
    void browseForKey();
    void runTest(const SFTPConnection &connection, const std::optional<QString> &password, bool mayAskForKey);
    void finishTest(bool success, const QString &error, bool showAlert = true);
    void setTestStatus(const QString &text, const QColor &colour);

    std::optional<SFTPConnection> m_existing;
    std::optional<QUuid> m_testId;
    QLineEdit *m_nameField = nullptr;
    QLineEdit *m_hostField = nullptr;
    QLineEdit *m_portField = nullptr;
    QLineEdit *m_usernameField = nullptr;
    QLineEdit *m_passwordField = nullptr;
    QLineEdit *m_keyPathField = nullptr;
    QLineEdit *m_defaultPathField = nullptr;
    QComboBox *m_authMethodPopup = nullptr;
    QComboBox *m_groupPopup = nullptr;
    QComboBox *m_colorTagPopup = nullptr;
    QPushButton *m_browseKeyButton = nullptr;
    QLabel *m_passwordLabel = nullptr;
    QLabel *m_keyPathLabel = nullptr;
    QPushButton *m_testButton = nullptr;
    BusyIndicator *m_testProgressIndicator = nullptr;
    QLabel *m_testStatusLabel = nullptr;
    QPushButton *m_saveButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    bool m_testing = false;
    bool m_dismissed = false;
};
