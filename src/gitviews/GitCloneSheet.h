#pragma once

#include "platform/ui/ToolDialog.h"

#include <QFuture>
#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

// Clones a repository into a new folder: the address (typed, or one of the recently cloned
// ones), the destination folder and the new folder's name, submodules optionally. git's progress
// shows in the footer while it runs. Cancel stays available during the clone and ends it: git is
// stopped and the folder it had begun is removed. The completion handler runs once, with the
// new repository's folder after "Open Repository" and with nothing after Cancel or "Close".
//
// An http address with a password in it ("https://user:password@host/...") offers to keep the
// password in the Secret Service: git gets it for the clone without it on any command line, the
// new repository's remote is the address without it, and when the box was ticked the password
// is kept for that remote once the clone succeeded, so fetch, pull and push find it there.
class GitCloneSheet : public ToolDialog
{
    Q_OBJECT
public:
    using CompletionHandler = std::function<void(const std::optional<QString> &repositoryFolder)>;

    explicit GitCloneSheet(QWidget *parent = nullptr);
    ~GitCloneSheet() override;

    // Makes the sheet, shows it on `parentWindow` (a window of its own without one) and returns
    // it; it deletes itself once closed. `destination` is the folder offered at first.
    static GitCloneSheet *present(const std::optional<QString> &destination, QWidget *parentWindow,
                                  CompletionHandler completion);

    void setPresetDestination(const std::optional<QString> &folder) { m_presetDestination = folder; }
    void setCompletionHandler(CompletionHandler handler) { m_completionHandler = std::move(handler); }

    QString dialogTitle() const override { return QStringLiteral("Clone Repository"); }
    QSize preferredSize() const override { return {500, 280}; }
    int footerHeight() const override { return 50; }
    bool showsLoadingIndicator() const override { return false; }
    void cancelDialog(QObject *sender = nullptr) override;

    QComboBox *urlComboBox() const { return m_urlComboBox; }
    QLineEdit *destinationTextField() const { return m_destinationTextField; }
    QPushButton *browseButton() const { return m_browseButton; }
    QLineEdit *nameTextField() const { return m_nameTextField; }
    QCheckBox *cloneSubmodulesCheckbox() const { return m_cloneSubmodulesCheckbox; }
    // Shown only while the address holds a password; off at first.
    QCheckBox *keepPasswordCheckbox() const { return m_keepPasswordCheckbox; }
    QWidget *progressIndicator() const { return m_progressIndicator; }
    QLabel *progressLabel() const { return m_progressLabel; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QPushButton *cloneButton() const { return m_cloneButton; }
    QPushButton *cancelActionButton() const { return m_cancelActionButton; }
    bool isCloning() const { return m_cloning; }

    // Starts the clone after checking the form, as "Clone" does.
    void performClone();
    // Ends a running clone, closes the sheet and reports no folder, as "Cancel" does.
    void cancelClone();

    // The folder name an address suggests: its last path piece without ".git"; none when empty.
    static std::optional<QString> extractRepositoryName(const QString &url);

protected:
    void setupContent() override;

private:
    void setupForm();
    void setupFooter();
    void setDefaultDestination();
    void browseDestination();
    void suggestName(const QString &url);
    bool validateInput();
    void showValidationError(const QString &text);
    void setControlsEnabled(bool enabled);
    void showStatus(const QString &text);
    // Keeps the address's password when the user asked for it, then reports success.
    void finishClone(const QString &url, const QString &folder, bool keepPassword);
    // `keepFailure`: why the password the user asked to keep could not be kept.
    void showSuccess(const QString &folder, const QString &keepFailure = {});
    void showError(const QString &text);
    // Closes the sheet and calls the completion handler, the first time only.
    void finish(const std::optional<QString> &folder);

    std::optional<QString> m_presetDestination;
    CompletionHandler m_completionHandler;
    QComboBox *m_urlComboBox = nullptr;
    QLineEdit *m_destinationTextField = nullptr;
    QPushButton *m_browseButton = nullptr;
    QLineEdit *m_nameTextField = nullptr;
    QCheckBox *m_cloneSubmodulesCheckbox = nullptr;
    QCheckBox *m_keepPasswordCheckbox = nullptr;
    QWidget *m_progressIndicator = nullptr;
    QLabel *m_progressLabel = nullptr;
    QLabel *m_statusLabel = nullptr;
    QPushButton *m_cloneButton = nullptr;
    QPushButton *m_cancelActionButton = nullptr;
    QFuture<void> m_clone;
    bool m_cloning = false;
    bool m_finished = false;
};
