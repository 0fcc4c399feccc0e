// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/images/RVCaseImageListData.h"

#include <QDebug>
#include <QJsonArray>
#include <QStringList>

#include <memory>

#include "app/foundation/QvUtilityObj.h"
#include "app/service/RVNetworkClient.h"

// Asks the service for a case's image records and hands them to one completion. ParametersFor
// builds the request; loadDataWithCompletion sends params and answers with the parsed list, or
// with an empty one on failure. Each load first cancels the one before it through a flag shared
// with the request.
QJsonObject RVCaseImageListData::ParametersFor(qint64 caseId, const QList<quint64>& kinds)
{
    QStringList names;
    for (const quint64 kind : kinds)
        names << QString::number(kind);
    // JSON numbers are doubles, so ids are exact up to 2^53. Kinds 3 and 7 become "3,7"; no kinds
    // give an empty string.
    return QJsonObject{{QStringLiteral("caseId"), static_cast<double>(caseId)},
                       {QStringLiteral("bizTypes"), names.join(QLatin1Char(','))}};
}

void RVCaseImageListData::loadDataWithCompletion(Completion completion)
{
    // The loader may be gone when the reply comes (the tab was closed): the reply only
    // reaches the completion, whose owner decides whether it still matters.
    auto done = std::make_shared<Completion>(std::move(completion));
    // Must come before the new flag is made: it raises the earlier request's flag and leaves the
    // new one clear.
    cancel();
    m_cancelled = std::make_shared<std::atomic_bool>(false);
    RVNetworkClient::shared().requestWithURL(
        QvUtilityObj::getURLWith(QStringLiteral("RivelaGetImagesUrl")), 1, params, nullptr,
        [done](const QJsonValue& reply) {
            // A reply that is no object, or whose data is no array, gives an empty list, so the
            // completion cannot tell it from a failure or a case without images.
            const QJsonValue data = reply.toObject().value(QStringLiteral("data"));
            const QList<RVFileModel> records = data.isArray() ? RVFileModel::listFromJson(data.toArray())
                                                              : QList<RVFileModel>{};
            qDebug("image list: %lld records", static_cast<long long>(records.size()));
            (*done)(records);
        },
        [done](const QString& error) {
            qDebug("image list failed: %s", qPrintable(error));
            (*done)({});
        },
        RVAddressFrom::Service, m_cancelled);
}

void RVCaseImageListData::cancel()
{
    // The flag is atomic and owned jointly with the request, so it may be raised at any time, even
    // after the request has ended.
    if (m_cancelled)
        m_cancelled->store(true);
}
