#pragma once

class QAbstractButton;

// The look of the small icon-only buttons (tab bar, assistant sidebar, log viewer): flat,
// borderless, icon only. A symbolic theme icon (a shape meant to be coloured, its name ending
// in "-symbolic") is tinted with the palette's secondary text colour; any other icon is a
// picture whose colours carry its meaning and is shown as it is: filled with one colour it
// would be a blob.
void applyIconButtonStyle(QAbstractButton *button);
