#pragma once

#include <QWidget>

class QCheckBox;
class QLineEdit;
class QPushButton;

// The "Git" pane of the preferences window: the badge switch, the default commit author
// ("GitDefaultAuthorName", "GitDefaultAuthorEmail"; a blank entry removes the key), clearing the
// cached Git status and badges, and the credential manager.
class GitPreferencesViewController : public QWidget
{
    Q_OBJECT
public:
    static inline const QString authorNameKey = QStringLiteral("GitDefaultAuthorName");
    static inline const QString authorEmailKey = QStringLiteral("GitDefaultAuthorEmail");

    explicit GitPreferencesViewController(QWidget *parent = nullptr);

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

private:
    void setupUI();
    static void storeTrimmed(const QString &key, const QString &text);

    QCheckBox *m_enableOverlaysCheckbox = nullptr;
    QLineEdit *m_authorNameField = nullptr;
    QLineEdit *m_authorEmailField = nullptr;
    QPushButton *m_clearCacheButton = nullptr;
    QPushButton *m_manageCredentialsButton = nullptr;
};
