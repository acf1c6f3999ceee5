#include "filesystem/ui/SheetWidgets.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>

namespace SheetWidgets {

QFont systemFont(int points, QFont::Weight weight)
{
    QFont font;
    font.setPointSize(points);
    font.setWeight(weight);
    return font;
}

QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QRect &frame,
                  QPalette::ColorRole role)
{
    auto *label = new QLabel(text, parent);
    label->setFont(font);
    label->setForegroundRole(role);
    label->setGeometry(frame);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

QLineEdit *makeField(QWidget *parent, const QString &placeholder, const QRect &frame, bool secure)
{
    auto *field = new QLineEdit(parent);
    field->setPlaceholderText(placeholder);
    field->setGeometry(frame);
    if (secure)
        field->setEchoMode(QLineEdit::Password);
    return field;
}

void present(QDialog *dialog, QWidget *parentWindow)
{
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (parentWindow) {
        dialog->setParent(parentWindow->window(), dialog->windowFlags());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->open();
        return;
    }
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace SheetWidgets
