/*
 * Builds the assistant's side panel, which stacks quick actions, the workflow list and the chat,
 * and ties them to the assistant, the model manager and the workflow store. Text typed or picked
 * goes to the assistant's current session. The reply comes back through the turn follower, whose
 * signals redraw the transcript. The transcript is one text document in two parts: finished
 * messages up to m_messagesEnd, and after that a tail (growing reply or error line) that redraws
 * throw away. Running and editing a workflow leave as signals, while deleting one goes to the
 * store. The constructor has to create the follower and the widgets before the bindings and the
 * first drawing, which use both.
 */
#include "sidebar/AISidebarView.h"

#include "assistant/AIAssistantManager.h"
#include "assistant/AIModelProviderProtocol.h"
#include "assistant/AIToolWindow.h"
#include "assistant/ChatTurnFollower.h"
#include "assistant/GraphemeText.h"
#include "assistant/MLXModelManager.h"
#include "platform/ui/ElidedLabel.h"
#include "platform/ui/SymbolIcons.h"
#include "assistant/ui/ToolCallConfirmationView.h"
#include "git/DescribedError.h"
#include "logging/AppLogger.h"
#include "platform/AlertPresenter.h"
#include "platform/HandBack.h"
#include "platform/ui/ToolWindow.h"
#include "sidebar/CollapsibleSection.h"
#include "sidebar/WorkflowSidebarCell.h"
#include "workflows/WorkflowStore.h"
#include "workflows/ui/MissingWorkflowPrompt.h"

#include <QAbstractTextDocumentLayout>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// Fixed colours, not taken from the palette: they mark the status line, the tool heading and the
// error line the same way in a light and a dark theme.
const QColor systemOrange(255, 149, 0);
const QColor systemGreen(52, 199, 89);
const QColor systemRed(255, 59, 48);

// Starts from the widget's own font, so the family follows the application. `points` goes to
// setPixelSize: 12 means 12 pixels, not typographic points.
QTextCharFormat runFormat(const QWidget *widget, int points, bool semibold, const QColor &color)
{
    QTextCharFormat format;
    QFont font = widget->font();
    font.setPixelSize(points);
    font.setWeight(semibold ? QFont::DemiBold : QFont::Normal);
    format.setFont(font);
    format.setForeground(color);
    return format;
}

// Looked up at each call, so text drawn after a palette change takes the new colour; text already
// in the transcript keeps the one it was inserted with.
QColor secondary(const QWidget *widget)
{
    return widget->palette().color(QPalette::PlaceholderText);
}

// Wraps a bare description in a generic error, because the log macro is given an error object and
// not a text.
void logFailure(const QString &description, const QString &context)
{
    VLOG_FAILURE(PlatformError::generic(QStringLiteral("AISidebarErrorDomain"), 1, description), context,
                 AppLogger::Category::General);
}

// An empty string stands for success. The future has to be finished already, since result() would
// otherwise block the window until it is.
QString describe(QFuture<AIMessage> &finished)
{
    try {
        // The value is not needed: result() is called because it rethrows the exception stored in
        // the future.
        finished.result();
    } catch (const std::exception &error) {
        return describeError(error);
    }
    return QString();
}

} // namespace

// A null collaborator falls back to the shared instance, so the three pointers can be used without
// a test later on.
AISidebarView::AISidebarView(AIAssistantManager *assistant, MLXModelManager *models, WorkflowStore *store, QWidget *parent)
    : QWidget(parent),
      m_assistant(assistant ? assistant : &AIAssistantManager::shared()),
      m_models(models ? models : &MLXModelManager::shared()),
      m_store(store ? store : &WorkflowStore::shared())
{
    setObjectName(QStringLiteral("aiSidebar"));
    // Needed before setupBindings, which connects to its signals, and before loadInitialState,
    // which asks it for the messages and the turn.
    m_follower = new ChatTurnFollower(m_assistant, this);
    setupUI();
    setupBindings();
    loadInitialState();
}

AISidebarView::~AISidebarView() = default;

// ---- View tree -------------------------------------------------------------------------------

void AISidebarView::setupUI()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scrollView = new QScrollArea(this);
    m_scrollView->setFrameShape(QFrame::NoFrame);
    // The column follows the width of the sidebar. With the horizontal bar off, content that
    // refuses to shrink would be cut at the edge, which is why the buttons and the status line
    // below ignore their preferred width.
    m_scrollView->setWidgetResizable(true);
    m_scrollView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scrollView);
    auto *column = new QWidget;
    auto *stack = new QVBoxLayout(column);
    stack->setContentsMargins(0, 0, 0, 8);
    stack->setSpacing(0);
    m_scrollView->setWidget(column);

    m_quickActionsSection = new CollapsibleSection(QStringLiteral("Quick Actions"), QStringLiteral("bolt"), column);
    m_workflowsSection = new CollapsibleSection(QStringLiteral("Workflows"), QStringLiteral("arrow.triangle.2.circlepath"), column);
    m_chatSection = new CollapsibleSection(QStringLiteral("Chat"), QStringLiteral("bubble.left.and.bubble.right"), column);
    // The set-up methods return boxes without a parent; adding them to the layout of the section's
    // content view gives them one, and with it an owner.
    auto fill = [](CollapsibleSection *section, QWidget *content) {
        auto *layout = new QVBoxLayout(section->contentView());
        layout->setContentsMargins(8, 8, 8, 8);
        layout->addWidget(content);
    };
    fill(m_quickActionsSection, setupQuickActionsSection());
    fill(m_workflowsSection, setupWorkflowsSection());
    fill(m_chatSection, setupChatSection());
    stack->addWidget(m_quickActionsSection);
    stack->addWidget(m_workflowsSection);
    // The chat takes the height that is left.
    stack->addWidget(m_chatSection, 1);
}

