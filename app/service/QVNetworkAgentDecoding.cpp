// SPDX-License-Identifier: GPL-3.0-or-later
// The engine's requests that decode their replies (JSON, AES-protected JSON, model
// objects) and its multipart upload.
#include "app/service/QVNetworkAgent.h"
#include "app/service/QVNetworkAgentPrivate.h"
#include "app/service/QVNetworkUtils.h"

namespace {

// Decodes a reply of the JSON and object requests. Answers the parsed value, or none
// with the failure to report (the error may be absent: an empty body) and the text
// the error forwarding gets.
struct Decoded {
    // Set only when the parser accepted the text; the caller tests this as well as the error,
    // since both can be absent.
    std::optional<QJsonDocument> json;
    QVErrorOpt error;
    // The decrypted text once decryption worked; otherwise the raw body read as UTF-8.
    QString replyText;
};

// Never calls a handler or the error forwarding itself: the caller does both from the result. A
// key that is present selects decryption even when it is empty, because the test is on the
// optional and not on the string.
Decoded Decode(const QByteArray& body, const std::optional<QString>& aesKey)
{
    Decoded result;
    if (aesKey) {
        const auto text = QVNetworkUtils::AESDecode(body, *aesKey);
        // Fewer than two characters counts as a failed decryption: a one-character text ends as
        // kQVErrorAESDecode, while "{}" has two and goes on to the parser.
        if (!text || text->size() < 2) {
            result.error = QVNetworkAgentError(kQVErrorAESDecode, QStringLiteral("AES decode error"));
            result.replyText = QString::fromUtf8(body);
            return result;
        }
        result.replyText = *text;
        // The parser takes bytes, so the decrypted text goes back to UTF-8; a refusal fills the
        // error in place and leaves json empty.
        result.json = QVNetworkUtils::isValiableJSONWithData(text->toUtf8(), &result.error);
    } else {
        result.replyText = QString::fromUtf8(body);
        result.json = QVNetworkUtils::isValiableJSONWithData(body, &result.error);
    }
    return result;
}

} // namespace

quint64 QVNetworkAgent::requestJSONWithAESKey(const std::optional<QString>& aesKey, const QString& url, int method,
                                              const QVariantMap& param, bool isSyncRequest,
                                              int requestSerializerType, JSONSuccessHandler success,
                                              FailureHandler failure)
{
    DecodedHandler decoded;
    // An empty handler must stay empty. Wrapping it would give a callable that passes the later
    // null test and then throws std::bad_function_call.
    if (success)
        decoded = [success](const QVTaskPtr& task, const QJsonDocument& json, const QString&) { success(task, json); };
    return requestDecodedJSON(aesKey, url, method, param, isSyncRequest, requestSerializerType, std::move(decoded),
                              std::move(failure));
}

// The shared path of the JSON and object requests. It checks the connection, then the key, then
// builds the task, and starts it last. Refusals in the first two steps return kRefused, a task
// that could not be built returns 0, and otherwise the result comes from startWithWait.
quint64 QVNetworkAgent::requestDecodedJSON(const std::optional<QString>& aesKey, const QString& url, int method,
                                           const QVariantMap& param, bool isSyncRequest, int requestSerializerType,
                                           DecodedHandler success, FailureHandler failure)
{
    const QString title = QStringLiteral("requestJSON");
    if (refuseOffline(title, url, param, failure))
        return kRefused;
    // Checked before a task exists, so a bad key costs no network traffic. A request without a key
    // passes through here too.
    if (!QVNetworkUtils::isAesKeyValiable(aesKey)) {
        const QVError error =
            QVNetworkAgentError(kQVErrorAESKey, QStringLiteral("AES key length must be 16 or 24 or 32"));
        logInfoWithTitle(title, url, url, param, {}, error);
        // Posted to the pool rather than called here, so the handler does not run inside the
        // caller's own call.
        postFailure(failure, error);
        return kRefused;
    }
    // The handlers outlive this call, so they copy the URL, parameters and key instead of keeping
    // references. They also hold a plain this, which relies on the destructor waiting for running
    // handlers.
    auto task = dataTaskWithHTTPMethod(
        methodText(method), url, param, requestSerializerType, {}, {},
        [this, title, url, param, aesKey, success, failure](const QVTaskPtr& task, const QByteArray& body) {
            // Null and empty differ: a null body means there was none and is a success with a null
            // document, while an empty but non-null one goes on to Decode.
            if (body.isNull()) {
                if (success)
                    success(task, QJsonDocument(), QString());
                return;
            }
            Decoded decoded = Decode(body, aesKey);
            // Both tests are needed, because an empty body can give neither a value nor an error.
            // The failure handler then gets an absent error and must allow for it.
            if (decoded.error || !decoded.json) {
                logInfoWithTitle(title, url, url, param, decoded.replyText, decoded.error);
                if (failure)
                    failure(task, decoded.error);
                return;
            }
            if (success)
                success(task, *decoded.json, decoded.replyText);
        },
        [this, title, url, param, failure](const QVTaskPtr& task, const QVErrorOpt& error) {
            logInfoWithTitle(title, url, url, param, {}, error);
            if (failure)
                failure(task, error);
        });
    // The failure was already posted while building the task; posting it here would report it
    // twice.
    if (!task)
        return 0;
    // A synchronous call blocks here until its handler has run on the completion pool, so it must
    // not be made from a handler, which would hold one of the pool's four threads.
    return startWithWait(task, isSyncRequest, isSyncRequest ? std::make_shared<QVSyncWait>() : nullptr);
}

