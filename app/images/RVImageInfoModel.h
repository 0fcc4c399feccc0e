// SPDX-License-Identifier: GPL-3.0-or-later
// A second record of a case image (nothing in the application makes one: the list uses
// RVFileModel), and the empty-text tests other windows use.
#pragma once

#include <QJsonObject>
#include <QString>

inline bool isNull(const QString& text)
{
    return text.isEmpty();
}
inline bool isNotNull(const QString& text)
{
    return !text.isEmpty();
}

class RVImageInfoModel {
public:
    // Keys named like the fields fill them as the service's records are filled
    // (rvjson::SetText, SetFlag, SetNumber); "itemValue" is the picture's URL and
    // "itemValueAbbr" its thumbnail's; any other key is ignored.
    static RVImageInfoModel fromJson(const QJsonObject& object);

    // Sets imageType from the code: "p1" 1, "p3" to "p10" 2 to 9, "x1" 10, "x2" 11, else 0.
    void setItemCode(const QString& code);

    bool isDefault = false;
    int imageType = 0;
    QString itemCode;
    QString itemName;
    QString imageURL;
    QString thumbnailImageURL;
    QString planId;
};