QWidget *AISidebarView::setupQuickActionsSection()
{
    auto *box = new QWidget;
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    // One row per button: the title, the symbol of its icon and the method a click calls. The
    // title does more than label the button, as updateTurn compares it to tell "Run Release" from
    // the others.
    const struct {
        const char *title;
        const char *symbol;
        void (AISidebarView::*action)();
    } actions[] = {
        {"Git Status", "arrow.triangle.branch", &AISidebarView::quickActionGitStatus},
        {"Help Write Commit", "pencil.line", &AISidebarView::quickActionCommitHelp},
        {"Run Release", "tag", &AISidebarView::quickActionRelease},
        {"Keyboard Shortcuts", "keyboard", &AISidebarView::quickActionShortcuts},
    };
    for (const auto &entry : actions) {
        const QString title = QString::fromLatin1(entry.title);
        auto *button = new QPushButton(QStringLiteral("  ") + title, box);
        button->setIcon(SymbolIcons::icon(QString::fromLatin1(entry.symbol)));
        // Keeps the whole title while the visible text may be cut. eventFilter rebuilds the text
        // from this name and updateTurn finds the release button by it, so a renamed title has to
        // be changed there too.
        button->setAccessibleName(title);
        button->setFlat(true);
        button->setStyleSheet(QStringLiteral("text-align: left; padding-left: 6px;"));
        button->setFixedHeight(28);
        // As narrow as the sidebar may be: a title that does not fit ends in "…", whole in the tip.
        button->setToolTip(title);
        // Ignored takes the title's length out of the layout: a long title cannot hold the sidebar
        // wide, and the button may shrink down to the 40 pixels set next.
        button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        button->setMinimumWidth(40);
        // eventFilter shortens the title again whenever the button's width changes.
        button->installEventFilter(this);
        connect(button, &QPushButton::clicked, this, entry.action);
        stack->addWidget(button);
        m_quickActionButtons.append(button);
    }
    return box;
}

QWidget *AISidebarView::setupWorkflowsSection()
{
    auto *box = new QWidget;
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);
    m_workflowsTable = new QListWidget(box);
    m_workflowsTable->setObjectName(QStringLiteral("workflowsTableView"));
    m_workflowsTable->setMinimumHeight(100);
    m_workflowsTable->setMaximumHeight(200);
    m_workflowsTable->setSelectionMode(QAbstractItemView::SingleSelection);
    m_workflowsTable->setContextMenuPolicy(Qt::CustomContextMenu);
    m_workflowsTable->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list leaves its row widgets as wide as they were; they follow its width here, so the run
    // button stays in view when the sidebar narrows.
    m_workflowsTable->viewport()->installEventFilter(this);
    // A click on another row opens it for editing; the keyboard focus returning to the list (after
    // a sheet closed) opens nothing.
    connect(m_workflowsTable, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // m_editedRow is the row last opened by a click. Clicking row 2 opens it, a second click
        // on it does nothing, and a click on row 0 opens that one. reloadWorkflows resets it to
        // -1, after which row 2 can be opened again.
        const int row = m_workflowsTable->row(item);
        if (row == m_editedRow)
            return;
        m_editedRow = row;
        if (row >= 0 && row < m_workflows.size())
            emit editWorkflowRequested(m_workflows.at(row));
    });
    connect(m_workflowsTable, &QListWidget::customContextMenuRequested, this, [this](const QPoint &point) {
        // The actions work on the row under the click, not on the selection.
        const int row = m_workflowsTable->row(m_workflowsTable->itemAt(point));
        // A click below the last row finds no item and gives row -1. The menu still opens, but the
        // three row methods check the range and do nothing for it.
        QMenu menu(this);
        QAction *run = menu.addAction(QStringLiteral("Run"));
        QAction *edit = menu.addAction(QStringLiteral("Edit"));
        menu.addSeparator();
        QAction *remove = menu.addAction(QStringLiteral("Delete"));
        // Blocks until the menu closes, so the actions are still alive for the comparisons. A
        // dismissed menu returns null, which matches none of them.
        const QAction *chosen = menu.exec(m_workflowsTable->viewport()->mapToGlobal(point));
        if (chosen == run)
            runWorkflowAt(row);
        else if (chosen == edit)
            editWorkflowAt(row);
        else if (chosen == remove)
            deleteWorkflowAt(row);
    });
    stack->addWidget(m_workflowsTable);
    auto *newButton = new QPushButton(QStringLiteral("+ New Workflow"), box);
    QFont font = newButton->font();
    font.setPixelSize(11);
    newButton->setFont(font);
    connect(newButton, &QPushButton::clicked, this, &AISidebarView::createNewWorkflow);
    stack->addWidget(newButton, 0, Qt::AlignLeft);
    return box;
}

