#pragma once

#include <QLatin1String>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

class PaneSplitView;
class PaneViewController;
class QWidget;

// What a main window keeps across launches: its frame, the divider between its two panes and
// each pane's folder. All main windows share the keys, so the window saved last wins.
// Each value is read on its own: one that is missing or unusable is skipped, the others apply.
struct WindowState {
    std::optional<QRect> frame;
    // The first (left or top) pane's length along the split.
    std::optional<double> splitViewLeftWidth;
    std::optional<QString> leftPaneDirectory;
    std::optional<QString> rightPaneDirectory;
};

class WindowStateStore
{
public:
    static constexpr QLatin1String frameKey{"MainWindowFrame"};
    static constexpr QLatin1String splitViewLeftWidthKey{"SplitViewLeftWidth"};
    static constexpr QLatin1String leftPaneDirectoryKey{"LeftPaneDirectory"};
    static constexpr QLatin1String rightPaneDirectoryKey{"RightPaneDirectory"};

    // The stored values that are usable: a frame with a positive size, a divider greater than
    // zero, folder paths that are not empty. Whether the folders still exist is the caller's
    // question, asked when it restores them.
    static WindowState load();
    // Writes the values that are present; absent ones leave their keys as they are.
    static void save(const WindowState &state);

    // A main window's state now: its frame (the normal one while maximised or full screen),
    // the divider while both panes show, and the folder of each pane that shows a local one.
    static WindowState capture(const QWidget &window, const PaneSplitView *split, const PaneViewController *left,
                               const PaneViewController *right);
    // Shows a stored folder in `pane` when it is an existing absolute folder, else the pane's
    // first folder; the folder is looked at off the GUI thread.
    static void restoreFolder(PaneViewController &pane, const std::optional<QString> &path);

    // "{{x, y}, {width, height}}", in screen coordinates with the origin at the top left.
    static QString frameText(const QRect &frame);
    // The frame of frameText's form; none when the text does not parse or the frame has no area.
    static std::optional<QRect> parseFrame(const QString &text);
    // `frame` moved, and shrunk where needed, to lie wholly on the screen it overlaps most
    // (`screens` are their available areas, the primary screen first; the primary one when it
    // overlaps none). Unchanged when there are no screens.
    static QRect fitToScreens(const QRect &frame, const QList<QRect> &screens);
    // Where a new window goes when `previous` is the newest open one: a step right and down of
    // it, so that neither hides the other; back at the screen's top left corner (plus a step)
    // when the step would leave the screen.
    static QRect cascadedFrame(const QRect &previous, const QList<QRect> &screens);
    static constexpr int CascadeStep = 28;
    // The available areas of the connected screens, the primary screen first.
    static QList<QRect> availableScreenAreas();
};
