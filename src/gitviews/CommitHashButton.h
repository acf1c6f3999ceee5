#pragma once

#include "git/GitCommit.h"

#include <QPushButton>

// The short hash of a history row as a flat button that carries its commit, so a click can open
// that commit's changes.
class CommitHashButton : public QPushButton
{
    Q_OBJECT
public:
    explicit CommitHashButton(const GitCommit &commit, QWidget *parent = nullptr);

    const GitCommit &commit() const { return m_commit; }

signals:
    void commitClicked(const GitCommit &commit);

private:
    const GitCommit m_commit;
};