QWidget *AISidebarView::setupChatSection()
{
    auto *box = new QWidget;
    auto *stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(8);

    auto *statusRow = new QHBoxLayout;
    m_statusLabel = new ElidedLabel(QStringLiteral("Model not loaded"), Qt::ElideRight, box);
    QFont statusFont = m_statusLabel->font();
    statusFont.setPixelSize(10);
    m_statusLabel->setFont(statusFont);
    m_statusLabel->setMinimumWidth(20);
    // The text may be as long as it likes without widening the sidebar; the label cuts it at the
    // right, and updateStatus puts details in the tip.
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusRow->addWidget(m_statusLabel, 1);
    auto iconButton = [box](const char *symbol, const char *name, const char *tip) {
        auto *button = new QToolButton(box);
        button->setIcon(SymbolIcons::icon(QString::fromLatin1(symbol)));
        button->setAccessibleName(QString::fromLatin1(name));
        button->setToolTip(QString::fromLatin1(tip));
        button->setAutoRaise(true);
        button->setFixedSize(20, 20);
        return button;
    };
    QToolButton *clear = iconButton("trash", "Clear", "Clear Chat");
    QToolButton *settings = iconButton("gearshape", "Settings", "AI Model Settings");
    connect(clear, &QToolButton::clicked, this, &AISidebarView::clearChat);
    connect(settings, &QToolButton::clicked, this, &AISidebarView::openModelSettings);
    statusRow->addWidget(clear);
    statusRow->addWidget(settings);
    stack->addLayout(statusRow);

    m_transcript = new QTextBrowser(box);
    m_transcript->setObjectName(QStringLiteral("chatMessagesTextView"));
    m_transcript->setMinimumHeight(80);
    // Without this the browser would try to load a clicked link as its next document in place of
    // the transcript; the click is handled below instead.
    m_transcript->setOpenLinks(false);
    // "Show all" under a long message.
    connect(m_transcript, &QTextBrowser::anchorClicked, this, [this](const QUrl &link) {
        // The link has the form "show-all:" plus the message's id, as insertMessage writes it. A
        // path that is no id gives a null QUuid and is ignored.
        const QUuid id(link.path());
        const std::optional<AIChatSession> &session = m_assistant->currentSession();
        if (link.scheme() != QLatin1String("show-all") || id.isNull() || !session)
            return;
        // The message is looked up at the time of the click, in the current session. If the id is
        // not found there, nothing opens.
        for (const AIMessage &message : session->messages) {
            if (message.id == id)
                showWholeMessage(message.content);
        }
    });
    m_transcript->setFrameShape(QFrame::NoFrame);
    m_transcript->document()->setDocumentMargin(4);
    m_transcript->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QFont transcriptFont = m_transcript->font();
    transcriptFont.setPixelSize(12);
    m_transcript->setFont(transcriptFont);
    stack->addWidget(m_transcript, 1);

    m_confirmation = new ToolCallConfirmationView(box);
    // The answer goes to the session that is current when the button is pressed; without a session
    // it is dropped.
    connect(m_confirmation, &ToolCallConfirmationView::answered, this, [this](bool run) {
        if (m_assistant->currentSession())
            m_assistant->answerPendingToolCall(m_assistant->currentSession()->id, run);
    });
    stack->addWidget(m_confirmation);

    auto *inputRow = new QHBoxLayout;
    m_input = new QPlainTextEdit(box);
    m_input->setObjectName(QStringLiteral("chatInputTextView"));
    m_input->setPlaceholderText(QStringLiteral("Ask..."));
    // Tab leaves the input for the next widget instead of typing a tab character.
    m_input->setTabChangesFocus(true);
    QFont inputFont = m_input->font();
    inputFont.setPixelSize(12);
    m_input->setFont(inputFont);
    // The filter sees Return, the arrows and Escape before the editor does, and the editor's
    // resizing as well.
    m_input->installEventFilter(this);
    // The input is as high as its lines, from 32 up to 80 points; the transcript keeps the rest.
    connect(m_input->document(), &QTextDocument::contentsChanged, this, &AISidebarView::fitInputHeight);
    // The signal comes only with a change of the text, so the empty input needs one call of its
    // own.
    fitInputHeight();
    inputRow->addWidget(m_input, 1);
    m_sendButton = new QPushButton(box);
    m_sendButton->setIcon(SymbolIcons::icon(QStringLiteral("arrow.up.circle.fill")));
    m_sendButton->setAccessibleName(QStringLiteral("Send"));
    m_sendButton->setToolTip(QStringLiteral("Send"));
    m_sendButton->setFixedSize(24, 24);
    connect(m_sendButton, &QPushButton::clicked, this, &AISidebarView::sendMessage);
    inputRow->addWidget(m_sendButton, 0, Qt::AlignBottom);
    stack->addLayout(inputRow);
    return box;
}

// ---- State -----------------------------------------------------------------------------------

void AISidebarView::setupBindings()
{
    // Queued: the line is redrawn from the event loop, after the code that changed the state has
    // returned. The state shown is the copy that travelled with the signal.
    connect(m_assistant, &AIAssistantManager::stateChanged, this, [this](const AIAssistantState &state) {
        updateStatus(state);
    }, Qt::QueuedConnection);
    // This signal is used without a state, so the handler asks for the current one; updateStatus
    // then reads which model is loading.
    connect(m_assistant, &AIAssistantManager::modelLoadChanged, this, [this] { updateStatus(m_assistant->state()); });
    connect(m_follower, &ChatTurnFollower::sessionChanged, this, &AISidebarView::updateChatMessages);
    connect(m_follower, &ChatTurnFollower::turnChanged, this, &AISidebarView::updateTurn);
    connect(m_follower, &ChatTurnFollower::replyGrew, this, &AISidebarView::drawStreamingReply);
    // A choice made elsewhere starts a load here only if the model is on disk and the assistant is
    // idle. In any other state this handler leaves the choice alone.
    connect(m_models, &MLXModelManager::selectedModelIdChanged, this, [this] {
        const std::optional<QString> selected = m_models->selectedModelId();
        if (selected && m_models->downloadedModels().contains(*selected)
            && m_assistant->state().kind == AIAssistantState::Kind::Idle)
            m_assistant->loadModel(ModelProviderKind::MLX);
    }, Qt::QueuedConnection);
    // Queued, so the rows and their cells are destroyed and rebuilt only after the store's own
    // call has returned, not in the middle of it.
    connect(m_store, &WorkflowStore::workflowsChanged, this, &AISidebarView::reloadWorkflows, Qt::QueuedConnection);
}

