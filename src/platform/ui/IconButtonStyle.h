#pragma once

class QAbstractButton;

// The look of the small icon-only buttons (tab bar, assistant sidebar, log viewer):
// flat, borderless, icon only, tinted with the palette's secondary text colour.
void applyIconButtonStyle(QAbstractButton *button);
