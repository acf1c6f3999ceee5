/*
 * Shows the assistant's current chat as bubbles in a list, with a status bar and quick actions
 * above, and a tool-call question and the input below. Text goes out through sendText, from the
 * input or a quick action; what comes back is drawn from the assistant's session and turn when the
 * follower signals a change, not from the stream callback. Rows of the chat's messages stay in
 * place, while rows below them (a reply being written, an error) are counted in m_trailingRows and
 * removed before messages are added. That count and m_shownMessages must match the table, or it is
 * rebuilt.
 */
#include "assistant/ui/AIAssistantWindow.h"

#include "assistant/AIAssistantManager.h"
#include "assistant/AIModelProviderProtocol.h"
#include "assistant/AIQuickAction.h"
#include "assistant/AIToolWindow.h"
#include "assistant/ChatTurnFollower.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/SymbolIcons.h"
#include "platform/ui/ToolWindow.h"
#include "assistant/ui/ToolCallConfirmationView.h"
#include "git/DescribedError.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"

#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

namespace {

// In pixels. It is also the width of the view that "Show all" opens, so a bubble keeps its width
// when it is expanded.
constexpr int bubbleTextWidth = 280;
// Marks the bubble of a reply being streamed, which later pieces update in place.
constexpr char streamedBubbleProperty[] = "streamedBubble";

// A bubble is as wide as its text on one line, up to the widest bubble. A long text is always
// wider than that, and is not measured: a reply of thousands of characters is redrawn many times
// a second while it streams.
void fitBubbleWidth(QLabel *label)
{
    // A measured line of 100 pixels gives a width of 102, one of 5 gives 20, and one of 400 gives
    // 280, where the text wraps.
    int width = bubbleTextWidth;
    if (label->text().size() < 200)
        width = std::clamp(label->fontMetrics().horizontalAdvance(label->text()) + 2, 20, bubbleTextWidth);
    label->setFixedWidth(width);
}
const QColor systemBlue(0, 122, 255);

// A reply that was cut short is marked in the view only; the message's content stays as it is.
// "Half an ans" is shown as "Half an ans (stopped)".
QString bubbleText(const AIMessage &message)
{
    QString text = message.content;
    if (message.isPartial)
        text += QStringLiteral(" (stopped)");
    return text;
}

} // namespace

AIAssistantWindow::AIAssistantWindow(AIAssistantManager *assistant, QWidget *parent)
    : QWidget(parent), m_assistant(assistant ? assistant : &AIAssistantManager::shared())
{
    setWindowTitle(QStringLiteral("AI Assistant"));
    setProperty(handlesEscapeProperty, true);
    resize(420, 600);
    setMinimumSize(350, 400);
    // The layout must be in place before the setup calls: each adds its widget through
    // root->layout(), and the order of the calls is the order from top to bottom.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    setupModelStatusView(this);
    setupQuickActions(this);
    setupMessagesTable(this);
    setupInputArea(this);
    m_follower = new ChatTurnFollower(m_assistant, this);
    // The window follows the engine's current chat, whoever changes it.
    connect(m_follower, &ChatTurnFollower::sessionChanged, this, &AIAssistantWindow::loadSessionMessages);
    connect(m_follower, &ChatTurnFollower::turnChanged, this, &AIAssistantWindow::updateTurn);
    connect(m_follower, &ChatTurnFollower::replyGrew, this, &AIAssistantWindow::drawStreamingReply);
    // While a reply is being written the status line belongs to updateTurn, so a state change does
    // not overwrite "Thinking...".
    connect(m_assistant, &AIAssistantManager::stateChanged, this, [this] {
        if (!m_follower->isReplying())
            showReadyStatus();
    });
    connect(m_assistant, &AIAssistantManager::modelLoadChanged, this, &AIAssistantWindow::showStatus);
    // A click never leaves the keyboard focus on a button: typing goes to the input.
    for (QToolButton *button : findChildren<QToolButton *>()) {
        // Reaches only the tool buttons that exist by now, so the loop has to follow the setup
        // calls. The "Show all" button of a bubble is made later and handles the focus itself.
        button->setFocusPolicy(Qt::NoFocus);
        connect(button, &QToolButton::clicked, m_input, [input = m_input] { input->setFocus(Qt::OtherFocusReason); });
    }
    // Draws what was there before the signals were connected: a chat, or a reply already under
    // way.
    loadSessionMessages();
    updateTurn();
}