// The bindings report changes only, so the first contents have to be fetched once: the rows, then
// through updateTurn the chat, a waiting tool call and the status line.
void AISidebarView::loadInitialState()
{
    reloadWorkflows();
    updateTurn();
    // The load starts from the event loop, when construction is over. The state may change until
    // then, which is why autoLoadModel tests it again.
    if (m_assistant->state().kind == AIAssistantState::Kind::Idle)
        QTimer::singleShot(0, this, &AISidebarView::autoLoadModel);
}

// Tries three choices in order: the selected model if it is downloaded, else the first downloaded
// one in the order of availableModels, else the mock provider. With A selected but not downloaded,
// and B downloaded, B becomes the selection and is loaded.
void AISidebarView::autoLoadModel()
{
    // Once per view, and only while nothing else has asked for a model.
    if (m_autoLoadStarted || m_assistant->state().kind != AIAssistantState::Kind::Idle)
        return;
    m_autoLoadStarted = true;
    const std::optional<QString> selected = m_models->selectedModelId();
    if (selected && m_models->downloadedModels().contains(*selected)) {
        m_assistant->loadModel(ModelProviderKind::MLX);
        return;
    }
    for (const MLXModelInfo &model : m_models->availableModels()) {
        if (m_models->downloadedModels().contains(model.id)) {
            // If this changes the selection, the queued handler from setupBindings runs later,
            // after loadModel below, and loads only if the assistant is still idle then.
            m_models->selectModel(model.id);
            m_assistant->loadModel(ModelProviderKind::MLX);
            return;
        }
    }
    m_assistant->loadModel(ModelProviderKind::Mock);
}

// Turns a state into the text, colour and tip of the status line, and is the one place that
// switches the Send button: on for Ready, off for the other states. It also overwrites a refusal
// that sendMessage or sendQuickPrompt left in the line.
void AISidebarView::updateStatus(const AIAssistantState &state)
{
    QString text;
    QColor color = secondary(this);
    QString tip;
    bool canSend = false;
    // Each case may leave the defaults alone: secondary colour, no tip, Send off.
    switch (state.kind) {
    case AIAssistantState::Kind::Idle:
        text = QStringLiteral("Model not loaded");
        break;
    case AIAssistantState::Kind::Loading:
        text = QStringLiteral("Loading model...");
        color = systemOrange;
        break;
    case AIAssistantState::Kind::Ready: {
        // A canned provider says so: its replies are examples, not answers about the user's files.
        const std::shared_ptr<AIModelProviderProtocol> provider = m_assistant->modelProvider();
        const QString description = m_assistant->currentModelDescription();
        text = QStringLiteral("Ready (") + description + QLatin1Char(')');
        color = systemGreen;
        tip = provider && provider->isCanned() ? description + QStringLiteral(": canned example replies, no model loaded")
                                               : description;
        canSend = true;
        break;
    }
    case AIAssistantState::Kind::Processing:
        text = QStringLiteral("Thinking...");
        color = systemOrange;
        break;
    case AIAssistantState::Kind::Error:
        text = QStringLiteral("Error");
        color = systemRed;
        tip = state.errorMessage;
        break;
    }
    // A newly chosen model loads while the one in use goes on answering: Send stays as it is, and
    // the line (narrow, cut at its end) says first that a model loads.
    const std::optional<QString> &loading = m_assistant->modelBeingLoaded();
    // Replaces the text chosen above but leaves canSend as it is. With X loading and Y in use,
    // Ready reads "Loading X... · Y in use" and Processing reads "Thinking... · loading X... · Y
    // in use".
    if (loading && (state.kind == AIAssistantState::Kind::Ready || state.kind == AIAssistantState::Kind::Processing)) {
        const QString inUse = m_assistant->currentModelDescription();
        text = (state.kind == AIAssistantState::Kind::Processing ? QStringLiteral("Thinking... · loading ")
                                                                 : QStringLiteral("Loading "))
               + AIAssistantManager::shortModelName(*loading) + QStringLiteral("... · ")
               + AIAssistantManager::shortModelName(inUse) + QStringLiteral(" in use");
        color = systemOrange;
        // Both names go into one arg() call, which fills the two places in a single pass; a "%2"
        // inside the first name would stay as it is.
        tip = QStringLiteral("%1 answers until %2 has loaded").arg(inUse, *loading);
    }
    m_statusLabel->setText(text);
    // The palette is copied, changed in one role and set back, so the label's other colours stay.
    QPalette palette = m_statusLabel->palette();
    palette.setColor(QPalette::WindowText, color);
    m_statusLabel->setPalette(palette);
    m_statusLabel->setToolTip(tip);
    m_sendButton->setEnabled(canSend);
}

// ---- Transcript ------------------------------------------------------------------------------

