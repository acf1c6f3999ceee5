#include "gitviews/GitRefNameValidator.h"

#include "git/GitRefNameCheck.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

GitRefNameValidator::GitRefNameValidator(QLabel *errorLabel, QAbstractButton *createButton,
                                         const QString &refType, QObject *parent)
    : QObject(parent), m_errorLabel(errorLabel), m_createButton(createButton), m_refType(refType)
{
}

void GitRefNameValidator::attach(QLineEdit *field)
{
    connect(field, &QLineEdit::textChanged, this, &GitRefNameValidator::controlTextDidChange);
}

GitRefNameValidator::Result GitRefNameValidator::validate(const QString &name) const
{
    if (const std::optional<QString> problem = GitRefNameCheck::problem(name, m_refType))
        return Result{false, *problem};
    return Result{true, {}};
}

void GitRefNameValidator::controlTextDidChange(const QString &text)
{
    const Result result = validate(text.trimmed());
    if (m_errorLabel)
        m_errorLabel->setText(result.message);
    if (m_createButton)
        m_createButton->setEnabled(result.valid);
}
