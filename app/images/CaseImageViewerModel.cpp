// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/CaseImageViewerModel.h"
#include "app/service/RVJsonValues.h"

#include <QJsonArray>

#include <algorithm>

// A missing key, or a value of another shape, gives 0 or the empty text.
void QvCaseImage::UnmashallFromDictionary(const QJsonObject& o)
{
    // Only the low byte decides: 1 and -1 give true, while 256 gives false.
    isDefault = (rvjson::Integer(o.value("isDefault")).value_or(0) & 0xff) != 0;
    itemCode = rvjson::Integer(o.value("itemCode")).value_or(0);
    itemName = rvjson::Text(o.value("itemName")).value_or(QString());
    bigImageURL = rvjson::Text(o.value("itemValue")).value_or(QString());
    thumbnailImageURL = rvjson::Text(o.value("itemValueAbbr")).value_or(QString());
    matchID = rvjson::Integer(o.value("matchId")).value_or(0);
    planID = rvjson::Integer(o.value("planId")).value_or(0);
}

namespace caseimageviewer {

QList<QvCaseImage> PhotosFromReply(const QJsonValue& reply)
{
    QList<QvCaseImage> photos;
    // A reply that is not an object, or whose "data" is not an array, becomes an empty array here,
    // so the result is an empty list.
    for (const QJsonValue& element : reply.toObject().value("data").toArray()) {
        if (!element.isObject())
            continue;
        QvCaseImage photo;
        photo.UnmashallFromDictionary(element.toObject());
        photos.append(photo);
    }
    // The stable sort keeps the reply's order among equal codes. Photos without a usable code have
    // 0 and so come before the positive ones.
    std::stable_sort(photos.begin(), photos.end(),
                     [](const QvCaseImage& a, const QvCaseImage& b) { return a.itemCode < b.itemCode; });
    return photos;
}

QJsonObject RequestParameters(const std::optional<QJsonObject>& callerParameters)
{
    // No parameters and an empty object differ: the latter still receives the three members below.
    if (!callerParameters)
        return {};
    QJsonObject parameters = *callerParameters;
    // insert replaces a member of the same name, so these values win over the caller's.
    parameters.insert("sizeType", 3);
    parameters.insert("isDynamic", 0);
    parameters.insert("itemCode", 0);
    return parameters;
}

QRectF ThumbnailFrame(int index)
{
    return {4, 190.0 * index, 180, 180};
}

QSizeF StripSize(int count)
{
    // Counts the gap of 10 after the last thumbnail too: three end at 560 in a strip of 570.
    return {180, 190.0 * count};
}

double ScaleFactor(double delta)
{
    return delta > 0 ? 1.1 : 0.9;
}

QRectF ZoomedFrame(const QRectF& frame, double factor, const QRectF& visible)
{
    // Each side is limited separately, so the proportions can change: 200 by 100 at 0.9 in a
    // visible 190 by 50 gives 190 by 90.
    return {frame.topLeft(), QSizeF(std::max(factor * frame.width(), visible.width()),
                                     std::max(factor * frame.height(), visible.height()))};
}

} // namespace caseimageviewer
