// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/PictureReplies.h"

#include "app/caselist/PageFiles.h"
#include "app/caselist/PageText.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVReplyLimits.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/foundation/StringExtensions.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/PrivateFiles.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QRegularExpression>
#include <QUrl>

namespace pictures {

QByteArray ImageData(const QImage& image, const char* type, bool compress)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, type, compress ? 90 : 100))
        bytes.clear();
    return bytes;
}

QImage Thumbnail(const QImage& image)
{
    if (image.isNull())
        return {};
    return image.scaled(150, 150, Qt::KeepAspectRatio, Qt::FastTransformation);
}

bool IsAddress(const QString& pathOrAddress)
{
    return pathOrAddress.startsWith(QLatin1String("http://")) || pathOrAddress.startsWith(QLatin1String("https://"));
}

QString FetchPictureFile(const QString& address, const std::shared_ptr<std::atomic_bool>& cancelled, bool* tooLarge,
                         const QString& into)
{
    if (tooLarge != nullptr)
        *tooLarge = false;
    const QString folder = into.isEmpty() ? QvUtilityObj::getTempFolder() : into;
    if (folder.isEmpty())
        return {};
    RVHttpRequest request;
    request.url = QUrl(address);
    request.namedOutside = true;
    request.timeout = std::chrono::milliseconds(30000);
    request.slowLineBound = true; // a trickling server ends there, a slow line that flows never does
    request.downloadFolder = folder;
    request.downloadCeiling = RVReplyLimit(RVReplyKind::Picture);
    request.cancelled = cancelled;
    const RVHttpResponse response = RVPerformHttp(request);
    if (response.ok() && !response.tempFile.isEmpty())
        return response.tempFile;
    if (!response.tempFile.isEmpty())
        QFile::remove(response.tempFile);
    if (tooLarge != nullptr)
        *tooLarge = response.error == RVReplyTooLargeMessage(request.downloadCeiling);
    return {};
}

QImage ReadPicture(const QString& pathOrAddress, const std::shared_ptr<std::atomic_bool>& cancelled, bool* tooLarge)
{
    if (!IsAddress(pathOrAddress)) {
        if (tooLarge != nullptr)
            *tooLarge = false;
        return MayUseLocalPicture(pathOrAddress) ? platform::ReadFullPicture(pathOrAddress, true, tooLarge)
                                                 : QImage();
    }
    const QString file = FetchPictureFile(pathOrAddress, cancelled, tooLarge);
    if (file.isEmpty())
        return {};
    QImage picture = platform::ReadFullPicture(file, true, tooLarge);
    QFile::remove(file);
    return picture;
}

bool WriteAtomically(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return platform::WritePrivateFile(path, bytes);
}

bool MayUseLocalPicture(const QString& path)
{
    if (path.isEmpty() || !QDir::isAbsolutePath(path) || !QFileInfo(path).isFile())
        return false;
    return platform::LiesInside(path, QvUtilityObj::getTempFolder()) ||
           platform::LiesInside(path, QvUtilityObj::getAppCacheFolder());
}

QString PageFileName(QStringView use, const QString& picture, const QString& mark, const QString& extension)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,8}$"));
    QCryptographicHash digest(QCryptographicHash::Sha256);
    digest.addData(use.toUtf8());
    digest.addData(QByteArrayView("\n", 1));
    digest.addData(picture.toUtf8());
    return QString::fromLatin1(digest.result().toHex()) + mark + QLatin1Char('.') +
           (plain.match(extension).hasMatch() ? extension : QStringLiteral("jpg"));
}

QString PageFilePath(QStringView use, const QString& picture, const QString& mark, const QString& extension)
{
    const QString folder = QvUtilityObj::getTempFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(PageFileName(use, picture, mark, extension));
}

QString EditedPicturePath(const QString& address)
{
    return PageFilePath(u"EditPic", address, {}, QFileInfo(QUrl(address).path()).suffix());
}

QString ThumbnailPath(const QString& path)
{
    return PageFilePath(u"Thumbnail", path, QStringLiteral("-small"), QFileInfo(path).suffix());
}

std::mutex& EditedPicturesTurn()
{
    static std::mutex turn;
    return turn;
}

