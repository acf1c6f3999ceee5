#include "platform/ui/MessageBoxAlertPresenter.h"

#include "support/EventLoop.h"
#include "support/UserInput.h"

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

namespace {

QDialog *shownPrompt()
{
    for (QWidget *window : QApplication::topLevelWidgets()) {
        if (window->objectName() == QLatin1String("alertPrompt") && window->isVisible())
            return qobject_cast<QDialog *>(window);
    }
    return nullptr;
}

// A prompt reads from the top down: title, message, the field, then the buttons.
TEST(MessageBoxAlertPresenterTest, APromptShowsItsMessageAboveTheFieldAndTheButtonsBelow)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    MessageBoxAlertPresenter presenter;
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Rename");
    alert.message = QStringLiteral("Enter a new name for \"report.final.txt\":");
    alert.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel")};
    alert.textField = QStringLiteral("report.final.txt");
    alert.selectedLength = 12;
    alert.parentWindow = &parent;
    std::optional<AlertPresenter::Response> answer;
    presenter.present(alert, [&answer](const AlertPresenter::Response &response) { answer = response; });

    QDialog *prompt = shownPrompt();
    ASSERT_NE(prompt, nullptr);
    spinEventLoop(20);
    const auto *message = prompt->findChild<QLabel *>(QStringLiteral("promptMessage"));
    const auto *field = prompt->findChild<QLineEdit *>();
    const auto *buttons = prompt->findChild<QDialogButtonBox *>();
    ASSERT_TRUE(message && field && buttons);
    EXPECT_EQ(message->text(), alert.message);
    EXPECT_LT(message->geometry().bottom(), field->geometry().top());
    EXPECT_LT(field->geometry().bottom(), buttons->geometry().top());
    EXPECT_EQ(field->selectedText(), QStringLiteral("report.final")) << "the extension is left out";
    EXPECT_EQ(QApplication::focusWidget(), field);

    // Escape answers as Cancel, with the field's text.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(prompt, &escape);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->buttonIndex, 1);

    // The default button answers with the typed text.
    answer.reset();
    presenter.present(alert, [&answer](const AlertPresenter::Response &response) { answer = response; });
    prompt = shownPrompt();
    ASSERT_NE(prompt, nullptr);
    prompt->findChild<QLineEdit *>()->setText(QStringLiteral("summary.txt"));
    for (QAbstractButton *button : prompt->findChild<QDialogButtonBox *>()->buttons()) {
        if (button->text() == QLatin1String("Rename"))
            button->click();
    }
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->buttonIndex, 0);
    EXPECT_EQ(answer->text, QStringLiteral("summary.txt"));
}

// A sheet has no title bar: the alert's title is its first line, the message under it.
TEST(MessageBoxAlertPresenterTest, AnAlertShowsItsTitleAboveItsMessage)
{
    QWidget parent;
    parent.show();
    MessageBoxAlertPresenter presenter;
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Permanently Delete Files?");
    alert.message = QStringLiteral("This action cannot be undone.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.parentWindow = &parent;
    std::optional<int> answer;
    presenter.present(alert, [&answer](const AlertPresenter::Response &response) { answer = response.buttonIndex; });
    QMessageBox *box = parent.findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->text(), alert.title);
    EXPECT_EQ(box->informativeText(), alert.message);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(box, &escape);
    spinEventLoop(10);
    EXPECT_EQ(answer, 1) << "Escape is Cancel";
}

// Button titles are text ("&" included, never a shortcut mark); Return presses the default the
// alert names; once answered, the window it concerns has the keyboard again; a multi-line prompt
// hands back every line.
TEST(MessageBoxAlertPresenterTest, ButtonsDefaultsFocusAndMultilinePrompts)
{
    QWidget parent;
    parent.resize(400, 300);
    parent.show();
    ASSERT_TRUE(UserInput::activate(&parent));
    MessageBoxAlertPresenter presenter;
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("Delete Tag?");
    alert.buttons = {QStringLiteral("Delete Local"), QStringLiteral("Delete Local & Remote"), QStringLiteral("Cancel")};
    alert.defaultButton = 2;
    alert.parentWindow = &parent;
    std::optional<int> answer;
    presenter.present(alert, [&answer](const AlertPresenter::Response &response) { answer = response.buttonIndex; });
    QMessageBox *box = parent.findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    QStringList texts;
    for (QAbstractButton *button : box->buttons())
        texts.append(button->text());
    EXPECT_TRUE(texts.contains(QStringLiteral("Delete Local && Remote"))) << texts.join('|').toStdString();
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
    ASSERT_TRUE(UserInput::activate(box));
    ASSERT_TRUE(UserInput::key(Qt::Key_Return));
    ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }));
    EXPECT_EQ(answer, 2) << "Return pressed the default, Cancel";
    EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == parent.windowHandle(); }));

    AlertPresenter::Alert prompt;
    prompt.title = QStringLiteral("Edit Commit Message");
    prompt.buttons = {QStringLiteral("Save"), QStringLiteral("Cancel")};
    prompt.textField = QStringLiteral("Subject\n\nBody");
    prompt.multilineTextField = true;
    prompt.parentWindow = &parent;
    std::optional<QString> text;
    presenter.present(prompt, [&text](const AlertPresenter::Response &response) {
        if (response.buttonIndex == 0)
            text = response.text;
    });
    QDialog *dialog = shownPrompt();
    ASSERT_NE(dialog, nullptr);
    auto *field = dialog->findChild<QPlainTextEdit *>(QStringLiteral("promptTextArea"));
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->size(), QSize(400, 80));
    field->appendPlainText(QStringLiteral("More body."));
    for (QAbstractButton *button : dialog->findChildren<QPushButton *>()) {
        if (button->text() == QStringLiteral("Save"))
            button->click();
    }
    ASSERT_TRUE(waitUntil([&] { return text.has_value(); }));
    EXPECT_EQ(*text, QStringLiteral("Subject\n\nBody\nMore body."));
}

} // namespace
