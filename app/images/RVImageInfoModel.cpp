// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/RVImageInfoModel.h"

#include <QJsonValue>

#include <array>
#include <utility>

RVImageInfoModel RVImageInfoModel::fromJson(const QJsonObject& o)
{
    RVImageInfoModel m;
    auto text = [&o](const char* key, QString& into) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString())
            into = v.toString();
        else if (v.isDouble())
            into = QString::number(v.toDouble(), 'g', 17);
    };
    if (o.contains(QLatin1String("isDefault")))
        m.isDefault = o.value(QLatin1String("isDefault")).toVariant().toBool();
    if (o.contains(QLatin1String("imageType")))
        m.imageType = o.value(QLatin1String("imageType")).toVariant().toInt();
    if (o.contains(QLatin1String("itemCode")))
        m.setItemCode(o.value(QLatin1String("itemCode")).toString());
    text("itemName", m.itemName);
    text("imageURL", m.imageURL);
    text("thumbnailImageURL", m.thumbnailImageURL);
    text("planId", m.planId);
    text("itemValue", m.imageURL);
    text("itemValueAbbr", m.thumbnailImageURL);
    return m;
}

void RVImageInfoModel::setItemCode(const QString& code)
{
    itemCode = code;
    static const std::array<std::pair<const char*, int>, 11> kTypes{{{"p1", 1}, {"p3", 2}, {"p4", 3}, {"p5", 4},
                                                                      {"p6", 5}, {"p7", 6}, {"p8", 7}, {"p9", 8},
                                                                      {"p10", 9}, {"x1", 10}, {"x2", 11}}};
    imageType = 0;
    for (const auto& [name, type] : kTypes)
        if (code == QLatin1String(name))
            imageType = type;
}
