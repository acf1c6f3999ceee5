#pragma once

#include <QWidget>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The "Git" pane of the preferences window: the badge switch, the default commit author
// ("GitDefaultAuthorName", "GitDefaultAuthorEmail"; a blank entry removes the key), clearing the
// cached Git status and badges, and the credential manager.
class GitPreferencesView : public QWidget
{
    Q_OBJECT
public:
    static inline const QString authorNameKey = QStringLiteral("GitDefaultAuthorName");
    static inline const QString authorEmailKey = QStringLiteral("GitDefaultAuthorEmail");

    explicit GitPreferencesView(QWidget *parent = nullptr);

    QCheckBox *enableOverlaysCheckbox() const { return m_enableOverlaysCheckbox; }
    QLineEdit *authorNameField() const { return m_authorNameField; }
    QLineEdit *authorEmailField() const { return m_authorEmailField; }
    QPushButton *clearCacheButton() const { return m_clearCacheButton; }
    QPushButton *manageCredentialsButton() const { return m_manageCredentialsButton; }

    void loadSettings();
    void overlaysCheckboxChanged();
    void authorNameChanged();
    void authorEmailChanged();
    void clearCacheClicked();
    // Opens the credential manager over this pane's window, as the credentials button does.
    void manageCredentialsClicked();

    // How the credential manager is opened (it belongs to a higher layer, which installs this at
    // start-up, before any preferences pane is made). The button is enabled while one is set.
    using CredentialManagerOpener = std::function<void(QWidget *opener)>;
    static void setCredentialManagerOpener(CredentialManagerOpener opener);

private:
    void setupUI();
    static void storeTrimmed(const QString &key, const QString &text);

    QCheckBox *m_enableOverlaysCheckbox = nullptr;
    QLineEdit *m_authorNameField = nullptr;
    QLineEdit *m_authorEmailField = nullptr;
    QPushButton *m_clearCacheButton = nullptr;
    QPushButton *m_manageCredentialsButton = nullptr;
};
