#!/usr/bin/env bash
# Installs the build into a throw-away prefix and checks that the desktop finds the program there:
# the binary, a desktop entry that desktop-file-validate accepts and that starts the installed
# program, and the icon the entry names.
set -euo pipefail
build=$1
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/velmora.desktop
test -x "$prefix/bin/velmora" || { echo "no program at $prefix/bin/velmora"; exit 1; }
test -f "$entry" || { echo "no desktop entry at $entry"; exit 1; }
test -f "$prefix/share/icons/hicolor/scalable/apps/velmora.svg" || { echo "no icon"; exit 1; }
desktop-file-validate "$entry"
for key in 'Name=Velmora' 'Exec=velmora' 'Icon=velmora' 'Categories=System;FileManager;Utility;' \
           'StartupWMClass=Velmora'; do
    grep -qxF "$key" "$entry" || { echo "desktop entry lacks $key"; exit 1; }
done
echo "installed and valid"
