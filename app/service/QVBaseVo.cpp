// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/QVBaseVo.h"
#include "app/service/RVJsonValues.h"

#include <QJsonValue>

namespace {

QString FirstOf(const QJsonObject& json, std::initializer_list<const char*> keys)
{
    // The first key that is present and not null decides: {"code": null, "error_code": 7} uses
    // error_code. If its value has no text form the result is empty, and later keys are not tried.
    for (const char* key : keys) {
        const QString name = QString::fromLatin1(key);
        if (json.contains(name) && !json.value(name).isNull())
            return rvjson::Text(json.value(name)).value_or(QString());
    }
    return {};
}

} // namespace

std::shared_ptr<QVStatusVo> QVStatusVo::FromJson(const QJsonObject& json)
{
    auto status = std::make_shared<QVStatusVo>();
    status->code = FirstOf(json, {"code", "error_code", "status"});
    status->msg = FirstOf(json, {"msg", "error_msg", "errorMsg"});
    return status;
}

void QVBaseVo::Fill(const QJsonObject& json)
{
    // A "status" that is missing or a plain value, such as 1, leaves the status member as it was.
    if (json.value(QStringLiteral("status")).isObject())
        status = QVStatusVo::FromJson(json.value(QStringLiteral("status")).toObject());
}

std::shared_ptr<QVBaseVo> QVBaseVo::FromJson(const QJsonObject& json)
{
    auto object = std::make_shared<QVBaseVo>();
    object->Fill(json);
    return object;
}
