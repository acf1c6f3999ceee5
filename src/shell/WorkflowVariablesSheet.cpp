#include "shell/WorkflowVariablesSheet.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

QFont sized(QFont font, int points)
{
    font.setPointSize(points);
    return font;
}

} // namespace

WorkflowVariablesSheet::WorkflowVariablesSheet(const Workflow &workflow, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("workflowVariablesSheet"));
    setWindowTitle(QStringLiteral("Run \"") + workflow.name + QLatin1Char('"'));
    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);

    auto *title = new QLabel(windowTitle(), this);
    title->setObjectName(QStringLiteral("messageText"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    title->setMaximumWidth(360);
    layout->addWidget(title);
    auto *message = new QLabel(QStringLiteral("Enter values for the required variables:"), this);
    message->setObjectName(QStringLiteral("informativeText"));
    message->setWordWrap(true);
    layout->addWidget(message);

    auto *accessory = new QWidget(this);
    auto *grid = new QGridLayout(accessory);
    grid->setContentsMargins(0, 8, 0, 8);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(8);
    int row = 0;
    for (const WorkflowVariable &variable : workflow.variables) {
        if (!variable.isRequired)
            continue;
        auto *label = new QLabel(variable.name + QLatin1Char(':'), accessory);
        label->setFont(sized(label->font(), 12));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        label->setToolTip(variable.description);
        auto *field = new QLineEdit(accessory);
        field->setFont(sized(field->font(), 12));
        field->setPlaceholderText(variable.defaultValue.value_or(QStringLiteral("Enter value...")));
        field->setText(variable.defaultValue.value_or(QString()));
        field->setFixedWidth(200);
        field->setAccessibleName(variable.name);
        label->setBuddy(field);
        grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        grid->addWidget(field, row, 1);
        // A later variable of the same name answers for both.
        m_fields.removeIf([&](const auto &entry) { return entry.first == variable.name; });
        m_fields.append({variable.name, field});
        if (!variable.defaultValue)
            m_needsValue.append(field);
        connect(field, &QLineEdit::textChanged, this, &WorkflowVariablesSheet::updateRunButton);
        ++row;
    }
    layout->addWidget(accessory);

    auto *buttons = new QDialogButtonBox(this);
    m_runButton = buttons->addButton(QStringLiteral("Run"), QDialogButtonBox::AcceptRole);
    m_runButton->setDefault(true);
    m_cancelButton = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    m_cancelButton->setAutoDefault(false);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(this, &QDialog::accepted, this, [this] { emit runRequested(values()); });
    updateRunButton();
    if (!m_fields.isEmpty()) {
        // The keyboard starts where a value is missing.
        QLineEdit *first = m_needsValue.isEmpty() ? m_fields.first().second : m_needsValue.first();
        QTimer::singleShot(0, first, [first] { first->setFocus(); });
    }
}

QLineEdit *WorkflowVariablesSheet::field(const QString &name) const
{
    for (const auto &[variable, field] : m_fields) {
        if (variable == name)
            return field;
    }
    return nullptr;
}

QList<QLineEdit *> WorkflowVariablesSheet::fields() const
{
    QList<QLineEdit *> list;
    for (const auto &entry : m_fields)
        list.append(entry.second);
    return list;
}

std::map<QString, QString> WorkflowVariablesSheet::values() const
{
    std::map<QString, QString> values;
    for (const auto &[variable, field] : m_fields) {
        const QString text = field->text().trimmed();
        if (!text.isEmpty())
            values[variable] = text;
    }
    return values;
}

void WorkflowVariablesSheet::updateRunButton()
{
    // A required value left blank would reach the tools as an unfilled placeholder.
    bool complete = true;
    for (const auto &entry : m_fields)
        complete = complete && (!m_needsValue.contains(entry.second) || !entry.second->text().trimmed().isEmpty());
    m_runButton->setEnabled(complete);
}
