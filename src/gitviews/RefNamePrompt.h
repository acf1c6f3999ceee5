#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;
class GitRefNameValidator;

// The small alert that asks for the name of a new branch or tag: a name field, a red line that says
// why the name is not valid yet, and "Create" enabled only for a valid name.
class RefNamePrompt : public QDialog
{
    Q_OBJECT
public:
    // `refType` is "Branch" or "Tag".
    RefNamePrompt(const QString &title, const QString &informativeText, const QString &placeholder,
                  const QString &refType, QWidget *parent = nullptr);

    QLineEdit *nameField() const { return m_nameField; }
    QLabel *errorLabel() const { return m_errorLabel; }
    QPushButton *createButton() const { return m_createButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    // The typed name without white space at its ends.
    QString name() const;

private:
    QLineEdit *m_nameField = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_createButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
};