void AIAssistantWindow::setupModelStatusView(QWidget *root)
{
    auto *bar = new QWidget(root);
    bar->setObjectName(QStringLiteral("modelStatusView"));
    bar->setFixedHeight(32);
    bar->setAutoFillBackground(true);
    bar->setBackgroundRole(QPalette::AlternateBase);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(6);
    auto *dot = new QLabel(bar);
    dot->setFixedSize(8, 8);
    dot->setStyleSheet(QStringLiteral("background: rgb(52,199,89); border-radius: 4px;"));
    layout->addWidget(dot);
    m_statusLabel = new ElidedLabel(QStringLiteral("Ready"), Qt::ElideRight, bar);
    QFont font = m_statusLabel->font();
    font.setPixelSize(11);
    m_statusLabel->setFont(font);
    m_statusLabel->setForegroundRole(QPalette::PlaceholderText);
    // An ignored width lets the label shrink below its text, so a long model name cannot widen the
    // window. The folder label is set up the same way, and equal stretch shares the free width
    // between them.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    layout->addWidget(m_statusLabel, 1);
    // Where the tools act: the folder of the main window the assistant was opened over.
    m_folderLabel = new ElidedLabel(Qt::ElideMiddle, bar);
    m_folderLabel->setObjectName(QStringLiteral("folderLabel"));
    m_folderLabel->setFont(font);
    m_folderLabel->setForegroundRole(QPalette::PlaceholderText);
    m_folderLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_folderLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    layout->addWidget(m_folderLabel, 1);
    // The buttons show only an icon, so one name serves both as the tool tip and for screen
    // readers.
    auto iconButton = [bar](const char *symbol, const char *name) {
        auto *button = new QToolButton(bar);
        button->setIcon(SymbolIcons::icon(QString::fromLatin1(symbol)));
        button->setAccessibleName(QString::fromLatin1(name));
        button->setToolTip(QString::fromLatin1(name));
        button->setAutoRaise(true);
        return button;
    };
    QToolButton *newChat = iconButton("plus.bubble", "New Chat");
    QToolButton *settings = iconButton("gearshape", "Settings");
    connect(newChat, &QToolButton::clicked, this, &AIAssistantWindow::startNewChat);
    connect(settings, &QToolButton::clicked, this, &AIAssistantWindow::showSettings);
    layout->addWidget(newChat);
    layout->addWidget(settings);
    root->layout()->addWidget(bar);
}

