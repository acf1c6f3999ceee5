#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

class QAbstractButton;
class QLabel;
class QLineEdit;

// Checks a branch or tag name while it is typed into a creation alert: the first broken rule goes to
// the error label, and the create button is enabled only while the name passes every rule. Callers
// parent it to the alert so it lives exactly as long as the alert.
class GitRefNameValidator : public QObject
{
    Q_OBJECT
public:
    struct Result {
        bool valid = false;
        QString message; // empty for a valid name
    };

    // `refType` is "Branch" or "Tag"; it starts the message for an empty name.
    GitRefNameValidator(QLabel *errorLabel, QAbstractButton *createButton, const QString &refType,
                        QObject *parent = nullptr);

    QLabel *errorLabel() const { return m_errorLabel; }
    QAbstractButton *createButton() const { return m_createButton; }
    QString refType() const { return m_refType; }

    // Follows `field`'s edits from now on.
    void attach(QLineEdit *field);

    Result validate(const QString &name) const;

public slots:
    // The field's text changed: trims it, validates it and brings the label and button in line.
    void controlTextDidChange(const QString &text);

private:
    QPointer<QLabel> m_errorLabel;
    QPointer<QAbstractButton> m_createButton;
    const QString m_refType;
};
