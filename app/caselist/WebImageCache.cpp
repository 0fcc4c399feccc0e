// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/WebImageCache.h"

#include "app/service/RVHttpTransfer.h"
#include "app/service/RVReplyLimits.h"
#include "app/service/RVRequestManager.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/platform/Folders.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PrivateFiles.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QXmlStreamReader>

#include <sys/stat.h>

#include <utility>

namespace {

const char kHeader[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                       "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\"><plist version=\"1.0\">";

QByteArray Escaped(const QString& text)
{
    return text.toHtmlEscaped().toUtf8();
}

// The index is read at most this far: far past the index of any run's pictures.
constexpr qint64 kIndexBytesLimit = qint64(16) << 20;

// The process's cache once made; it lives for the process (a test's reset aside).
WebImageCache* g_shared = nullptr;

// A cut picture is never kept, and one kept before pictures were checked is not shown;
// a file past the picture limit is not read.
QImage ReadWholePicture(const QString& path)
{
    return platform::ReadWholePicture(path);
}

// Something is at path, a link included.
bool Exists(const QString& path)
{
    struct stat st;
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

WebImageCache& WebImageCache::shared()
{
    if (!g_shared)
        g_shared = new WebImageCache;
    return *g_shared;
}

void WebImageCache::ResetSharedForTests()
{
    delete std::exchange(g_shared, nullptr);
}

void WebImageCache::ClearShared()
{
    // Made at the quit only to clear what an earlier run left.
    if (g_shared == nullptr && FolderOf({}, false).isEmpty())
        return;
    shared().clearWebImageCache();
}

WebImageCache::WebImageCache(QString folder) : m_folder(std::move(folder))
{
    if (!initPListData())
        qWarning("create web image cache plist file failed");
    m_thread = std::thread([this] { run(); });
}

WebImageCache::~WebImageCache()
{
    safeExitThread();
    clearWebImageCache();
}

QByteArray WebImageCache::EmptyIndexText()
{
    return QByteArray(kHeader) + "<dict/></plist>";
}

QString WebImageCache::FileNameFor(const QString& url)
{
    return QvUtilityObj::md5(url) + QLatin1Char('.') + QFileInfo(url).suffix();
}

QString WebImageCache::FolderOf(const QString& folder, bool make)
{
    QString parent, name;
    if (folder.isEmpty()) {
        // Nor is the caches' own folder made for a cache that is not.
        if (!make && !Exists(platform::CachesFolder() + QStringLiteral("/Rivela")))
            return {};
        parent = QvUtilityObj::getAppCacheFolder();
        if (parent.isEmpty())
            return {};
        name = QStringLiteral("WebImageCache");
    } else {
        const QFileInfo info(QDir::cleanPath(folder));
        parent = info.absolutePath();
        name = info.fileName();
    }
    const QString path = parent + QLatin1Char('/') + name;
    if (!make && !Exists(path))
        return {};
    // The pictures a case shows are patient data: a folder only this user may enter.
    const QString own = platform::PrivateFolder(parent, name);
    if (own.isEmpty())
        qWarning("createWebCacheFolder failed err = %s", qPrintable(path));
    return own;
}

QString WebImageCache::getWebImageCacheFolder() const
{
    return FolderOf(m_folder, true);
}

QString WebImageCache::IndexPath() const
{
    const QString folder = getWebImageCacheFolder();
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/WebImageCache.plist");
}

bool WebImageCache::initPListData()
{
    const QString path = IndexPath();
    if (path.isEmpty())
        return false;
    if (!Exists(path))
        return platform::WritePrivateFile(path, EmptyIndexText());
    // Only this user's own regular file, never through a link: none reads as a broken index.
    QMap<QString, QString> index;
    QXmlStreamReader xml(platform::ReadPrivateFile(path, kIndexBytesLimit));
    QString key;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QStringLiteral("key"))
            key = xml.readElementText();
        else if (xml.name() == QStringLiteral("string") && !key.isNull())
            index.insert(std::exchange(key, QString()), xml.readElementText());
    }
    std::lock_guard lock(m_mutex);
    m_plistData = index;
    return !xml.hasError();
}

bool WebImageCache::saveData()
{
    QByteArray text = kHeader;
    {
        std::lock_guard lock(m_mutex);
        if (m_plistData.isEmpty()) {
            text += "<dict/>";
        } else {
            text += "<dict>";
            for (auto it = m_plistData.cbegin(); it != m_plistData.cend(); ++it)
                text += "<key>" + Escaped(it.key()) + "</key><string>" + Escaped(it.value()) + "</string>";
            text += "</dict>";
        }
    }
    text += "</plist>";
    const bool ok = platform::WritePrivateFile(IndexPath(), text);
    if (!ok)
        qWarning("save web cache plist date failed");
    return ok;
}

QString WebImageCache::getWebImageFilePath(const QString& url)
{
    QString name;
    {
        std::lock_guard lock(m_mutex);
        name = m_plistData.value(url);
    }
    if (name.isEmpty())
        return {};
    const QString path = getWebImageCacheFolder() + QLatin1Char('/') + name;
    const QFileInfo info(path);
    return info.exists() && !info.isDir() ? path : QString();
}

QImage WebImageCache::getWebImage(const QString& url)
{
    const QString path = getWebImageFilePath(url);
    return ReadWholePicture(path);
}

void WebImageCache::SetImage(QWidget* view, const QImage& image)
{
    if (auto* label = qobject_cast<QLabel*>(view))
        label->setPixmap(QPixmap::fromImage(image));
    else if (auto* button = qobject_cast<QAbstractButton*>(view))
        button->setIcon(QIcon(QPixmap::fromImage(image)));
}

void WebImageCache::addTask(const QString& url, QWidget* target, std::shared_ptr<WebImageCacheTaskDelegate> delegate)
{
    const QString path = getWebImageFilePath(url);
    const QImage image = ReadWholePicture(path);
    if (!image.isNull()) {
        SetImage(target, image);
        if (delegate)
            delegate->taskComplete(path);
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_arrData.push_back({url, target, std::move(delegate)});
    }
    m_semData.Signal();
}

size_t WebImageCache::pendingTasks() const
{
    std::lock_guard lock(m_mutex);
    return m_arrData.size();
}

void WebImageCache::run()
{
    const QString folder = getWebImageCacheFolder();
    for (;;) {
        (void)m_semData.Wait();
        if (m_bExit)
            break;
        WebImageCacheTask task;
        {
            std::lock_guard lock(m_mutex);
            if (m_arrData.empty())
                continue;
            task = m_arrData.front();
        }
        const QString target = folder + QLatin1Char('/') + FileNameFor(task.m_strURL);
        RVHttpRequest request;
        request.url = QUrl::fromEncoded(RVRequestManager::EscapeForQuery(task.m_strURL));
        request.namedOutside = true;
        request.timeout = std::chrono::milliseconds(60000);
        // A server that trickles never trips the idle bound: the whole exchange has the slow
        // line's bound, and a stop of the worker ends it at once.
        request.slowLineBound = true;
        request.cancelled = m_exitRequested;
        request.downloadFolder = folder;
        request.downloadCeiling = RVReplyLimit(RVReplyKind::Picture);
        RVHttpResponse response;
        if (!folder.isEmpty())
            response = RVPerformHttp(request);
        // Read once, and checked and decoded in one go here for the view (off the GUI thread).
        const bool arrived = response.ok() && !response.tempFile.isEmpty();
        const QByteArray bytes = arrived ? platform::PictureFileBytes(response.tempFile) : QByteArray();
        bool whole = false, tooLarge = false;
        // Only a picture is kept: a body that does not decode would be reported complete
        // with nothing to show, and taken for the address's picture from then on.
        const QImage picture = arrived ? platform::WholePicture(bytes, false, nullptr, &whole, &tooLarge) : QImage();
        const bool stored = !picture.isNull() && RVReplaceFile(response.tempFile, target);
        if (!stored && !response.tempFile.isEmpty())
            QFile::remove(response.tempFile);
        if (stored) {
            {
                std::lock_guard lock(m_mutex);
                m_plistData.insert(task.m_strURL, QFileInfo(target).fileName());
            }
            (void)saveData();
        }
        const QString error = stored                      ? QString()
                              : !response.error.isEmpty() ? response.error
                              : !response.ok()            ? QStringLiteral("HTTP %1").arg(response.status)
                              : !whole                    ? QStringLiteral("the picture did not arrive whole")
                              : tooLarge                  ? QStringLiteral("the picture is too large to show")
                              : picture.isNull()          ? QStringLiteral("the reply is not a picture")
                                                          : QStringLiteral("cannot keep the picture");
        // The views and delegates are told on the GUI thread; the worker does not wait for it.
        platform::AsyncOnGui([task, stored, target, picture, error] {
            if (stored) {
                SetImage(task.m_imgView, picture);
                if (task.delegate)
                    task.delegate->taskComplete(target);
            } else if (task.delegate) {
                task.delegate->taskFailed(error);
            }
        });
        std::lock_guard lock(m_mutex);
        m_arrData.pop_front();
    }
}

void WebImageCache::safeExitThread()
{
    if (!m_thread.joinable())
        return;
    m_bExit = true;
    m_exitRequested->store(true);
    m_semData.Signal();
    m_thread.join();
}

void WebImageCache::clearWebImageCache()
{
    // A cache that was never made (or is gone) is not made to be cleared.
    const QString folder = FolderOf(m_folder, false);
    QStringList names;
    {
        std::lock_guard lock(m_mutex);
        names = m_plistData.values();
        m_plistData.clear();
    }
    if (folder.isEmpty())
        return;
    for (const QString& name : names)
        if (!QFile::remove(folder + QLatin1Char('/') + name))
            qWarning("delete web image cache file failed");
    (void)saveData();
}