void AISidebarView::insertMessage(QTextCursor &cursor, const AIMessage &message)
{
    // Writes one message at the cursor: a heading by role, then the text or its first screenful.
    // It adds no blank line before or after; updateChatMessages sets the gaps, so that the first
    // message starts at the top.
    QString name;
    QColor color;
    switch (message.role) {
    case AIMessage::Role::User:
        name = QStringLiteral("You");
        color = palette().color(QPalette::Highlight);
        break;
    case AIMessage::Role::Tool:
        name = QStringLiteral("Tool");
        color = systemOrange;
        break;
    default:
        name = message.isCanned ? QStringLiteral("Assistant (canned example reply, not about your files)")
                                : QStringLiteral("Assistant");
        color = secondary(this);
        break;
    }
    // Each insertion names its format. Otherwise new text would take over the format at the
    // cursor, for instance the underlined link of the message before.
    cursor.insertText(name + QStringLiteral(":\n"), runFormat(this, 11, true, color));
    const QTextCharFormat body = runFormat(this, 12, false, palette().color(QPalette::WindowText));
    const std::optional<QString> cut = ChatTurnFollower::screenful(message.content);
    if (cut) {
        // A long tool reply shows its first screenful; the rest on request.
        cursor.insertText(*cut + QStringLiteral("…\n"), body);
        QTextCharFormat link = runFormat(this, 12, false, palette().color(QPalette::Link));
        // An anchor makes the text clickable; the id in the address is what the anchorClicked
        // handler of setupChatSection reads back.
        link.setAnchor(true);
        link.setAnchorHref(QStringLiteral("show-all:") + message.id.toString(QUuid::WithoutBraces));
        link.setFontUnderline(true);
        cursor.insertText(QStringLiteral("Show all"), link);
        // The number is the size of the whole message, not of the part left out, counted in UTF-16
        // units.
        cursor.insertText(QString::fromUtf8(" (%1 characters)").arg(message.content.size()), body);
    } else {
        cursor.insertText(message.content, body);
    }
    if (message.isPartial)
        cursor.insertText(QStringLiteral(" (stopped)"), body);
}

void AISidebarView::showWholeMessage(const QString &text)
{
    // In a view of its own that lays out only what is in sight, broken anywhere: a megabyte in
    // the transcript (or one line of it wrapped at words) would hold the window for seconds.
    auto *view = new QPlainTextEdit;
    view->setObjectName(QStringLiteral("wholeMessageView"));
    view->setReadOnly(true);
    view->setWordWrapMode(QTextOption::WrapAnywhere);
    // Set as plain text, so that markup in a message is shown as characters and not interpreted.
    view->setPlainText(text);
    ToolWindowFrame frame;
    frame.title = QStringLiteral("Whole Message");
    frame.size = QSize(640, 520);
    frame.closesWithOpener = true;
    presentToolWindow(view, this, frame);
}

// Keeps m_shownMessages, the ids drawn so far in their order, in step with the document, and
// m_messagesEnd at the position behind the last of them. The follower compares the ids with the
// session and says whether drawing can go on from there or has to start over.
void AISidebarView::updateChatMessages()
{
    const std::optional<AIChatSession> &session = m_assistant->currentSession();
    // What is shown stays, and only new messages are drawn, unless another chat is shown now.
    const ChatTurnFollower::Messages messages = m_follower->messagesToShow(m_shownSession, m_shownMessages);
    const QList<const AIMessage *> &visible = messages.visible;
    const bool appending = messages.appending;
    QTextDocument *document = m_transcript->document();
    QTextCursor cursor(document);
    if (appending) {
        // What follows the messages (a reply in progress, an error line) goes.
        cursor.setPosition(std::min(m_messagesEnd, document->characterCount() - 1));
        cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    } else {
        m_transcript->clear();
        m_shownMessages.clear();
        // A null id stands for "no chat", so that a session started later differs from it.
        m_shownSession = session ? session->id : QUuid();
        cursor = QTextCursor(document);
    }
    cursor.movePosition(QTextCursor::End);
    // Starts behind what is already drawn: with 3 messages shown and 5 visible, it draws those at
    // index 3 and 4. This relies on the shown ones being the first of the visible ones whenever
    // `appending` is true.
    for (qsizetype i = m_shownMessages.size(); i < visible.size(); ++i) {
        if (!m_shownMessages.isEmpty())
            cursor.insertText(QStringLiteral("\n\n"), QTextCharFormat());
        insertMessage(cursor, *visible.at(i));
        m_shownMessages.append(visible.at(i)->id);
    }
    // Has to be set before drawStreamingReply, which deletes everything from this position on.
    // With the old value it would remove the messages just drawn.
    m_messagesEnd = cursor.position();
    drawStreamingReply();
    scrollTranscriptToEnd();
}

void AISidebarView::scrollTranscriptToEnd()
{
    QScrollBar *bar = m_transcript->verticalScrollBar();
    bar->setValue(bar->maximum());
}

