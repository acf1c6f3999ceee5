#pragma once

#include "platform/ui/ToolDialog.h"

class QLabel;
class QSplitter;

// The frame the stash, tag, submodule and credential windows share: a 60-point header holding
// the window's action buttons, a content of tables (a list beside the details of its selected
// row in a split view, or tabs of tables), and a 28-point footer with the status line and a
// spinner at its trailing end. Work is counted: the spinner turns while any piece runs, and the
// window re-enables its actions through `workChanged()` when the last one ends.
class RepositoryToolWindow : public ToolDialog
{
    Q_OBJECT
public:
    explicit RepositoryToolWindow(QWidget *parent = nullptr);

    int headerHeight() const override { return 60; }
    int footerHeight() const override { return 28; }

    // True while a piece of work runs (the actions are disabled meanwhile).
    bool isBusy() const { return m_busy > 0; }
    QSplitter *splitView() const { return m_splitView; }
    QLabel *statusLabel() const { return m_statusLabel; }
    QWidget *progressIndicator() const { return m_progressIndicator; }

protected:
    // The content as a split view, edge to edge (made once).
    QSplitter *makeContentSplitView();
    // The footer: the status line in the secondary colour, then the spinner.
    void setupStatusFooter();
    // One more piece of work: `status` (unless empty) shows in the footer, the spinner turns.
    void beginWork(const QString &status = QString());
    // A piece of work ended; the spinner stops with the last one.
    void endWork();
    // Work began or ended: the window enables or disables its actions.
    virtual void workChanged() {}
    // Whether the spinner turns: while work runs, or while anything else the window counts does.
    virtual bool showsProgress() const { return isBusy(); }
    // Shows or hides the spinner as `showsProgress()` says.
    void updateProgressIndicator();

private:
    int m_busy = 0;
    QSplitter *m_splitView = nullptr;
    QLabel *m_statusLabel = nullptr;
    QWidget *m_progressIndicator = nullptr;
};
