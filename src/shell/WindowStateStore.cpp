#include "shell/WindowStateStore.h"

#include "panes/PaneViewController.h"
#include "platform/SettingsStore.h"
#include "shell/PaneSplitView.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QPointer>
#include <QRegularExpression>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

std::optional<QString> folderPath(const QString &key)
{
    const QVariant value = SettingsStore::value(key);
    if (!value.isValid())
        return std::nullopt;
    const QString path = value.toString();
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

qint64 overlapArea(const QRect &a, const QRect &b)
{
    const QRect common = a.intersected(b);
    return common.isEmpty() ? 0 : qint64(common.width()) * common.height();
}

} // namespace

WindowState WindowStateStore::load()
{
    WindowState state;
    if (const QVariant frame = SettingsStore::value(frameKey); frame.isValid())
        state.frame = parseFrame(frame.toString());

    if (const QVariant width = SettingsStore::value(splitViewLeftWidthKey); width.isValid()) {
        bool ok = false;
        const double value = width.toDouble(&ok);
        if (ok && std::isfinite(value) && value > 0)
            state.splitViewLeftWidth = value;
    }
    state.leftPaneDirectory = folderPath(leftPaneDirectoryKey);
    state.rightPaneDirectory = folderPath(rightPaneDirectoryKey);
    return state;
}

void WindowStateStore::save(const WindowState &state)
{
    auto settings = SettingsStore::open();
    if (state.frame)
        settings->setValue(frameKey, frameText(*state.frame));
    if (state.splitViewLeftWidth)
        settings->setValue(splitViewLeftWidthKey, *state.splitViewLeftWidth);
    if (state.leftPaneDirectory)
        settings->setValue(leftPaneDirectoryKey, *state.leftPaneDirectory);
    if (state.rightPaneDirectory)
        settings->setValue(rightPaneDirectoryKey, *state.rightPaneDirectory);
    SettingsStore::commit(*settings, QStringLiteral("the window's state"));
}

QString WindowStateStore::frameText(const QRect &frame)
{
    return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> WindowStateStore::parseFrame(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral(
        R"(^\s*\{\s*\{\s*(-?\d+(?:\.\d+)?)\s*,\s*(-?\d+(?:\.\d+)?)\s*\}\s*,\s*\{\s*(\d+(?:\.\d+)?)\s*,\s*(\d+(?:\.\d+)?)\s*\}\s*\}\s*$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    double values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = match.captured(i + 1).toDouble(&ok);
        // Far outside any desktop: not a frame this program wrote.
        if (!ok || std::abs(values[i]) > 1e6)
            return std::nullopt;
    }
    const QRect frame(int(std::lround(values[0])), int(std::lround(values[1])), int(std::lround(values[2])),
                      int(std::lround(values[3])));
    if (frame.width() <= 0 || frame.height() <= 0)
        return std::nullopt;
    return frame;
}

QRect WindowStateStore::fitToScreens(const QRect &frame, const QList<QRect> &screens)
{
    if (screens.isEmpty())
        return frame;
    QRect screen = screens.first();
    qint64 best = 0;
    for (const QRect &candidate : screens) {
        const qint64 area = overlapArea(frame, candidate);
        if (area > best) {
            best = area;
            screen = candidate;
        }
    }
    QRect fitted(frame.topLeft(), QSize(std::min(frame.width(), screen.width()), std::min(frame.height(), screen.height())));
    fitted.moveLeft(std::clamp(fitted.left(), screen.left(), screen.right() + 1 - fitted.width()));
    fitted.moveTop(std::clamp(fitted.top(), screen.top(), screen.bottom() + 1 - fitted.height()));
    return fitted;
}

QRect WindowStateStore::cascadedFrame(const QRect &previous, const QList<QRect> &screens)
{
    const QRect stepped = previous.translated(CascadeStep, CascadeStep);
    if (screens.isEmpty() || fitToScreens(stepped, screens) == stepped)
        return stepped;
    // Off the screen's edge: a new cascade starts in the corner of the screen the window is on.
    QRect screen = screens.first();
    for (const QRect &area : screens) {
        if (area.contains(previous.center()))
            screen = area;
    }
    return fitToScreens(QRect(screen.topLeft() + QPoint(CascadeStep, CascadeStep), previous.size()), screens);
}

QList<QRect> WindowStateStore::availableScreenAreas()
{
    QList<QRect> areas;
    const QScreen *primary = QGuiApplication::primaryScreen();
    if (primary)
        areas.append(primary->availableGeometry());
    for (const QScreen *screen : QGuiApplication::screens()) {
        if (screen != primary)
            areas.append(screen->availableGeometry());
    }
    return areas;
}

WindowState WindowStateStore::capture(const QWidget &window, const PaneSplitView *split, const PaneViewController *left,
                                      const PaneViewController *right)
{
    WindowState state;
    state.frame = window.isMaximized() || window.isFullScreen() ? window.normalGeometry() : window.geometry();
    if (state.frame->isEmpty())
        state.frame.reset();
    // A single pane's length is no divider position.
    if (split && split->showsSecondPane() && split->firstPaneSize() > 0)
        state.splitViewLeftWidth = split->firstPaneSize();
    auto folderOf = [](const PaneViewController *pane) -> std::optional<QString> {
        if (!pane || !pane->currentDirectory())
            return std::nullopt;
        return pane->currentDirectory()->toLocalFile();
    };
    state.leftPaneDirectory = folderOf(left);
    state.rightPaneDirectory = folderOf(right);
    return state;
}

void WindowStateStore::restoreFolder(PaneViewController &pane, const std::optional<QString> &path)
{
    if (!path || !QDir::isAbsolutePath(*path)) {
        pane.performInitialNavigation();
        return;
    }
    // Asked off the GUI thread: the folder may lie on a mount that no longer answers, and the
    // window must still come up.
    QPointer<PaneViewController> guard(&pane);
    pane.navigateIfFolder(QFile::encodeName(*path), [guard] {
        if (guard)
            guard->performInitialNavigation();
    });
}
