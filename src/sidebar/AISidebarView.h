#pragma once

#include "assistant/AIAssistantState.h"
#include "workflows/Workflow.h"

#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUuid>
#include <QWidget>

class AIAssistantManager;
class AIToolWindow;
class ChatTurnFollower;
class CollapsibleSection;
class MLXModelManager;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTextBrowser;
class QTextCursor;
struct AIMessage;
class QTimer;
class QToolButton;
class ToolCallConfirmationView;
class WorkflowStore;

// The sidebar's AI tab: quick actions, the stored workflows and a chat with the assistant, each in
// a collapsible section. Running and editing workflows and opening the model settings go up as
// signals, for the window to answer.
//
// The transcript is drawn from the engine's current session and its turn, kept by the engine: a
// reply written for this chat elsewhere shows here too. New messages are appended to what is
// shown; a long one shows its first screenful with "Show all" (the whole text in a window of its
// own). A streamed reply grows in place at the end, redrawn at most about 30 times a second
// however fast the model writes. A tool call that
// changes anything waits for Run / Cancel. The tools act on the folder of the window this tab
// belongs to, read when a message is sent.
class AISidebarView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxHistorySize = 50;

    // Null arguments: the program's shared assistant, model catalogue and workflow store.
    explicit AISidebarView(AIAssistantManager *assistant = nullptr, MLXModelManager *models = nullptr,
                           WorkflowStore *store = nullptr, QWidget *parent = nullptr);
    ~AISidebarView() override;

    // The widgets, for the window and for tests.
    CollapsibleSection *quickActionsSection() const { return m_quickActionsSection; }
    CollapsibleSection *workflowsSection() const { return m_workflowsSection; }
    CollapsibleSection *chatSection() const { return m_chatSection; }
    QTextBrowser *chatMessagesTextView() const { return m_transcript; }
    QPlainTextEdit *chatInputTextView() const { return m_input; }
    QPushButton *chatSendButton() const { return m_sendButton; }
    QLabel *chatStatusLabel() const { return m_statusLabel; }
    QListWidget *workflowsTableView() const { return m_workflowsTable; }
    const QList<QPushButton *> &quickActionButtons() const { return m_quickActionButtons; }
    ToolCallConfirmationView *toolConfirmation() const { return m_confirmation; }
    const QStringList &commandHistory() const { return m_commandHistory; }

    // The window whose active folder this tab's messages act on.
    void setToolWindow(AIToolWindow *window);
    AIToolWindow *toolWindow() const;

    void sendMessage();
    void clearChat();
    void openModelSettings();
    void reloadWorkflows();
    void updateChatMessages();
    // Stops the reply being written, keeping what arrived.
    void stopReply();

    // Quick actions.
    void quickActionGitStatus();
    void quickActionCommitHelp();
    void quickActionRelease();
    void quickActionShortcuts();
    void createNewWorkflow();
    void runWorkflowAt(int row);
    void editWorkflowAt(int row);
    void deleteWorkflowAt(int row);

signals:
    // A workflow's row, its Run button or the Release quick action asked to run it.
    void runWorkflowRequested(const Workflow &workflow);
    // A workflow's row was opened for editing, or "+ New Workflow" asked for a new one.
    void editWorkflowRequested(const Workflow &workflow);
    void modelSettingsRequested();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupUI();
    QWidget *setupQuickActionsSection();
    QWidget *setupWorkflowsSection();
    QWidget *setupChatSection();
    void setupBindings();
    void loadInitialState();
    void autoLoadModel();
    void updateStatus(const AIAssistantState &state);
    void sendQuickPrompt(const QString &prompt);
    void drawStreamingReply();
    void updateTurn();
    void insertMessage(QTextCursor &cursor, const AIMessage &message);
    void showWholeMessage(const QString &text);
    void showError(const QString &message);
    void updatePendingToolCall();
    void addToHistory(const QString &text);
    void navigateHistoryUp();
    void navigateHistoryDown();
    void setInputText(const QString &text);
    void fitInputHeight();
    void scrollTranscriptToEnd();

    AIAssistantManager *m_assistant;
    MLXModelManager *m_models;
    WorkflowStore *m_store;
    QList<Workflow> m_workflows; // the rows shown
    int m_editedRow = -1;        // the row last opened for editing

    QScrollArea *m_scrollView = nullptr;
    CollapsibleSection *m_quickActionsSection = nullptr;
    CollapsibleSection *m_workflowsSection = nullptr;
    CollapsibleSection *m_chatSection = nullptr;
    QList<QPushButton *> m_quickActionButtons;
    QListWidget *m_workflowsTable = nullptr;
    QTextBrowser *m_transcript = nullptr;
    QPlainTextEdit *m_input = nullptr;
    QPushButton *m_sendButton = nullptr;
    QLabel *m_statusLabel = nullptr;
    ToolCallConfirmationView *m_confirmation = nullptr;

    ChatTurnFollower *m_follower = nullptr;
    // What the transcript shows: the session, its messages in order, and where they end (the
    // reply in progress follows).
    QUuid m_shownSession;
    QList<QUuid> m_shownMessages;
    int m_messagesEnd = 0;
    QPointer<QObject> m_toolWindowObject;
    AIToolWindow *m_toolWindow = nullptr;
    bool m_autoLoadStarted = false;

    QStringList m_commandHistory;
    int m_historyIndex = -1;
    QString m_currentInput;
};
