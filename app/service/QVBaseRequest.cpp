// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/QVBaseRequest.h"

#include "app/platform/Dispatch.h"
#include "app/service/QVNetworkAgentPrivate.h"
#include "app/service/QVNetworkUtils.h"

namespace {

// True when the weak reference was cleared (not merely outlived by its object).
template <class T>
bool IsCleared(const std::weak_ptr<T>& reference)
{
    const std::weak_ptr<T> empty;
    // An expired weak pointer still refers to its old control block and so orders apart from an
    // empty one, while two empty ones order equal both ways. Testing expired() alone would lump
    // the two cases together.
    return !reference.owner_before(empty) && !empty.owner_before(reference);
}

} // namespace

QVTaskPtr QVBaseRequest::requestTask() const
{
    // addRequest stores m_task under the same mutex. The caller gets its own shared pointer, so
    // the task outlives the lock.
    std::lock_guard lock(m_mutex);
    return m_task;
}

std::optional<QVURLRequest> QVBaseRequest::currentRequest() const
{
    if (auto task = requestTask())
        return task->currentRequest();
    return std::nullopt;
}

std::optional<QVURLRequest> QVBaseRequest::originalRequest() const
{
    if (auto task = requestTask())
        return task->originalRequest();
    return std::nullopt;
}

std::optional<QVHTTPResponse> QVBaseRequest::response() const
{
    if (auto task = requestTask())
        return task->response();
    return std::nullopt;
}

int QVBaseRequest::responseStatusCode() const
{
    auto reply = response();
    // Without a task or a reply the status is 0, which statusCodeValidator rejects like any other
    // code outside 200 to 299.
    return reply ? reply->statusCode : 0;
}

QVHeaderList QVBaseRequest::responseHeaders() const
{
    auto reply = response();
    return reply ? reply->headers : QVHeaderList();
}

bool QVBaseRequest::isExecuting() const
{
    auto task = requestTask();
    return task && task->state() == QVSessionTask::Running;
}

bool QVBaseRequest::isCancelled() const
{
    auto task = requestTask();
    return task && task->state() == QVSessionTask::Canceling;
}

QList<QPair<QString, QString>> QVBaseRequest::requestHeaderFieldValueDictionary() const
{
    // An override replaces the whole list, so a subclass that wants these fields as well has to
    // add them to its own.
    return {{QStringLiteral("Accept-Encoding"), QStringLiteral("gzip")},
            {QStringLiteral("Accept"), QStringLiteral("text/html, image/gif, image/jpeg, *; q=.2, */*; q=.2")},
            {QStringLiteral("Connection"), QStringLiteral("close")},
            {QStringLiteral("content-type"), QStringLiteral("application/x-www-form-urlencoded; charset=utf-8")}};
}

bool QVBaseRequest::statusCodeValidator() const
{
    const int status = responseStatusCode();
    return status >= 200 && status <= 299;
}

// The object must already be owned by a shared_ptr, or shared_from_this throws. The result is the
// task's identifier, or kRefused when no task could be started.
quint64 QVBaseRequest::startAsynchronous() { return Agent().addRequest(shared_from_this()); }

// Like the asynchronous start: nothing in the application waits for a request object.
quint64 QVBaseRequest::startSynchronous() { return Agent().addRequest(shared_from_this()); }

quint64 QVBaseRequest::asyncRequestWithUploadHandler(ProgressHandler upload, ProgressHandler download,
                                                     SuccessHandler success, FailureHandler failure)
{
    // With the delegate cleared only the handlers and blocks hear the outcome, and addRecord skips
    // the object, so it can't be cancelled by target. The handlers are set before addRequest
    // because a refusal is already reported from inside that call.
    delegate.reset();
    successHandler = std::move(success);
    failureHandler = std::move(failure);
    uploadHandler = std::move(upload);
    downloadHandler = std::move(download);
    return Agent().addRequest(shared_from_this());
}

quint64 QVBaseRequest::asyncRequestWithSuccessHandler(SuccessHandler success, FailureHandler failure)
{
    return asyncRequestWithUploadHandler({}, {}, std::move(success), std::move(failure));
}

void QVBaseRequest::stop()
{
    // Clearing comes before cancelRequest: removeRecord, which it calls, returns early on a
    // cleared delegate and so leaves the record in place.
    delegate.reset();
    successHandler = nullptr;
    failureHandler = nullptr;
    Agent().cancelRequest(shared_from_this());
}

