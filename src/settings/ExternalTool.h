#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The four kinds of work handed to another application.
enum class ExternalTool { textEditor, diffTool, terminal, compressionTool };

// A well-known application for a kind: found by any of its desktop-entry ids, or by its
// program on PATH.
struct KnownApp {
    QString name;
    QStringList desktopIds; // the first is the one recorded when only the program is found
    QString executable;
};

namespace ExternalTools {

// In the order the preferences rows use.
const QList<ExternalTool> &allCases();
QString rawValue(ExternalTool tool);
std::optional<ExternalTool> fromRawValue(const QString &raw);
QString displayName(ExternalTool tool);
// In priority order.
const QList<KnownApp> &knownApps(ExternalTool tool);

} // namespace ExternalTools
