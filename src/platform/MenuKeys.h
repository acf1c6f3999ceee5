#pragma once

#include <QKeySequence>
#include <QString>

// The keys of the commands that texts elsewhere name (the canned assistant's reply about keyboard
// shortcuts). The menu bar gives its items these keys, and the texts read them from here, so a key
// changed in the menus cannot leave a text naming the old one. Keys are portable texts, as
// QKeySequence reads them ("Ctrl+Alt+K").
namespace MenuKeys {

struct Key {
    const char *action; // the command's action name
    const char *keys;
};

// The menu bar's items.
inline constexpr Key back{"navigateBack:", "Ctrl+["};
inline constexpr Key forward{"navigateForward:", "Ctrl+]"};
inline constexpr Key commit{"showGitStatus:", "Ctrl+Alt+K"}; // Git ▸ Commit...
inline constexpr Key push{"gitPush:", "Ctrl+Alt+Shift+P"};
inline constexpr Key pull{"gitPull:", "Ctrl+Shift+L"};
inline constexpr Key newTab{"newTab:", "Ctrl+T"};
inline constexpr Key closeTab{"closeTab:", "Ctrl+W"};
// The file views' own keys for what the Go menu offers without one.
inline constexpr Key enclosingFolder{"navigateUp:", "Alt+Up"};
inline constexpr Key open{"openSelectedFile:", "Enter"};

QKeySequence sequence(const Key &key);
// As the desktop writes the key for the user: "Ctrl+Alt+K".
QString text(const Key &key);

} // namespace MenuKeys