// Replaces the tail of the transcript with the reply as it stands now. It runs for each growth of
// the reply and at the end of updateChatMessages. Without an active turn it only removes the tail,
// so a finished reply does not stand there twice.
void AISidebarView::drawStreamingReply()
{
    // Measures the building of the text; the scrolling queued at the end is not included. The
    // follower gets the time through noteRedrawTime.
    QElapsedTimer drawing;
    drawing.start();
    QTextDocument *document = m_transcript->document();
    QTextCursor cursor(document);
    // Only the reply's own part after the messages is replaced.
    cursor.setPosition(std::min(m_messagesEnd, document->characterCount() - 1));
    cursor.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    const ChatTurn *turn = m_follower->currentTurn();
    if (!turn || !turn->isActive())
        return;
    if (!m_shownMessages.isEmpty())
        cursor.insertText(QStringLiteral("\n\n"), QTextCharFormat());
    cursor.insertText(QStringLiteral("Assistant:\n"), runFormat(this, 11, true, secondary(this)));
    QString reply = AIAssistantManager::visibleStreamedText(turn->streamedText);
    // While a long reply is being written, only its first part is shown, which limits what each
    // redraw has to insert. The finished message is drawn by insertMessage, with the link to the
    // whole.
    if (const std::optional<QString> cut = ChatTurnFollower::screenful(reply))
        reply = *cut + QStringLiteral("…");
    cursor.insertText(reply, runFormat(this, 12, false, palette().color(QPalette::WindowText)));
    QColor tertiary = secondary(this);
    tertiary.setAlpha(120);
    // A pale block behind the text marks that the reply is still being written. It belongs to the
    // tail and goes with the next redraw.
    cursor.insertText(QString(QChar(0x258A)), runFormat(this, 12, false, tertiary));
    // Done from the event loop, once this insertion is over, so that the scroll bar's maximum can
    // take the new text into account.
    QTimer::singleShot(0, this, &AISidebarView::scrollTranscriptToEnd);
    m_follower->noteRedrawTime(drawing.elapsed());
}

// Brings everything that depends on the turn up to date: buttons, transcript, waiting tool call
// and status line. It serves both the follower's turnChanged and the first drawing.
void AISidebarView::updateTurn()
{
    const bool replying = m_follower->isReplying();
    // A quick action sends a message of its own: not while this chat's reply runs.
    for (QPushButton *button : std::as_const(m_quickActionButtons)) {
        // "Run Release" stays usable during a reply, because it asks for a workflow run and sends
        // no chat message.
        if (button->accessibleName() != QLatin1String("Run Release"))
            button->setEnabled(!replying);
    }
    updateChatMessages();
    updatePendingToolCall();
    updateStatus(m_assistant->state());
}

// Writes behind m_messagesEnd without moving it, so the error belongs to the tail and the next
// redraw of the transcript removes it. Call it after updateChatMessages, never before.
void AISidebarView::showError(const QString &message)
{
    QTextCursor cursor(m_transcript->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("\n\n") + QString::fromUtf8("\u26A0\uFE0F") + QStringLiteral(" Error: ") + message,
                      runFormat(this, 12, false, systemRed));
    scrollTranscriptToEnd();
}

// Hands the confirmation view the call waiting in the current session, or nothing when there is no
// session.
void AISidebarView::updatePendingToolCall()
{
    const std::optional<AIChatSession> &session = m_assistant->currentSession();
    m_confirmation->showCall(session ? m_assistant->pendingToolCall(session->id) : std::nullopt);
    // isVisibleTo looks only at the widgets between the view and this sidebar, so the test also
    // holds while the sidebar itself is not on screen.
    if (m_confirmation->isVisibleTo(this)) {
        // The question is brought into view, its safe answer under the keyboard.
        QTimer::singleShot(0, this, [this] { m_scrollView->ensureWidgetVisible(m_confirmation); });
        // With the focus on Cancel, a key pressed without looking does not run the tool.
        m_confirmation->cancelButton()->setFocus();
    }
}

// ---- Sending ---------------------------------------------------------------------------------

void AISidebarView::setToolWindow(AIToolWindow *window)
{
    // Two pointers to one window: the interface to call, and the QObject behind it that
    // toolWindow() tests before it hands out the interface. A window that reports no object
    // therefore counts as none.
    m_toolWindow = window;
    m_toolWindowObject = window ? window->toolWindowObject() : nullptr;
}

AIToolWindow *AISidebarView::toolWindow() const
{
    return m_toolWindowObject ? m_toolWindow : nullptr;
}

// Reached from the Send button and from Return in the input. Return does not ask whether the
// button is enabled, so the refusal test below is what holds a message back.
void AISidebarView::sendMessage()
{
    const QString text = m_input->toPlainText().trimmed();
    if (text.isEmpty())
        return;
    // While a reply is written in this chat the engine would refuse another message: the text
    // waits in the input, and the status line says why.
    if (const std::optional<QString> refusal = m_follower->sendRefusal()) {
        m_statusLabel->setText(*refusal);
        m_statusLabel->setToolTip(*refusal);
        return;
    }
    // Stored before the sending, so a message that fails can be fetched back with Up.
    addToHistory(text);
    m_input->clear();
    // The first message of a chat creates its session.
    if (!m_assistant->currentSession())
        m_assistant->newSession();
    // The reply is drawn from the chat's turn; the stream only asks for the streamed path.
    QFuture<AIMessage> sent = m_assistant->sendMessage(text, [](const QString &) {}, toolWindow());
    HandBack::whenFinished(this, sent, [this](QFuture<AIMessage> finished) {
        // The future has finished when this runs, so describe() does not wait.
        const QString failure = describe(finished);
        if (failure.isEmpty())
            return;
        logFailure(failure, QStringLiteral("Sending chat message"));
        // The order matters: this call clears the tail of the transcript, so the error line has to
        // come last to stay visible.
        updateChatMessages();
        updateStatus(m_assistant->state());
        showError(failure);
    });
}

