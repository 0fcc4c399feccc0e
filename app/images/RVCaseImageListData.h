// SPDX-License-Identifier: GPL-3.0-or-later
// Loads a case's image list: GET "RivelaGetImagesUrl" with the parameters, the reply's
// "data" array as records. The completion runs once per call on the GUI thread, with
// no records on any failure.
#pragma once

#include <QJsonObject>
#include <QList>

#include <functional>

#include "app/service/RVFileModel.h"

class RVCaseImageListData {
public:
    using Completion = std::function<void(const QList<RVFileModel>&)>;

    // "caseId" as a number and "bizTypes" as the kinds in decimal joined by ",".
    static QJsonObject ParametersFor(qint64 caseId, const QList<quint64>& kinds);

    void loadDataWithCompletion(Completion completion);

    QJsonObject params;
    QList<RVFileModel> imageInfos;
};
