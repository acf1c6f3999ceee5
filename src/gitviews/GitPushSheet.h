#pragma once

#include "gitviews/GitOperationSheet.h"

#include "git/GitBranch.h"
#include "git/GitOperationResults.h"

#include <optional>

class QCheckBox;

// Pushes one local branch to a remote, optionally setting its upstream, following tags, or
// forcing with a lease after the user confirmed the warning.
class GitPushSheet : public GitOperationSheet
{
    Q_OBJECT
public:
    explicit GitPushSheet(QWidget *parent = nullptr);

    QString dialogTitle() const override { return QStringLiteral("Push to Remote"); }
    QSize preferredSize() const override { return {400, 260}; }

    const QList<GitBranch> &localBranches() const { return m_localBranches; }
    const std::optional<QString> &currentBranch() const { return m_currentBranch; }
    QComboBox *branchPopup() const { return m_branchPopup; }
    QCheckBox *setUpstreamCheckbox() const { return m_setUpstreamCheckbox; }
    QCheckBox *pushTagsCheckbox() const { return m_pushTagsCheckbox; }
    QCheckBox *forcePushCheckbox() const { return m_forcePushCheckbox; }
    QPushButton *pushButton() const { return actionButton(); }

    void performAction() override;

    static void present(const GitRepositoryPtr &repository, QWidget *parentWindow, CompletionHandler completion);

protected:
    void setupContent() override;
    QString successTitle() const override { return QStringLiteral("Push Successful"); }
    QString failureTitle() const override { return QStringLiteral("Push Failed"); }

private:
    // Reads the remotes, the local branches and the current branch on a worker, then shows them.
    void loadData();
    struct Form;
    static Form readForm(const GitRepositoryPtr &repository);
    void showData(const Form &form);
    void updateUpstreamCheckbox();
    void startPush(const QString &remote, const QString &branch, bool setUpstream, bool force, bool followTags);
    void handleResult(const PushResult &result, const QString &remote, const QString &branch);

    QList<GitBranch> m_localBranches;
    std::optional<QString> m_currentBranch;
    QComboBox *m_branchPopup = nullptr;
    QCheckBox *m_setUpstreamCheckbox = nullptr;
    QCheckBox *m_pushTagsCheckbox = nullptr;
    QCheckBox *m_forcePushCheckbox = nullptr;
};
