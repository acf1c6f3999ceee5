#include "filesystem/ui/SheetWidgets.h"

#include "platform/ui/BusyIndicator.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace SheetWidgets {

QFont systemFont(int points, QFont::Weight weight)
{
    // The sizes are the layout's points, drawn as pixels: points of this desktop are a third
    // larger and would cut the texts off in their fixed frames.
    QFont font;
    font.setPixelSize(points);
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

Footer makeFooter(QWidget *parent, int top, int width, const QString &confirmTitle)
{
    Footer footer;
    footer.progressIndicator = new BusyIndicator(parent);
    footer.progressIndicator->setGeometry(20, top, 18, 18);
    footer.progressIndicator->hide();
    footer.statusLabel = makeLabel(parent, QString(), systemFont(12), QRect(44, top, width - 64, 18),
                                   QPalette::PlaceholderText);
    footer.cancelButton = new QPushButton(QStringLiteral("Cancel"), parent);
    footer.cancelButton->setGeometry(width - 210, top + 36, 90, 28);
    footer.cancelButton->setAutoDefault(false);
    footer.confirmButton = new QPushButton(confirmTitle, parent);
    footer.confirmButton->setGeometry(width - 110, top + 36, 90, 28);
    footer.confirmButton->setDefault(true);
    return footer;
}

} // namespace SheetWidgets
