#pragma once

// The tabs of the sidebar container; the position is the tab index and the stored value.
enum class SidebarMode { files = 0, locations = 1, ai = 2 };
