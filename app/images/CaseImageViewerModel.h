// SPDX-License-Identifier: GPL-3.0-or-later
// What the case photo viewer shows: the photos of the service's older image list,
// sorted by item code, the thumbnail strip's frames, and the wheel zoom of the large
// photo. Plain values; no window. Built but not wired: only the photo viewer reads it.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

struct QvCaseImage {
    bool isDefault = false;
    qint64 itemCode = 0;
    QString itemName;
    QString bigImageURL;       // "itemValue"
    QString thumbnailImageURL; // "itemValueAbbr"
    qint64 matchID = 0;
    qint64 planID = 0;

    // Missing members give 0 and empty text.
    void UnmashallFromDictionary(const QJsonObject& object);
};

namespace caseimageviewer {

// The photos of a reply's "data" array (other elements skipped), sorted by item code;
// none without such an array.
QList<QvCaseImage> PhotosFromReply(const QJsonValue& reply);
// The request's parameters: the caller's, with "sizeType" 3, "isDynamic" 0, "itemCode" 0;
// none at all when the caller gave none.
QJsonObject RequestParameters(const std::optional<QJsonObject>& callerParameters);

// Thumbnail i at (4, 190 i, 180, 180); the strip 180 x 190 n.
QRectF ThumbnailFrame(int index);
QSizeF StripSize(int count);

// 1.1 for a wheel step forward, 0.9 otherwise (no movement included).
double ScaleFactor(double delta);
// The origin stays; each side scales by the factor but not below the visible area's.
QRectF ZoomedFrame(const QRectF& frame, double factor, const QRectF& visible);

} // namespace caseimageviewer
