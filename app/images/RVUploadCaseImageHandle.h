// SPDX-License-Identifier: GPL-3.0-or-later
// Sends one picture of a case with a 170 x 170 thumbnail as one multipart form
// ("oneFile", "twoFile", "oneFormJson") and reports the file record the service
// answers with. The upload window uploads slot by slot through uploadItem; the case
// list's picture "FilePost" through uploadFile. Each upload is sent at once; replies
// arrive on the GUI thread. GUI thread only.
#pragma once

#include "app/service/RVFileModel.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVNetworkClient.h"

#include <QImage>
#include <QJsonObject>
#include <QJsonValue>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>

#include <functional>
#include <mutex>
#include <optional>

class RVProgressIndicator;

class RVUploadCaseImageHandle : public QObject {
    Q_OBJECT
public:
    using ItemCallBack = std::function<void(qint64 bizId, const QString& resourceFileId, bool ok)>;
    using Result = std::function<void(std::optional<RVFileModel> record, bool ok)>;
    // The chosen photo as its slot shows it (turned as its EXIF says, smaller when Qt
    // cannot decode it at once, null when it cannot be shown), once it was read and is
    // about to be sent: the caller need not decode it again. tooLarge says a null one is
    // null for its size alone.
    using Decoded = std::function<void(const QImage& shown, bool tooLarge)>;

    explicit RVUploadCaseImageHandle(QObject* parent = nullptr) : QObject(parent) {}

    QString bizId;   // the business id uploadItem sends; replaced by the first one adopted
    QString nwBizId; // null until an id was adopted
    QString uploadUrl;
    QPointer<RVProgressIndicator> indicator; // held for a caller; never shown here

    // Each upload is an exchange of the work given (RVWork): it takes the work's flag as
    // its cancel flag, its answer does not come once the work has been ended, and the
    // caller finishes the work.
    //
    // Uploads under uploadUrl and bizId with no replaced file; names base1.EXT and
    // base2.EXT (the file's extension as it is). The first success whose record has a
    // non-zero business id sets nwBizId and bizId. The callback gets the record's
    // business id and resource id, or (0, "", false); it runs also when the handler
    // has gone (the adoption is then skipped).
    void uploadItem(const RVWork& work, const QString& file, const QString& fileName1, const QString& fileName2,
                    qint64 fileType, qint64 sortNum, ItemCallBack callBack, Decoded decoded = {});
    // The full upload with no replaced file (-1).
    int uploadFile(const RVWork& work, const QString& file, const QString& fileName1, const QString& fileName2,
                   const QString& url, const QString& bizId, qint64 bizType, qint64 sortNum, Result result);
    // Names from the file: its last component, and the part before the first "." +
    // "-small." + the extension.
    int uploadFile(const RVWork& work, const QString& file, const QString& url, const QString& bizId,
                   qint64 updateBusiId, qint64 bizType, qint64 sortNum, Result result);
    // Reads, checks and decodes the file once, on a worker (such decodes take turns, one
    // at a time in the process: DecodeTurn), then on the GUI thread hands decoded the
    // picture, writes the thumbnail under fileName2 into a folder of the upload's own in
    // the temporary folder, gone once the upload has ended or was dropped at a quit (the
    // form goes without "twoFile" when it cannot be written), posts, and later calls
    // result once with the last file record of a 2xx "status" (none when "data" is empty)
    // and true, or none and false. A file that is not a whole picture
    // (platform::ReadWholePicture), or one past platform::kPictureBytesLimit, is not sent:
    // result gets none and false. A work ended
    // meanwhile hears nothing. Returns 0 at once.
    int uploadFile(const RVWork& work, const QString& file, const QString& url, const QString& fileName1,
                   const QString& fileName2, const QString& bizId, qint64 updateBusiId, qint64 bizType,
                   qint64 sortNum, Result result, Decoded decoded = {});
    // What those decodes take turns by (each holds a photo's pixels: a 50 MP one shown
    // smaller is 50 MB); a test holds it to see a decode wait.
    static std::mutex& DecodeTurn();

    // The picture encoded by the target's extension (quality 100), written atomically.
    [[nodiscard]] static bool saveImage(const QImage& image, const QString& path);
    static const char* imageFileTypeWithURL(const QString& path); // foundation::ImageFileType

    // The synchronisation root from the case list's stored record while it is a
    // folder; otherwise the folder panel: a first choice is stored, a choice made
    // because the stored folder went away is used this time only. None when cancelled.
    std::optional<QString> getdirectory();
    // Where that record is kept (tests point it elsewhere; empty restores the default).
    static void SetSyncStoreFolder(const QString& folder);

    // The pieces, for tests.
    static QPair<QString, QString> ItemNames(const QString& file, const QString& base1, const QString& base2);
    static QPair<QString, QString> FileNames(const QString& file);
    static QJsonObject OneFormJson(const QString& bizId, qint64 bizType, qint64 sortNum, qint64 updateBusiId);
    // The 170 x 170 thumbnail, stretched; blank (transparent) for a null picture.
    static QImage Thumbnail(const QImage& picture);
    // The last record of a successful reply; *ok tells success.
    static std::optional<RVFileModel> ReplyRecord(const QJsonValue& reply, bool* ok);

private:
    static void Post(const RVWork& work, const QString& file, const QString& url, const QString& fileName1,
                     const QString& fileName2, const QJsonObject& params, const QString& temp,
                     const QImage& thumbnailPicture, Result result);
};
