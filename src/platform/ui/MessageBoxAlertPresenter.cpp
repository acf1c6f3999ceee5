#include "platform/ui/MessageBoxAlertPresenter.h"

#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <vector>

namespace {

QMessageBox::Icon iconFor(AlertPresenter::Style style)
{
    switch (style) {
    case AlertPresenter::Style::Informational: return QMessageBox::Information;
    case AlertPresenter::Style::Warning: return QMessageBox::Warning;
    case AlertPresenter::Style::Critical: return QMessageBox::Critical;
    }
    return QMessageBox::NoIcon;
}

} // namespace

void MessageBoxAlertPresenter::present(const Alert &alert, Completion completion)
{
    QWidget *parent = qobject_cast<QWidget *>(alert.parentWindow);
    auto *box = new QMessageBox(iconFor(alert.style), alert.title, alert.message, QMessageBox::NoButton, parent);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList buttons = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    std::vector<QAbstractButton *> added;
    for (int i = 0; i < buttons.size(); ++i) {
        // The first button is the default; "Cancel" also answers Escape.
        const auto role = i == 0 ? QMessageBox::AcceptRole
                                 : (buttons[i] == QLatin1String("Cancel") ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QPushButton *button = box->addButton(buttons[i], role);
        if (i == 0)
            box->setDefaultButton(button);
        if (buttons[i] == QLatin1String("Cancel"))
            box->setEscapeButton(button);
        added.push_back(button);
    }
    QLineEdit *field = nullptr;
    if (alert.textField) {
        // QMessageBox has no text field of its own: put one under the message.
        field = new QLineEdit(*alert.textField, box);
        field->setPlaceholderText(alert.placeholder);
        field->setMinimumWidth(300);
        field->selectAll();
        box->layout()->addWidget(field);
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, added, field, completion](int) {
        int index = 0;
        for (size_t i = 0; i < added.size(); ++i) {
            if (box->clickedButton() == added[i])
                index = int(i);
        }
        if (completion)
            completion(Response{index, field ? field->text() : QString()});
    });
    if (parent) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
    // The text field, not the default button, takes the first keystrokes.
    if (field)
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
}
