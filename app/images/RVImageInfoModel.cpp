// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/RVImageInfoModel.h"

#include "app/service/RVJsonValues.h"

#include <QJsonValue>

#include <array>
#include <utility>

// Turns a JSON object into an image record; the order of reads matters, since later keys write to
// fields that earlier ones may have set.
RVImageInfoModel RVImageInfoModel::fromJson(const QJsonObject& o)
{
    RVImageInfoModel m;
    const auto value = [&o](const char* key) { return o.value(QLatin1String(key)); };
    rvjson::SetFlag(m.isDefault, value("isDefault"));
    rvjson::SetNumber(m.imageType, value("imageType"));
    // Without the key the "imageType" number stands, as setItemCode would reset it; with it the
    // code decides: imageType 7 with itemCode "p3" ends as 2.
    if (o.contains(QLatin1String("itemCode"))) {
        QString code;
        rvjson::SetText(code, value("itemCode"));
        m.setItemCode(code);
    }
    rvjson::SetText(m.itemName, value("itemName"));
    rvjson::SetText(m.imageURL, value("imageURL"));
    rvjson::SetText(m.thumbnailImageURL, value("thumbnailImageURL"));
    rvjson::SetText(m.planId, value("planId"));
    // Read after "imageURL" into the same field, so a text taken here replaces that one.
    rvjson::SetText(m.imageURL, value("itemValue"));
    rvjson::SetText(m.thumbnailImageURL, value("itemValueAbbr"));
    return m;
}

void RVImageInfoModel::setItemCode(const QString& code)
{
    itemCode = code;
    static const std::array<std::pair<const char*, int>, 11> kTypes{{{"p1", 1}, {"p3", 2}, {"p4", 3}, {"p5", 4},
                                                                      {"p6", 5}, {"p7", 6}, {"p8", 7}, {"p9", 8},
                                                                      {"p10", 9}, {"x1", 10}, {"x2", 11}}};
    // Cleared first, so an unlisted code such as "p2" or "P1" (case counts) doesn't keep the
    // previous type.
    imageType = 0;
    for (const auto& [name, type] : kTypes)
        if (code == QLatin1String(name))
            imageType = type;
}