void QVPostRequest::addData(const QByteArray& data, const QString& fileName, const QString& contentType,
                            const QString& key)
{
    QVariantMap part;
    part.insert(QStringLiteral("data"), data);
    // A null key or file name is left out of the record and comes back as a null string in
    // constructingBodyBlock, while an empty but non-null one is kept. The content type makes no
    // such difference: null and empty both get the default.
    if (!key.isNull())
        part.insert(QStringLiteral("key"), key);
    if (!fileName.isNull())
        part.insert(QStringLiteral("fileName"), fileName);
    part.insert(QStringLiteral("contentType"),
                contentType.isEmpty() ? QStringLiteral("application/octet-stream") : contentType);
    dataArray.push_back(part);
}

std::optional<QVBaseRequest::BodyParts> QVPostRequest::constructingBodyBlock() const
{
    // No parts gives nullopt rather than an empty list, so that addRequest builds an ordinary
    // request instead of a multipart one.
    if (dataArray.empty())
        return std::nullopt;
    BodyParts parts;
    for (const QVariantMap& record : dataArray)
        parts.emplace_back(record.value(QStringLiteral("data")).toByteArray(),
                           record.value(QStringLiteral("key")).toString(),
                           record.value(QStringLiteral("fileName")).toString(),
                           record.value(QStringLiteral("contentType")).toString());
    return parts;
}

// The engine's operations for request objects.

quint64 QVNetworkAgent::addRequest(const std::shared_ptr<QVBaseRequest>& request)
{
    // Each refusal in this method is told twice: through the failure callbacks, by way of
    // handleRequest, and by the returned kRefused.
    if (netType() == 0) {
        handleRequest(request, nullptr, {},
                      QVNetworkAgentError(kQVErrorOffline, QStringLiteral("The Internet connection appears to be offline")));
        return kRefused;
    }
    const auto noTask = [] {
        return QVNetworkAgentError(kQVErrorNoTask, QStringLiteral("QVBaseRequest's requestTask Can't be nil"));
    };
    // The completion owns the request, so an object its caller has let go still receives its
    // reply. The progress closures hold it weakly and do nothing once it is gone. The engine is
    // captured as a plain pointer and must outlive its tasks.
    std::weak_ptr<QVBaseRequest> weakRequest = request;
    QVNetworkAgent* engine = this;
    const auto completion = [engine, request](const QVTaskPtr& task, const QByteArray& body,
                                              const QVErrorOpt& error) {
        engine->handleRequest(request, task, body, error);
    };
    const auto upload = [weakRequest](const QVProgress& progress) {
        if (auto held = weakRequest.lock(); held && held->uploadHandler)
            platform::RunOnGui([held, progress] { held->uploadHandler(progress); });
    };
    const auto download = [weakRequest](const QVProgress& progress) {
        if (auto held = weakRequest.lock(); held && held->downloadHandler)
            platform::RunOnGui([held, progress] { held->downloadHandler(progress); });
    };

    QVTaskPtr task;
    // A custom request is sent as built: method, serializer, header fields and parts are not
    // consulted. The reply is handled the same way as for the others.
    if (auto custom = request->buildCustomUrlRequest()) {
        task = taskWithRequest(*custom, completion, upload, download);
    } else {
        const int method = request->requestMethod();
        // A method outside 0 to 5, or a serializer type other than 0 and 1, leaves the task null
        // and ends in the noTask failure below.
        if (method >= 0 && method <= 5) {
            std::unique_ptr<QVRequestSerializer> serializer;
            const int type = request->requestSerializerType();
            if (type == 0 || type == 1) {
                serializer = std::make_unique<QVRequestSerializer>(type);
                // The encoders of request objects set no content type of their own.
                serializer->setValueForHTTPHeaderField({}, QStringLiteral("Content-Type"));
                serializer->timeoutInterval = request->timeoutInterval > 0 ? request->timeoutInterval : 8;
                if (auto credentials = request->requestAuthorizationHeaderFieldArray())
                    serializer->setAuthorizationHeaderFieldWithUsername(credentials->first, credentials->second);
                for (const auto& [field, value] : request->requestHeaderFieldValueDictionary())
                    serializer->setValueForHTTPHeaderField(value, field);
            }
            if (serializer) {
                const QString url = escapedURLText(request->requestUrl);
                // Only a POST carries the parts; every other method is built without them.
                const auto parts = method == 1 ? request->constructingBodyBlock() : std::nullopt;
                QVError error;
                std::optional<QVURLRequest> built =
                    parts ? serializer->multipartFormRequestWithMethod(methodText(method), url,
                                                                       request->requestArgument, *parts, &error)
                          : serializer->requestWithMethod(methodText(method), url, request->requestArgument, &error);
                // The serializer's own error goes to the callbacks here, rather than the general
                // noTask one.
                if (!built) {
                    handleRequest(request, nullptr, {}, error);
                    return kRefused;
                }
                built->timeoutInterval = timeoutInterval();
                task = taskWithRequest(*built, completion, upload, download);
            }
        }
    }
    if (!task) {
        handleRequest(request, nullptr, {}, noTask());
        return kRefused;
    }
    // Any other value, 2 for example, leaves the task's priority as it was created.
    switch (request->requestPriority()) {
    case 4: task->setPriority(0.75); break;
    case 0: task->setPriority(0.5); break;
    case -4: task->setPriority(0.25); break;
    default: break;
    }
    {
        // The task has to be stored before it is resumed: handleRequest checks the status through
        // request->requestTask(), and a quick reply that found no task there would read as status
        // 0 and fail.
        std::lock_guard lock(request->m_mutex);
        request->m_task = task;
    }
    // Recording also precedes resume. Otherwise a reply could run removeRecord first, and the
    // finished request would then be recorded with nothing left to remove it.
    addRecord(request);
    resume(task);
    return task->taskIdentifier();
}