void AIAssistantWindow::setupQuickActions(QWidget *root)
{
    auto *scroll = new QScrollArea(root);
    scroll->setObjectName(QStringLiteral("quickActionsView"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setFixedHeight(36);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setWidgetResizable(true);
    // Made without a parent: the scroll area takes ownership in setWidget below.
    auto *strip = new QWidget;
    auto *layout = new QHBoxLayout(strip);
    layout->setContentsMargins(12, 4, 12, 4);
    layout->setSpacing(8);
    const QList<AIQuickAction> actions = AIQuickAction::defaultActions();
    // At most six buttons. Each captures its index by value, and quickActionTapped looks the
    // action up again in defaultActions(), so both calls must give the same order.
    for (int index = 0; index < 6 && index < actions.size(); ++index) {
        auto *button = new QToolButton(strip);
        button->setText(actions[index].title);
        button->setIcon(SymbolIcons::icon(actions[index].icon));
        button->setAccessibleName(actions[index].title);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setAutoRaise(true);
        QFont font = button->font();
        font.setPixelSize(11);
        button->setFont(font);
        connect(button, &QToolButton::clicked, this, [this, index] { quickActionTapped(index); });
        layout->addWidget(button);
        m_quickActionButtons.append(button);
    }
    layout->addStretch();
    scroll->setWidget(strip);
    // The row scrolls sideways under an ordinary (vertical) wheel too.
    m_quickActionsView = scroll;
    // Wheel events over a scroll area arrive at its viewport, so the filter is installed there and
    // eventFilter compares against it.
    scroll->viewport()->installEventFilter(this);
    root->layout()->addWidget(scroll);
}

void AIAssistantWindow::setupMessagesTable(QWidget *root)
{
    m_messagesTable = new QListWidget(root);
    m_messagesTable->setObjectName(QStringLiteral("messagesTableView"));
    m_messagesTable->setFrameShape(QFrame::NoFrame);
    m_messagesTable->setSelectionMode(QAbstractItemView::NoSelection);
    m_messagesTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A bubble can be taller than the window; scrolling by whole rows would jump past parts of it.
    m_messagesTable->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_messagesTable->setFocusPolicy(Qt::NoFocus);
    root->layout()->addWidget(m_messagesTable);
    m_confirmation = new ToolCallConfirmationView(root);
    // The answer goes to the current chat, the same one updatePendingToolCall takes the question
    // from. Without a chat there is nothing to answer.
    connect(m_confirmation, &ToolCallConfirmationView::answered, this, [this](bool run) {
        if (m_assistant->currentSession())
            m_assistant->answerPendingToolCall(m_assistant->currentSession()->id, run);
    });
    root->layout()->addWidget(m_confirmation);
}

void AIAssistantWindow::setupInputArea(QWidget *root)
{
    auto *container = new QWidget(root);
    container->setFixedHeight(52);
    container->setAutoFillBackground(true);
    container->setBackgroundRole(QPalette::AlternateBase);
    auto *layout = new QHBoxLayout(container);
    layout->setContentsMargins(12, 0, 12, 0);
    layout->setSpacing(8);
    m_input = new QLineEdit(container);
    m_input->setObjectName(QStringLiteral("inputTextField"));
    m_input->setPlaceholderText(QStringLiteral("Ask me anything..."));
    m_input->setFixedHeight(28);
    QFont font = m_input->font();
    font.setPixelSize(13);
    m_input->setFont(font);
    // Return and the send button lead to the same slot, so both pass the same checks.
    connect(m_input, &QLineEdit::returnPressed, this, &AIAssistantWindow::sendMessage);
    layout->addWidget(m_input, 1);
    m_sendButton = new QToolButton(container);
    m_sendButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.circle.fill")));
    m_sendButton->setAccessibleName(QStringLiteral("Send"));
    m_sendButton->setToolTip(QStringLiteral("Send"));
    m_sendButton->setAutoRaise(true);
    m_sendButton->setFixedSize(28, 28);
    connect(m_sendButton, &QToolButton::clicked, this, &AIAssistantWindow::sendMessage);
    layout->addWidget(m_sendButton);
    root->layout()->addWidget(container);
}

// The chat as a list of messages: system messages are left out, and an active turn adds the reply
// written so far, or "..." while none of it is visible. A system message, a question and an active
// turn thus give two entries. The added reply is made here and is not part of the session.
QList<AIMessage> AIAssistantWindow::messages() const
{
    QList<AIMessage> shown;
    if (const std::optional<AIChatSession> &session = m_assistant->currentSession()) {
        for (const AIMessage &message : session->messages) {
            if (message.role != AIMessage::Role::System)
                shown.append(message);
        }
    }
    if (const ChatTurn *turn = m_follower->currentTurn(); turn && turn->isActive()) {
        const QString text = AIAssistantManager::visibleStreamedText(turn->streamedText);
        AIMessage reply = AIMessage::make(AIMessage::Role::Assistant, text.isEmpty() ? QStringLiteral("...") : text);
        reply.isStreaming = true;
        shown.append(reply);
    }
    return shown;
}

void AIAssistantWindow::loadSessionMessages()
{
    const std::optional<AIChatSession> &session = m_assistant->currentSession();
    // The bubbles shown stay, and only new ones are made, unless another chat is shown now.
    const ChatTurnFollower::Messages messages = m_follower->messagesToShow(m_shownSession, m_shownMessages);
    const QList<const AIMessage *> &visible = messages.visible;
    // The rows can be kept only if the table holds just what the two counters say; any other count
    // means a rebuild from empty. Say 4 messages and 1 streamed row are shown and the reply has
    // joined the chat: 5 rows equal 4 + 1, the streamed row goes, and message 5 is added as a row
    // of its own.
    const bool appending = messages.appending && m_messagesTable->count() == m_shownMessages.size() + m_trailingRows;
    if (!appending) {
        m_messagesTable->clear();
        m_shownMessages.clear();
        m_trailingRows = 0;
        m_shownSession = session ? session->id : QUuid();
    }
    // Trailing rows stand at the end, so they must go before messages are added or the new rows
    // would land below them. takeItem gives up ownership of the item, hence the delete.
    for (; m_trailingRows > 0; --m_trailingRows)
        delete m_messagesTable->takeItem(m_messagesTable->count() - 1);
    for (qsizetype i = m_shownMessages.size(); i < visible.size(); ++i) {
        appendRow(*visible.at(i));
        m_shownMessages.append(visible.at(i)->id);
    }
    // The loop above took a streamed bubble away too; this puts it back if the turn is still
    // active.
    drawStreamingReply();
    if (m_messagesTable->count() > 0)
        m_messagesTable->scrollToBottom();
}

// An item built with the list as its parent is added at the end. The row does not follow the size
// of its widget by itself, so the bubble's size hint is copied to the item. The list then owns the
// bubble.
void AIAssistantWindow::appendRow(const AIMessage &message)
{
    auto *item = new QListWidgetItem(m_messagesTable);
    QWidget *bubble = makeMessageBubble(message);
    item->setSizeHint(bubble->sizeHint());
    m_messagesTable->setItemWidget(item, bubble);
}

// Forgets which chat is shown, so that the load below no longer matches a current chat and makes
// its bubbles anew.
void AIAssistantWindow::reloadTable()
{
    m_shownSession = QUuid();
    loadSessionMessages();
}

// Builds one row: a cell as wide as the list, and in it a bubble pushed to the right for the user
// and to the left for every other role. The cell has no parent yet; the caller hands it to the
// list with setItemWidget.
QWidget *AIAssistantWindow::makeMessageBubble(const AIMessage &message)
{
    const bool mine = message.role == AIMessage::Role::User;
    auto *cell = new QWidget;
    auto *row = new QHBoxLayout(cell);
    row->setContentsMargins(12, 4, 12, 4);
    auto *bubble = new QFrame(cell);
    bubble->setObjectName(QStringLiteral("bubble"));
    bubble->setStyleSheet(mine ? QStringLiteral("#bubble { background: rgb(0,122,255); border-radius: 12px; }")
                               : QStringLiteral("#bubble { background: palette(alternate-base); border-radius: 12px; }"));
    auto *inner = new QVBoxLayout(bubble);
    inner->setContentsMargins(12, 8, 12, 8);
    inner->setSpacing(2);
    if (message.isCanned) {
        // A canned reply is an example: it never passes for an answer about the user's files.
        auto *note = new QLabel(QStringLiteral("Canned example reply (no model loaded)"), bubble);
        QFont small = note->font();
        small.setPixelSize(9);
        note->setFont(small);
        note->setForegroundRole(QPalette::PlaceholderText);
        inner->addWidget(note);
    }
    // Empty when the text fits as it is. Otherwise the bubble shows the cut text with "…" and gets
    // the "Show all" button below.
    const std::optional<QString> cut = ChatTurnFollower::screenful(message.content);
    auto *label = new QLabel(cut ? *cut + QStringLiteral("…") : bubbleText(message), bubble);
    // drawStreamingReply finds the label by this name to update it, so the two strings must stay
    // the same.
    label->setObjectName(QStringLiteral("bubbleText"));
    label->setWordWrap(true);
    // Left to itself a label guesses the format and would render a reply that contains HTML tags
    // as markup.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    QFont font = label->font();
    font.setPixelSize(13);
    label->setFont(font);
    if (mine) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, Qt::white);
        label->setPalette(palette);
    }
    // Must come after the font is set, because the width is measured with the label's font.
    fitBubbleWidth(label);
    inner->addWidget(label);
    if (cut) {
        // A long tool reply shows its first screenful: laying out a megabyte of text would hold
        // the window for seconds.
        auto *more = new QPushButton(QStringLiteral("Show all"), bubble);
        more->setObjectName(QStringLiteral("showAllButton"));
        more->setFlat(true);
        more->setFocusPolicy(Qt::NoFocus);
        more->setCursor(Qt::PointingHandCursor);
        inner->addWidget(more, 0, Qt::AlignLeft);
        // Copied into the handler: the message may be a temporary that is gone when the button is
        // clicked. Unlike the cut text, it carries the "(stopped)" mark.
        const QString whole = bubbleText(message);
        // The captured widgets belong to the same cell as the button, so they exist for as long as
        // it can be clicked.
        connect(more, &QPushButton::clicked, this, [this, cell, bubble, inner, label, more, whole] {
            // The whole text in a view of its own that lays out only what is in sight.
            auto *all = new QPlainTextEdit(bubble);
            all->setObjectName(QStringLiteral("bubbleWholeText"));
            all->setReadOnly(true);
            // Broken anywhere: one line of a megabyte wrapped at words takes minutes to lay out.
            all->setWordWrapMode(QTextOption::WrapAnywhere);
            all->setFrameShape(QFrame::NoFrame);
            all->setFont(label->font());
            // The height is fixed, so the row stays small however long the text is; the view
            // scrolls inside itself.
            all->setFixedSize(bubbleTextWidth, 320);
            all->setPlainText(whole);
            inner->replaceWidget(label, all);
            label->hide();
            more->hide();
            // The row is searched for by its widget, as no index is kept with the bubble. Its size
            // hint still has the old height and must be renewed, or the view would be cut off.
            for (int row = 0; row < m_messagesTable->count(); ++row) {
                if (m_messagesTable->itemWidget(m_messagesTable->item(row)) == cell) {
                    cell->adjustSize();
                    m_messagesTable->item(row)->setSizeHint(cell->sizeHint());
                }
            }
            m_input->setFocus(Qt::OtherFocusReason);
        });
    }
    if (mine) {
        row->addStretch();
        row->addWidget(bubble);
    } else {
        row->addWidget(bubble);
        row->addStretch();
    }
    return cell;
}

