#pragma once

#include <QStringList>

// velmora-bench preview-stall FILE [source]
// Shows FILE in the preview's text view (300 by 600), Markdown rendered unless "source" is given,
// as the preview pane does, and keeps the event loop running until the view is idle. Prints the
// longest time the GUI thread did not get to its events, in milliseconds, on stdout; the time
// until the text was on screen on stderr. Returns the exit status.
int runPreviewStallBench(const QStringList &args);
