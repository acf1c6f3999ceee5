#pragma once

#include "git/GitAsync.h"
#include "git/GitRemote.h"
#include "git/GitRepository.h"
#include "platform/HandBack.h"
#include "platform/ui/ToolDialog.h"

#include <QFuture>
#include <QPointer>

#include <exception>
#include <functional>

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

// The frame the push, pull and fetch sheets share: a form of label-and-pop-up rows with check
// boxes below, a footer with spinner, status line, Cancel and the action button, the remote
// pop-up filled with "origin" preselected, the run that disables the form while git works, and
// the success and failure alerts. While a remote run is under way Cancel and Escape end it (git
// and its helpers at once) and the sheet stays, saying so; closing the sheet's window ends it too.
class GitOperationSheet : public ToolDialog
{
    Q_OBJECT
public:
    // Called with true after a change to the repository, false after Cancel.
    using CompletionHandler = std::function<void(bool changed)>;

    explicit GitOperationSheet(QWidget *parent = nullptr);

    void setRepository(const GitRepositoryPtr &repository) { m_repository = repository; }
    const GitRepositoryPtr &repository() const { return m_repository; }
    void setCompletionHandler(CompletionHandler handler) { m_completionHandler = std::move(handler); }
    const CompletionHandler &completionHandler() const { return m_completionHandler; }
    const QList<GitRemote> &remotes() const { return m_remotes; }

    QComboBox *remotePopup() const { return m_remotePopup; }
    QWidget *progressIndicator() const { return m_progressIndicator; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QPushButton *actionButton() const { return m_actionButton; }
    QPushButton *cancelActionButton() const { return m_cancelActionButton; }
    bool isRunning() const { return m_running; }
    // What the form offers is still being read (see loadForm).
    bool isLoadingForm() const { return m_loadingForm; }

    bool showsLoadingIndicator() const override { return false; }
    int footerHeight() const override { return 50; }
    void cancelDialog(QObject *sender = nullptr) override;

    // Starts the sheet's operation from the form, as the action button does.
    virtual void performAction() = 0;
    // Cancel: ends the run under way, if any; otherwise closes the sheet and reports false.
    void cancelAction();

    // The sheet's parent window, or its own window when there is none; the sheet deletes itself
    // once closed.
    static void present(GitOperationSheet *sheet, const GitRepositoryPtr &repository, QWidget *parentWindow,
                        CompletionHandler completion);

protected:
    virtual QString successTitle() const = 0;
    virtual QString failureTitle() const = 0;
    virtual void setControlsEnabled(bool enabled);

    // The form's label column and the gap between its rows, in points (70 and 12 unless set).
    void setFormMetrics(int labelWidth, int rowGap);
    // A row of the form: the label and `control` beside it, a row gap below the previous row.
    void addFormRow(const QString &label, QWidget *control);
    // A widget below the rows, `gap` points below what precedes it.
    void addFormWidget(QWidget *widget, int gap);
    // A row of the form with an empty pop-up.
    QComboBox *addRow(const QString &label);
    // The "Remote:" row; its pop-up is remotePopup().
    QComboBox *addRemoteRow();
    // A check box below the rows, `gap` points below what precedes it.
    QCheckBox *addCheckBox(const QString &title, int gap);
    void setupFooter(const QString &actionTitle);
    // Fills the remote pop-up; on failure shows the error and returns false.
    bool loadRemotes();
    // The same from a read made elsewhere: the remotes, or the failure's description.
    void showRemotes(const QList<GitRemote> &remotes);
    void showRemotesError(const QString &description);
    QString selectedRemote() const;

    // Reads what the form offers (branches, remotes, the current branch: git and libgit2 work) on
    // the thread pool, the form and the action button off and the spinner on meanwhile; Cancel
    // still closes the sheet, which drops the read. `show` gets the finished read on the GUI thread
    // after the form is back on, then formLoaded() is emitted.
    template<typename T, typename Read, typename Show>
    void loadForm(Read read, Show show)
    {
        beginLoadingForm();
        HandBack::run<T>(this, std::move(read), [this, show = std::move(show)](QFuture<T> finished) mutable {
            endLoadingForm();
            show(finished);
            emit formLoaded();
        });
    }

    // Disables the form, shows the spinner and the progress text.
    void beginRun(const QString &progressText);
    // Stops the spinner; the run is over.
    void endRun();
    // A run that talks to a remote can be ended (Cancel, Escape, closing the sheet); a local
    // change (a merge, a rebase) is left to finish rather than cut half way.
    enum class RunKind { local, remote };

    // Waits for `future` without blocking; `handle` gets the result, an error goes to showError.
    // A remote run is ended by Cancel; a sheet deleted meanwhile ends it and drops the result.
    template<typename T>
    void await(QFuture<T> future, std::function<void(const T &)> handle, RunKind kind = RunKind::local)
    {
        if (kind == RunKind::remote)
            holdRemoteRun([running = future]() mutable {
                // A future that has finished is not cancelled again (Qt 6.4 fails on that).
                if (!running.isFinished())
                    running.cancel();
            });
        whenGitRunEnds(this, std::move(future), [this, handle](QFuture<T> finished) {
            releaseRemoteRun();
            endRun();
            if (gitRunWasCancelled(finished)) {
                showCancelled();
                return;
            }
            try {
                const T result = finished.result();
                handle(result);
            } catch (const std::exception &error) {
                showError(describe(error));
            } catch (...) {
                showError(QStringLiteral("Unknown error"));
            }
        });
    }

    // Keeps the way to end the remote run just started; Cancel and Escape call it meanwhile,
    // and so does closing the sheet. A run made of several git runs holds each in turn.
    void holdRemoteRun(std::function<void()> cancel);
    // The remote run has ended: Cancel closes the sheet again once the run is over.
    void releaseRemoteRun() { m_cancelRun = nullptr; }
    // The user's own doing: said in the status line, no alert, the form back.
    void showCancelled();

    void showSuccess(const QString &text);
    void showError(const QString &text);
    void setStatus(const QString &text, const QColor &color);
    // An alert on the sheet's window (application-modal when it shows none); OK closes the sheet
    // and reports true.
    void showClosingAlert(const QString &title, const QString &text, bool warning);
    // Closes the sheet and calls the completion handler once.
    void finish(bool changed);

    static QString describe(const std::exception &error);

    void closeEvent(QCloseEvent *event) override;

signals:
    // A read started by loadForm has been shown.
    void formLoaded();

private:
    void beginLoadingForm();
    void endLoadingForm();

    QVBoxLayout *formLayout();

    GitRepositoryPtr m_repository;
    QList<GitRemote> m_remotes;
    CompletionHandler m_completionHandler;
    QComboBox *m_remotePopup = nullptr;
    QWidget *m_progressIndicator = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_actionButton = nullptr;
    QPushButton *m_cancelActionButton = nullptr;
    QVBoxLayout *m_form = nullptr;
    int m_labelWidth = 70;
    int m_rowGap = 12;
    bool m_running = false;
    std::function<void()> m_cancelRun;
    bool m_loadingForm = false;
    bool m_finished = false;

};
