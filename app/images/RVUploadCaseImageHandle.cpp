// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/RVUploadCaseImageHandle.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/foundation/StringExtensions.h"
#include "app/platform/FilePanels.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/Folders.h"
#include "app/platform/Dispatch.h"
#include "app/platform/KeyedRecordStore.h"
#include "app/platform/PictureBytes.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVCheckedUpload.h"
#include "app/service/RVNetworkClient.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>

#include <memory>
#include <mutex>

namespace {

std::mutex g_storeMutex;
QString g_storeFolder;

QString StoreFolder()
{
    std::lock_guard lock(g_storeMutex);
    // The case list keeps the record in the same folder under the same key.
    return g_storeFolder.isEmpty() ? platform::AppDataFolder() + QStringLiteral("/org.rivela.Rivela") : g_storeFolder;
}

const QString kStoreKey = QStringLiteral("bookmarksPath");

// The integer at the start of the text, 0 when it does not start with one.
qint64 LeadingInteger(const QString& text)
{
    const QString t = text.trimmed();
    qsizetype end = 0;
    if (end < t.size() && (t[end] == QLatin1Char('-') || t[end] == QLatin1Char('+')))
        ++end;
    while (end < t.size() && t[end].isDigit())
        ++end;
    return t.left(end).toLongLong();
}

std::optional<QString> AskForFolder()
{
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelRequest::Kind::OpenFolder;
    const auto chosen = platform::RunOpenPanel(nullptr, request);
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
        return std::nullopt;
    return chosen->first();
}

} // namespace

QPair<QString, QString> RVUploadCaseImageHandle::ItemNames(const QString& file, const QString& base1,
                                                           const QString& base2)
{
    const QString extension = QStringLiteral(".%1").arg(QFileInfo(file).suffix());
    return {base1 + extension, base2 + extension};
}

QPair<QString, QString> RVUploadCaseImageHandle::FileNames(const QString& file)
{
    const QFileInfo info(file);
    const QString last = info.fileName();
    return {last, last.section(QLatin1Char('.'), 0, 0) + QStringLiteral("-small.%1").arg(info.suffix())};
}

QJsonObject RVUploadCaseImageHandle::OneFormJson(const QString& bizId, qint64 bizType, qint64 sortNum,
                                                 qint64 updateBusiId)
{
    QJsonObject form{{"bizId", LeadingInteger(bizId)}, {"bizType", bizType}};
    if (sortNum != -1)
        form.insert("sortNum", sortNum);
    if (updateBusiId != -1)
        form.insert("updateBusiId", updateBusiId);
    return form;
}

QImage RVUploadCaseImageHandle::Thumbnail(const QImage& picture)
{
    QImage thumbnail(170, 170, QImage::Format_ARGB32_Premultiplied);
    thumbnail.fill(Qt::transparent);
    if (!picture.isNull()) {
        QPainter p(&thumbnail);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(0, 0, 170, 170), picture, QRectF(picture.rect()));
    }
    return thumbnail;
}

std::optional<RVFileModel> RVUploadCaseImageHandle::ReplyRecord(const QJsonValue& reply, bool* ok)
{
    *ok = RVReplyAccepted(reply);
    if (!*ok)
        return std::nullopt;
    const auto files = RVFileModel::listFromJson(reply.toObject().value("data").toArray());
    if (files.isEmpty())
        return std::nullopt;
    return files.last();
}

const char* RVUploadCaseImageHandle::imageFileTypeWithURL(const QString& path)
{
    return foundation::ImageFileType(path);
}

bool RVUploadCaseImageHandle::saveImage(const QImage& image, const QString& path)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const char* type = imageFileTypeWithURL(path);
    // JPEG has no alpha: a blank thumbnail is white, not black.
    const QImage toWrite = qstrcmp(type, "JPEG") == 0 && image.hasAlphaChannel()
                               ? [&] {
                                     QImage flat(image.size(), QImage::Format_RGB32);
                                     flat.fill(Qt::white);
                                     QPainter(&flat).drawImage(0, 0, image);
                                     return flat;
                                 }()
                               : image;
    if (image.isNull() || !toWrite.save(&buffer, type, 100))
        return false;
    return platform::WritePrivateFile(path, bytes);
}

void RVUploadCaseImageHandle::uploadItem(const RVWork& work, const QString& file, const QString& fileName1,
                                         const QString& fileName2, qint64 fileType, qint64 sortNum,
                                         ItemCallBack callBack, Decoded decoded)
{
    const auto names = ItemNames(file, fileName1, fileName2);
    QPointer<RVUploadCaseImageHandle> self(this);
    uploadFile(work, file, uploadUrl, names.first, names.second, bizId, -1, fileType, sortNum,
               [self, callBack](std::optional<RVFileModel> record, bool ok) {
                   // A success without a record, or with a zero id, names no business:
                   // nothing is adopted from it.
                   if (ok && record && record->fileId != 0 && self && self->nwBizId.isNull()) {
                       self->nwBizId = QString::number(record->fileId);
                       self->bizId = self->nwBizId;
                   }
                   if (callBack)
                       callBack(record ? record->fileId : 0, record ? record->resourceFileId : QString(), ok);
               },
               std::move(decoded));
}

int RVUploadCaseImageHandle::uploadFile(const RVWork& work, const QString& file, const QString& fileName1,
                                        const QString& fileName2, const QString& url, const QString& bizId,
                                        qint64 bizType, qint64 sortNum, Result result)
{
    return uploadFile(work, file, url, fileName1, fileName2, bizId, -1, bizType, sortNum, std::move(result));
}

