// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/CaseImageViewerModel.h"
#include "app/images/CaseImageSlots.h"

#include <QJsonArray>

#include <algorithm>

namespace {

qint64 IntegerOf(const QJsonValue& value)
{
    if (value.isDouble())
        return qint64(value.toDouble());
    if (value.isString())
        return value.toString().trimmed().toLongLong();
    if (value.isBool())
        return value.toBool() ? 1 : 0;
    return 0;
}

} // namespace

void QvCaseImage::UnmashallFromDictionary(const QJsonObject& o)
{
    isDefault = (IntegerOf(o.value("isDefault")) & 0xff) != 0;
    itemCode = IntegerOf(o.value("itemCode"));
    itemName = caseimageslots::TextOf(o.value("itemName"));
    bigImageURL = caseimageslots::TextOf(o.value("itemValue"));
    thumbnailImageURL = caseimageslots::TextOf(o.value("itemValueAbbr"));
    matchID = IntegerOf(o.value("matchId"));
    planID = IntegerOf(o.value("planId"));
}

namespace caseimageviewer {

QList<QvCaseImage> PhotosFromReply(const QJsonValue& reply)
{
    QList<QvCaseImage> photos;
    for (const QJsonValue& element : reply.toObject().value("data").toArray()) {
        if (!element.isObject())
            continue;
        QvCaseImage photo;
        photo.UnmashallFromDictionary(element.toObject());
        photos.append(photo);
    }
    std::stable_sort(photos.begin(), photos.end(),
                     [](const QvCaseImage& a, const QvCaseImage& b) { return a.itemCode < b.itemCode; });
    return photos;
}

QJsonObject RequestParameters(const QJsonObject& callerParameters)
{
    QJsonObject parameters = callerParameters;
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
    return {180, 190.0 * count};
}

double ScaleFactor(double delta)
{
    return delta > 0 ? 1.1 : 0.9;
}

QRectF ZoomedFrame(const QRectF& frame, double factor, const QRectF& visible)
{
    return {frame.topLeft(), QSizeF(std::max(factor * frame.width(), visible.width()),
                                     std::max(factor * frame.height(), visible.height()))};
}

} // namespace caseimageviewer