// Runs at each showing, not just the first. The canned provider is loaded only if the assistant is
// neither loading nor ready or busy with a provider, so after a failed load too.
void AIAssistantWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    m_input->setFocus(Qt::ActiveWindowFocusReason);
    showFolder();
    if (!m_assistant->currentSession())
        m_assistant->newSession();
    const AIAssistantState::Kind state = m_assistant->state().kind;
    // A model that is ready, answering or still loading is never replaced by the canned provider.
    if (m_assistant->modelProvider()
        && (state == AIAssistantState::Kind::Ready || state == AIAssistantState::Kind::Processing))
        return showReadyStatus();
    if (state == AIAssistantState::Kind::Loading) {
        m_statusLabel->setText(QStringLiteral("Loading model..."));
        return;
    }
    QFuture<void> loaded = m_assistant->loadModel(ModelProviderKind::Mock);
    // The result is not read here: the status comes from the assistant's state, which also tells
    // of an error. A reply that has begun in the meantime keeps its own status text.
    HandBack::whenFinished(this, loaded, [this](QFuture<void>) {
        if (!m_follower->isReplying())
            showReadyStatus();
    });
}

// The activation event comes when the window loses activation as well as when it gains it;
// isActiveWindow() lets only the gain through.
void AIAssistantWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Raised again (Ctrl+J while open): typing goes to the input, and the folder shown is the
    // one a message sent now acts on.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) {
        m_input->setFocus(Qt::ActiveWindowFocusReason);
        showFolder();
    }
}

