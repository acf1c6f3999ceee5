#include "filesystem/IconCacheManager.h"

#include "platform/MimeIcons.h"
#include "platform/SystemLog.h"

#include <QCoreApplication>

namespace {

const QString LogSubsystem = QStringLiteral("com.velmora.app");
const QString LogChannel = QStringLiteral("IconCache");
const QString AppExtension = QStringLiteral("app");

void stopPrecachingAtExit()
{
    IconCacheManager::shared().stopPrecaching();
}

} // namespace

IconCacheManager &IconCacheManager::shared()
{
    static IconCacheManager instance;
    return instance;
}

const QStringList &IconCacheManager::commonExtensions()
{
    static const QStringList extensions{
        "txt", "pdf", "doc", "docx", "xls", "xlsx", "ppt", "pptx", "rtf", "swift", "js", "ts", "py", "rb", "java",
        "c", "cpp", "h", "m", "go", "rs", "html", "css", "json", "xml", "yaml", "yml", "md", "sh", "zsh", "bash",
        "jpg", "jpeg", "png", "gif", "svg", "webp", "heic", "tiff", "bmp", "ico", "mp3", "mp4", "mov", "avi", "mkv",
        "wav", "aac", "flac", "m4a", "zip", "tar", "gz", "rar", "7z", "dmg", "iso", "csv", "sql", "db", "sqlite"};
    return extensions;
}

IconCacheManager::IconCacheManager()
    : m_pathCache(500)
{
    m_iconLoadQueue.setObjectName(QStringLiteral("com.velmora.iconload"));
    qAddPostRoutine(stopPrecachingAtExit);
    m_folderIcon = MimeIcons::folderIcon();
    precacheIcons(commonExtensions());
    SystemLog::write(LogSubsystem, LogChannel, SystemLog::Type::Info, QStringLiteral("Pre-cached common file icons"));
}

IconCacheManager::~IconCacheManager()
{
    stopPrecaching();
}

void IconCacheManager::stopPrecaching()
{
    m_closing = true;
    m_iconLoadQueue.clear();
    m_iconLoadQueue.waitForDone();
}

void IconCacheManager::precacheIcons(const QStringList &extensions)
{
    m_iconLoadQueue.start([this, extensions] {
        for (const QString &extension : extensions) {
            if (m_closing)
                return;
            const QString key = extension.toLower();
            {
                QMutexLocker lock(&m_cacheLock);
                if (m_extensionCache.contains(key))
                    continue;
            }
            const QIcon icon = MimeIcons::iconForPath(QStringLiteral("/tmp/dummy.") + key);
            QMutexLocker lock(&m_cacheLock);
            if (!m_extensionCache.contains(key))
                m_extensionCache.insert(key, icon);
        }
        SystemLog::write(LogSubsystem, LogChannel, SystemLog::Type::Debug,
                         QStringLiteral("Pre-cached icons for %1 extensions").arg(extensions.size()));
    });
}

void IconCacheManager::waitForPrecaching()
{
    m_iconLoadQueue.waitForDone();
}

bool IconCacheManager::hasCachedExtension(const QString &extension) const
{
    QMutexLocker lock(&m_cacheLock);
    return m_extensionCache.contains(extension);
}

QString IconCacheManager::extensionKey(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // A dot that starts the name, or one in a parent folder, makes no extension.
    if (dot <= slash + 1 || dot == path.size() - 1)
        return {};
    return path.mid(dot + 1).toLower();
}

QIcon IconCacheManager::icon(const QUrl &url, bool isDirectory, const std::optional<QString> &extensionOverride)
{
    return iconForPath(url.toLocalFile(), isDirectory, extensionOverride);
}

QIcon IconCacheManager::iconForPath(const QString &path, bool isDirectory,
                                    const std::optional<QString> &extensionOverride)
{
    if (isDirectory)
        return m_folderIcon;

    const QString key = extensionOverride ? extensionOverride->toLower() : extensionKey(path);
    {
        QMutexLocker lock(&m_cacheLock);
        const auto found = m_extensionCache.constFind(key);
        if (found != m_extensionCache.constEnd())
            return *found;
    }

    if (key == AppExtension) {
        {
            QMutexLocker lock(&m_pathCacheLock);
            if (const QIcon *cached = m_pathCache.object(path))
                return *cached;
        }
        const QIcon icon = MimeIcons::iconForPath(path);
        QMutexLocker lock(&m_pathCacheLock);
        if (const QIcon *raced = m_pathCache.object(path))
            return *raced;
        m_pathCache.insert(path, new QIcon(icon), 1);
        return icon;
    }

    // Callers that missed the same key together all get the icon stored first.
    const QIcon icon = MimeIcons::iconForPath(path);
    QMutexLocker lock(&m_cacheLock);
    auto stored = m_extensionCache.find(key);
    if (stored == m_extensionCache.end())
        stored = m_extensionCache.insert(key, icon);
    return *stored;
}
