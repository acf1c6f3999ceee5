#include "platform/ui/MessageBoxAlertPresenter.h"

#include "platform/ui/AlertTextLayout.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <functional>
#include <memory>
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

// A button's title as its text: "&" in "Delete Local & Remote" is a character, not the mark of
// a keyboard shortcut.
QString buttonText(const QString &title)
{
    QString text = title;
    return text.replace(QLatin1Char('&'), QStringLiteral("&&"));
}

// Once the alert is answered the window it concerns has the keyboard again.
void returnFocus(QWidget *parent)
{
    if (!parent)
        return;
    QPointer<QWidget> guard(parent->window());
    QTimer::singleShot(0, guard, [guard] {
        if (guard && guard->isVisible()) {
            guard->raise();
            guard->activateWindow();
        }
    });
}

} // namespace

void MessageBoxAlertPresenter::present(const Alert &alert, Completion completion)
{
    if (alert.textField) {
        presentPrompt(alert, std::move(completion));
        return;
    }
    QWidget *parent = qobject_cast<QWidget *>(alert.parentWindow);
    // The title is the box's first, bold line as well as its window title: a sheet has no title
    // bar, and the question ("Permanently Delete Files?") would otherwise not be seen.
    // A quoted name keeps to one line however the text wraps.
    auto *box = new QMessageBox(iconFor(alert.style), alert.title, AlertTextLayout::keepQuotedWhole(alert.title),
                                QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    QFont bold = box->font();
    bold.setBold(true);
    if (auto *text = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label")))
        text->setFont(bold);
    box->setInformativeText(AlertTextLayout::keepQuotedWhole(alert.message));
    // A name such as "<b>x</b>.txt" is text, never markup.
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        informative->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    const QStringList buttons = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    std::vector<QAbstractButton *> added;
    // Escape answers "Cancel"; without one, "OK" beside an offer ("Restore", "Remove Lock"),
    // which changes nothing. A box with neither would ignore Escape.
    const qsizetype escape = buttons.contains(QLatin1String("Cancel")) ? buttons.indexOf(QLatin1String("Cancel"))
                                                                       : buttons.indexOf(QLatin1String("OK"));
    for (int i = 0; i < buttons.size(); ++i) {
        // The first button accepts; "Cancel" rejects.
        const auto role = i == 0 ? QMessageBox::AcceptRole
                                 : (buttons[i] == QLatin1String("Cancel") ? QMessageBox::RejectRole : QMessageBox::ActionRole);
        QPushButton *button = box->addButton(buttonText(buttons[i]), role);
        if (i == alert.defaultButton)
            box->setDefaultButton(button);
        if (i == escape)
            box->setEscapeButton(button);
        added.push_back(button);
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, added, completion, parent](int) {
        returnFocus(parent);
        int index = 0;
        for (size_t i = 0; i < added.size(); ++i) {
            if (box->clickedButton() == added[i])
                index = int(i);
        }
        if (completion)
            completion(Response{index, QString()});
    });
    if (parent) {
        box->setWindowModality(Qt::WindowModal);
        box->open();
    } else {
        box->setWindowModality(Qt::ApplicationModal);
        box->show();
    }
}

void MessageBoxAlertPresenter::presentPrompt(const Alert &alert, Completion completion)
{
    QWidget *parent = qobject_cast<QWidget *>(alert.parentWindow);
    auto *dialog = new QDialog(parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("alertPrompt"));
    dialog->setWindowTitle(alert.title);
    auto *layout = new QVBoxLayout(dialog);

    auto *title = new QLabel(AlertTextLayout::keepQuotedWhole(alert.title), dialog);
    title->setObjectName(QStringLiteral("promptTitle"));
    title->setTextFormat(Qt::PlainText);
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setWordWrap(true);
    layout->addWidget(title);
    if (!alert.message.isEmpty()) {
        auto *message = new QLabel(AlertTextLayout::keepQuotedWhole(alert.message), dialog);
        message->setObjectName(QStringLiteral("promptMessage"));
        message->setTextFormat(Qt::PlainText);
        message->setWordWrap(true);
        layout->addWidget(message);
    }

    QWidget *field = nullptr;
    std::function<QString()> fieldText;
    if (alert.multilineTextField) {
        // A 400 by 80 field that wraps its lines and scrolls.
        auto *editor = new QPlainTextEdit(*alert.textField, dialog);
        editor->setObjectName(QStringLiteral("promptTextArea"));
        editor->setPlaceholderText(alert.placeholder);
        editor->setFixedSize(400, 80);
        editor->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        editor->setTabChangesFocus(true);
        editor->selectAll();
        fieldText = [editor] { return editor->toPlainText(); };
        field = editor;
    } else {
        auto *line = new QLineEdit(*alert.textField, dialog);
        line->setPlaceholderText(alert.placeholder);
        if (alert.secureTextField)
            line->setEchoMode(QLineEdit::Password);
        line->setMinimumWidth(320);
        const int length = int(line->text().size());
        line->setSelection(0, std::clamp(alert.selectedLength.value_or(length), 0, length));
        fieldText = [line] { return line->text(); };
        field = line;
    }
    layout->addWidget(field);

    auto *buttonBox = new QDialogButtonBox(dialog);
    const QStringList buttons = alert.buttons.isEmpty() ? QStringList{QStringLiteral("OK")} : alert.buttons;
    std::vector<QAbstractButton *> added;
    int cancelIndex = -1;
    for (int i = 0; i < buttons.size(); ++i) {
        const bool cancel = buttons[i] == QLatin1String("Cancel");
        const auto role = i == 0 ? QDialogButtonBox::AcceptRole
                                 : (cancel ? QDialogButtonBox::RejectRole : QDialogButtonBox::ActionRole);
        QPushButton *button = buttonBox->addButton(buttonText(buttons[i]), role);
        button->setAutoDefault(false);
        button->setDefault(i == alert.defaultButton);
        if (cancel)
            cancelIndex = i;
        added.push_back(button);
    }
    layout->addWidget(buttonBox);

    // Escape or closing the window answers as "Cancel" would (the last button without one).
    auto clicked = std::make_shared<int>(cancelIndex >= 0 ? cancelIndex : int(added.size()) - 1);
    QObject::connect(buttonBox, &QDialogButtonBox::clicked, dialog, [dialog, added, clicked](QAbstractButton *button) {
        for (size_t i = 0; i < added.size(); ++i) {
            if (button == added[i])
                *clicked = int(i);
        }
        dialog->done(*clicked == 0 ? QDialog::Accepted : QDialog::Rejected);
    });
    QObject::connect(dialog, &QDialog::finished, dialog, [fieldText, clicked, completion, parent](int result) {
        returnFocus(parent);
        if (completion)
            completion(Response{result == QDialog::Accepted ? 0 : *clicked, fieldText()});
    });
    if (parent) {
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
    } else {
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->show();
    }
    // The text field, not the default button, takes the first keystrokes.
    QTimer::singleShot(0, field, [field] { field->setFocus(); });
}
