#pragma once

#include "git/DescribedError.h"
#include "git/GitAsync.h"
#include "platform/HandBack.h"
#include "platform/ui/ToolWindow.h"

#include <QColor>
#include <QDateTime>
#include <QFont>
#include <QFuture>
#include <QIcon>
#include <QPixmap>
#include <QPalette>
#include <QPointer>
#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <memory>
#include <functional>

class ToolDialog;
class QLabel;
class QSplitter;
class QTableWidget;
class QToolButton;
class QWidget;

// What the repository tool windows (blame, stash, tags, submodules, credentials) share: the
// header buttons, opening a window centred over its opener, the fixed colours they name, and
// running blocking work away from the GUI thread.
namespace ToolWindowSupport {

inline const QColor systemBlue(0, 122, 255);
inline const QColor systemGreen(52, 199, 89);
inline const QColor systemRed(255, 59, 48);
inline const QColor systemOrange(255, 149, 0);
inline const QColor systemGray(142, 142, 147);
inline const QColor systemCyan(50, 173, 230);
inline const QColor systemYellow(255, 204, 0);

// The theme's icon of that name, its symbolic form first (the header and list symbols share one
// style).
QIcon themeIcon(const QString &name);

// A borderless header button: an 18-point theme icon above a 10-point title, the title also its
// accessible name.
QToolButton *makeHeaderButton(const QString &iconName, const QString &title);

// The left-to-right split view filling `container`, edge to edge, with a one-pixel divider.
QSplitter *makeSplitView(QWidget *container);
// Once the window has its size the leading pane starts `leadingWidth` wide and the trailing one
// takes the rest; `leadingStretch` 0 keeps the leading pane's width when the window grows.
void setLeadingPaneWidth(QSplitter *splitView, int leadingWidth, int leadingStretch);
// A read-only list of whole rows, one selected at a time, `rowHeight` tall in alternating
// colours, with no grid, frame, row numbers or sideways scrolling.
void styleListTable(QTableWidget *table, int rowHeight);
// Lays out the window's footer: the secondary-coloured status line returned, then `spinner`
// (if any) at the trailing end.
QLabel *makeStatusFooter(QWidget *footer, QWidget *spinner = nullptr);

// The system's fixed-pitch font at `points`.
QFont monospacedFont(int points);
// A label in the system font at `points`, drawn in `role` (WindowText, or PlaceholderText for the
// secondary colour).
QLabel *makeLabel(const QString &text, int points, bool bold, QPalette::ColorRole role, QWidget *parent);

// The icon drawn at `size` points in one colour (its shape kept), for symbols whose colour
// carries a meaning.
QPixmap tintedPixmap(const QIcon &icon, const QColor &color, int size);

// `path` relative to the working folder: only a leading "<workingDirectory>/" is removed, so a
// path that merely contains the folder's path further in, or lies outside it, stays whole.
QString relativePath(const QString &path, const QString &workingDirectory);

// A date as "Jan 2, 2024, 3:04 AM" in the user's locale (medium date, short time).
QString mediumDateTime(const QDateTime &timestamp);

// Sets a label's text colour (the secondary text colour when `color` is invalid).
void setLabelColor(QLabel *label, const QColor &color = QColor());

// Hands the finished `future` to `done` on the GUI thread while `context` lives (see HandBack).
// A context destroyed first cancels the future: the remote run behind it ends with its window.
template<typename T, typename Done>
void whenFinished(QObject *context, QFuture<T> future, Done done)
{
    QObject::connect(context, &QObject::destroyed, [running = QFuture<T>(future)]() mutable {
        // A future that has finished is not cancelled again (Qt 6.4 fails on that).
        if (!running.isFinished())
            running.cancel();
    });
    HandBack::whenFinished(context, std::move(future), std::move(done));
}

// A flag that turns true when `context` is destroyed; made once per context, on the GUI thread.
std::shared_ptr<std::atomic<bool>> goneFlag(QObject *context);

// Runs `work` on the thread pool; `done` receives the future on the GUI thread once it has
// finished. Nothing runs when `context` is gone by then: a closed window drops late results,
// and the remote git run it was waiting for (a submodule's clone, a tag's push) is ended.
template<typename T, typename Work, typename Done>
void runInBackground(QObject *context, Work work, Done done)
{
    HandBack::run<T>(
        context,
        [gone = goneFlag(context), work = std::move(work)]() mutable {
            const GitCommandRunner::CancelScope scope([gone] { return gone->load(); }, true);
            return work();
        },
        std::move(done));
}

// The future's outcome: true with `value` set, or false with `error` holding the description.
template<typename T>
bool outcome(QFuture<T> &future, T &value, QString &error);
bool outcome(QFuture<void> &future, QString &error);

} // namespace ToolWindowSupport

template<typename T>
bool ToolWindowSupport::outcome(QFuture<T> &future, T &value, QString &error)
{
    try {
        value = future.result();
        return true;
    } catch (const std::exception &e) {
        error = describeError(e);
    } catch (...) {
        error = QStringLiteral("Unknown error");
    }
    return false;
}
