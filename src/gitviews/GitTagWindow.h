#pragma once

#include "git/GitRepository.h"
#include "git/GitTag.h"
#include "gitviews/RepositoryToolWindow.h"

#include <QList>
#include <QPointer>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QSplitter;
class QTableWidget;
class QTextEdit;
class QToolButton;

// The "Tag Manager" window of one repository: its tags in natural name order, filtered by name,
// the details of the selected one, and create (annotated or lightweight, at HEAD), delete (also
// on "origin"), push to "origin" and check out as a detached HEAD. Git runs away from the GUI
// thread; while the list is read or an action runs, the actions are disabled.
class GitTagWindow : public RepositoryToolWindow
{
    Q_OBJECT
public:
    using DismissHandler = std::function<void()>;

    explicit GitTagWindow(QWidget *parent = nullptr);

    // Opens a further window for `repository`, centred over `parentWindow`'s window.
    // `onDismiss` runs after a tag was checked out (the opener refreshes what shows the working
    // tree). The window owns itself; the pointer is for the caller's information only.
    static GitTagWindow *showWindow(const GitRepositoryPtr &repository, QWidget *parentWindow = nullptr,
                                    DismissHandler onDismiss = {});

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    GitRepositoryPtr repository() const { return m_repository; }
    void setParentWindow(QWidget *window) { m_parentWindow = window; }
    void setOnDismiss(DismissHandler handler) { m_onDismiss = std::move(handler); }

    const QList<GitTag> &tags() const { return m_tags; }
    const QList<GitTag> &filteredTags() const { return m_filteredTags; }

    QLineEdit *searchField() const { return m_searchField; }
    QTableWidget *tagTableView() const { return m_tagTableView; }
    QToolButton *createButton() const { return m_createButton; }
    QToolButton *pushButton() const { return m_pushButton; }
    QToolButton *checkoutButton() const { return m_checkoutButton; }
    QToolButton *deleteButton() const { return m_deleteButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QLabel *tagNameLabel() const { return m_tagNameLabel; }
    QLabel *commitHashLabel() const { return m_commitHashLabel; }
    QLabel *typeLabel() const { return m_typeLabel; }
    QLabel *taggerLabel() const { return m_taggerLabel; }
    QTextEdit *messageTextView() const { return m_messageTextView; }

    QString dialogTitle() const override { return QStringLiteral("Tag Manager"); }
    QSize preferredSize() const override { return {750, 500}; }
    QList<QWidget *> makeHeaderControls() override;

    // Reads the tags again; `then` runs after a successful read has been shown.
    void loadTags(std::function<void()> then = {});
    void refresh() { loadTags(); }
    void applyFilter();
    void createTag();
    void deleteSelectedTag();
    void pushSelectedTag();
    void checkoutSelectedTag();

    void performCreateTag(const QString &name, const std::optional<QString> &message);
    void performDeleteTag(const GitTag &tag, bool remote);
    void performPushTag(const GitTag &tag);
    void performCheckoutTag(const GitTag &tag);

    // Natural order: letters without regard to case, digit runs by value; stable.
    static void sortTags(QList<GitTag> &tags);

protected:
    void setupContent() override;

private:
    void setupSearchField();
    void setupSplitView();
    void setupDetailsPane(QWidget *pane);
    void reloadTable();
    void updateButtonStates();
    void updateStatusLabel();
    void selectionChanged();
    void showTagDetails(const std::optional<GitTag> &tag);
    std::optional<GitTag> selectedTag() const;
    void workChanged() override { updateButtonStates(); }
    void showErrorAlert(const QString &description, const QString &operation);
    void showCreateTagFailedAlert(const QString &description);
    void showMessage(const QString &title, const QString &text);

    GitRepositoryPtr m_repository;
    QList<GitTag> m_tags;
    QList<GitTag> m_filteredTags;
    QPointer<QWidget> m_parentWindow;
    DismissHandler m_onDismiss;

    QLineEdit *m_searchField = nullptr;
    QTableWidget *m_tagTableView = nullptr;
    QToolButton *m_createButton = nullptr;
    QToolButton *m_pushButton = nullptr;
    QToolButton *m_checkoutButton = nullptr;
    QToolButton *m_deleteButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QWidget *m_detailContainer = nullptr;
    QLabel *m_tagNameLabel = nullptr;
    QLabel *m_commitHashLabel = nullptr;
    QLabel *m_typeLabel = nullptr;
    QLabel *m_taggerLabel = nullptr;
    QTextEdit *m_messageTextView = nullptr;
};
