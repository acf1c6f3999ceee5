#pragma once

#include <QMetaType>
#include <QString>

// One supported terminal application. `bundleIdentifier` is its desktop-entry id; `path` is
// where it was found (its desktop entry or its program on PATH), empty in the fixed table.
struct TerminalApp {
    QString id; // short stable key, stored in the settings
    QString name;
    QString bundleIdentifier;
    QString path;

    bool operator==(const TerminalApp &other) const = default;
};

Q_DECLARE_METATYPE(TerminalApp)
