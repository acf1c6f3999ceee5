#include "shell/AppConfig.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QXmlStreamReader>

// Q_INIT_RESOURCE may not be used inside a namespace.
static void initProgramResources()
{
    Q_INIT_RESOURCE(resources);
}

const QString AppConfig::ResourcePath = QStringLiteral(":/AppConfig.plist");
const QString AppConfig::DefaultDisplayName = QStringLiteral("Quintara");
const QString AppConfig::DefaultAuthorName = QStringLiteral("The Velmora Developers");

namespace {

// Declared ahead because dictionaries and arrays read their members through it, and it calls them
// back for nested ones.
std::optional<QVariant> readValue(QXmlStreamReader &xml);

// Reader is on a <dict> start; leaves it on the matching end.
std::optional<QVariant> readDict(QXmlStreamReader &xml)
{
    QVariantMap map;
    // The loop ends both at the closing tag and on a parse error, so the error check after it is
    // what tells a complete dictionary from a truncated one.
    while (xml.readNextStartElement()) {
        if (xml.name() != QLatin1String("key"))
            return std::nullopt;
        const QString key = xml.readElementText();
        // After the key's text the reader stands on its end tag, and the next start element has to
        // be the value. A last key without a value meets the closing dict tag here and fails.
        if (xml.hasError() || !xml.readNextStartElement())
            return std::nullopt;
        auto value = readValue(xml);
        if (!value)
            return std::nullopt;
        // A repeated key replaces the earlier value, so the last one wins.
        map.insert(key, *value);
    }
    if (xml.hasError())
        return std::nullopt;
    return QVariant(map);
}

// Same contract as readDict: starts on the array's start element and leaves the reader on its end.
// An empty array gives an empty list, not a failure.
std::optional<QVariant> readArray(QXmlStreamReader &xml)
{
    QVariantList list;
    while (xml.readNextStartElement()) {
        auto value = readValue(xml);
        if (!value)
            return std::nullopt;
        list.append(*value);
    }
    if (xml.hasError())
        return std::nullopt;
    return QVariant(list);
}

// Reader is on the value's start element; leaves it on the value's end element.
std::optional<QVariant> readValue(QXmlStreamReader &xml)
{
    const QStringView name = xml.name();
    if (name == QLatin1String("dict"))
        return readDict(xml);
    if (name == QLatin1String("array"))
        return readArray(xml);
    if (name == QLatin1String("true") || name == QLatin1String("false")) {
        const bool value = name == QLatin1String("true");
        // Moves on to the end tag, as callers expect; the result was taken from the name before
        // the reader advanced.
        xml.skipCurrentElement();
        return xml.hasError() ? std::nullopt : std::optional<QVariant>(value);
    }

    // The name is a view into the reader's own data, so it is copied before reading the text moves
    // the reader on.
    const QString kind = name.toString();
    const QString text = xml.readElementText();
    // readElementText raises an error on a child element, so markup inside a scalar is rejected
    // here too.
    if (xml.hasError())
        return std::nullopt;
    if (kind == QLatin1String("string"))
        return QVariant(text);
    if (kind == QLatin1String("integer")) {
        bool ok = false;
        // Surrounding whitespace is accepted, so " 42 " gives 42, while "4x", empty text or a
        // number beyond 64 bits fails the document.
        const qlonglong value = text.trimmed().toLongLong(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (kind == QLatin1String("real")) {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        return ok ? std::optional<QVariant>(value) : std::nullopt;
    }
    if (kind == QLatin1String("date")) {
        const QDateTime value = QDateTime::fromString(text.trimmed(), Qt::ISODate);
        return value.isValid() ? std::optional<QVariant>(value) : std::nullopt;
    }
    // The decoder skips characters outside the Base64 alphabet, so line breaks and indentation do
    // no harm, and this branch does not fail.
    if (kind == QLatin1String("data"))
        return QVariant(QByteArray::fromBase64(text.toLatin1()));
    return std::nullopt;
}

// The value under `key` when it is text, else nothing.
std::optional<QString> textValue(const QVariantMap &map, const QString &key)
{
    const auto it = map.constFind(key);
    if (it == map.constEnd() || it->typeId() != QMetaType::QString)
        return std::nullopt;
    return it->toString();
}

QString currentYear()
{
    return QString::number(QDate::currentDate().year());
}

} // namespace

void AppConfig::ensureResources()
{
    // A static local is initialised once, even with concurrent callers, so repeated calls register
    // the resources a single time.
    static const bool registered = [] {
        initProgramResources();
        return true;
    }();
    (void)registered;
}

std::optional<QVariantMap> AppConfig::readDictionary(const QString &path)
{
    // Must come before the open, since a path starting with ":/" is found only among registered
    // resources.
    ensureResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;

    QXmlStreamReader xml(&file);
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("plist"))
        return std::nullopt;
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("dict"))
        return std::nullopt;
    const auto root = readDict(xml);
    if (!root)
        return std::nullopt;
    // Nothing but the closing </plist> may follow.
    if (xml.readNextStartElement() || xml.hasError())
        return std::nullopt;
    return root->toMap();
}

void AppConfig::applyBundleVersion(const QString &infoPath)
{
    const std::optional<QVariantMap> info = readDictionary(infoPath);
    const QVariantMap values = info.value_or(QVariantMap());
    // An unreadable file or missing key sets an empty version, overwriting any earlier one. This
    // setter is static and works before an application object exists; the build number below needs
    // the instance.
    QCoreApplication::setApplicationVersion(textValue(values, QStringLiteral("CFBundleShortVersionString")).value_or(QString()));
    if (QCoreApplication *app = QCoreApplication::instance()) {
        const std::optional<QString> build = textValue(values, QStringLiteral("CFBundleVersion"));
        // Setting an invalid variant removes the dynamic property, so no build number from an
        // earlier call lingers.
        app->setProperty("buildNumber", build ? QVariant(*build) : QVariant());
    }
}

AppConfig AppConfig::load()
{
    return load(ResourcePath);
}

AppConfig AppConfig::load(const QString &path)
{
    AppConfig config;
    const auto dictionary = readDictionary(path);
    // The default author is used only when the file as a whole can't be read. If it is readable
    // but lacks the author or holder, those stay empty, and only the display name still gets its
    // default.
    if (!dictionary) {
        config.appDisplayName = DefaultDisplayName;
        config.authorName = DefaultAuthorName;
        config.copyrightHolder = DefaultAuthorName;
        config.copyrightYear = currentYear();
        return config;
    }
    config.appDisplayName = textValue(*dictionary, QStringLiteral("AppDisplayName")).value_or(DefaultDisplayName);
    config.authorName = textValue(*dictionary, QStringLiteral("AuthorName")).value_or(QString());
    config.copyrightHolder = textValue(*dictionary, QStringLiteral("CopyrightHolder")).value_or(QString());
    config.copyrightYear = textValue(*dictionary, QStringLiteral("CopyrightYear")).value_or(QString());
    // Covers both a missing year and one present but empty.
    if (config.copyrightYear.isEmpty())
        config.copyrightYear = currentYear();
    return config;
}