void QVNetworkAgent::handleRequest(const std::shared_ptr<QVBaseRequest>& request, const QVTaskPtr& task,
                                   const QByteArray& body, const QVErrorOpt& error)
{
    if (error) {
        // A cancellation ends silently, and the record is not touched here: the cancelling methods
        // deal with it themselves. Code and domain must both match, as another domain may use the
        // same number.
        if (error->code == kQVURLErrorCancelled && error->domain == kQVURLErrorDomain)
            return;
        requestFailed(request, *error);
        return;
    }
    // The check is virtual and comes before the body is stored, so a rejected status leaves the
    // reply fields untouched.
    if (!request->statusCodeValidator()) {
        requestFailed(request, QVNetworkAgentError(kQVErrorStatusCode, QStringLiteral("状态码不在200~299范围内")));
        return;
    }
    const QVHTTPResponse response = task ? task->response() : QVHTTPResponse();
    request->responseObject = body;
    request->responseString = body.isNull() ? QString() : decodeText(body, response);
    QVError readerError;
    bool readerFailed = false;
    // The reader works on the body as received, before any decryption. Any type other than 1 and 2
    // skips this step and can't fail here.
    if (request->responseSerializerType() == 2) {
        request->responseXMLObject = readXMLResponse(response, body, &readerError);
        readerFailed = !request->responseXMLObject;
    } else if (request->responseSerializerType() == 1) {
        request->responseJSONObject = readJSONResponse(response, body, &readerError);
        readerFailed = !request->responseJSONObject;
    }
    if (readerFailed) {
        requestFailed(request, readerError);
        return;
    }
    if (request->isNeedAES() && !body.isNull()) {
        // AES takes keys of 16, 24 or 32 bytes; other lengths are refused before decoding is
        // tried.
        const qsizetype length = request->aesKey.size();
        if (length != 16 && length != 24 && length != 32) {
            requestFailed(request, QVNetworkAgentError(kQVErrorAESKey, QStringLiteral("AES key length must be 16, 24 32")));
            return;
        }
        const auto text = QVNetworkUtils::AESDecode(body, request->aesKey);
        // Fewer than two characters counts as a failed decode: "{}" passes, "1" does not.
        if (!text || text->size() < 2) {
            requestFailed(request, QVNetworkAgentError(kQVErrorAESDecode, QStringLiteral("AES decode error")));
            return;
        }
        // From here responseString is the decrypted text, while responseObject still holds the
        // body as received.
        request->responseString = *text;
    }
    if (!request->responseString.isNull()) {
        QVErrorOpt parseError;
        auto json = QVNetworkUtils::isValiableJSONWithData(request->responseString.toUtf8(), &parseError);
        // Text that isn't JSON is no failure: the request still succeeds, and responseJSONObject
        // keeps what the reader above may have set.
        if (json && !parseError)
            request->responseJSONObject = json;
    }
    requestSuccess(request);
}