// Chooses between two status lines: that of a running reply, with a model loading beside it if
// there is one, and the idle one from showReadyStatus.
void AIAssistantWindow::showStatus()
{
    if (!m_follower->isReplying())
        return showReadyStatus();
    const std::optional<QString> &loading = m_assistant->modelBeingLoaded();
    m_statusLabel->setText(loading ? QStringLiteral("Thinking... · loading ") + AIAssistantManager::shortModelName(*loading)
                                         + QStringLiteral("...")
                                   : QStringLiteral("Thinking..."));
}

// The first case that fits wins: an error, a model loading while another answers, a plain load,
// then ready. Each case sets both the text and the tip, since a tip left from an earlier case,
// such as an error message, would otherwise stay.
void AIAssistantWindow::showReadyStatus()
{
    const AIAssistantState state = m_assistant->state();
    if (state.kind == AIAssistantState::Kind::Error) {
        m_statusLabel->setText(QStringLiteral("Error"));
        m_statusLabel->setToolTip(state.errorMessage);
        return;
    }
    const std::shared_ptr<AIModelProviderProtocol> provider = m_assistant->modelProvider();
    // The status names who answers; a canned provider says that its replies are examples.
    const QString who = provider && provider->isCanned() ? QStringLiteral("canned replies, no model loaded")
                                                         : m_assistant->currentModelDescription();
    // A newly chosen model loads while this one goes on answering.
    const std::optional<QString> &loading = m_assistant->modelBeingLoaded();
    if (loading && (state.kind == AIAssistantState::Kind::Ready || state.kind == AIAssistantState::Kind::Processing)) {
        m_statusLabel->setText(QStringLiteral("Loading ") + AIAssistantManager::shortModelName(*loading)
                               + QStringLiteral("... · ") + (provider && provider->isCanned() ? QStringLiteral("canned replies")
                                                             : AIAssistantManager::shortModelName(who))
                               + QStringLiteral(" in use"));
        // Both names go in with one call, so a "%2" inside the first name would not be replaced by
        // the second.
        m_statusLabel->setToolTip(
            QStringLiteral("%1 answers until %2 has loaded").arg(m_assistant->currentModelDescription(), *loading));
        return;
    }
    if (state.kind == AIAssistantState::Kind::Loading) {
        m_statusLabel->setText(QStringLiteral("Loading model..."));
        m_statusLabel->setToolTip(loading.value_or(QString()));
        return;
    }
    // The bar is shared with the folder: the model by its short name, whole in the tip.
    m_statusLabel->setText(QStringLiteral("Ready — ") + AIAssistantManager::shortModelName(who));
    m_statusLabel->setToolTip(m_assistant->currentModelDescription());
}

