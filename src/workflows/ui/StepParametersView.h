#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QGridLayout;
class QLabel;
class QLineEdit;

// The builder's editor of one step's arguments: a text field per parameter of the step's tool,
// under the parameter's name, with the tool's description of it as the placeholder. A field holds
// a fixed text, which may use "{{name}}" for a variable of the workflow or a built-in one (date,
// time, timestamp). Only a field the user edits reports; an argument left alone keeps its form.
class StepParametersView : public QWidget
{
    Q_OBJECT
public:
    // One field: the parameter's name, whether the tool needs it, the tool's description of it,
    // the text the field starts with and, for an argument that is no fixed text (an earlier
    // step's output), what the empty field says it holds.
    struct Field {
        QString name;
        bool required = false;
        QString description;
        QString text;
        QString heldValue;
    };

    explicit StepParametersView(QWidget *parent = nullptr);

    // No step selected: a hint in place of the fields.
    void showNoStep();
    // The fields of one step; none: the hint that its tool takes no arguments.
    void showFields(const QList<Field> &fields);

    // The field of parameter `name`, or null.
    QLineEdit *field(const QString &name) const;
    const QList<QLineEdit *> &fields() const { return m_fields; }
    QLabel *hintLabel() const { return m_hint; }

signals:
    // The user changed the text of a parameter's field.
    void edited(const QString &name, const QString &text);

private:
    void clearFields();

    QLabel *m_hint = nullptr;
    QWidget *m_form = nullptr;
    QGridLayout *m_grid = nullptr;
    QList<QLineEdit *> m_fields;
};
