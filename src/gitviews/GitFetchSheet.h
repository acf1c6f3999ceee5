#pragma once

#include "gitviews/GitOperationSheet.h"

#include "git/GitOperationResults.h"

class QCheckBox;

// Fetches from one remote, or from every remote one after another with a summary of the walk.
class GitFetchSheet : public GitOperationSheet
{
    Q_OBJECT
public:
    explicit GitFetchSheet(QWidget *parent = nullptr);

    QString dialogTitle() const override { return QStringLiteral("Fetch from Remote"); }
    QSize preferredSize() const override { return {400, 220}; }

    QCheckBox *allRemotesCheckbox() const { return m_allRemotesCheckbox; }
    QCheckBox *pruneCheckbox() const { return m_pruneCheckbox; }
    QCheckBox *fetchTagsCheckbox() const { return m_fetchTagsCheckbox; }
    QPushButton *fetchButton() const { return actionButton(); }

    void performAction() override;

    static void present(const GitRepositoryPtr &repository, QWidget *parentWindow, CompletionHandler completion);

protected:
    void setupContent() override;
    QString successTitle() const override { return QStringLiteral("Fetch Successful"); }
    QString failureTitle() const override { return QStringLiteral("Fetch Failed"); }
    void setControlsEnabled(bool enabled) override;

private:
    struct Walk;
    void allRemotesChanged();
    void handleResult(const FetchResult &result, const QString &remote);
    void fetchNext(std::shared_ptr<Walk> walk);
    void finishFetchAll(const QStringList &errors, qint64 total, qsizetype remoteCount);

    QCheckBox *m_allRemotesCheckbox = nullptr;
    QCheckBox *m_pruneCheckbox = nullptr;
    QCheckBox *m_fetchTagsCheckbox = nullptr;
};
