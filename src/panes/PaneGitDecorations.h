#pragma once

#include "git/GitRepositoryStatus.h"
#include "panes/PaneGitSupport.h"

#include <QPointer>

#include <optional>

class QLabel;

// The Git side of a local pane as far as the Git core goes: status badges on item icons and the
// Git label of the action bar (" main [+2 ~1]"). The label's status is read off the GUI thread;
// an answer for a folder the pane has left is dropped.
class PaneGitDecorations : public PaneGitSupport
{
public:
    PaneGitDecorations();
    ~PaneGitDecorations() override;

    std::optional<QIcon> decoratedIcon(const FileItem &item) const override;
    void updateActionBar(PaneViewController &pane) override;

    // " " + branch (or "detached"), then " [+staged ~modified ?untracked]" for the counts above
    // zero; " unknown" when the repository could not be opened or read.
    static QString statusLabelText(const std::optional<GitRepositoryStatus> &status);

private:
    QLabel *label(PaneViewController &pane);

    QPointer<PaneViewController> m_pane;
    QPointer<QLabel> m_label;
    quint64 m_run = 0;
    quint64 m_observer = 0;
};