quint64 QVNetworkAgent::requestJSONWithURLString(const QString& url, int method, const QVariantMap& param,
                                                 bool isSyncRequest, JSONSuccessHandler success,
                                                 FailureHandler failure)
{
    return requestJSONWithAESKey(std::nullopt, url, method, param, isSyncRequest, 0, std::move(success),
                                 std::move(failure));
}

quint64 QVNetworkAgent::requestObjectWithAESKey(const std::optional<QString>& aesKey, const QString& url,
                                                int method, const QVariantMap& param,
                                                const QVModelClass& modelClass, bool isSyncRequest,
                                                int requestSerializerType, ObjectSuccessHandler success,
                                                FailureHandler failure)
{
    // The inner success handler is always set, so conversion runs and its errors are reported even
    // when the caller gave no success handler. The failure handler is needed twice, in the capture
    // and as the last argument, so it is copied and not moved.
    return requestDecodedJSON(
        aesKey, url, method, param, isSyncRequest, requestSerializerType,
        [this, url, param, modelClass, success, failure](const QVTaskPtr& task, const QJsonDocument& json,
                                                         const QString& replyText) {
            if (json.isNull()) {
                if (success)
                    success(task, nullptr);
                return;
            }
            // A class without a maker and a maker that returns null end the same way, as a
            // conversion failure.
            std::shared_ptr<QVModel> object = modelClass.make ? modelClass.make(json) : nullptr;
            if (!object) {
                const QVError error = QVNetworkAgentError(
                    kQVErrorObjectConversion,
                    QStringLiteral("response Conversion to Object(Class: %1) Error:").arg(modelClass.name));
                // The reply as it came: the forwarded text shows what the service sent.
                logInfoWithTitle(QStringLiteral("requestObject"), url, url, param, replyText, error);
                if (failure)
                    failure(task, error);
                return;
            }
            if (success)
                success(task, std::move(object));
        },
        failure);
}

quint64 QVNetworkAgent::requestObjectWithURLString(const QString& url, int method, const QVariantMap& param,
                                                   const QVModelClass& modelClass, bool isSyncRequest,
                                                   ObjectSuccessHandler success, FailureHandler failure)
{
    // No key at all, which differs from an empty one: the reply is parsed as it came.
    return requestObjectWithAESKey(std::nullopt, url, method, param, modelClass, isSyncRequest, 0,
                                   std::move(success), std::move(failure));
}

quint64 QVNetworkAgent::uploadFileWithURLString(const QString& url, const std::vector<QVUploadFile>& files,
                                                const QVariantMap& param, int requestSerializerType,
                                                ProgressHandler progress, SuccessHandler success,
                                                FailureHandler failure)
{
    const QString title = QStringLiteral("uploadFile");
    if (refuseOffline(title, url, param, failure))
        return kRefused;
    auto serializer = buildRequestRequestSerializerWithType(requestSerializerType);
    // Preset for the case where no encoder exists; the encoder gets the same variable to fill when
    // it cannot build the request.
    QVError error{kQVURLErrorDomain, kQVURLErrorBadURL, QStringLiteral("no request encoder"),
                  QStringLiteral("no request encoder of type %1").arg(requestSerializerType)};
    std::optional<QVURLRequest> request;
    if (serializer) {
        HeaderHandler headerHandler;
        {
            // The handler is copied under the lock and called after it is released, so caller code
            // that uses the engine again does not run with stateMutex held.
            std::lock_guard lock(d->stateMutex);
            headerHandler = d->headerHandler;
        }
        if (headerHandler)
            headerHandler(*serializer);
        // Not escaped: an upload address is sent as given.
        request = serializer->multipartFormRequestWithMethod(QStringLiteral("POST"), url, param, files, &error);
    }
    if (!request) {
        logInfoWithTitle(title, url, url, param, {}, error);
        postFailure(failure, error);
        return kRefused;
    }
    // Uploads get at least a minute: a setting of 20 becomes 60, while 120 stays 120.
    request->timeoutInterval = std::max(timeoutInterval(), 60.0);
    auto task = taskWithRequest(
        *request,
        [this, title, url, param, success, failure](const QVTaskPtr& task, const QByteArray& body,
                                                    const QVErrorOpt& taskError) {
            // A cancelled upload is a failure too.
            if (taskError) {
                logInfoWithTitle(title, url, url, param, {}, taskError);
                if (failure)
                    failure(task, taskError);
            } else if (success) {
                success(task, body);
            }
        },
        std::move(progress));
    // Nothing is sent before this. Handlers run on other threads, so they may be called before the
    // caller has received the identifier.
    resume(task);
    return task->taskIdentifier();
}

quint64 QVNetworkAgent::uploadFileWithURLString(const QString& url, const std::vector<QVUploadFile>& files,
                                                const QVariantMap& param, ProgressHandler progress,
                                                SuccessHandler success, FailureHandler failure)
{
    return uploadFileWithURLString(url, files, param, 0, std::move(progress), std::move(success),
                                   std::move(failure));
}