int RVUploadCaseImageHandle::uploadFile(const RVWork& work, const QString& file, const QString& url,
                                        const QString& bizId, qint64 updateBusiId, qint64 bizType, qint64 sortNum,
                                        Result result)
{
    const auto names = FileNames(file);
    return uploadFile(work, file, url, names.first, names.second, bizId, updateBusiId, bizType, sortNum,
                      std::move(result));
}

std::mutex& RVUploadCaseImageHandle::DecodeTurn()
{
    static std::mutex turn;
    return turn;
}

int RVUploadCaseImageHandle::uploadFile(const RVWork& work, const QString& file, const QString& url,
                                        const QString& fileName1, const QString& fileName2, const QString& bizId,
                                        qint64 updateBusiId, qint64 bizType, qint64 sortNum, Result result,
                                        Decoded decoded)
{
    if (!work) {
        platform::AsyncOnGui([result = std::move(result)] {
            if (result)
                result(std::nullopt, false);
        });
        return 0;
    }
    // The folder the thumbnail will lie in, as it is at the asking.
    const QString temp = QvUtilityObj::getTempFolder();
    const QJsonObject params{{"oneFormJson", OneFormJson(bizId, bizType, sortNum, updateBusiId)}};
    // The photo is read, checked and decoded once, on a worker: a large one takes seconds,
    // in which the window goes on answering (under the caller's busy cover). Only what it
    // makes goes back: the picture as shown and its thumbnail; their files are written
    // there, so that an answer that never comes (the program quit) leaves none.
    platform::AsyncGlobal([work, file, url, fileName1, fileName2, params, temp, result = std::move(result),
                           decoded = std::move(decoded)]() mutable {
        QSize own;
        QImage picture;
        QImage thumbnail;
        bool tooLarge = false;
        {
            std::lock_guard turn(DecodeTurn());
            if (!work->ended()) {
                picture = platform::ReadWholePicture(file, true, &own, &tooLarge);
                if (!picture.isNull() || own.isValid())
                    thumbnail = Thumbnail(picture);
            }
        }
        platform::AsyncOnGui([work, file, url, fileName1, fileName2, params, temp, result = std::move(result),
                              decoded = std::move(decoded), tooLarge, picture = std::move(picture),
                              thumbnail = std::move(thumbnail)]() mutable {
            if (work->ended())
                return;
            // A file that is not a whole picture (a JPEG cut short shows its missing part
            // grey) would replace the case's good picture on the service: it is never
            // sent. One too large to show is sent as it is, its thumbnail empty.
            if (thumbnail.isNull()) {
                if (result)
                    result(std::nullopt, false);
                return;
            }
            if (decoded)
                decoded(picture, tooLarge);
            Post(work, file, url, fileName1, fileName2, params, temp, thumbnail, std::move(result));
        });
    });
    return 0;
}

void RVUploadCaseImageHandle::Post(const RVWork& work, const QString& file, const QString& url,
                                   const QString& fileName1, const QString& fileName2, const QJsonObject& params,
                                   const QString& temp, const QImage& thumbnailPicture, Result result)
{
    // The thumbnail exists only to be sent. It lies in a folder of this upload's own, so
    // that two uploads under one name never write or remove each other's, and the folder
    // goes with the upload's handlers, however it ends: answered, failed, ended, or
    // dropped unanswered when the program quits.
    RVUploadFile thumbnail;
    std::shared_ptr<QTemporaryDir> folder;
    if (!temp.isEmpty() && platform::UsableFileName(fileName2)) {
        folder = std::make_shared<QTemporaryDir>(QDir(temp).filePath(QStringLiteral("upload-XXXXXX")));
        const QString path = folder->isValid() ? folder->filePath(fileName2) : QString();
        if (!path.isEmpty() && saveImage(thumbnailPicture, path))
            thumbnail = path;
        else
            folder.reset();
    }
    auto done = std::make_shared<Result>([result = std::move(result), folder](std::optional<RVFileModel> record,
                                                                               bool ok) mutable {
        folder.reset();
        if (result)
            result(std::move(record), ok);
    });
    RVNetworkClient::uploadFileWihtURL(
        work, url, fileName1, fileName2, params, RVUploadFile(file), thumbnail,
        [done](const QJsonValue& reply) {
            bool ok = false;
            auto record = ReplyRecord(reply, &ok);
            (*done)(record, ok);
        },
        // The address comes from the page: the service's hosts only, failed as any upload.
        [done](const QString&) { (*done)(std::nullopt, false); }, RVAddressFrom::Named);
}

std::optional<QString> RVUploadCaseImageHandle::getdirectory()
{
    platform::KeyedRecordStore store(StoreFolder());
    const auto record = store.Read(kStoreKey);
    const QString stored = record ? record->value(QStringLiteral("path")).toString() : QString();
    if (!stored.isEmpty() && QFileInfo(stored).isDir())
        return stored;
    const auto chosen = AskForFolder();
    if (chosen && stored.isEmpty() && !store.Write(kStoreKey, {{QStringLiteral("path"), *chosen}}))
        qWarning("the synchronisation folder could not be stored");
    return chosen;
}

void RVUploadCaseImageHandle::SetSyncStoreFolder(const QString& folder)
{
    std::lock_guard lock(g_storeMutex);
    g_storeFolder = folder;
}
