/*
 * Asks the user about one pending tool call and reports the choice through the answered signal.
 * The constructor builds the fixed parts once and leaves the view hidden; showCall then writes the
 * question, rebuilds the argument rows and shows the view, or hides it when given no call. Run
 * emits true, while Cancel and a plain Escape emit false. Answering does not hide the view here:
 * that takes another showCall with an empty optional. shownLines reads the labels back, so it
 * reports what is displayed and not the call it came from.
 */
#include "assistant/ui/ToolCallConfirmationView.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Plain text keeps markup in a name or value from being rendered, so the user reads the characters
// themselves. Only values wrap; names stay on one line and set the width of the first column.
QLabel *rowLabel(const QString &text, QWidget *parent, bool name)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(!name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    if (name) {
        QFont font = label->font();
        font.setWeight(QFont::DemiBold);
        label->setFont(font);
    }
    return label;
}

} // namespace

ToolCallConfirmationView::ToolCallConfirmationView(QWidget *parent) : QFrame(parent)
{
    setFrameShape(QFrame::StyledPanel);
    setObjectName(QStringLiteral("toolCallConfirmation"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_text);
    m_rows = new QWidget(this);
    m_rowsLayout = new QGridLayout(m_rows);
    m_rowsLayout->setContentsMargins(8, 0, 0, 0);
    m_rowsLayout->setHorizontalSpacing(8);
    m_rowsLayout->setVerticalSpacing(2);
    // The value column takes the spare width, so long values wrap as late as possible.
    m_rowsLayout->setColumnStretch(1, 1);
    layout->addWidget(m_rows);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    m_cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    m_runButton = new QPushButton(QStringLiteral("Run"), this);
    m_cancelButton->setDefault(true);
    // In a dialog an auto-default button becomes the default one when it gets the focus; with this
    // off, Run does not take that role from Cancel.
    m_runButton->setAutoDefault(false);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_runButton);
    layout->addLayout(buttons);
    connect(m_runButton, &QPushButton::clicked, this, [this] { emit answered(true); });
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { emit answered(false); });
    hide();
}

QString ToolCallConfirmationView::oneLine(const QString &value)
{
    const QChar mark(0x21B5); // ↵
    QString shown;
    shown.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t c = value.at(i).unicode();
        // The '\r' of a "\r\n" pair is dropped and the '\n' after it draws the mark: "a\r\nb"
        // becomes "a↵b", while "a\r\rb" becomes "a↵↵b".
        if (c == u'\r' && i + 1 < value.size() && value.at(i + 1) == QLatin1Char('\n'))
            continue; // one break
        if (c == u'\n' || c == u'\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029)
            shown += mark;
        else
            shown += value.at(i);
    }
    return shown;
}

void ToolCallConfirmationView::showCall(const std::optional<AIPendingToolCall> &call)
{
    if (!call) {
        hide();
        return;
    }
    QString text = QStringLiteral("The assistant wants to run %1").arg(call->toolName);
    text += call->folder ? QStringLiteral(" in %1").arg(oneLine(*call->folder)) : QStringLiteral(" (no folder)");
    if (call->isGitTool) {
        text += call->repository ? QStringLiteral("\nRepository: %1").arg(oneLine(*call->repository))
                                 : QStringLiteral("\nRepository: none in this folder");
    }
    text += call->arguments.isEmpty() ? QStringLiteral(".") : QStringLiteral(" with:");
    m_text->setText(text + QStringLiteral("\nRun it?"));
    // takeAt only detaches an item from the layout, so both the label and its layout item have to
    // be deleted here, or the rows of the previous call would stay on screen.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    int row = 0;
    for (auto it = call->arguments.cbegin(); it != call->arguments.cend(); ++it, ++row) {
        m_rowsLayout->addWidget(rowLabel(oneLine(it.key()), m_rows, true), row, 0, Qt::AlignTop);
        m_rowsLayout->addWidget(rowLabel(oneLine(it.value()), m_rows, false), row, 1, Qt::AlignTop);
    }
    m_rows->setVisible(row > 0);
    show();
}

QStringList ToolCallConfirmationView::shownLines() const
{
    QStringList lines = m_text->text().split(QLatin1Char('\n'));
    for (int row = 0; row < m_rowsLayout->rowCount(); ++row) {
        QLayoutItem *name = m_rowsLayout->itemAtPosition(row, 0);
        QLayoutItem *value = m_rowsLayout->itemAtPosition(row, 1);
        // The grid's row count does not shrink when rows are taken out: after a call with three
        // arguments and then one with a single argument, rows 1 and 2 are still counted but hold
        // no items.
        if (name && value)
            lines.append(static_cast<QLabel *>(name->widget())->text() + QStringLiteral(" = ")
                         + static_cast<QLabel *>(value->widget())->text());
    }
    return lines;
}

bool ToolCallConfirmationView::event(QEvent *event)
{
    // Escape answers the question here, before any shortcut of the window takes it.
    if (event->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        // Accepting the override makes Qt deliver the key as an ordinary key press, which
        // keyPressEvent then answers.
        event->accept();
        return true;
    }
    return QFrame::event(event);
}

void ToolCallConfirmationView::keyPressEvent(QKeyEvent *event)
{
    // Escape with a modifier is not an answer and goes on to the base class.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit answered(false);
        return;
    }
    QFrame::keyPressEvent(event);
}
