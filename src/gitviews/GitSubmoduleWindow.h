#pragma once

#include "git/GitRepository.h"
#include "git/GitSubmodule.h"
#include "gitviews/RepositoryToolWindow.h"

#include <QList>
#include <QPointer>

#include <functional>

class QLabel;
class QPushButton;
class QSplitter;
class QTableWidget;
class QToolButton;

// The "Submodule Manager" window of one repository: its submodules with their state (not
// initialised, changed, up to date), the details of the selected one, and initialise, update,
// add, synchronise and remove. Every read and change runs away from the GUI thread; while one
// runs the actions are disabled. The list is read again after each change, also when another
// window changes a submodule.
class GitSubmoduleWindow : public RepositoryToolWindow
{
    Q_OBJECT
public:
    using DismissHandler = std::function<void()>;
    enum class State { notInitialized, changed, upToDate };

    explicit GitSubmoduleWindow(QWidget *parent = nullptr);

    // Opens a further window for `repository`, centred over `parentWindow`'s window.
    // `onDismiss` runs when the window is dismissed with Escape (not with its title-bar close
    // button). The window owns itself; the pointer is for the caller's information only.
    static GitSubmoduleWindow *showWindow(const GitRepositoryPtr &repository,
                                          QWidget *parentWindow = nullptr, DismissHandler onDismiss = {});

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    GitRepositoryPtr repository() const { return m_repository; }
    void setParentWindow(QWidget *window) { m_parentWindow = window; }
    void setOnDismiss(DismissHandler handler) { m_onDismiss = std::move(handler); }

    const QList<GitSubmodule> &submodules() const { return m_submodules; }

    QTableWidget *submoduleTableView() const { return m_submoduleTableView; }
    QToolButton *addButton() const { return m_addButton; }
    QToolButton *initAllButton() const { return m_initAllButton; }
    QToolButton *updateAllButton() const { return m_updateAllButton; }
    QToolButton *syncButton() const { return m_syncButton; }
    QToolButton *refreshButton() const { return m_refreshButton; }
    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *pathLabel() const { return m_pathLabel; }
    QLabel *urlLabel() const { return m_urlLabel; }
    QLabel *commitLabel() const { return m_commitLabel; }
    QLabel *statusIndicator() const { return m_statusIndicator; }
    QLabel *statusTextLabel() const { return m_statusTextLabel; }
    QPushButton *initializeButton() const { return m_initializeButton; }
    QPushButton *updateButton() const { return m_updateButton; }
    QPushButton *removeButton() const { return m_removeButton; }

    QString dialogTitle() const override { return QStringLiteral("Submodule Manager"); }
    QSize preferredSize() const override { return {800, 550}; }
    QList<QWidget *> makeHeaderControls() override;
    void dismissDialog() override;

    void loadSubmodules();
    void refresh() { loadSubmodules(); }
    void initializeAllSubmodules();
    void updateAllSubmodules();
    void syncSubmodules();
    void addSubmodule();
    void initializeSelectedSubmodule();
    void updateSelectedSubmodule();
    void removeSelectedSubmodule();

    static State state(const GitSubmodule &submodule);
    // The submodule's path relative to the working folder (its folder name when that cannot be
    // read).
    QString displayedPath(const GitSubmodule &submodule) const;

protected:
    void setupContent() override;

private:
    void setupSplitView();
    QWidget *makeDetailArea(QWidget *parent);
    void reloadTable();
    void showProgress(const QString &text);
    void stopProgress();
    void workChanged() override;
    void updateStatusLabel();
    void updateHeaderButtons();
    void updateDetailView();
    void clearDetailView();
    void showSubmoduleError(const QString &message);
    void handleOperationSuccess();
    void handleOperationError(const QString &description);
    // Runs a change in the background; success reloads the list unless `onSuccess` is given.
    // A callback: the window's own next step, chosen per call, not a report to its owner.
    void runOperation(const QString &progress, std::function<void(const GitRepository &)> work,
                      std::function<void()> onSuccess = {});
    int selectedRow() const;

    GitRepositoryPtr m_repository;
    QList<GitSubmodule> m_submodules;
    QPointer<QWidget> m_parentWindow;
    DismissHandler m_onDismiss;
    quint64 m_loadGeneration = 0;

    QTableWidget *m_submoduleTableView = nullptr;
    QToolButton *m_addButton = nullptr;
    QToolButton *m_initAllButton = nullptr;
    QToolButton *m_updateAllButton = nullptr;
    QToolButton *m_syncButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QWidget *m_detailContainer = nullptr;
    QLabel *m_nameLabel = nullptr;
    QLabel *m_pathLabel = nullptr;
    QLabel *m_urlLabel = nullptr;
    QLabel *m_commitLabel = nullptr;
    QLabel *m_statusIndicator = nullptr;
    QLabel *m_statusTextLabel = nullptr;
    QPushButton *m_initializeButton = nullptr;
    QPushButton *m_updateButton = nullptr;
    QPushButton *m_removeButton = nullptr;
};
