// SPDX-License-Identifier: GPL-3.0-or-later
// An upload to the case service and its answer read once for all callers: the file is
// taken when the reply is a JSON object whose "status" is a success code.
#pragma once

#include "app/service/RVNetworkClient.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>

enum class RVUploadOutcome {
    Accepted, // sent, and the reply's "status" says success
    Refused,  // sent, but the reply is no object or its "status" is no success
    Failed,   // not sent: the transfer failed
};

// Whether the reply is an object whose "status" is a success code (isNetworkRequestSuccess).
bool RVReplyAccepted(const QJsonValue& reply);

// RVRequestManager::uploadFileWihtURL without progress; done(outcome, the reply object or
// an empty one) once, on the GUI thread.
std::shared_ptr<RVNetworkTask> RVUploadChecked(const QString& url, const QString& fileName, const QJsonObject& params,
                                               const RVUploadFile& file,
                                               std::function<void(RVUploadOutcome, const QJsonObject& reply)> done,
                                               RVAddressFrom from = RVAddressFrom::Service,
                                               RVCancelFlag cancelled = {}, RVCookieStore cookies = {});
// The same as an exchange of the work (RVWork): done does not run once the work has ended.
void RVUploadChecked(const RVWork& work, const QString& url, const QString& fileName, const QJsonObject& params,
                     const RVUploadFile& file, std::function<void(RVUploadOutcome, const QJsonObject& reply)> done,
                     RVAddressFrom from);
