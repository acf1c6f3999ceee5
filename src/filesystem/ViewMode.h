#pragma once

// Which of the pane's three views shows the listing.
enum class ViewMode { list, icon, column };
