#pragma once

#include "assistant/AIMessage.h"

#include <QWidget>

class AIAssistantManager;
class QLabel;
class QLineEdit;
class QListWidget;
class QScrollArea;
class QTimer;
class QToolButton;
class ToolCallConfirmationView;

// The stand-alone assistant window: a status line naming who answers, quick actions, the
// transcript as bubbles and an input line. It makes sure a session exists and, when no model is
// ready or loading, has the canned provider answer (and says so).
//
// Return sends; Escape stops a reply, or closes the window when none runs; Ctrl+W closes it.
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
    const QList<AIMessage> &messages() const { return m_messages; }

    void sendMessage();
    void sendText(const QString &text);
    void quickActionTapped(int index);
    void startNewChat();
    void showSettings();

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setupModelStatusView(QWidget *root);
    void setupQuickActions(QWidget *root);
    void setupMessagesTable(QWidget *root);
    void setupInputArea(QWidget *root);
    void loadSessionMessages();
    void reloadTable();
    void replaceLastRow(bool scroll);
    QWidget *makeMessageBubble(const AIMessage &message);
    void updateStreamingReply(const QString &replySoFar);
    void drawStreamingReply();
    void finishReply(const AIMessage &message);
    void showReplyError(const QString &description);
    void showReadyStatus();
    void updatePendingToolCall();

    AIAssistantManager *m_assistant;
    QList<AIMessage> m_messages;
    QLabel *m_statusLabel = nullptr;
    QLineEdit *m_input = nullptr;
    QToolButton *m_sendButton = nullptr;
    QListWidget *m_messagesTable = nullptr;
    QList<QToolButton *> m_quickActionButtons;
    QScrollArea *m_quickActionsView = nullptr;
    ToolCallConfirmationView *m_confirmation = nullptr;
    QTimer *m_redrawTimer = nullptr;
    QString m_pendingReply;
    bool m_replying = false;
};
