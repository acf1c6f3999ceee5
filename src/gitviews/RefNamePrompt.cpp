#include "gitviews/RefNamePrompt.h"

#include "gitviews/GitRefNameValidator.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

RefNamePrompt::RefNamePrompt(const QString &title, const QString &informativeText, const QString &placeholder,
                             const QString &refType, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(title, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    layout->addWidget(new QLabel(informativeText, this));

    m_nameField = new QLineEdit(this);
    m_nameField->setPlaceholderText(placeholder);
    m_nameField->setMinimumWidth(300);
    layout->addWidget(m_nameField);

    m_errorLabel = new QLabel(this);
    QFont small = m_errorLabel->font();
    small.setPointSize(11);
    m_errorLabel->setFont(small);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #ff3b30;"));
    layout->addWidget(m_errorLabel);

    auto *buttons = new QDialogButtonBox(this);
    m_createButton = buttons->addButton(QStringLiteral("Create"), QDialogButtonBox::AcceptRole);
    m_cancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_createButton->setDefault(true);
    m_createButton->setEnabled(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    // Parented to the prompt: it lives exactly as long as the prompt.
    auto *validator = new GitRefNameValidator(m_errorLabel, m_createButton, refType, this);
    validator->setObjectName(QStringLiteral("validator"));
    validator->attach(m_nameField);

    QTimer::singleShot(0, m_nameField, qOverload<>(&QWidget::setFocus));
}

QString RefNamePrompt::name() const
{
    return m_nameField->text().trimmed();
}