void AISidebarView::stopReply()
{
    if (const std::optional<AIChatSession> &session = m_assistant->currentSession())
        m_assistant->cancelReply(session->id);
}

// The chat is emptied by starting a new session, not by deleting messages from the old one. The
// redraw then finds another session and starts from an empty document.
void AISidebarView::clearChat()
{
    m_assistant->newSession();
    updateChatMessages();
}

void AISidebarView::openModelSettings()
{
    emit modelSettingsRequested();
}

// Sends like sendMessage, but leaves a draft in the input and the history of typed messages
// untouched.
void AISidebarView::sendQuickPrompt(const QString &prompt)
{
    // A quick action's reply reaches the transcript through the session; failures are dropped
    // (the status line shows a failed generation).
    if (const std::optional<QString> refusal = m_follower->sendRefusal()) {
        m_statusLabel->setText(*refusal);
        m_statusLabel->setToolTip(*refusal);
        return;
    }
    if (!m_assistant->currentSession())
        m_assistant->newSession();
    m_assistant->sendMessage(prompt, {}, toolWindow());
}

void AISidebarView::quickActionGitStatus() { sendQuickPrompt(QStringLiteral("What's the current git status?")); }
void AISidebarView::quickActionCommitHelp() { sendQuickPrompt(QStringLiteral("Help me write a commit message for my staged changes")); }
void AISidebarView::quickActionShortcuts() { sendQuickPrompt(QStringLiteral("Show me the keyboard shortcuts")); }

// Finds the workflow by its name, so one that was renamed counts as missing and leads to the
// prompt.
void AISidebarView::quickActionRelease()
{
    const QString name = QStringLiteral("Release Automation");
    if (const std::optional<Workflow> release = m_store->findWorkflow(name)) {
        emit runWorkflowRequested(*release);
        return;
    }
    // Deleted by the user: the button says so instead of doing nothing.
    QPointer<AISidebarView> self(this);
    // The prompt may be answered after the sidebar is gone, hence the guarded pointer, which is
    // tested before the signal is sent.
    MissingWorkflowPrompt::present(name, *m_store, this, [self](const Workflow &restored) {
        if (self)
            emit self->runWorkflowRequested(restored);
    });
}

// ---- Workflows -------------------------------------------------------------------------------

void AISidebarView::reloadWorkflows()
{
    // Row i of the list shows m_workflows.at(i), and the row methods rely on it. Both are
    // therefore replaced together here.
    m_workflows = m_store->workflows();
    // Row numbers may mean other workflows now, so the next click on any row opens it.
    m_editedRow = -1;
    // Clearing and filling the list would otherwise send selection and current-row signals for
    // rows that are only being rebuilt.
    const QSignalBlocker blocker(m_workflowsTable);
    m_workflowsTable->clear();
    for (int row = 0; row < m_workflows.size(); ++row) {
        const Workflow &workflow = m_workflows.at(row);
        auto *item = new QListWidgetItem(m_workflowsTable);
        // Only the height of 36 counts here; the cell gets its width from the list's layout.
        item->setSizeHint(QSize(0, 36));
        auto *cell = new WorkflowSidebarCell;
        cell->setName(workflow.name);
        cell->categoryBadge()->setText(toText(workflow.category));
        // The button holds its own copy of the workflow, so it does not depend on row numbers.
        connect(cell, &WorkflowSidebarCell::runRequested, this, [this, workflow] { emit runWorkflowRequested(workflow); });
        // The list takes ownership of the cell, and the clear() of the next reload deletes it.
        m_workflowsTable->setItemWidget(item, cell);
    }
}

// The range test also covers the -1 that the context menu passes for a click beside the rows.
void AISidebarView::runWorkflowAt(int row)
{
    if (row >= 0 && row < m_workflows.size())
        emit runWorkflowRequested(m_workflows.at(row));
}

void AISidebarView::editWorkflowAt(int row)
{
    if (row >= 0 && row < m_workflows.size())
        emit editWorkflowRequested(m_workflows.at(row));
}

// Asks first and deletes in the answer. The list is not touched here: it is rebuilt when the store
// reports workflowsChanged.
void AISidebarView::deleteWorkflowAt(int row)
{
    if (row < 0 || row >= m_workflows.size())
        return;
    // A copy, because the answer comes later and the row may hold another workflow by then.
    const Workflow workflow = m_workflows.at(row);
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Style::Warning;
    alert.title = QStringLiteral("Delete Workflow?");
    alert.message = QStringLiteral("Are you sure you want to delete \"%1\"? This cannot be undone.").arg(workflow.name);
    // The order gives the indexes: 0 is Delete and 1 is Cancel. Both defaultButton and the test of
    // the response depend on it.
    alert.buttons = {QStringLiteral("Delete"), QStringLiteral("Cancel")};
    alert.defaultButton = 1; // Return never deletes
    alert.parentWindow = window();
    QPointer<AISidebarView> self(this);
    AlertPresenter::shared().present(alert, [self, workflow](const AlertPresenter::Response &response) {
        if (!self || response.buttonIndex != 0)
            return;
        try {
            self->m_store->remove(workflow);
        } catch (const std::exception &error) {
            // A failed deletion is written to the log and shows no second alert.
            logFailure(describeError(error), QStringLiteral("Deleting workflow"));
        }
    });
}

// Uses the same signal as editing. Nothing is added to the store here; the new workflow is just
// handed to whoever opens the editor.
void AISidebarView::createNewWorkflow()
{
    emit editWorkflowRequested(Workflow::make());
}

