// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVRequestManager.h"

#include "app/platform/Dispatch.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVJsonValues.h"
#include "app/service/RVModelKinds.h"
#include "app/foundation/QvUtilityObj.h"

#include <QDebug>
#include <QJsonArray>

#include <algorithm>

namespace {

using std::chrono::milliseconds;

// Makes the case-service calls in two ways. The blocking queries build a request in ClientCall or
// PlainLoad, run it through Exchange, which holds the calling thread until a reply, a time-out or
// a cancel, and take the "data" value out with DataOf. The others hand the request to
// RVNetworkClient and return at once, with the outcome delivered to callbacks. Blocking queries
// turn a failure into an empty, null or default result, so callers must know which of these also
// stands for a real answer.
milliseconds TransferTimeout()
{
    return milliseconds(RVTimeouts().transferMs.load());
}

// Runs the exchange on a network thread and waits for it at most `wait`; on
// time-out, or once the owner's flag is set (its owner has gone), the exchange is
// cancelled and a failed response returned. A flag set before it starts sends nothing.
RVHttpResponse Exchange(RVHttpRequest request, milliseconds wait, const RVCancelFlag& owner)
{
    if (owner && owner->load()) {
        RVHttpResponse none;
        none.error = QStringLiteral("cancelled");
        return none;
    }
    // Shared with the network thread, because the waiter may return on a time-out while the
    // exchange is still running and will yet write its response here.
    struct State {
        platform::Semaphore done;
        RVHttpResponse response;
    };
    auto state = std::make_shared<State>();
    // A flag of the exchange's own: its time-out must not raise the owner's.
    request.cancelled = std::make_shared<std::atomic_bool>(false);
    // Taken before the lambda copies the request; both copies point to one flag, so raising it
    // here reaches the running transfer.
    auto cancelled = request.cancelled;
    // The response is written before the signal, and the waiter reads it only after a successful
    // wait, so the two never touch it at once.
    RVRunOnNetworkThread([state, request] {
        state->response = RVPerformHttp(request);
        state->done.Signal();
    });
    // The steady clock keeps a change of the system time from stretching or cutting the wait.
    const auto deadline = std::chrono::steady_clock::now() + wait;
    // With an owner the wait looks at its flag as often as the transfer does.
    const milliseconds slice = owner ? milliseconds(20) : wait;
    for (;;) {
        // The rest can be negative by the time it is computed, hence the clamp to 0. With an
        // owner, a wait of 50 ms runs as slices of about 20, 20 and 10 ms.
        const auto left = std::chrono::duration_cast<milliseconds>(deadline - std::chrono::steady_clock::now());
        // Looked at before the owner's flag, so a reply that is already there is returned even if
        // the owner has just cancelled.
        if (state->done.Wait(std::max(milliseconds(0), std::min(slice, left))))
            return state->response;
        if (owner && owner->load()) {
            cancelled->store(true);
            RVHttpResponse gone;
            gone.error = QStringLiteral("cancelled");
            return gone;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            break;
    }
    // Tells the transfer to stop; the state stays alive until the network thread lets go of it.
    cancelled->store(true);
    RVHttpResponse late;
    late.error = QStringLiteral("no reply within %1 ms").arg(wait.count());
    return late;
}

// The query is appended as it stands, so it must bring its own "?" and be escaped already. Parsing
// the whole as encoded keeps those escapes from being escaped again.
QUrl WithQuery(const QString& key, const QByteArray& query)
{
    return QUrl::fromEncoded(QvUtilityObj::getURLWith(key).toUtf8() + query);
}

// For a single value, not a whole address: "A&B" becomes "A%26B" and so cannot begin another
// parameter.
QByteArray Escaped(const QString& value)
{
    return QUrl::toPercentEncoding(value);
}

// A client GET or POST whose reply is read as the JSON client reads it.
std::optional<QJsonValue> ClientCall(const QString& key, bool post, const QJsonObject& params, milliseconds wait,
                                     const RVCancelFlag& cancelled, QString* error = nullptr)
{
    RVHttpRequest req;
    // Two clocks apply: this one goes with the transfer itself, while wait bounds how long the
    // caller is held.
    req.timeout = TransferTimeout();
    const QByteArray form = RVNetworkClient::FormEncode(params);
    const QString base = QvUtilityObj::getURLWith(key);
    if (post) {
        req.method = "POST";
        req.url = QUrl(base);
        req.body = form;
        req.contentType = "application/x-www-form-urlencoded";
    } else {
        const QUrl url(base);
        // An address that already has a query is continued with "&", so "?a=1" and a caseId of 7
        // give "?a=1&caseId=7".
        req.url = QUrl::fromEncoded(url.toEncoded() + (url.hasQuery() ? "&" : "?") + form);
    }
    QString why;
    QJsonValue value;
    const RVHttpResponse r = Exchange(req, wait, cancelled);
    // Set first so that a failed transfer keeps its own reason; ReadJsonReply runs only after a
    // completed transfer and then gives the reason for a refused reply.
    why = r.error;
    if (r.transferred && RVNetworkClient::ReadJsonReply(r.status, r.contentType, r.body, &value, &why))
        return value;
    if (error)
        *error = why;
    return std::nullopt;
}

// A plain load: GET the address, a 2xx reply parsed as JSON (plain values allowed).
std::optional<QJsonValue> PlainLoad(const QUrl& url, const RVCancelFlag& cancelled)
{
    // More lenient than ClientCall: the content type is not checked, and the reason for a failure
    // is not passed on.
    RVHttpRequest req;
    req.url = url;
    req.timeout = TransferTimeout();
    const RVHttpResponse r = Exchange(req, TransferTimeout(), cancelled);
    QJsonValue value;
    if (!r.ok() || !rvjson::Parse(r.body, &value))
        return std::nullopt;
    return value;
}

// Undefined stands for no reply, a reply that is no object and a missing "data" alike, so one type
// check in the caller covers all three. The reply's "status" is not looked at here; callers that
// need it must check it themselves.
QJsonValue DataOf(const std::optional<QJsonValue>& reply)
{
    if (!reply || !reply->isObject())
        return QJsonValue(QJsonValue::Undefined);
    return reply->toObject().value(u"data");
}

} // namespace

// The reply's content is ignored and both handlers end by running done, so done says that the call
// is over, not that it succeeded.
void RVRequestManager::activeStatisticalWithUsername(const QString& userName, const RVCancelFlag& cancelled,
                                                     std::function<void()> done)
{
    RVNetworkClient::shared().requestWithURL(
        QvUtilityObj::getURLWith(QStringLiteral("RivelaActiveStatisticalileUrl")), 1,
        QJsonObject{{"username", userName}, {"terminal", 3}}, nullptr,
        [userName, done](const QJsonValue&) {
            qInfo().noquote() << QStringLiteral("统计接口请求 username:%1").arg(userName);
            if (done)
                done();
        },
        [done](const QString&) {
            qInfo().noquote() << QStringLiteral("统计接口请求失败");
            if (done)
                done();
        },
        RVAddressFrom::Service, cancelled);
}

// Uses the configured address; the null store means the shared cookies.
void RVRequestManager::noPassAuditStep(qint64 taskId, const QString& schemeContext, const QString& message,
                                       std::function<void(bool, const QString&, qint64)> result,
                                       const RVCancelFlag& cancelled)
{
    noPassAuditStep(QvUtilityObj::getURLWith(QStringLiteral("RivelaNoPassAuditStepUrl")), nullptr, taskId,
                    schemeContext, message, std::move(result), cancelled);
}

// Posts the step and reports through result, which may be empty. A failure passes 0 as the number,
// so callers must go by the bool.
void RVRequestManager::noPassAuditStep(const QString& url, const RVCookieStore& cookies, qint64 taskId,
                                       const QString& schemeContext, const QString& message,
                                       std::function<void(bool, const QString&, qint64)> result,
                                       const RVCancelFlag& cancelled)
{
    RVNetworkClient::shared().requestWithURL(
        url, 0,
        QJsonObject{{"taskId", taskId}, {"schemeContext", schemeContext}, {"message", message}}, nullptr,
        [result](const QJsonValue& reply) {
            if (!result)
                return;
            if (reply.isObject()) {
                const QJsonObject o = reply.toObject();
                const auto value = rvjson::Integer(o.value(u"data"));
                const QJsonValue data = o.value(u"data");
                // The type of data is checked as well as its conversion, so only a JSON number or
                // text can count, whatever else rvjson::Integer might accept. A success status
                // without a usable number is still reported as a failure.
                if (QvUtilityObj::isNetworkRequestSuccess(o.value(u"status").toVariant()) && value &&
                    (data.isDouble() || data.isString())) {
                    result(true, QStringLiteral("提交成功"), *value);
                    return;
                }
            }
            result(false, QStringLiteral("提交失败"), 0);
        },
        [result](const QString&) {
            if (result)
                result(false, QStringLiteral("提交失败"), 0);
        },
        RVAddressFrom::Service, cancelled, cookies);
}

// Only the exact text "PASS" in the "status" inside data gives true. A failed request gives false
// too, so false does not prove that the step was turned down.
void RVRequestManager::queryAuditStepResult(qint64 taskId, std::function<void(bool)> result,
                                             const RVCancelFlag& cancelled)
{
    RVNetworkClient::shared().requestWithURL(
        QvUtilityObj::getURLWith(QStringLiteral("RivelaGetAuditStepResultUrl")), 1, QJsonObject{{"taskId", taskId}},
        nullptr,
        [result](const QJsonValue& reply) {
            // toObject() on a missing or differently typed value yields an empty object, so the
            // chain ends in an empty text and false without further checks.
            if (result)
                result(DataOf(reply).toObject().value(u"status").toString() == u"PASS");
        },
        [result](const QString&) {
            if (result)
                result(false);
        },
        RVAddressFrom::Service, cancelled);
}

// Waits for its own time, modelUrlWaitMs, rather than the general transfer time-out. Only the
// first entry of the list is used; an empty string covers a failed call, an empty list and a first
// entry that is no object.
QString RVRequestManager::fetchDMURLWithCaseId(qint64 caseId, const RVCancelFlag& cancelled)
{
    const auto reply = ClientCall(QStringLiteral("RivelaGetResourceFileUrl"), false,
                                  QJsonObject{{"caseId", caseId}, {"bizTypes", qint64(kRVModelDigital)}},
                                  milliseconds(RVTimeouts().modelUrlWaitMs.load()), cancelled);
    const QJsonValue data = DataOf(reply);
    if (!data.isArray() || data.toArray().isEmpty() || !data.toArray().first().isObject())
        return {};
    return RVFileModel::fromJson(data.toArray().first().toObject()).fileUrl;
}

// The flag and the code are read independently, so canModify may be set although the returned code
// is empty. It may also be null when the caller wants only the code.
QString RVRequestManager::getBracketInfoWithCaseId(qint64 caseId, bool* canModify, const RVCancelFlag& cancelled)
{
    const auto reply = PlainLoad(WithQuery(QStringLiteral("RivelaQueryBracketCodeFileUrl"),
                                           "?caseId=" + QByteArray::number(caseId)),
                                 cancelled);
    const QJsonValue data = DataOf(reply);
    if (!data.isObject())
        return {};
    const QJsonObject o = data.toObject();
    // An unreadable or missing flag leaves the caller's variable as it was, as does a failed call,
    // so callers must give it a starting value.
    if (const auto flag = rvjson::Flag(o.value(u"canModify")); flag && canModify)
        *canModify = *flag;
    const QJsonValue code = o.value(u"bracketCode");
    return code.isString() ? code.toString() : QString();
}

// Starting from false makes a failed call or a missing flag count as not allowed.
bool RVRequestManager::getCanCommitBracketWithCaseId(qint64 caseId, const RVCancelFlag& cancelled)
{
    bool canModify = false;
    getBracketInfoWithCaseId(caseId, &canModify, cancelled);
    return canModify;
}

// Merges into the caller's object: keys in the reply are set and the rest keep their values. A
// failed call changes nothing and is not reported.
void RVRequestManager::updateRivelaCaseInfo(const QString& caseNo, RVCaseInfo& caseInfo, const RVCancelFlag& cancelled)
{
    const QJsonValue data =
        DataOf(ClientCall(QStringLiteral("RivelaGetCaseInfo"), false, QJsonObject{{"caseNo", caseNo}}, TransferTimeout(), cancelled));
    if (!data.isObject())
        return;
    const QJsonObject o = data.toObject();
    for (auto it = o.begin(); it != o.end(); ++it)
        caseInfo.setValueForKey(it.key(), it.value());
}

// Asks the same address as updateRivelaCaseInfo, but by caseId, and builds a new object. Null
// means that no usable reply came, so callers must check before using it.
std::shared_ptr<RVCaseInfo> RVRequestManager::queryCaseInfo(qint64 caseId, const RVCancelFlag& cancelled)
{
    const QJsonValue data =
        DataOf(ClientCall(QStringLiteral("RivelaGetCaseInfo"), false, QJsonObject{{"caseId", caseId}}, TransferTimeout(), cancelled));
    if (!data.isObject())
        return nullptr;
    return RVCaseInfo::fromJson(data.toObject());
}

// The answer is read as text first and then as a flag; without a readable value the result is
// false.
bool RVRequestManager::IsRivelaToBelvistaWithCaseId(qint64 caseId, const RVCancelFlag& cancelled)
{
    const auto reply =
        PlainLoad(WithQuery(QStringLiteral("RivelaToBelvistaByCaseId"), "?caseId=" + QByteArray::number(caseId)), cancelled);
    const auto text = rvjson::Text(DataOf(reply));
    return text && rvjson::FlagFromText(*text);
}

// Keeps a failure apart from a case without files: nullopt for the first, an empty list for the
// second.
std::optional<QList<RVFileModel>> RVRequestManager::querySyncFileByMedicalCaseId(const QString& medicalCaseId,
                                                                                  const RVCancelFlag& cancelled)
{
    QString error;
    const auto reply = ClientCall(QStringLiteral("RivelaQueryDownloadFileUrl"), false,
                                  QJsonObject{{"medicalCaseId", medicalCaseId}}, TransferTimeout(), cancelled, &error);
    // Logs only when the call itself failed; an accepted reply whose data is no array also ends in
    // nullopt, but without a log line.
    if (!reply)
        qWarning().noquote() << error;
    const QJsonValue data = DataOf(reply);
    if (!data.isArray())
        return std::nullopt;
    return RVFileModel::listFromJson(data.toArray());
}

// Asks up to two questions one after the other, each answered true, false or not at all, so the
// caller can be held for two time-outs. The second is sent only when the first did not already
// rule the submission out.
bool RVRequestManager::canSubmitTargetDesignByCaseId(const QString& caseId, const RVCancelFlag& cancelled)
{
    // Only the number 200 counts; "200" as text does not.
    const auto answer = [&](const char* key) -> std::optional<bool> {
        const auto reply = PlainLoad(WithQuery(QString::fromLatin1(key), "?caseId=" + Escaped(caseId)), cancelled);
        if (!reply || !reply->isObject())
            return std::nullopt;
        const QJsonObject o = reply->toObject();
        if (!o.value(u"status").isDouble() || o.value(u"status").toDouble() != 200)
            return std::nullopt;
        return rvjson::Flag(o.value(u"data"));
    };
    // Compared with a filled optional because testing the optional itself would only ask whether
    // an answer came, and an answer of false would then count as true.
    if (answer("RivelaGetNeedSchemeUrl") == std::optional<bool>(true))
        return false;
    // The condition tests that there is an answer, and the dereference reads it: a suspended case
    // gives false, any other answered case true.
    if (const auto suspended = answer("RivelaGetIsSuspend"))
        return !*suspended;
    // Reached when the suspension question got no usable answer; together with an unanswered first
    // question this means that a service out of reach does not block submission.
    return true;
}

// An empty list may mean no plans or a failed call, and the reply's status is not checked.
// queryAllPlanWithCaseId tells these apart.
QList<RVPlanModel> RVRequestManager::getAllPlanWithCaseId(const QString& caseId, const RVCancelFlag& cancelled)
{
    const QJsonValue data = DataOf(
        PlainLoad(WithQuery(QStringLiteral("RivelaGetAllPlanUrl"), "?caseId=" + Escaped(caseId) + "&schemeType=1"), cancelled));
    return data.isArray() ? RVPlanModel::listFromJson(data.toArray()) : QList<RVPlanModel>();
}

// Sends the same request as getAllPlanWithCaseId but also demands a success status, so an empty
// list here is a real answer and nullopt a failure.
std::optional<QList<RVPlanModel>> RVRequestManager::queryAllPlanWithCaseId(const QString& caseId,
                                                                          const RVCancelFlag& cancelled)
{
    const auto reply =
        PlainLoad(WithQuery(QStringLiteral("RivelaGetAllPlanUrl"), "?caseId=" + Escaped(caseId) + "&schemeType=1"), cancelled);
    const QJsonValue data = DataOf(reply);
    const QJsonValue status = reply && reply->isObject() ? reply->toObject().value(u"status") : QJsonValue();
    if (!data.isArray() || !QvUtilityObj::isNetworkRequestSuccess(status.toVariant()))
        return std::nullopt;
    return RVPlanModel::listFromJson(data.toArray());
}

// A POST that adds a scheme, so an empty result after a time-out does not prove that none was
// created.
QString RVRequestManager::createNewSchemeIdWithCaseId(const QString& caseId, const RVCancelFlag& cancelled)
{
    const QJsonValue data = DataOf(ClientCall(QStringLiteral("RivelaAddSchemeWithoutContext"), true,
                                              QJsonObject{{"caseId", caseId}, {"fileType", QString::number(kRVModelSchemeSelf)}},
                                              TransferTimeout(), cancelled));
    const QJsonValue id = data.toObject().value(u"schemeId");
    // Only an id sent as text is taken; a JSON number gives the empty string, the same as a failed
    // call.
    return id.isString() ? id.toString() : QStringLiteral("");
}

std::shared_ptr<RVNetworkTask> RVRequestManager::uploadFileWihtURL(const QString& url, const QString& fileName,
                                                                   const QJsonObject& params,
                                                                   const RVUploadFile& fileData,
                                                                   RVNetworkClient::Progress progress,
                                                                   RVNetworkClient::Success success,
                                                                   RVNetworkClient::Failure failure, RVAddressFrom from,
                                                                   RVCancelFlag cancelled, RVCookieStore cookies)
{
    return RVNetworkClient::uploadFileWihtURL(url, fileName, params, fileData, std::move(progress), std::move(success),
                                              std::move(failure), from, std::move(cancelled), std::move(cookies));
}

// Takes no cancel flag, so the returned task's cancel() is the caller's way to stop this upload.
std::shared_ptr<RVNetworkTask> RVRequestManager::uploadFileWihtURL(
    const QString& url, const QString& fileName1, const QString& fileName2, const QJsonObject& params,
    const RVUploadFile& fileData1, const RVUploadFile& fileData2, RVNetworkClient::Progress progress,
    RVNetworkClient::Success success, RVNetworkClient::Failure failure, RVAddressFrom from)
{
    return RVNetworkClient::uploadFileWihtURL(url, fileName1, fileName2, params, fileData1, fileData2,
                                              std::move(progress), std::move(success), std::move(failure), from);
}

// Works on the UTF-8 bytes and leaves valid escapes alone, so escaping twice changes nothing: "a
// b%20c%zz" becomes "a%20b%20c%25zz". The delimiters of an address are kept, but "#" becomes
// "%23", so no fragment survives. The result is pure ASCII, which makes the Latin-1 conversion in
// downloadFileWithURL lossless.
QByteArray RVRequestManager::EscapeForQuery(const QString& url)
{
    static const QByteArray allowed = "-._~!$&'()*+,;=:@/?";
    const auto isHex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    const QByteArray utf8 = url.toUtf8();
    QByteArray out;
    for (qsizetype i = 0; i < utf8.size(); ++i) {
        const char c = utf8[i];
        const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (alnum || allowed.contains(c)) {
            // Also passes the two digits of an escape whose "%" was kept on an earlier turn, so
            // the index need not skip them.
            out += c;
        } else if (c == '%' && i + 2 < utf8.size() && isHex(utf8[i + 1]) && isHex(utf8[i + 2])) {
            out += c; // already escaped
        } else {
            static const char hex[] = "0123456789ABCDEF";
            // Unsigned, because a plain char may be negative for bytes from 0x80 up and the shift
            // would then give a wrong table index. The two bytes of "é", C3 and A9, come out as
            // "%C3%A9".
            const auto b = static_cast<unsigned char>(c);
            out += '%';
            out += hex[b >> 4];
            out += hex[b & 15];
        }
    }
    return out;
}

// Escapes the address itself, so callers may pass it raw or already escaped. An empty path given
// to completion means failure, and the reason is dropped.
void RVRequestManager::downloadFileWithURL(const QString& url, std::function<void(const QString&)> completion,
                                           const RVCancelFlag& cancelled)
{
    RVNetworkClient::shared().downloadWithURL(
        QString::fromLatin1(EscapeForQuery(url)), QJsonObject(), nullptr,
        [completion](const QString& path) {
            if (completion)
                completion(path);
        },
        [completion](const QString&) {
            if (completion)
                completion(QString());
        },
        cancelled);
}

// Here the address goes out as given, so the caller must have escaped it. On failure the second
// argument of success carries the error text instead of a path.
void RVRequestManager::downloadFileWithURL(const QString& url, std::function<void(double)> progress,
                                           const QString& destination,
                                           std::function<void(bool, const QString&)> success)
{
    RVNetworkClient::shared().downloadWithURL(
        url,
        [progress](qint64 done, qint64 total) {
            // Skipped while the total is unknown or 0, which also avoids dividing by zero; 50 of
            // 200 bytes reports 0.25. This runs on the network thread, unlike success.
            if (progress && total > 0)
                progress(static_cast<double>(done) / static_cast<double>(total));
        },
        [destination](const QString&, const QString&) { return destination; },
        [success](const QString& path) {
            if (success)
                success(true, path);
        },
        [success](const QString& error) {
            if (success)
                success(false, error);
        });
}
