#include "gitviews/GitRefNameValidator.h"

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
    const auto invalid = [](const QString &message) { return Result{false, message}; };
    if (name.isEmpty())
        return invalid(m_refType + QStringLiteral(" name is required"));
    if (name.startsWith(u'.') || name.startsWith(u'-'))
        return invalid(QStringLiteral("Cannot start with '.' or '-'"));
    if (name.endsWith(QLatin1String(".lock")))
        return invalid(QStringLiteral("Cannot end with '.lock'"));
    if (name.contains(QLatin1String("..")))
        return invalid(QStringLiteral("Cannot contain '..'"));
    if (name.contains(QLatin1String("@{")))
        return invalid(QStringLiteral("Cannot contain '@{'"));
    // All eight are ASCII, so a UTF-16 unit compare sees every scalar that could match.
    static const QString forbidden = QStringLiteral(" ~^:?*[\\");
    for (const QChar c : name) {
        if (forbidden.contains(c))
            return invalid(QStringLiteral("Contains invalid characters (space, ~, ^, :, ?, *, [, \\)"));
    }
    if (name.contains(QLatin1String("//")))
        return invalid(QStringLiteral("Cannot contain '//'"));
    if (name.startsWith(u'/') || name.endsWith(u'/'))
        return invalid(QStringLiteral("Cannot start or end with '/'"));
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