void QVNetworkAgent::requestSuccess(const std::shared_ptr<QVBaseRequest>& request)
{
    // The record goes before the callbacks are posted. A callback may start the same object again,
    // and a later removal would then drop the new record.
    removeRecord(request);
    platform::RunOnGui([request] {
        if (auto delegate = request->delegate.lock())
            delegate->requestSuccess(*request);
        if (request->successHandler)
            request->successHandler(*request);
        if (request->completionBlock)
            request->completionBlock();
        request->requestCompleteFilter();
    });
}

void QVNetworkAgent::requestFailed(const std::shared_ptr<QVBaseRequest>& request, const QVError& error)
{
    // The delegate is passed only the request, so the error has to be stored there before the
    // callbacks are posted.
    request->error = error;
    removeRecord(request);
    platform::RunOnGui([request, error] {
        // On failure the subclass hook runs before the delegate and handlers; on success it runs
        // last.
        request->requestFailedFilter();
        if (auto delegate = request->delegate.lock())
            delegate->requestFailed(*request);
        if (request->failureHandler)
            request->failureHandler(*request, error);
        if (request->failedBlock)
            request->failedBlock();
    });
}

void QVNetworkAgent::addRecord(const std::shared_ptr<QVBaseRequest>& request)
{
    // Without a live delegate or an APIName there is no key to file the request under. It runs
    // unrecorded, and cancelling by target won't reach it.
    auto delegate = request->delegate.lock();
    if (!delegate || request->APIName.isEmpty())
        return;
    const void* key = delegate.get();
    std::shared_ptr<QVBaseRequest> replaced;
    {
        std::lock_guard lock(d->recordsMutex);
        auto& named = d->records[key];
        auto it = named.find(request->APIName);
        // One delegate has one running request per name: starting a second "list" cancels the
        // first. The same object started again is exempt, since its requestTask() is already the
        // new task and would be cancelled instead.
        if (it != named.end() && it->second != request)
            replaced = it->second;
        named[request->APIName] = request;
        request->m_recordTarget = key;
    }
    // Cancelling happens after the lock is released, so that whatever it sets off can take
    // recordsMutex itself.
    if (replaced) {
        if (auto task = replaced->requestTask())
            cancelTask(task);
    }
}

void QVNetworkAgent::removeRecord(const std::shared_ptr<QVBaseRequest>& request)
{
    // A stopped object (delegate cleared) keeps its record; one whose delegate has
    // gone is still found by the key it was recorded under.
    if (IsCleared(request->delegate) || request->APIName.isEmpty())
        return;
    std::lock_guard lock(d->recordsMutex);
    if (!request->m_recordTarget)
        return;
    auto target = d->records.find(request->m_recordTarget);
    if (target == d->records.end())
        return;
    auto it = target->second.find(request->APIName);
    // Comparing the object as well as the name keeps a replaced request that finishes late from
    // erasing its successor's record.
    if (it != target->second.end() && it->second == request)
        target->second.erase(it);
    if (target->second.empty())
        d->records.erase(target);
}

void QVNetworkAgent::cancelRequest(const std::shared_ptr<QVBaseRequest>& request)
{
    if (auto task = request->requestTask())
        cancelTask(task);
    removeRecord(request);
}

void QVNetworkAgent::cancelRequestWithTarget(const void* target)
{
    std::map<QString, std::shared_ptr<QVBaseRequest>> named;
    {
        std::lock_guard lock(d->recordsMutex);
        auto it = d->records.find(target);
        if (it == d->records.end())
            return;
        // The requests are moved out under the lock and cancelled after it. The local map keeps
        // them alive meanwhile.
        named = std::move(it->second);
        d->records.erase(it);
    }
    for (const auto& [name, request] : named)
        if (auto task = request->requestTask())
            cancelTask(task);
}

bool QVNetworkAgent::cancelRequestWithTarget(const void* target, const QString& subKey)
{
    std::shared_ptr<QVBaseRequest> request;
    {
        std::lock_guard lock(d->recordsMutex);
        auto it = d->records.find(target);
        if (it == d->records.end())
            return false;
        auto found = it->second.find(subKey);
        // A stopped request counts as not found too, because its cleared delegate also reads as
        // expired.
        if (found == it->second.end() || found->second->delegate.expired())
            return false;
        request = found->second;
        it->second.erase(found); // the target's dictionary stays, even when empty
    }
    // The state is read before cancelling, which would change it. The result tells whether the
    // task was running, not whether a record was found.
    const bool executing = request->isExecuting();
    if (auto task = request->requestTask())
        cancelTask(task);
    return executing;
}
