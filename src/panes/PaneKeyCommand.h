#pragma once

// What a key pressed in a file pane asks for.
enum class PaneKeyCommand {
    none,
    toggleQuickLook,
    deletePermanently,
    selectAll,
    addToFavorites,
    copy,
    paste,
    cut,
    duplicate,
    goToFolder,
    openSelection,
    showIconView,
    showListView,
    showColumnView,
    rename,
    switchPaneFocus,
    moveToTrash,
    moveSelectionDown,
    moveSelectionUp,
};
