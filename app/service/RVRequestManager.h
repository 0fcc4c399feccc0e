// SPDX-License-Identifier: GPL-3.0-or-later
// The calls of the case service, each by its configuration key ("Url" section), and
// the transfers. No state between calls; several may run at once.
//
// Calls that answer with a value block the calling thread, on any thread including
// the GUI thread: the request runs on a network thread of its own and the caller
// waits (never in a nested event loop) at most the transfer time-out, or 10 s for
// the digital-model address. Calls with a result handler return at once; the handler
// runs on the GUI thread. Failures answer none (a null QString), false, an empty
// list or empty text, as each call says; no call shows a message.
//
// A blocking call given a cancel flag stops waiting, and ends its transfer, soon after
// the flag is set (its owner has gone), answering as a failed call does; with the flag
// set before it, it sends nothing. The model download takes one the same way.
#pragma once

#include "app/service/RVCaseInfo.h"
#include "app/service/RVFileModel.h"
#include "app/service/RVNetworkClient.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class RVRequestManager {
public:
    // GET "username", "terminal" 3; a console line either way, then done (when given).
    static void activeStatisticalWithUsername(const QString& userName, const RVCancelFlag& cancelled,
                                              std::function<void()> done = {});
    // POST "taskId", "schemeContext", "message": result(true, "提交成功", the integer
    // "data") for a 2xx "status" and an integer "data", else result(false, "提交失败", 0)
    // (also once cancelled is set: the transfer then ends).
    static void noPassAuditStep(qint64 taskId, const QString& schemeContext, const QString& message,
                                std::function<void(bool ok, const QString& text, qint64 value)> result,
                                const RVCancelFlag& cancelled = {});
    // The same to the address given, with the cookies of the store given (null: the shared one).
    static void noPassAuditStep(const QString& url, const RVCookieStore& cookies, qint64 taskId,
                                const QString& schemeContext, const QString& message,
                                std::function<void(bool ok, const QString& text, qint64 value)> result,
                                const RVCancelFlag& cancelled);
    // result(true) when "data"."status" is "PASS".
    static void queryAuditStepResult(qint64 taskId, std::function<void(bool passed)> result,
                                     const RVCancelFlag& cancelled);

    // The "fileUrl" of the first file of kind 1041; none on failure or after 10 s.
    static QString fetchDMURLWithCaseId(qint64 caseId, const RVCancelFlag& cancelled = {});
    // "data"."bracketCode" when it is text, else none; a flag "data"."canModify"
    // goes to *canModify, which otherwise keeps its value.
    static QString getBracketInfoWithCaseId(qint64 caseId, bool* canModify, const RVCancelFlag& cancelled = {});
    static bool getCanCommitBracketWithCaseId(qint64 caseId, const RVCancelFlag& cancelled = {});
    // Every member of "data" that names a descriptor property replaces it.
    static void updateRivelaCaseInfo(const QString& caseNo, RVCaseInfo& caseInfo, const RVCancelFlag& cancelled = {});
    static std::shared_ptr<RVCaseInfo> queryCaseInfo(qint64 caseId, const RVCancelFlag& cancelled = {});
    static bool IsRivelaToBelvistaWithCaseId(qint64 caseId, const RVCancelFlag& cancelled = {});
    static std::optional<QList<RVFileModel>> querySyncFileByMedicalCaseId(const QString& medicalCaseId,
                                                                         const RVCancelFlag& cancelled = {});
    // False only when the case needs a scheme or is suspended; a failed endpoint
    // raises no objection.
    static bool canSubmitTargetDesignByCaseId(const QString& caseId, const RVCancelFlag& cancelled = {});
    static QList<RVPlanModel> getAllPlanWithCaseId(const QString& caseId, const RVCancelFlag& cancelled = {});
    // The same list; none when the service failed or "data" is not a list.
    static std::optional<QList<RVPlanModel>> queryAllPlanWithCaseId(const QString& caseId,
                                                                    const RVCancelFlag& cancelled = {});
    // POST "caseId", "fileType" "1048": "data"."schemeId" when it is text, else "".
    static QString createNewSchemeIdWithCaseId(const QString& caseId, const RVCancelFlag& cancelled = {});

    static std::shared_ptr<RVNetworkTask> uploadFileWihtURL(const QString& url, const QString& fileName,
                                                            const QJsonObject& params, const RVUploadFile& fileData,
                                                            RVNetworkClient::Progress progress,
                                                            RVNetworkClient::Success success,
                                                            RVNetworkClient::Failure failure,
                                                            RVAddressFrom from = RVAddressFrom::Service,
                                                            RVCancelFlag cancelled = {}, RVCookieStore cookies = {});
    static std::shared_ptr<RVNetworkTask> uploadFileWihtURL(const QString& url, const QString& fileName1,
                                                            const QString& fileName2, const QJsonObject& params,
                                                            const RVUploadFile& fileData1,
                                                            const RVUploadFile& fileData2,
                                                            RVNetworkClient::Progress progress,
                                                            RVNetworkClient::Success success,
                                                            RVNetworkClient::Failure failure,
                                                            RVAddressFrom from = RVAddressFrom::Service);
    // Escapes the URL (EscapeForQuery) and downloads it into the cache folder;
    // completion(path), or completion(none) on failure, on the GUI thread.
    static void downloadFileWithURL(const QString& url, std::function<void(const QString& path)> completion,
                                    const RVCancelFlag& cancelled = {});
    // Downloads the URL as given to the file; progress gets done / total; success(true,
    // path) or success(false, error text).
    static void downloadFileWithURL(const QString& url, std::function<void(double fraction)> progress,
                                    const QString& destination,
                                    std::function<void(bool ok, const QString& value)> success);

    // Percent-escapes what a query may not hold (letters, digits and -._~!$&'()*+,;=:@/?
    // stay) as UTF-8; a valid %XX escape is kept, so signed addresses survive.
    static QByteArray EscapeForQuery(const QString& url);
};
