// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVCheckedUpload.h"

#include "app/foundation/QvUtilityObj.h"
#include "app/service/RVRequestManager.h"

// Boils an upload's result down to three outcomes: accepted or refused when a reply arrives, by
// its "status", and failed when the request reports an error. Both upload functions share this
// test and differ in how the request is run.
bool RVReplyAccepted(const QJsonValue& reply)
{
    return reply.isObject() && QvUtilityObj::isNetworkRequestSuccess(reply.toObject().value("status").toVariant());
}

std::shared_ptr<RVNetworkTask> RVUploadChecked(const QString& url, const QString& fileName, const QJsonObject& params,
                                               const RVUploadFile& file,
                                               std::function<void(RVUploadOutcome, const QJsonObject& reply)> done,
                                               RVAddressFrom from, RVCancelFlag cancelled, RVCookieStore cookies)
{
    // Both callbacks need the one handler, so they share it rather than each holding a copy with
    // its own state.
    auto shared = std::make_shared<std::function<void(RVUploadOutcome, const QJsonObject&)>>(std::move(done));
    return RVRequestManager::uploadFileWihtURL(
        url, fileName, params, file, nullptr,
        [shared](const QJsonValue& reply) {
            // An empty handler is allowed. A reply that is not an object counts as refused and is
            // passed on as an empty object.
            if (*shared)
                (*shared)(RVReplyAccepted(reply) ? RVUploadOutcome::Accepted : RVUploadOutcome::Refused,
                          reply.toObject());
        },
        [shared](const QString&) {
            if (*shared)
                (*shared)(RVUploadOutcome::Failed, QJsonObject());
        },
        from, std::move(cancelled), std::move(cookies));
}

// Same outcomes for a caller that already has an RVWork: it stands in place of the cancel flag and
// cookie store, and no task is returned.
void RVUploadChecked(const RVWork& work, const QString& url, const QString& fileName, const QJsonObject& params,
                     const RVUploadFile& file, std::function<void(RVUploadOutcome, const QJsonObject& reply)> done,
                     RVAddressFrom from)
{
    auto shared = std::make_shared<std::function<void(RVUploadOutcome, const QJsonObject&)>>(std::move(done));
    RVNetworkClient::uploadFileWihtURL(
        work, url, fileName, params, file,
        [shared](const QJsonValue& reply) {
            if (*shared)
                (*shared)(RVReplyAccepted(reply) ? RVUploadOutcome::Accepted : RVUploadOutcome::Refused,
                          reply.toObject());
        },
        [shared](const QString&) {
            if (*shared)
                (*shared)(RVUploadOutcome::Failed, QJsonObject());
        },
        from);
}