// ---- Keys and history ------------------------------------------------------------------------

void AISidebarView::fitInputHeight()
{
    // A plain text layout measures its height in lines, wrapped lines included.
    const qreal lines = std::max<qreal>(1, m_input->document()->documentLayout()->documentSize().height());
    const QMargins margins = m_input->contentsMargins();
    // With a line spacing of 15, a document margin of 4, a frame of 1 and no other margins, one
    // line wants 15 + 8 + 2 = 25 and gets 32, three want 55 and get it, and six want 100 and get
    // 80, beyond which the input scrolls.
    const int wanted = int(std::ceil(lines * m_input->fontMetrics().lineSpacing() + 2 * m_input->document()->documentMargin()))
                       + margins.top() + margins.bottom() + 2 * m_input->frameWidth();
    m_input->setFixedHeight(std::clamp(wanted, 32, 80));
}

// Serves three kinds of watched widgets: the chat input, the quick action buttons and the viewport
// of the workflow list. Returning true keeps a key from the editor. The resize branches do not
// return, so those events still reach their widgets.
bool AISidebarView::eventFilter(QObject *watched, QEvent *event)
{
    // A new height brings another Resize, but fitting to a height the input already has changes
    // nothing, so this comes to rest.
    if (watched == m_input && event->type() == QEvent::Resize)
        fitInputHeight(); // the lines wrap anew
    if (event->type() == QEvent::Resize) {
        if (auto *button = qobject_cast<QPushButton *>(watched); button && m_quickActionButtons.contains(button)) {
            // Room for the text: the button less its icon, the padding and the frame.
            const int room = button->width() - button->iconSize().width() - 6 - 16;
            // Built from the accessible name, not from the visible text, which may be cut already;
            // this way a wider button gets its letters back.
            button->setText(button->fontMetrics().elidedText(QStringLiteral("  ") + button->accessibleName(), Qt::ElideRight, room));
        }
    }
    // The null test is needed because the quick action buttons get this filter before the list is
    // created.
    if (m_workflowsTable && watched == m_workflowsTable->viewport() && event->type() == QEvent::Resize) {
        // Once the resize is through: the rows' width comes from the list's layout.
        QMetaObject::invokeMethod(m_workflowsTable, [list = m_workflowsTable] { list->doItemsLayout(); }, Qt::QueuedConnection);
    }
    if (watched == m_input && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (key->modifiers() & Qt::ShiftModifier)
                return false; // a line break
            sendMessage();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // Arrows with Shift, Ctrl or the like stay with the editor, for selecting for example.
            // The keypad flag is let through, as it only tells where the key sits.
            if (key->modifiers() & ~Qt::KeypadModifier)
                return false;
            // The history is stepped through only from the first line (Up) or the last (Down):
            // inside a draft of several lines the arrows move the caret.
            QTextCursor probe = m_input->textCursor();
            const bool up = key->key() == Qt::Key_Up;
            // The probe is a copy, so the visible caret does not move. movePosition returns true
            // when there is a line to go to, and then the key is left to the editor.
            if (probe.movePosition(up ? QTextCursor::Up : QTextCursor::Down))
                return false;
            if (up)
                navigateHistoryUp();
            else
                navigateHistoryDown();
            return true;
        }
        case Qt::Key_Escape:
            // Stops the reply, or answers a waiting call with Cancel.
            if (m_follower->isReplying()) {
                stopReply();
                return true;
            }
            // With no reply to stop, Escape goes on to the editor as usual.
            return false;
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// A message equal to the last one is not stored again: sending a, b, b, a leaves a, b, a. One
// entry at most is added per call, so removing one is enough to keep the limit.
void AISidebarView::addToHistory(const QString &text)
{
    if (m_commandHistory.isEmpty() || m_commandHistory.last() != text)
        m_commandHistory.append(text);
    if (m_commandHistory.size() > maxHistorySize)
        m_commandHistory.removeFirst();
    // -1 means that no entry is being shown and the input holds the user's own draft.
    m_historyIndex = -1;
    m_currentInput.clear();
}

// Puts the caret at the end, so after a recalled text of several lines Down steps on at once,
// while Up first climbs through its lines.
void AISidebarView::setInputText(const QString &text)
{
    m_input->setPlainText(text);
    QTextCursor cursor = m_input->textCursor();
    cursor.movePosition(QTextCursor::End);
    m_input->setTextCursor(cursor);
}

// m_historyIndex counts back from the newest entry. With a, b, c stored, Up shows c (index 0),
// then b (1), then a (2), and stays there.
void AISidebarView::navigateHistoryUp()
{
    if (m_commandHistory.isEmpty())
        return;
    // The draft is saved only on leaving it. Changes made to a recalled entry are not kept when
    // stepping on.
    if (m_historyIndex == -1)
        m_currentInput = m_input->toPlainText();
    if (m_historyIndex >= m_commandHistory.size() - 1)
        return;
    ++m_historyIndex;
    setInputText(m_commandHistory.at(m_commandHistory.size() - 1 - m_historyIndex));
}

// The way back: with a, b, c stored and b shown (index 1), Down shows c (0), then the saved draft
// (-1), and after that does nothing.
void AISidebarView::navigateHistoryDown()
{
    if (m_historyIndex < 0)
        return;
    --m_historyIndex;
    setInputText(m_historyIndex == -1 ? m_currentInput : m_commandHistory.at(m_commandHistory.size() - 1 - m_historyIndex));
}
