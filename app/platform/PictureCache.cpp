// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PictureCache.h"

#include "app/platform/Dispatch.h"
#include "app/platform/Folders.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PrivateFiles.h"

#include <QCoreApplication>
#include <QColorSpace>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <csetjmp>
#include <cstring>
#include <vector>

#include <png.h>

namespace platform {
namespace {

qsizetype CostOf(const QImage& image)
{
    // What it holds beside its pixels counts as well: its texts (a JPEG's comments, say)
    // and its colour space's profile.
    qint64 bytes = image.sizeInBytes() + image.colorSpace().iccProfile().size();
    for (const QString& key : image.textKeys())
        bytes += 2 * (key.size() + image.text(key).size());
    // QCache counts in whole units: kibibytes keep large pictures within int range.
    return std::max<qsizetype>(1, bytes / 1024);
}

[[noreturn]] void PngFailed(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void PngQuiet(png_structp, png_const_charp) {}

void PngWrite(png_structp png, png_bytep data, png_size_t size)
{
    auto* device = static_cast<QIODevice*>(png_get_io_ptr(png));
    if (device->write(reinterpret_cast<const char*>(data), qint64(size)) != qint64(size))
        png_error(png, "write");
}

void PngFlush(png_structp) {}

// An encode as plain data: libpng leaves by longjmp on an error, and a jump past an
// object with a destructor is undefined, so nothing of C++ lives where it may jump.
struct PngEncode {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    bool alpha = false;
    QIODevice* device = nullptr;
    unsigned char* row = nullptr; // width x 3 or 4 bytes
    // Fills row y; false stops the encode.
    bool (*fill)(void* source, png_uint_32 y, unsigned char* row) = nullptr;
    void* source = nullptr;
};

// The rows as a PNG into the device; false when stopped or refused, or a write failed.
bool EncodePng(const PngEncode& encode)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngQuiet);
    if (png == nullptr)
        return false;
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, encode.device, PngWrite, PngFlush);
    png_set_IHDR(png, info, encode.width, encode.height, 8, encode.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (png_uint_32 y = 0; y < encode.height; ++y) {
        if (!encode.fill(encode.source, y, encode.row))
            png_error(png, "stopped");
        png_write_row(png, encode.row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

struct RowSource {
    const QImage* picture;
    const std::atomic_bool* stop;
    bool alpha;
    std::size_t bytes;
};

// Row y of the picture as the PNG holds it, 8 bits a channel; false once stopped.
bool FillRow(void* source, png_uint_32 y, unsigned char* row)
{
    const auto& from = *static_cast<const RowSource*>(source);
    if (from.stop->load())
        return false;
    const QImage one = from.picture->copy(0, int(y), from.picture->width(), 1)
                           .convertToFormat(from.alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    std::memcpy(row, one.constScanLine(0), from.bytes);
    return true;
}

// The picture as a PNG, encoded row by row into device; stop is asked before each row
// and ends the encode at once (Qt's writer, stopped by a failing write, leaves its row
// buffer behind). False when stopped, refused or a write failed.
bool WritePng(const QImage& picture, QIODevice& device, const std::atomic_bool& stop)
{
    if (picture.isNull())
        return false;
    const bool alpha = picture.hasAlphaChannel();
    std::vector<unsigned char> row(std::size_t(picture.width()) * (alpha ? 4 : 3));
    RowSource source{&picture, &stop, alpha, row.size()};
    PngEncode encode;
    encode.width = png_uint_32(picture.width());
    encode.height = png_uint_32(picture.height());
    encode.alpha = alpha;
    encode.device = &device;
    encode.row = row.data();
    encode.fill = FillRow;
    encode.source = &source;
    return EncodePng(encode);
}

} // namespace

PictureCache& PictureCache::Shared()
{
    static PictureCache* cache = new PictureCache([] {
        const QString own = PrivateFolder(CachesFolder(), QStringLiteral("Rivela"));
        return own.isEmpty() ? QString() : own + QStringLiteral("/pictures");
    }());
    return *cache;
}

PictureCache::PictureCache(QString folder, qint64 memoryLimitBytes)
{
    if (!folder.isEmpty()) {
        const QFileInfo info(QDir::cleanPath(folder));
        m_parent = info.absolutePath();
        m_name = info.fileName();
    }
    m_memory.setMaxCost(std::max<qint64>(1, memoryLimitBytes / 1024));
}

PictureCache::~PictureCache()
{
    QObject::disconnect(m_quit);
    EndCopies();
    WaitForCopies();
}

QString PictureCache::Folder() const
{
    return m_parent.isEmpty() || m_name.isEmpty() ? QString() : PrivateFolder(m_parent, m_name);
}

QString PictureCache::PathOf(const QString& folder, const QString& key) const
{
    if (folder.isEmpty())
        return {};
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Md5).toHex();
    return QDir(folder).filePath(QString::fromLatin1(hash) + QStringLiteral(".png"));
}

std::optional<QImage> PictureCache::Picture(const QString& key)
{
    {
        std::lock_guard lock(m_mutex);
        if (const QImage* held = m_memory.object(key))
            return *held;
        // The disk still holds the picture the one on its way replaces.
        if (m_copies.contains(key))
            return std::nullopt;
    }
    // Read and decoded outside the lock: a large picture takes a while, and the copies
    // on their way wait for the lock to be placed.
    const QImage fromDisk = WholePicture(ReadPrivateFile(PathOf(Folder(), key), kPictureBytesLimit));
    if (fromDisk.isNull())
        return std::nullopt;
    std::lock_guard lock(m_mutex);
    if (const QImage* held = m_memory.object(key))
        return *held;
    if (m_copies.contains(key))
        return std::nullopt;
    m_memory.insert(key, new QImage(fromDisk), CostOf(fromDisk));
    return fromDisk;
}

std::optional<QImage> PictureCache::Held(const QString& key)
{
    std::lock_guard lock(m_mutex);
    if (const QImage* held = m_memory.object(key))
        return *held;
    return std::nullopt;
}

PictureCache::Copy PictureCache::KeepLocked(const QString& key, const QImage& picture)
{
    m_memory.insert(key, new QImage(picture), CostOf(picture));
    DropLocked(key);
    // The disk holds no older picture than memory: a copy that is never placed (a full
    // disk, the quit, the process killed) leaves none that memory letting the newer go
    // would show.
    if (const QString path = PathOf(Folder(), key); !path.isEmpty())
        QFile::remove(path);
    Copy copy;
    copy.id = ++m_lastCopy;
    m_copies.insert(key, copy);
    return copy;
}

void PictureCache::DropLocked(const QString& key)
{
    const auto it = m_copies.find(key);
    if (it == m_copies.end())
        return;
    it->dropped->store(true);
    m_copies.erase(it);
}

bool PictureCache::WriteCopy(const QString& key, const QImage& picture, const Copy& copy)
{
    bool placed = false;
    const QString folder = copy.dropped->load() ? QString() : Folder();
    if (!folder.isEmpty()) {
        PrivateFileWriter file(PathOf(folder, key));
        // Encoded beside its place without the lock, stopping once the copy is dropped;
        // placed under the lock, only while it is still the newest of its key.
        if (file.IsOpen() && WritePng(picture, file.Device(), *copy.dropped)) {
            std::lock_guard lock(m_mutex);
            placed = !copy.dropped->load() && file.Place();
        }
    }
    std::lock_guard lock(m_mutex);
    if (const auto it = m_copies.constFind(key); it != m_copies.constEnd() && it->id == copy.id)
        m_copies.erase(it);
    return placed;
}

bool PictureCache::Store(const QString& key, const QImage& picture)
{
    if (picture.isNull())
        return false;
    Copy copy;
    {
        std::lock_guard lock(m_mutex);
        copy = KeepLocked(key, picture);
    }
    return WriteCopy(key, picture, copy);
}

void PictureCache::StoreLater(const QString& key, const QImage& picture)
{
    if (picture.isNull())
        return;
    Copy copy;
    {
        std::lock_guard lock(m_mutex);
        copy = KeepLocked(key, picture);
        ++m_running;
        // A copy still encoding as the program ends would be cut off mid-file.
        QCoreApplication* app = QCoreApplication::instance();
        if (app && m_quitHooked != app) {
            QObject::disconnect(m_quit);
            m_quitHooked = app;
            m_quit = QObject::connect(app, &QCoreApplication::aboutToQuit, app, [this] { EndCopies(); },
                                      Qt::DirectConnection);
        }
    }
    AsyncGlobal([this, key, picture, copy] {
        WriteCopy(key, picture, copy);
        CopyEnded();
    });
}

void PictureCache::CopyEnded()
{
    {
        std::lock_guard lock(m_mutex);
        --m_running;
    }
    m_copiesEnded.notify_all();
}

void PictureCache::EndCopies()
{
    std::lock_guard lock(m_mutex);
    for (const Copy& copy : std::as_const(m_copies))
        copy.dropped->store(true);
    m_copies.clear();
}

bool PictureCache::WaitForCopies(std::optional<std::chrono::milliseconds> timeout)
{
    std::unique_lock lock(m_mutex);
    const auto none = [this] { return m_running == 0; };
    if (!timeout) {
        m_copiesEnded.wait(lock, none);
        return true;
    }
    return m_copiesEnded.wait_for(lock, *timeout, none);
}

void PictureCache::Remove(const QString& key)
{
    std::lock_guard lock(m_mutex);
    m_memory.remove(key);
    DropLocked(key);
    if (const QString path = PathOf(Folder(), key); !path.isEmpty())
        QFile::remove(path);
}

void PictureCache::ClearMemory()
{
    std::lock_guard lock(m_mutex);
    m_memory.clear();
}

void PictureCache::ClearDisk()
{
    std::lock_guard lock(m_mutex);
    for (const Copy& copy : std::as_const(m_copies))
        copy.dropped->store(true);
    m_copies.clear();
    const QString folder = Folder();
    if (folder.isEmpty())
        return;
    // With the staged files a write cut off by the process's end left behind.
    QDir dir(folder);
    const QStringList filters{QStringLiteral("*.png"), StagedFilesFilter(QStringLiteral("*.png"))};
    for (const QString& name : dir.entryList(filters, QDir::Files | QDir::Hidden))
        dir.remove(name);
}

} // namespace platform
