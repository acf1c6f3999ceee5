#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>

#include <functional>

class QPushButton;
class QVBoxLayout;

// An alert with controls of its own below its text (a form): bold message, informative text,
// the accessory area the caller fills, and a row of buttons, the first being the default. It is
// window-modal on its parent's window and deletes itself once answered; the completion gets the
// index of the button pressed (Escape and closing count as the last button) while the form's
// controls still exist.
class AccessoryAlert : public QDialog
{
    Q_OBJECT
public:
    using Completion = std::function<void(int buttonIndex)>;

    AccessoryAlert(const QString &message, const QString &informativeText, const QStringList &buttons,
                   QWidget *parent);

    // The area for the form's controls; it starts with an empty vertical layout.
    QWidget *accessoryView() const { return m_accessoryView; }
    QVBoxLayout *accessoryLayout() const { return m_accessoryLayout; }
    QPushButton *button(int index) const { return m_buttons.value(index); }
    const QList<QPushButton *> &buttons() const { return m_buttons; }

    // Shows the form and calls `completion` once it is answered.
    void present(Completion completion);

protected:
    void reject() override;

private:
    void answer(int index);

    QWidget *m_accessoryView = nullptr;
    QVBoxLayout *m_accessoryLayout = nullptr;
    QList<QPushButton *> m_buttons;
    Completion m_completion;
    bool m_answered = false;
};
