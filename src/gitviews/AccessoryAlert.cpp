/*
 * Builds a modal alert from its texts and button titles and reports which button ended it. A
 * click, Escape and closing the window all lead to answer(), which hands an index to the callback
 * given to present() and then disposes of the alert. It must therefore be created with new, and
 * its controls read inside that callback.
 */
#include "gitviews/AccessoryAlert.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

AccessoryAlert::AccessoryAlert(const QString &message, const QString &informativeText, const QStringList &buttons,
                               QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(message);
    auto *layout = new QVBoxLayout(this);
    auto *heading = new QLabel(message, this);
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    layout->addWidget(heading);
    if (!informativeText.isEmpty()) {
        auto *text = new QLabel(informativeText, this);
        text->setWordWrap(true);
        layout->addWidget(text);
    }
    m_accessoryView = new QWidget(this);
    m_accessoryLayout = new QVBoxLayout(m_accessoryView);
    m_accessoryLayout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_accessoryView);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    // Shown right to left as in a desktop alert, the default button last.
    for (int i = 0; i < buttons.size(); ++i) {
        // A single & would be taken as a shortcut mark: "R&D" becomes "R&&D", which is displayed
        // as "R&D".
        auto *button = new QPushButton(QString(buttons[i]).replace(QLatin1Char('&'), QStringLiteral("&&")), this);
        button->setAutoDefault(false);
        if (i == 0)
            button->setDefault(true);
        m_buttons.append(button);
        connect(button, &QPushButton::clicked, this, [this, i] { answer(i); });
    }
    for (int i = int(m_buttons.size()) - 1; i >= 0; --i)
        row->addWidget(m_buttons[i]);
    layout->addLayout(row);
}

void AccessoryAlert::present(Completion completion)
{
    m_completion = std::move(completion);
    setWindowModality(parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    open();
}

void AccessoryAlert::reject()
{
    answer(int(m_buttons.size()) - 1);
}

void AccessoryAlert::answer(int index)
{
    // The flag is set before hide() and the completion run, so a second click or a close during
    // either cannot report another answer.
    if (m_answered)
        return;
    m_answered = true;
    hide();
    if (m_completion)
        m_completion(index);
    deleteLater();
}
