// SPDX-License-Identifier: GPL-3.0-or-later
// The photo slots of the case-photo upload window: the slot record, the slot template
// (three sections: photos, radiographs, other photos), the kind-to-key table of the
// case's file list, the filling of the slots from that list, sort numbers and the
// grid's sizes. Plain values; no window.
#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QSizeF>
#include <QString>
#include <QUrl>

struct RVUploadCaseImageItemModel {
    bool uploading = false;
    qint64 bizId = 0;
    QString fileName;      // upload base name, without extension
    QString smallFileName; // thumbnail base name, without extension
    QString title;
    QUrl fileUrl; // the service's picture, or the local file after an upload from the slot
    QString placeholderImageName;
    qint64 fileType = 0; // kind code, sent as the upload's business type
    QString updateBusiId;
    QString resourceFileId;
    // The slot shows the doctor's own file, uploaded from this window: the only local
    // picture a slot reads, and one the file list leaves in place.
    bool uploadedHere = false;

    // Members named like the fields fill them; absent or misshapen ones leave them empty.
    static RVUploadCaseImageItemModel fromJson(const QJsonObject& object);
};

using RVCaseImageSections = QList<QList<RVUploadCaseImageItemModel>>;

namespace caseimageslots {

inline constexpr qint64 kOthersKind = 1016;
inline constexpr int kOthersSection = 2;

// Kind code 1002..1016 to the key of the case's file list.
const QMap<qint64, QString>& MapList();

// The sections of a template text (a JSON array of arrays of slot objects); empty
// when the text is not such an array. Elements that are not objects are skipped.
RVCaseImageSections ReadTemplate(const QByteArray& json);
// The application's template, RVCaseImageListTemplate.txt in the resource folder;
// empty when it is missing or unreadable.
RVCaseImageSections LoadTemplate();
// The placeholder picture's path (resource folder, RvmImageUpload/img); empty name, empty path.
QString PlaceholderPath(const QString& name);

// Fills the slots from the file list's "data" object. Sections other than 2: a text
// under the slot's key gives the URL, and the key + "Id" member the slot's business
// id. Section 2: "picOthers" URLs go to the slot that "picOthersSortNums" names at the
// same position; null, missing, or out-of-range sort numbers are skipped. Anything
// of the wrong shape, an address the service may not name (not http(s) on a service
// host: a local file above all), and a slot uploaded here leave the slot as it was.
void ApplyFileList(RVCaseImageSections& sections, const QJsonValue& data);

// The upload's sort number: the position + 1 for the other photos' kind, else 1.
qint64 SortNum(const RVUploadCaseImageItemModel& slot, int position);
// The upload address: host + "/resourceFile/uploadFile.htm" with exactly one "/" between.
QString UploadAddress(const QString& urlServerHost);

// Four slots a row: width (grid width - 65) / 4, height width + 30.
QSizeF ItemSize(double gridWidth);
inline constexpr double kHeaderHeight = 40;
// "照片", "X光片", "其他照片"; the first two carry the red star.
QString SectionTitle(int section);
inline bool SectionStarred(int section) { return section == 0 || section == 1; }

} // namespace caseimageslots