QImage PictureToEdit(const QString& path, bool* tooLarge)
{
    std::lock_guard turn(EditedPicturesTurn());
    return platform::ReadFullPicture(path, true, tooLarge);
}

QString EmptyJsonWithTag(const QString& tag)
{
    return pagetext::Json({{"tag", tag}, {"status", "0"}, {"msg", "success"}});
}

namespace {

// The answer for the picture at path, decoded as image.
QString CombinedJson(const QString& path, const QImage& image, const QString& tag, bool isEdit,
                     const std::atomic_bool* cancelled)
{
    // Named after the picture's whole path: two pictures of one name in two folders, or
    // named alike up to their first ".", each keep their own.
    const QString thumbnailPath = ThumbnailPath(path);
    const QByteArray data = ImageData(Thumbnail(image), foundation::ImageFileType(path));
    if (thumbnailPath.isEmpty() || !pagefiles::Write(thumbnailPath, data, cancelled))
        qWarning("the thumbnail could not be written");
    QJsonObject reply{{"Thumbnail", QJsonObject{{"picPath", thumbnailPath}, {"base64", pagetext::Base64Lines(data)}}},
                      {isEdit ? "filePath" : "FilePath", path},
                      {"tag", tag},
                      {"status", "200"},
                      {"msg", "success"}};
    return pagetext::Json(reply);
}

struct Copied {
    QString target;  // null without a cache folder
    QImage picture;  // as shown; null when no copy was made
};

Copied CopyPicked(const QString& path, const std::atomic_bool* cancelled)
{
    // Without the cache folder the "copy" would be the source itself, removed below.
    const QString cache = QvUtilityObj::getAppCacheFolder();
    if (cache.isEmpty())
        return {};
    const QString target = cache + QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    // A copy left from an earlier pick of the same path goes too, so that a refused
    // picture is never answered with the old one.
    QFile::remove(target);
    const QByteArray bytes = platform::PictureFileBytes(path);
    // Turned as its EXIF says: the copy is encoded without that note, and a phone's
    // upright photo would otherwise lie on its side.
    QSize own;
    const QImage image = platform::WholePicture(bytes, true, &own);
    // One that cannot be shown is answered as no picture: no copy of it is kept either.
    if (image.isNull())
        return {target, {}};
    // One shown only smaller is kept as it is: what is shown would lose its size.
    const QByteArray copy = image.size() == own ? ImageData(image, foundation::ImageFileType(path)) : bytes;
    if (copy.isEmpty() || !pagefiles::Write(target, copy, cancelled, cache)) {
        qWarning("the picture could not be copied into the cache folder");
        QFile::remove(target);
        return {target, {}};
    }
    return {target, image};
}

} // namespace

std::optional<QString> CombinedJsonFromImage(const QString& path, const QString& tag, bool isEdit)
{
    return CombinedJsonFromPicture(path, platform::ReadWholePicture(path, true), tag, isEdit);
}

std::optional<QString> CombinedJsonFromPicture(const QString& path, const QImage& picture, const QString& tag,
                                               bool isEdit, const std::atomic_bool* cancelled)
{
    if (picture.isNull())
        return std::nullopt;
    return CombinedJson(path, picture, tag, isEdit, cancelled);
}

QString CopyToAppCache(const QString& path)
{
    return CopyPicked(path, nullptr).target;
}

QString PickedPictureAnswer(const QString& path, const QString& tag, const std::atomic_bool* cancelled)
{
    const Copied copied = CopyPicked(path, cancelled);
    return copied.picture.isNull() ? EmptyJsonWithTag(tag)
                                   : CombinedJson(copied.target, copied.picture, tag, false, cancelled);
}

std::mutex& PickedPicturesTurn()
{
    static std::mutex turn;
    return turn;
}

void AnswerPickedPictures(const QStringList& paths, const QString& tag, const std::atomic_bool& cancelled,
                          const std::function<void(const QString& answer)>& answer)
{
    std::lock_guard turn(PickedPicturesTurn());
    for (const QString& path : paths) {
        if (cancelled.load())
            return;
        answer(PickedPictureAnswer(path, tag, &cancelled));
    }
}

} // namespace pictures
