#pragma once

#include "assistant/AIMessage.h"

#include <QPointer>
#include <QSet>
#include <QUuid>
#include <QWidget>

#include <functional>

class AIAssistantManager;
class AIToolWindow;
class ChatTurnFollower;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QTimer;
class QToolButton;
class ToolCallConfirmationView;

// The stand-alone assistant window: a status line naming who answers and the folder its tools act
// on, quick actions, the transcript as bubbles and an input line. It makes sure a session exists
// and, when no model is ready or loading, has the canned provider answer (and says so).
//
// The transcript is drawn from the engine's current session and its turn (a reply the sidebar
// writes in the same chat shows here too); new messages are appended as bubbles, a long one shows
// its first screenful with "Show all". The input has the keyboard focus whenever the window
// opens or is raised, and takes it back after a button is clicked.
//
// Return sends; Escape stops a reply (or answers a waiting call with Cancel), or closes the window
// when none runs; Ctrl+W closes it.
class AIAssistantWindow : public QWidget
{
    Q_OBJECT
public:
    // Null: the program's shared assistant.
    explicit AIAssistantWindow(AIAssistantManager *assistant = nullptr, QWidget *parent = nullptr);

    QLabel *statusLabel() const { return m_statusLabel; }
    QLineEdit *inputTextField() const { return m_input; }
    QToolButton *sendButton() const { return m_sendButton; }
    QListWidget *messagesTableView() const { return m_messagesTable; }
    const QList<QToolButton *> &quickActionButtons() const { return m_quickActionButtons; }
    ToolCallConfirmationView *toolConfirmation() const { return m_confirmation; }
    // The rows shown: the session's messages, then the reply in progress.
    QList<AIMessage> messages() const;
    QLabel *folderLabel() const { return m_folderLabel; }

    // Answers the main window whose active folder the tools act on, asked at each send.
    void setToolWindowSource(std::function<AIToolWindow *()> source);

    void sendMessage();
    void sendText(const QString &text);
    void quickActionTapped(int index);
    void startNewChat();
    void showSettings();

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupModelStatusView(QWidget *root);
    void setupQuickActions(QWidget *root);
    void setupMessagesTable(QWidget *root);
    void setupInputArea(QWidget *root);
    void loadSessionMessages();
    void reloadTable();
    void appendRow(const AIMessage &message);
    QWidget *makeMessageBubble(const AIMessage &message);
    void drawStreamingReply();
    void updateTurn();
    void showReplyError(const QString &description);
    // What the engine does for this chat: replying, or which model is ready (and which loads).
    void showStatus();
    void showReadyStatus();
    void showFolder();
    void updatePendingToolCall();
    AIToolWindow *toolWindow() const;

    AIAssistantManager *m_assistant;
    ChatTurnFollower *m_follower = nullptr;
    std::function<AIToolWindow *()> m_toolWindowSource;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_folderLabel = nullptr;
    QLineEdit *m_input = nullptr;
    QToolButton *m_sendButton = nullptr;
    QListWidget *m_messagesTable = nullptr;
    QList<QToolButton *> m_quickActionButtons;
    QScrollArea *m_quickActionsView = nullptr;
    ToolCallConfirmationView *m_confirmation = nullptr;
    // What the rows show: the session, the message of each row, and whether rows after them
    // (the reply in progress, an error) follow.
    QUuid m_shownSession;
    QList<QUuid> m_shownMessages;
    int m_trailingRows = 0;
};
