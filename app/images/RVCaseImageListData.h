// SPDX-License-Identifier: GPL-3.0-or-later
// Loads a case's image list: GET "RivelaGetImagesUrl" with the parameters, the reply's
// "data" array as records. The completion runs once per call on the GUI thread, with
// no records on any failure. A request ends when the next one starts, on cancel, and
// when the loader goes: its transfer stops and its completion gets no records.
#pragma once

#include <QJsonObject>
#include <QList>

#include <functional>

#include "app/service/RVFileModel.h"
#include "app/service/RVHttpTransfer.h"

class RVCaseImageListData {
public:
    using Completion = std::function<void(const QList<RVFileModel>&)>;

    RVCaseImageListData() = default;
    RVCaseImageListData(const RVCaseImageListData&) = delete;
    RVCaseImageListData& operator=(const RVCaseImageListData&) = delete;
    ~RVCaseImageListData() { cancel(); }

    // "caseId" as a number and "bizTypes" as the kinds in decimal joined by ",".
    static QJsonObject ParametersFor(qint64 caseId, const QList<quint64>& kinds);

    void loadDataWithCompletion(Completion completion);
    void cancel();

    QJsonObject params;
    QList<RVFileModel> imageInfos;

private:
    RVCancelFlag m_cancelled;
};