void AIAssistantWindow::sendMessage()
{
    // Input of nothing but spaces is ignored and stays in the field; sendText clears it once the
    // message can go out.
    const QString text = m_input->text().trimmed();
    if (!text.isEmpty())
        sendText(text);
}

// A function rather than a window is kept, so each use asks anew which window the tools act on. It
// may give null, as toolWindow() does without a source.
void AIAssistantWindow::setToolWindowSource(std::function<AIToolWindow *()> source)
{
    m_toolWindowSource = std::move(source);
    showFolder();
}

AIToolWindow *AIAssistantWindow::toolWindow() const
{
    return m_toolWindowSource ? m_toolWindowSource() : nullptr;
}

// Shows the folder as it is at this moment and does not follow later changes by itself. That is
// why it is called on showing, on activation and just before a message is sent.
void AIAssistantWindow::showFolder()
{
    AIToolWindow *window = toolWindow();
    const std::optional<QString> folder = window ? window->activeLocalFolder() : std::nullopt;
    m_folderLabel->setText(folder ? QStringLiteral("Acts in ") + *folder : QStringLiteral("No folder"));
    m_folderLabel->setToolTip(folder ? QStringLiteral("The assistant's tools act in ") + *folder
                                     : QStringLiteral("The assistant's tools have no folder to act in"));
}

