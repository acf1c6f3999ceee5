#include "platform/ui/AlertTextLayout.h"
#include "platform/ui/MessageBoxAlertPresenter.h"

#include "support/EventLoop.h"

#include <QApplication>
#include <QDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QTextLayout>

#include <gtest/gtest.h>

namespace {

QString withoutJoiners(QString text)
{
    return text.remove(AlertTextLayout::wordJoiner);
}

// Whether `name` lies on one line when `shown` is wrapped at `width` pixels in `font`.
bool onOneLine(const QString &shown, const QString &name, const QFont &font, int width)
{
    // Where each character of the text without joiners lies in the shown text.
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        if (shown.at(i) != AlertTextLayout::wordJoiner)
            positions.append(i);
    }
    const qsizetype start = withoutJoiners(shown).indexOf(name);
    if (start < 0)
        return false;
    QTextLayout layout(shown, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine())
        line.setLineWidth(width);
    layout.endLayout();
    return layout.lineForTextPosition(int(positions.at(start))).lineNumber()
        == layout.lineForTextPosition(int(positions.at(start + name.size() - 1))).lineNumber();
}

TEST(AlertTextLayoutTest, onlyQuotedNamesAreJoinedAndNothingElseChanges)
{
    struct Case {
        const char *what;
        QString text;
        bool joined;
    };
    const QList<Case> cases = {
        {"straight quotes", "Enter a new name for \"-leading.txt\":", true},
        {"curly quotes", "\u201Cmy -file.txt\u201D couldn\u2019t be moved to the Trash.", true},
        {"single quotes", "Could not copy 'a-b.txt' to 'c d'", true},
        {"an apostrophe opens nothing", "You don't have permission to access it-self's folder", false},
        {"no quotes", "Are you sure you want to permanently delete 2 item(s)? This action cannot be undone.", false},
        {"a name too long to keep whole", "\"" + QString(100, QLatin1Char('a')) + "-" + QString(100, QLatin1Char('b')) + "\"",
         false},
        {"an unclosed quote", "The name \"half-open cannot", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const QString shown = AlertTextLayout::keepQuotedWhole(c.text);
        EXPECT_EQ(withoutJoiners(shown), c.text);
        EXPECT_EQ(shown != c.text, c.joined);
    }
}

// The prompt and the alert that name "-leading.txt" keep it whole at any width: before, the
// hyphen let the line end after "\"-".
TEST(AlertTextLayoutTest, aNameInAnAlertStaysOnOneLineWhereverTheTextWraps)
{
    QWidget parent;
    parent.resize(600, 400);
    parent.show();
    MessageBoxAlertPresenter presenter;

    AlertPresenter::Alert prompt;
    prompt.title = QStringLiteral("Rename");
    prompt.message = QStringLiteral("Enter a new name for \"-leading.txt\":");
    prompt.buttons = {QStringLiteral("Rename"), QStringLiteral("Cancel")};
    prompt.textField = QStringLiteral("-leading.txt");
    prompt.parentWindow = &parent;
    presenter.present(prompt, {});
    QDialog *dialog = parent.findChild<QDialog *>(QStringLiteral("alertPrompt"));
    ASSERT_NE(dialog, nullptr);
    const auto *message = dialog->findChild<QLabel *>(QStringLiteral("promptMessage"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(message->textFormat(), Qt::PlainText) << "a name is never markup";
    EXPECT_EQ(withoutJoiners(message->text()), prompt.message);

    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Critical;
    alert.title = QStringLiteral("Delete \u201C-leading.txt\u201D?");
    alert.message = QStringLiteral("\u201C-leading <b>copy</b>.txt\u201D will be deleted immediately.");
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.parentWindow = &parent;
    presenter.present(alert, {});
    QMessageBox *box = parent.findChild<QMessageBox *>();
    ASSERT_NE(box, nullptr);
    const auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_NE(informative, nullptr);
    EXPECT_EQ(informative->textFormat(), Qt::PlainText);
    EXPECT_EQ(withoutJoiners(box->informativeText()), alert.message);

    struct Shown {
        QString text;
        QString name;
        QFont font;
    };
    const QList<Shown> texts = {
        {message->text(), QStringLiteral("\"-leading.txt\""), message->font()},
        {box->text(), QStringLiteral("\u201C-leading.txt\u201D"), box->font()},
        {informative->text(), QStringLiteral("\u201C-leading <b>copy</b>.txt\u201D"), informative->font()},
    };
    for (const Shown &shown : texts) {
        SCOPED_TRACE(shown.name.toStdString());
        // Any width the name fits in: a narrower line could not hold it however it broke.
        const int nameWidth = QFontMetrics(shown.font).horizontalAdvance(shown.name);
        for (int width = nameWidth + 1; width <= 420; width += 2)
            EXPECT_TRUE(onOneLine(shown.text, shown.name, shown.font, width)) << "at " << width << " pixels";
    }
    dialog->reject();
    box->reject();
    spinEventLoop(10);
}

} // namespace
