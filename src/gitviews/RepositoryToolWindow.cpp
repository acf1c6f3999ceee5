#include "gitviews/RepositoryToolWindow.h"

#include "gitviews/ToolWindowSupport.h"

#include <QLabel>
#include <QSplitter>

#include <algorithm>

RepositoryToolWindow::RepositoryToolWindow(QWidget *parent) : ToolDialog(parent) {}

QSplitter *RepositoryToolWindow::makeContentSplitView()
{
    if (!m_splitView)
        m_splitView = ToolWindowSupport::makeSplitView(contentContainer());
    return m_splitView;
}

void RepositoryToolWindow::setupStatusFooter()
{
    m_progressIndicator = makeSpinner(footerView());
    m_statusLabel = ToolWindowSupport::makeStatusFooter(footerView(), m_progressIndicator);
}

void RepositoryToolWindow::beginWork(const QString &status)
{
    ++m_busy;
    if (!status.isEmpty() && m_statusLabel)
        m_statusLabel->setText(status);
    updateProgressIndicator();
    workChanged();
}

void RepositoryToolWindow::endWork()
{
    m_busy = std::max(0, m_busy - 1);
    updateProgressIndicator();
    workChanged();
}

void RepositoryToolWindow::updateProgressIndicator()
{
    if (m_progressIndicator)
        m_progressIndicator->setVisible(showsProgress());
}