void AIAssistantWindow::sendText(const QString &text)
{
    // While a reply is written in the chat (here or in a sidebar) the engine would refuse another
    // message: a typed one waits in the input, and the status line says why.
    if (const std::optional<QString> refusal = m_follower->sendRefusal()) {
        m_statusLabel->setText(*refusal);
        return;
    }
    // Comes after the refusal check, so a refused text is not lost from the input.
    m_input->clear();
    if (!m_assistant->currentSession())
        m_assistant->newSession();
    showFolder();
    // The reply is drawn from the chat's turn; the stream only asks for the streamed path.
    QFuture<AIMessage> sent = m_assistant->sendMessage(text, [](const QString &) {}, toolWindow());
    HandBack::whenFinished(this, sent, [this](QFuture<AIMessage> finished) {
        // result() throws again what the sending threw, and that is all it is called for. A reply
        // that succeeds needs nothing here, as the follower's signals have it drawn.
        try {
            finished.result();
        } catch (const std::exception &error) {
            showReplyError(describeError(error));
        }
    });
}

// Keeps at most one row for the reply being written, at the end of the table. With no active turn
// it removes whatever trails the messages, an error row included.
void AIAssistantWindow::drawStreamingReply()
{
    const ChatTurn *turn = m_follower->currentTurn();
    const bool writing = turn && turn->isActive();
    if (!writing) {
        for (; m_trailingRows > 0; --m_trailingRows)
            delete m_messagesTable->takeItem(m_messagesTable->count() - 1);
        return;
    }
    QElapsedTimer drawing;
    drawing.start();
    QString text = AIAssistantManager::visibleStreamedText(turn->streamedText);
    if (text.isEmpty())
        text = QStringLiteral("...");
    else if (const std::optional<QString> cut = ChatTurnFollower::screenful(text))
        text = *cut + QStringLiteral("…");
    // The last row is only a candidate: it may be an error row. That one lacks the streamed mark,
    // so it is removed below and a new bubble takes its place.
    QListWidgetItem *item = m_trailingRows > 0 ? m_messagesTable->item(m_messagesTable->count() - 1) : nullptr;
    // The reply's own bubble takes the new text; it is made once.
    QWidget *cell = item ? m_messagesTable->itemWidget(item) : nullptr;
    auto *label = cell && cell->property(streamedBubbleProperty).toBool() ? cell->findChild<QLabel *>(QStringLiteral("bubbleText")) : nullptr;
    if (label) {
        label->setText(text);
        fitBubbleWidth(label);
    } else {
        for (; m_trailingRows > 0; --m_trailingRows)
            delete m_messagesTable->takeItem(m_messagesTable->count() - 1);
        AIMessage reply = AIMessage::make(AIMessage::Role::Assistant, text);
        reply.isStreaming = true;
        item = new QListWidgetItem(m_messagesTable);
        cell = makeMessageBubble(reply);
        // The mark lets the next piece reuse this bubble instead of building another one.
        cell->setProperty(streamedBubbleProperty, true);
        m_messagesTable->setItemWidget(item, cell);
        m_trailingRows = 1;
    }
    // Needed on both paths, since new text can make an existing bubble taller.
    item->setSizeHint(cell->sizeHint());
    m_messagesTable->scrollToBottom();
    // The time covers the text, the width and the row's layout requests, and grows with the length
    // of the reply.
    m_follower->noteRedrawTime(drawing.elapsed());
}

