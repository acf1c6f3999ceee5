#include "workflows/ui/StepParametersView.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

constexpr int LabelWidth = 100;
constexpr int RowHeight = 24;

QFont sized(QFont font, int points, QFont::Weight weight = QFont::Normal)
{
    font.setPointSize(points);
    font.setWeight(weight);
    return font;
}

} // namespace

StepParametersView::StepParametersView(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("stepParametersView"));
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    m_hint = new QLabel(this);
    m_hint->setObjectName(QStringLiteral("parametersHint"));
    m_hint->setFont(sized(m_hint->font(), 11));
    m_hint->setForegroundRole(QPalette::PlaceholderText);
    m_hint->setWordWrap(true);
    stack->addWidget(m_hint);

    m_form = new QWidget(this);
    m_grid = new QGridLayout(m_form);
    m_grid->setContentsMargins(0, 0, 0, 0);
    m_grid->setHorizontalSpacing(12);
    m_grid->setVerticalSpacing(6);
    m_grid->setColumnMinimumWidth(0, LabelWidth);
    m_grid->setColumnStretch(1, 1);
    stack->addWidget(m_form);
    stack->addStretch(1);
    showNoStep();
}

void StepParametersView::clearFields()
{
    m_fields.clear();
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

void StepParametersView::showNoStep()
{
    clearFields();
    m_form->hide();
    m_hint->setText(QStringLiteral("Select a step to set its parameters."));
    m_hint->show();
}

void StepParametersView::showFields(const QList<Field> &fields)
{
    clearFields();
    if (fields.isEmpty()) {
        m_form->hide();
        m_hint->setText(QStringLiteral("This step's tool takes no parameters."));
        m_hint->show();
        return;
    }
    m_hint->hide();
    int row = 0;
    for (const Field &entry : fields) {
        // The name as the tool knows it; a red mark for one the tool cannot do without.
        auto *label = new QLabel(m_form);
        label->setTextFormat(Qt::RichText);
        label->setText(entry.name.toHtmlEscaped() + (entry.required ? QStringLiteral("<span style=\"color:#ff3b30\">*</span>:")
                                                                    : QStringLiteral(":")));
        label->setFont(sized(label->font(), 12, QFont::Medium));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

        auto *field = new QLineEdit(m_form);
        field->setObjectName(QStringLiteral("parameter.") + entry.name);
        field->setAccessibleName(entry.name);
        field->setFont(sized(field->font(), 12));
        field->setMinimumHeight(RowHeight);
        field->setText(entry.text);
        field->setPlaceholderText(entry.heldValue.isEmpty() ? entry.description : entry.heldValue);
        field->setToolTip((entry.description.isEmpty() ? QString() : entry.description + QLatin1Char('\n'))
                          + QStringLiteral("Use {{name}} for a variable's value, or {{date}}, {{time}}, {{timestamp}}."));
        label->setBuddy(field);
        const QString name = entry.name;
        connect(field, &QLineEdit::textEdited, this, [this, name](const QString &text) { emit edited(name, text); });

        m_grid->addWidget(label, row, 0, Qt::AlignRight | Qt::AlignVCenter);
        m_grid->addWidget(field, row, 1);
        m_fields.append(field);
        ++row;
    }
    m_form->show();
}

QLineEdit *StepParametersView::field(const QString &name) const
{
    for (QLineEdit *field : m_fields)
        if (field->accessibleName() == name)
            return field;
    return nullptr;
}
