#pragma once

#include <QFont>
#include <QPalette>
#include <QRect>
#include <QString>

class BusyIndicator;
class QDialog;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// Small builders shared by the archive sheets, which place their controls at fixed frames.
namespace SheetWidgets {

QFont systemFont(int points, QFont::Weight weight = QFont::Normal);
QLabel *makeLabel(QWidget *parent, const QString &text, const QFont &font, const QRect &frame,
                  QPalette::ColorRole role = QPalette::WindowText);
QLineEdit *makeField(QWidget *parent, const QString &placeholder, const QRect &frame, bool secure);

// The foot of a sheet `width` wide: a hidden busy spinner and a status line at `top`, then
// "Cancel" and the default `confirmTitle` button 36 points below, at the right edge.
struct Footer {
    BusyIndicator *progressIndicator = nullptr;
    QLabel *statusLabel = nullptr;
    QPushButton *cancelButton = nullptr;
    QPushButton *confirmButton = nullptr;
};
Footer makeFooter(QWidget *parent, int top, int width, const QString &confirmTitle);

// Shows `dialog` window-modal on the parent's window, or as a window of its own; it deletes itself on close.
void present(QDialog *dialog, QWidget *parentWindow);

} // namespace SheetWidgets
