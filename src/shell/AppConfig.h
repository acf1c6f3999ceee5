#pragma once

#include <QString>
#include <QVariantMap>

#include <optional>

// Display name, author and copyright of the About card, read from the "AppConfig" property list
// compiled into the program's resources.
struct AppConfig
{
    QString appDisplayName;
    QString authorName;
    QString copyrightHolder;
    QString copyrightYear;

    static const QString ResourcePath;
    // Used when the program carries no readable configuration.
    static const QString DefaultDisplayName;
    static const QString DefaultAuthorName;

    // Reads the bundled configuration.
    static AppConfig load();
    // Reads the property list at `path` (a file or a ":/" resource).
    static AppConfig load(const QString &path);

    // The root dictionary of an XML property list; nothing when the file is missing, is not a
    // well-formed property list, or its root is not a dictionary. Strings become QString, integers
    // qlonglong, reals double, booleans bool, dates QDateTime, data QByteArray, arrays QVariantList
    // and dictionaries QVariantMap.
    static std::optional<QVariantMap> readDictionary(const QString &path);

    // The version and build number of the property list at `infoPath` (the bundled Info.plist,
    // which the About card shows) become the application's version and its "buildNumber"
    // property, where the crash reporter and the diagnostic report read them: one source for
    // every place that names the version. A missing or non-text value is left unset.
    static void applyBundleVersion(const QString &infoPath);

    // Registers the program's compiled-in resources; they live in a static library, so nothing
    // registers them otherwise. Safe to call more than once.
    static void ensureResources();
};
