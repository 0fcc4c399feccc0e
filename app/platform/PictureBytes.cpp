// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PictureBytes.h"
#include "app/platform/JpegWalk.h"
#include "app/platform/PictureInternal.h"

#include <QFile>

#include <string_view>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace pictures {

PictureWorkCounts& WorkCounted()
{
    thread_local PictureWorkCounts counted;
    return counted;
}

bool Whole(const QByteArray& bytes, WholeFacts* facts)
{
    const Bytes b{reinterpret_cast<const unsigned char*>(bytes.constData()), std::size_t(bytes.size())};
    if (b.size == 0)
        return false;
    // A body cut inside a signature would otherwise pass as a format not checked.
    for (const std::string_view magic : {std::string_view("\xFF\xD8"), std::string_view("\x89PNG\r\n\x1A\n"),
                                         std::string_view("GIF87a"), std::string_view("GIF89a"), std::string_view("BM")})
        if (b.size < magic.size() && std::memcmp(b.data, magic.data(), b.size) == 0)
            return false;
    WholeFacts ignored;
    WholeFacts& found = facts != nullptr ? *facts : ignored;
    if (b.StartsWith("\xFF\xD8", 2)) {
        found.format = WholeFacts::Format::Jpeg;
        return JpegWhole(b.data, b.size, &found.coefficientBytes);
    }
    if (b.StartsWith("\x89PNG\r\n\x1A\n", 8)) {
        found.format = WholeFacts::Format::Png;
        return PngWhole(b);
    }
    if (b.StartsWith("GIF87a", 6) || b.StartsWith("GIF89a", 6)) {
        found.format = WholeFacts::Format::Gif;
        return GifWhole(b, &found.gif);
    }
    if (b.StartsWith("BM", 2)) {
        found.format = WholeFacts::Format::Bmp;
        return BmpWhole(b);
    }
    return true;
}

} // namespace pictures

using pictures::Whole;
using pictures::WholeFacts;

QString PictureTooLargeText()
{
    return QStringLiteral("图片过大，无法显示");
}

QByteArray PictureFileBytes(const QString& path, bool* tooLarge)
{
    if (tooLarge != nullptr)
        *tooLarge = false;
    if (path.isEmpty())
        return {};
    // Opened without waiting (a pipe would wait for a writer), then judged by what was
    // opened: only a regular file is read, never a pipe or a device.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    struct stat status {};
    QFile file;
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) ||
        !file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {};
    }
    // A file past the bound is not read into memory at all, and the read stops a byte
    // past the size the file reports: one that holds more (a /proc file reports none) is
    // refused unread, never read to its end.
    if (status.st_size > kPictureBytesLimit) {
        if (tooLarge != nullptr)
            *tooLarge = true;
        return {};
    }
    QByteArray bytes = file.read(status.st_size + 1);
    return bytes.size() == status.st_size ? bytes : QByteArray();
}

PictureWorkCounts PictureWorkForTests()
{
    return pictures::WorkCounted();
}

bool PictureBytesWhole(const QByteArray& bytes)
{
    return Whole(bytes, nullptr);
}

QImage WholePicture(const QByteArray& bytes, bool autoTransform, QSize* ownSize, bool* whole, bool* tooLarge)
{
    if (ownSize != nullptr)
        *ownSize = QSize();
    // A GIF too large to show is told so by its screen, cut or not, and is refused before
    // its frame is walked unless its wholeness is asked (a valid ownSize tells it whole).
    bool pastBound = false;
    const bool gifTooLarge = pictures::GifTooLargeToShow(bytes, &pastBound);
    if (tooLarge != nullptr)
        *tooLarge = pastBound;
    if (gifTooLarge && ownSize == nullptr && whole == nullptr)
        return {};
    WholeFacts facts;
    const bool isWhole = Whole(bytes, &facts);
    if (whole != nullptr)
        *whole = isWhole;
    if (!isWhole)
        return {};
    QImage picture = pictures::Decode(bytes, facts, autoTransform, false, ownSize, &pastBound);
    if (tooLarge != nullptr)
        *tooLarge = pastBound;
    return picture;
}

QImage ReadWholePicture(const QString& path, bool autoTransform, QSize* ownSize, bool* tooLarge)
{
    bool fileTooLarge = false, pastBound = false;
    QImage picture = WholePicture(PictureFileBytes(path, &fileTooLarge), autoTransform, ownSize, nullptr, &pastBound);
    if (tooLarge != nullptr)
        *tooLarge = fileTooLarge || pastBound;
    return picture;
}

QImage FullPicture(const QByteArray& bytes, bool autoTransform, bool* tooLarge)
{
    bool pastBound = false;
    const bool gifTooLarge = pictures::GifTooLargeToShow(bytes, &pastBound);
    if (tooLarge != nullptr)
        *tooLarge = pastBound;
    WholeFacts facts;
    if (gifTooLarge || !Whole(bytes, &facts))
        return {};
    QImage picture = pictures::Decode(bytes, facts, autoTransform, true, nullptr, &pastBound);
    if (tooLarge != nullptr)
        *tooLarge = pastBound;
    return picture;
}

QImage ReadFullPicture(const QString& path, bool autoTransform, bool* tooLarge)
{
    bool fileTooLarge = false;
    QImage picture = FullPicture(PictureFileBytes(path, &fileTooLarge), autoTransform, tooLarge);
    if (tooLarge != nullptr)
        *tooLarge = *tooLarge || fileTooLarge;
    return picture;
}

} // namespace platform