// A growing reply redraws only its bubble; a change of the turn can also bring or settle a tool
// call and alter the status, so all three are renewed.
void AIAssistantWindow::updateTurn()
{
    drawStreamingReply();
    updatePendingToolCall();
    showStatus();
}

void AIAssistantWindow::showReplyError(const QString &description)
{
    // Shown below the chat until the next message: it is no message of the chat.
    loadSessionMessages();
    appendRow(AIMessage::make(AIMessage::Role::Assistant, QStringLiteral("Error: ") + description));
    // Counted as trailing, so the next load removes it. With 3 messages and the error there are 4
    // rows, which equals 3 + 1; uncounted, the mismatch would force a rebuild of the whole table.
    ++m_trailingRows;
    m_statusLabel->setText(QStringLiteral("Error"));
}

// Sends the action's prompt, not its title, and through sendText, so a tap is refused like a typed
// message while a reply is being written.
void AIAssistantWindow::quickActionTapped(int index)
{
    const QList<AIQuickAction> actions = AIQuickAction::defaultActions();
    if (index >= 0 && index < actions.size())
        sendText(actions[index].prompt);
}

void AIAssistantWindow::startNewChat()
{
    // The engine answers a call still waiting in the old chat "Not run"; the rows follow the new
    // current chat.
    m_assistant->newSession();
}

void AIAssistantWindow::showSettings()
{
    AlertPresenter::Alert alert;
    alert.title = QStringLiteral("AI Assistant Settings");
    alert.message = QStringLiteral("Model settings and configuration are in the AI sidebar's settings.\n\nCurrent model: ")
                    + m_assistant->currentModelDescription();
    alert.parentWindow = this;
    // The alert only informs, so its answer is dropped.
    AlertPresenter::shared().present(alert, [](const AlertPresenter::Response &) {});
}

void AIAssistantWindow::updatePendingToolCall()
{
    const std::optional<AIChatSession> &session = m_assistant->currentSession();
    // With no chat or no waiting call an empty value is passed on, so the view is not left with
    // the call of an earlier chat.
    m_confirmation->showCall(session ? m_assistant->pendingToolCall(session->id) : std::nullopt);
}

bool AIAssistantWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (m_quickActionsView && watched == m_quickActionsView->viewport() && event->type() == QEvent::Wheel) {
        const auto *wheel = static_cast<QWheelEvent *>(event);
        const QPoint delta = wheel->angleDelta();
        // A wheel or touchpad that already moves sideways is left to the scroll area.
        if (delta.x() == 0 && delta.y() != 0) {
            QScrollBar *bar = m_quickActionsView->horizontalScrollBar();
            // One wheel notch is 120 units and moves three single steps: with a step of 20,
            // turning down gives -120 * 20 * 3 / 120 = -60, so the bar moves 60 to the right.
            // Dividing last keeps small touchpad deltas from becoming 0. The bar limits the value
            // to its range.
            bar->setValue(bar->value() - delta.y() * bar->singleStep() * 3 / 120);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void AIAssistantWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape stops a reply first; with none running it closes the window.
        const std::optional<AIChatSession> &session = m_assistant->currentSession();
        // While a reply runs the window stays open, so closing it by key takes another press once
        // the reply has stopped.
        if (session && m_follower->isReplying())
            m_assistant->cancelReply(session->id);
        else
            close();
        return;
    }
    // Ctrl+W as a key of its own; with the program's menus present their "Close Tab" takes it
    // and closes this window through the responder chain (a second shortcut would make the key
    // ambiguous, and then nothing happens).
    if (event->matches(QKeySequence::Close)) {
        close();
        return;
    }
    // Other keys keep the default handling, which passes them on to the parent if there is one.
    QWidget::keyPressEvent(event);
}
