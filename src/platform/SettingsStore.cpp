#include "platform/SettingsStore.h"

#include "platform/AppPaths.h"
#include "platform/StandardOutput.h"

#include <QFile>
#include <QMutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SettingsStore {

namespace {

QMutex reporterLock;
std::function<void(const QString &)> &writeFailureReporter()
{
    static std::function<void(const QString &)> reporter;
    return reporter;
}

// QSettings replaces the file through a temporary that takes over the mode of the file it
// replaces; a file that exists 0600 before the first write therefore stays 0600.
void makePrivateFile(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat info {};
    if (::stat(name.constData(), &info) == 0) {
        if (S_ISREG(info.st_mode) && (info.st_mode & 07777) != 0600)
            ::chmod(name.constData(), 0600);
        return;
    }
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0)
        ::close(fd);
}

} // namespace

void commit(QSettings &settings, const QString &change)
{
    settings.sync();
    if (settings.status() != QSettings::AccessError)
        return;
    const QString line = QStringLiteral("Failed to save settings: %1 cannot be written; %2 was not saved and the "
                                        "file keeps its earlier values")
                             .arg(settings.fileName(), change);
    StandardOutput::printLine(line);
    std::function<void(const QString &)> reporter;
    {
        QMutexLocker locker(&reporterLock);
        reporter = writeFailureReporter();
    }
    if (reporter)
        reporter(line);
}

QString filePath()
{
    // Spelled out on every call so a changed XDG_CONFIG_HOME (as in tests) is honoured.
    return AppPaths::configHome() + QStringLiteral("/Velmora/Velmora.conf");
}

std::unique_ptr<QSettings> open()
{
    const QString path = filePath();
    AppPaths::makePrivateFolder(AppPaths::configHome() + QStringLiteral("/Velmora"));
    makePrivateFile(path);
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

void setWriteFailureReporter(std::function<void(const QString &line)> reporter)
{
    QMutexLocker locker(&reporterLock);
    writeFailureReporter() = std::move(reporter);
}

bool contains(const QString &key) { return open()->contains(key); }

QVariant value(const QString &key, const QVariant &fallback) { return open()->value(key, fallback); }

void setValue(const QString &key, const QVariant &value)
{
    auto settings = open();
    settings->setValue(key, value);
    commit(*settings, QStringLiteral("the value of \"%1\"").arg(key));
}

void remove(const QString &key)
{
    auto settings = open();
    settings->remove(key);
    commit(*settings, QStringLiteral("the removal of \"%1\"").arg(key));
}

void clear()
{
    auto settings = open();
    settings->clear();
    commit(*settings, QStringLiteral("the reset of all settings"));
}

bool boolValue(const QString &key, bool fallback)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("no") || text.isEmpty())
        return false;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok && number != 0.0;
}

double doubleValue(const QString &key, double fallback)
{
    const QVariant v = value(key);
    if (!v.isValid())
        return fallback;
    const QString text = v.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("yes"))
        return 1.0;
    bool ok = false;
    const double number = text.toDouble(&ok);
    return ok ? number : 0.0;
}

std::optional<QJsonDocument> jsonValue(const QString &key, QString *error)
{
    const QVariant stored = value(key);
    if (!stored.isValid())
        return std::nullopt;
    const QByteArray data = stored.typeId() == QMetaType::QByteArray ? stored.toByteArray() : stored.toString().toUtf8();
    QJsonParseError parseError;
    QJsonDocument document = QJsonDocument::fromJson(data, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (error)
            *error = QStringLiteral("The data is not valid JSON: %1 at offset %2")
                         .arg(parseError.errorString())
                         .arg(parseError.offset);
        return std::nullopt;
    }
    return document;
}

} // namespace SettingsStore
