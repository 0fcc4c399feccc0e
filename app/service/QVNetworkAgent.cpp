// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/QVNetworkAgent.h"
#include "app/service/QVNetworkAgentPrivate.h"

#include "app/platform/CookieStorage.h"
#include "app/platform/Dispatch.h"
#include "app/platform/NotificationHub.h"
#include "app/platform/UrlPolicy.h"
#include "app/service/QVBaseRequest.h"
#include "app/service/QVNetworkUtils.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVReplyLimits.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkInformation>
#include <QNetworkReply>
#include <QStringDecoder>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <map>

// Runs HTTP requests on one engine thread and hands their outcomes to a completion queue. A
// request method builds a task, which waits in the task table until resume() queues Perform on the
// engine thread. Perform sends one hop; when its reply ends, Finish either lets FollowRedirect
// start the next hop or turns the reply into a response, a body and perhaps an error. Complete
// then removes the task and posts its handler, once per task. The hop fields and the current reply
// are used on the engine thread, while state, response and settings are shared through atomics and
// mutexes. Network reachability, watched from the GUI thread, decides whether new data requests
// are refused at once.
QVError QVNetworkAgentError(qint64 code, const QString& failureReason)
{
    return QVError{kQVNetworkAgentErrorDomain, code, failureReason, {}};
}

namespace {

// Names compare without regard to case. When a header occurs more than once the last one wins, and
// a missing header gives a null array.
QByteArray HeaderIn(const QVHeaderList& headers, const QByteArray& name)
{
    QByteArray found;
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            found = value;
    return found;
}

} // namespace

QByteArray QVURLRequest::header(const QByteArray& name) const { return HeaderIn(headers, name); }

void QVURLRequest::setHeader(const QByteArray& name, const QByteArray& value)
{
    // All spellings of the name are removed first, so the list holds one entry for it afterwards:
    // setting "content-type" replaces an earlier "Content-Type".
    headers.removeIf([&](const auto& h) { return h.first.compare(name, Qt::CaseInsensitive) == 0; });
    headers.append({name, value});
}

QByteArray QVHTTPResponse::header(const QByteArray& name) const { return HeaderIn(headers, name); }

QVURLRequest QVSessionTask::currentRequest() const
{
    // Perform replaces this value on the engine thread at each hop, so readers take a copy under
    // the lock.
    std::lock_guard lock(m_mutex);
    return m_current;
}

QVHTTPResponse QVSessionTask::response() const
{
    std::lock_guard lock(m_mutex);
    return m_response;
}

QVURLRequest QVNetworkAgent::Impl::HopRequest(const QVSessionTask& task)
{
    // Each hop starts again from the request as first given, and the flags say what to take away.
    // The original stays unchanged, which the search for identical requests relies on.
    QVURLRequest hop = task.m_request;
    hop.url = task.m_hopUrl;
    hop.method = QString::fromLatin1(task.m_hopMethod);
    // Once a redirect left the first address's origin, its credentials stay behind.
    if (task.m_hopLeftOrigin)
        hop.headers = RVHeadersAcrossOrigins(hop.headers);
    // A redirect that changed the method dropped the body; a Content-Type without a body would
    // describe nothing.
    if (!task.m_hopBody) {
        hop.body = QByteArray();
        hop.headers.removeIf([](const auto& h) { return h.first.compare("Content-Type", Qt::CaseInsensitive) == 0; });
    }
    return hop;
}

void QVNetworkAgent::Impl::Perform(const QVTaskPtr& task)
{
    // Created on first use because Perform runs on the engine thread, and the manager must belong
    // to the thread that uses it. As a child of context it is deleted with it.
    if (!manager) {
        manager = new QNetworkAccessManager(context);
        platform::UseSharedCookies(*manager);
    }
    // The cancellation came while this call was still queued, or between two hops. There is no
    // reply to abort, so the task is completed here.
    if (task->m_state.load() == QVSessionTask::Canceling) {
        Complete(task, {}, QVError{kQVURLErrorDomain, kQVURLErrorCancelled, {}, QStringLiteral("cancelled")});
        return;
    }
    const QVURLRequest& request = task->m_request;
    // Set up for the first hop alone. Later hops come with the address and method that
    // FollowRedirect chose, and resetting them would ask the first address again. The interval is
    // turned into milliseconds with a floor of 1: 15 s gives 15000, 0 gives 1.
    if (task->m_hops == 0) {
        task->m_hopUrl = request.url;
        task->m_hopMethod = request.method.toLatin1();
        task->m_idle = std::chrono::milliseconds(std::max<qint64>(1, qint64(request.timeoutInterval * 1000.0)));
    }
    // This looks at the first address; the target of a redirect is judged in FollowRedirect before
    // it gets here.
    if (const auto refusal = platform::SchemeRefusal(request.url)) {
        qWarning("refused %s: %s", qPrintable(platform::LoggableUrl(request.url)), qPrintable(*refusal));
        Complete(task, {}, QVError{kQVURLErrorDomain, kQVURLErrorUnsupportedURL, {}, *refusal});
        return;
    }
    const QVURLRequest hop = HopRequest(*task);
    {
        // Published before the hop is sent, so currentRequest() on other threads shows the address
        // and headers really used, after a redirect as well.
        std::lock_guard lock(task->m_mutex);
        task->m_current = hop;
    }
    QNetworkRequest networkRequest(hop.url);
    for (const auto& [name, value] : hop.headers) {
        // The guard undoes the encodings it asks for itself (a caller's would go undone).
        if (name.compare("Accept-Encoding", Qt::CaseInsensitive) != 0)
            networkRequest.setRawHeader(name, value);
    }
    RVReplyGuard::prepare(networkRequest);
    // The middle value 0.5 is normal; 0.75 gives high and 0.25 gives low priority. It is read once
    // per hop, so a later change has no effect on a reply already under way.
    const double priority = task->m_priority.load();
    networkRequest.setPriority(priority > 0.5   ? QNetworkRequest::HighPriority
                               : priority < 0.5 ? QNetworkRequest::LowPriority
                                                : QNetworkRequest::NormalPriority);
    networkRequest.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    // Each hop is asked here (see Finish), so a reply's headers are its own.
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // The reply's cookies are kept below, not by the engine: the engine keeps them whenever
    // the headers come, even after the request was cancelled (a sign-out ends its session's
    // requests) and has finished, and the next doctor's cookies would take them.
    networkRequest.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (!task->m_hopBody) {
        networkRequest.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        networkRequest.setRawHeader("Content-Type", QByteArray());
    }
    QNetworkReply* reply = nullptr;
    const QByteArray& method = task->m_hopMethod;
    const QByteArray& body = hop.body;
    // A GET with a body cannot go through get(), which takes none, so it is sent as a custom
    // request. So are POST and the other methods, under the method text as it stands.
    if (method == "GET" && body.isEmpty())
        reply = manager->get(networkRequest);
    else if (method == "HEAD")
        reply = manager->head(networkRequest);
    else
        reply = manager->sendCustomRequest(networkRequest, method, body);
    // Lets cancelTask find the reply to abort. It is touched on the engine thread only, hence
    // without a lock.
    task->m_reply = reply;
    // Shared with the finished handler below, which keeps the guard alive until Finish has read
    // its result.
    auto guard = std::make_shared<RVReplyGuard>(request.replyKind);
    guard->watch(reply);

    // The request's time-out is the longest silence: any byte out or in starts it again.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [task, reply] {
        // Set before the abort, because aborting makes the reply finish and Finish must already be
        // able to tell a time-out from another failure.
        task->m_timedOut = true;
        reply->abort();
    });
    // QTimer takes an int, so a very long interval is cut to the largest int instead of wrapping
    // to a negative number.
    const int idleMs = int(std::clamp<qint64>(task->m_idle.count(), 1, std::numeric_limits<int>::max()));
    timer->start(idleMs);
    const auto progressed = [timer, idleMs] { timer->start(idleMs); };
    QObject::connect(reply, &QNetworkReply::metaDataChanged, timer, progressed);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, task, reply] {
        // An aborted reply still hands its headers on once it has finished.
        if (task->m_state.load() != QVSessionTask::Running || task->m_reply != reply)
            return;
        // Cookies of a redirecting reply are stored here too, before the reply finishes and the
        // next hop is asked.
        const auto cookies = qvariant_cast<QList<QNetworkCookie>>(reply->header(QNetworkRequest::SetCookieHeader));
        if (!cookies.isEmpty() && manager->cookieJar())
            manager->cookieJar()->setCookiesFromUrl(cookies, reply->url());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, timer, progressed);
    // The caller's progress handlers run right here on the engine thread, so a slow one holds up
    // all the other requests. The total is -1 when the size is unknown.
    QObject::connect(reply, &QNetworkReply::uploadProgress, reply, [task, progressed](qint64 sent, qint64 total) {
        progressed();
        if (task->m_uploadProgress)
            task->m_uploadProgress(QVProgress{sent, total});
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [task, progressed](qint64 received, qint64 total) {
        progressed();
        if (task->m_downloadProgress)
            task->m_downloadProgress(QVProgress{received, total});
    });
    // The receiver is context, so Finish runs on the engine thread and no longer fires once
    // Shutdown has deleted context.
    QObject::connect(reply, &QNetworkReply::finished, context, [this, task, reply, guard] { Finish(task, reply, *guard); });
}

void QVNetworkAgent::Impl::Finish(const QVTaskPtr& task, QNetworkReply* reply, RVReplyGuard& guard)
{
    // Cleared first, so that a cancellation arriving from here on does not abort a finished reply.
    // If a redirect follows, Perform stores the new reply.
    task->m_reply = nullptr;
    // Deferred because this runs inside the reply's own finished signal; the reply is still read
    // below.
    reply->deleteLater();
    // True means the task has been taken over, by a next hop or by a refusal already reported.
    // This comes before the response is stored, so a followed redirect never shows in response().
    if (FollowRedirect(task, reply, guard))
        return;
    QVHTTPResponse response;
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // 0 stands for no HTTP status at all, such as a connection that was never made. The error
    // choice below depends on it.
    response.statusCode = status.isValid() ? status.toInt() : 0;
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    const QByteArray contentType = response.header("Content-Type");
    // The search ignores case, but the name keeps its own: from text/html; Charset="GBK"; x=1 the
    // text after the equals sign is cut at the semicolon, loses its quotes and becomes GBK.
    const qsizetype charset = contentType.toLower().indexOf("charset=");
    if (charset >= 0) {
        QByteArray name = contentType.mid(charset + 8);
        const qsizetype end = name.indexOf(';');
        if (end >= 0)
            name = name.left(end);
        response.textEncodingName = QString::fromLatin1(name.trimmed().replace('"', ""));
    }
    {
        // Stored before Complete is called, since the handlers read task->response().
        std::lock_guard lock(task->m_mutex);
        task->m_response = response;
    }
    // Called before the guard's verdicts and byte count are read for the error below.
    QByteArray body = guard.finish(reply);

    const auto urlError = [](qint64 code, const QString& text) {
        return QVError{kQVURLErrorDomain, code, text, text};
    };
    // The first matching case wins, so the order matters. A cancellation and a time-out both abort
    // the reply and leave a network error behind; they are tested earlier so that they are
    // reported as what they are.
    QVErrorOpt error;
    const auto networkError = reply->error();
    if (task->m_state.load() == QVSessionTask::Canceling) {
        error = urlError(kQVURLErrorCancelled, QStringLiteral("cancelled"));
    } else if (guard.refused()) {
        error = urlError(kQVURLErrorDataLengthExceedsMaximum, guard.error());
    } else if (guard.broken()) {
        error = urlError(kQVURLErrorCannotDecodeContentData, guard.error());
    } else if (task->m_timedOut.load()) {
        error = urlError(kQVURLErrorTimedOut, QStringLiteral("The request timed out."));
    } else if (networkError != QNetworkReply::NoError && (response.statusCode == 0 || RVTransferBroke(reply))) {
        qint64 code = kQVURLErrorUnknown;
        switch (networkError) {
        case QNetworkReply::ConnectionRefusedError: code = kQVURLErrorCannotConnectToHost; break;
        case QNetworkReply::RemoteHostClosedError: code = kQVURLErrorNetworkConnectionLost; break;
        case QNetworkReply::HostNotFoundError: code = kQVURLErrorCannotFindHost; break;
        case QNetworkReply::TimeoutError: code = kQVURLErrorTimedOut; break;
        default: break;
        }
        // The error text can contain the address, so it goes through WithLoggableUrl first.
        error = urlError(code, platform::WithLoggableUrl(reply->errorString(), task->m_request.url));
    } else if (const RVContentLength length = RVContentLengthOf(reply); length.unusable) {
        error = urlError(kQVURLErrorBadServerResponse, RVUnusableLengthMessage());
    } else if (length.bytes && *length.bytes > guard.received() && task->m_hopMethod != "HEAD") {
        error = urlError(kQVURLErrorNetworkConnectionLost, QStringLiteral("The network connection was lost."));
    } else if (response.statusCode < 200 || response.statusCode > 299) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        error = urlError(kQVURLErrorBadServerResponse,
                         QStringLiteral("Request failed: %1 (%2)").arg(reason).arg(response.statusCode));
    }
    // Null and empty mean different things to the handlers. HEAD and status 204 give a null body,
    // as none was to be expected; any other empty reply gives an empty body that is not null.
    // requestXMLWithURLString tests for this with isNull().
    if (body.isEmpty()) {
        const bool none = task->m_request.method == QLatin1String("HEAD") || response.statusCode == 204;
        body = none ? QByteArray() : QByteArray("", 0);
    }
    // The body is passed on along with an error, so a completion handler can still look at what a
    // failed reply contained.
    Complete(task, std::move(body), std::move(error));
}

bool QVNetworkAgent::Impl::FollowRedirect(const QVTaskPtr& task, QNetworkReply* reply, const RVReplyGuard& guard)
{
    // A failed, timed-out or cancelled hop is not followed; returning false lets Finish report it
    // with the matching error.
    if (reply->error() != QNetworkReply::NoError || guard.refused() || task->m_timedOut.load() ||
        task->m_state.load() == QVSessionTask::Canceling || RVContentLengthOf(reply).unusable)
        return false;
    const auto target = platform::RedirectTarget(reply);
    if (!target)
        return false;
    // Judged from the hop that sent the redirect, with the number of hops so far. A refusal ends
    // the task with an error, so the result is still true and Finish must not complete it again.
    if (const auto refusal = platform::RedirectRefusal(task->m_hopUrl, *target, false, task->m_hops)) {
        qWarning("refused the redirect to %s: %s", qPrintable(platform::LoggableUrl(*target)), qPrintable(*refusal));
        Complete(task, {}, QVError{kQVURLErrorDomain, kQVURLErrorUnsupportedURL, {}, *refusal});
        return true;
    }
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray next = platform::RedirectedMethod(status, task->m_hopMethod);
    // Once dropped the body stays dropped: if the method goes from POST to GET, a later hop that
    // keeps GET does not bring it back.
    task->m_hopBody = task->m_hopBody && next == task->m_hopMethod;
    task->m_hopMethod = next;
    // Compared with the first address, and it stays set. A redirect from A to B and back to A
    // still goes without the credentials, because B chose that last address.
    task->m_hopLeftOrigin = task->m_hopLeftOrigin || !platform::SameOrigin(task->m_request.url, *target);
    task->m_hopUrl = *target;
    // Must be raised before Perform, which takes 0 hops to mean a new request and would start over
    // at the first address.
    ++task->m_hops;
    // Called directly, as this is already the engine thread. A cancellation that came in meanwhile
    // is noticed at its start.
    Perform(task);
    return true;
}

void QVNetworkAgent::Impl::Complete(const QVTaskPtr& task, QByteArray body, QVErrorOpt error)
{
    // A cancelling thread and the engine thread can both get here for one task. The exchange lets
    // the first one through, so the handler is posted at most once.
    if (task->m_completed.exchange(true))
        return;
    {
        // Taken out of the table before the handler is posted, so a handler that lists the tasks
        // or starts an identical request does not meet its own task.
        std::lock_guard lock(tasksMutex);
        tasks.erase(task->m_identifier);
    }
    task->m_state = QVSessionTask::Completed;
    owner->postToCompletionQueue([task, body = std::move(body), error = std::move(error)] {
        // The handlers hold what the caller gave (a request object holds its task):
        // they go with the task's work.
        QVTaskCompletion completion;
        {
            // The lock covers just the move. The handler runs without it because it may call
            // response(), which takes the same mutex.
            std::lock_guard lock(task->m_mutex);
            completion = std::move(task->m_completion);
            task->m_completion = nullptr;
        }
        if (completion)
            completion(task, body, error);
    });
}

void QVNetworkAgent::Impl::Shutdown()
{
    // Reached from both shutdown() and the destructor; the second call finds the work done. It
    // must not be called on the engine thread, which it blocks on and then waits for.
    std::call_once(shutdownOnce, [this] {
        std::vector<QVTaskPtr> running;
        {
            // Copied first, because cancelTask may complete a task at once, and Complete takes
            // this same mutex to erase it.
            std::lock_guard lock(tasksMutex);
            for (const auto& [id, task] : tasks)
                running.push_back(task);
        }
        for (const QVTaskPtr& task : running)
            owner->cancelTask(task);
        if (thread.isRunning()) {
            // The context and its replies have to be deleted on their own thread. The call is
            // queued behind the aborts that cancelTask posted, so those are handled first.
            QMetaObject::invokeMethod(
                context,
                [this] {
                    delete context; // and the manager with its replies
                    context = nullptr;
                    manager = nullptr;
                    thread.quit();
                },
                Qt::BlockingQueuedConnection);
            thread.wait();
        }
        std::unique_ptr<platform::ConcurrentQueue> pool;
        {
            // Moved out under the lock but destroyed after it. A handler still running may post
            // more work, which needs this mutex; it finds no queue and the work is dropped instead
            // of blocking the wait.
            std::lock_guard lock(completionMutex);
            pool = std::move(completion);
        }
        pool.reset(); // waits for the handlers still running
        // Ends the connection to the reachability signal, so no further status reaches this agent.
        monitorContext.reset();
    });
}

QVNetworkAgent::QVNetworkAgent() : d(std::make_unique<Impl>())
{
    d->owner = this;
    d->thread.setObjectName(QStringLiteral("QVNetworkAgent"));
    d->context = new QObject;
    // Moved before the thread starts, so that everything invoked on context is run by the engine
    // thread's event loop.
    d->context->moveToThread(&d->thread);
    d->thread.start();
}

QVNetworkAgent::~QVNetworkAgent() { d->Shutdown(); }

void QVNetworkAgent::shutdown() { d->Shutdown(); }

namespace {
QVNetworkAgent* g_sharedAgent = nullptr;
void ShutdownSharedAgent()
{
    // The engine thread and its handlers must not outlive the application object.
    if (g_sharedAgent)
        g_sharedAgent->shutdown();
}
} // namespace

QVNetworkAgent& QVNetworkAgent::sharedInstance()
{
    // Built once, even if several threads ask at the same time. The object is not deleted at exit,
    // only shut down by the routine registered here, so references to it remain valid.
    static QVNetworkAgent* agent = [] {
        auto* created = new QVNetworkAgent;
        g_sharedAgent = created;
        // Qt runs this routine while the application object is being destroyed.
        qAddPostRoutine(ShutdownSharedAgent);
        return created;
    }();
    return *agent;
}

QString QVNetworkAgent::methodText(int methodCode)
{
    // 0 and any code not listed mean GET.
    switch (methodCode) {
    case 1: return QStringLiteral("POST");
    case 2: return QStringLiteral("HEAD");
    case 3: return QStringLiteral("PUT");
    case 4: return QStringLiteral("DELETE");
    case 5: return QStringLiteral("PATCH");
    default: return QStringLiteral("GET");
    }
}

QString QVNetworkAgent::escapedURLText(const QString& url)
{
    // Works on the UTF-8 bytes: "a b" becomes "a%20b" and "中" becomes "%E4%B8%AD". A "#" is not in
    // the list and becomes "%23", so it does not start a fragment.
    static const QByteArray allowed = "-._~!$&'()*+,;=:@/?";
    const QByteArray bytes = url.toUtf8();
    QByteArray out;
    out.reserve(bytes.size());
    const auto isHex = [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; };
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) && u < 0x80) {
            out += c;
        } else if (allowed.contains(c)) {
            out += c;
        } else if (c == '%' && i + 2 < bytes.size() + 0 && isHex(bytes[i + 1]) && isHex(bytes[i + 2])) {
            out += c; // an escape already made stays as it is
        } else {
            out += '%';
            out += QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
        }
    }
    return QString::fromLatin1(out);
}

QString QVNetworkAgent::stringEncodingWithResponse(const QVHTTPResponse& response)
{
    if (response.textEncodingName.isEmpty())
        return QStringLiteral("UTF-8");
    // The decoder is built just to find out whether the name is known. An unknown charset falls
    // back to UTF-8 as a missing one does.
    QStringDecoder decoder(response.textEncodingName.toLatin1().constData());
    return decoder.isValid() ? response.textEncodingName : QStringLiteral("UTF-8");
}

QString QVNetworkAgent::decodeText(const QByteArray& body, const QVHTTPResponse& response)
{
    QStringDecoder decoder(stringEncodingWithResponse(response).toLatin1().constData());
    if (!decoder.isValid())
        return QString::fromUtf8(body);
    return decoder.decode(body);
}

std::optional<QJsonDocument> QVNetworkAgent::readJSONResponse(const QVHTTPResponse& response,
                                                              const QByteArray& body, QVError* error)
{
    static const QList<QByteArray> accepted = {"application/json", "text/html", "text/json", "text/javascript",
                                               "image/jpeg", "image/png", "application/octet-stream"};
    // Parameters and case are dropped: "Application/JSON; charset=utf-8" is compared as
    // "application/json". A reply without a Content-Type gives an empty type, which is not
    // accepted.
    const QByteArray type = response.header("Content-Type").split(';').first().trimmed().toLower();
    if (response.statusCode < 200 || response.statusCode > 299 || !accepted.contains(type)) {
        // The error pointer may be null; the missing result alone then tells of the failure.
        if (error)
            *error = QVError{kQVURLErrorDomain, kQVURLErrorBadServerResponse,
                             QStringLiteral("Request failed: unacceptable content-type or status"),
                             QStringLiteral("Request failed: unacceptable content-type: %1 (%2)")
                                 .arg(QString::fromLatin1(type))
                                 .arg(response.statusCode)};
        return std::nullopt;
    }
    QVErrorOpt parseError;
    auto json = QVNetworkUtils::isValiableJSONWithData(body, &parseError);
    if (parseError) {
        if (error)
            *error = *parseError;
        return std::nullopt;
    }
    // An empty body gives neither a document nor an error. Here that counts as success with an
    // empty document, unlike in QVHttpManager, where it fails.
    return json ? json : std::optional<QJsonDocument>(QJsonDocument());
}

std::shared_ptr<QXmlStreamReader> QVNetworkAgent::readXMLResponse(const QVHTTPResponse& response,
                                                                  const QByteArray& body, QVError* error)
{
    // The type is reduced as in readJSONResponse, but just the two XML types are accepted.
    const QByteArray type = response.header("Content-Type").split(';').first().trimmed().toLower();
    if (response.statusCode < 200 || response.statusCode > 299 ||
        (type != "application/xml" && type != "text/xml")) {
        if (error)
            *error = QVError{kQVURLErrorDomain, kQVURLErrorBadServerResponse,
                             QStringLiteral("Request failed: unacceptable content-type or status"),
                             QStringLiteral("Request failed: unacceptable content-type: %1 (%2)")
                                 .arg(QString::fromLatin1(type))
                                 .arg(response.statusCode)};
        return nullptr;
    }
    // Nothing has been parsed at this point. Malformed XML shows up as an error of the reader
    // while the caller reads from it.
    return std::make_shared<QXmlStreamReader>(body);
}

std::unique_ptr<QVRequestSerializer> QVNetworkAgent::buildRequestRequestSerializerWithType(int type) const
{
    // Types 0 to 2 exist. For another one the null result makes dataTaskWithHTTPMethod report a
    // missing encoder.
    if (type < 0 || type > 2)
        return nullptr;
    return std::make_unique<QVRequestSerializer>(type);
}

void QVNetworkAgent::postToCompletionQueue(std::function<void()> work)
{
    // After Shutdown has taken the queue away the work is dropped, so a handler posted that late
    // is never called.
    std::lock_guard lock(d->completionMutex);
    if (d->completion)
        d->completion->Async(std::move(work));
}

void QVNetworkAgent::postFailure(const FailureHandler& failure, const QVError& error)
{
    // For requests that never got a task: the handler receives a null task. It is posted, not
    // called here, so it runs on the same queue as the failures of sent requests.
    if (failure)
        postToCompletionQueue([failure, error] { failure(nullptr, error); });
}

void QVNetworkAgent::logInfoWithTitle(const QString& title, const QString& method, const QString& urlString,
                                      const QVariantMap& param, const QString& responseString,
                                      const QVErrorOpt& error)
{
    // Successes are not passed on, and neither is anything while the network is known to be down.
    if (!error || netType() == 0)
        return;
    ErrorAdditionalHandler handler;
    {
        // Copied out so that the handler runs without the lock and may itself call the agent's
        // setters.
        std::lock_guard lock(d->stateMutex);
        handler = d->errorAdditionalHandler;
    }
    if (!handler)
        return;
    // The response text comes first, then the error's description, then a fixed text. A code other
    // than 0 is appended: "busy" with code 5 becomes "busy    ****error_code=5".
    QString message = responseString;
    if (message.isEmpty())
        message = error->localizedDescription();
    if (message.isEmpty())
        message = QStringLiteral("当前网络不可用，请检查网络");
    if (error->code != 0)
        message = QStringLiteral("%1    ****error_code=%2").arg(message).arg(error->code);
    auto call = [handler, method, urlString, param, message] { handler(method, urlString, param, message); };
    // On the GUI thread the handler runs before this returns, on other threads later. Without an
    // application object it is not called.
    if (platform::IsGuiThread())
        call();
    else if (QCoreApplication::instance())
        platform::AsyncOnGui(std::move(call));
}

QVTaskPtr QVNetworkAgent::taskWithRequest(const QVURLRequest& request, QVTaskCompletion completion,
                                          ProgressHandler uploadProgress, ProgressHandler downloadProgress)
{
    // The task is only registered here; nothing is sent until resume() is called. It is filled
    // completely before it enters the table, because other threads can reach it from then on.
    auto task = std::make_shared<QVSessionTask>();
    task->m_identifier = d->nextIdentifier++;
    task->m_request = request;
    task->m_current = request;
    task->m_completion = std::move(completion);
    task->m_uploadProgress = std::move(uploadProgress);
    task->m_downloadProgress = std::move(downloadProgress);
    std::lock_guard lock(d->tasksMutex);
    d->tasks.emplace(task->m_identifier, task);
    return task;
}

void QVNetworkAgent::resume(const QVTaskPtr& task)
{
    // A second resume does nothing, so Perform is queued once per task.
    if (!task || task->m_resumed.exchange(true))
        return;
    int expected = QVSessionTask::Suspended;
    // Moves on only from Suspended: a cancellation that came first keeps its state, and Perform
    // then sees it.
    task->m_state.compare_exchange_strong(expected, QVSessionTask::Running);
    Impl* impl = d.get();
    const bool posted = impl->context && QMetaObject::invokeMethod(
                                             impl->context, [impl, task] { impl->Perform(task); },
                                             Qt::QueuedConnection);
    // After a shutdown there is no engine left to run the task. It is completed as cancelled,
    // since otherwise it would remain in the table.
    if (!posted)
        impl->Complete(task, {}, QVError{kQVURLErrorDomain, kQVURLErrorCancelled, {}, QStringLiteral("cancelled")});
}

void QVNetworkAgent::cancelTask(const QVTaskPtr& task)
{
    int state = task->m_state.load();
    // A failed exchange reloads the state and the loop tests it again. After a successful one the
    // variable still holds the old state, which is how the check below tells this caller's
    // cancellation from a task that was already cancelled or completed.
    while (state == QVSessionTask::Running || state == QVSessionTask::Suspended) {
        if (task->m_state.compare_exchange_weak(state, QVSessionTask::Canceling))
            break;
    }
    if (state != QVSessionTask::Running && state != QVSessionTask::Suspended)
        return;
    const QVError cancelled{kQVURLErrorDomain, kQVURLErrorCancelled, {}, QStringLiteral("cancelled")};
    // Nothing was queued on the engine for this task, so no Finish will come and it is completed
    // right here.
    if (!task->m_resumed.load()) {
        d->Complete(task, {}, cancelled);
        return;
    }
    Impl* impl = d.get();
    // The reply belongs to the engine thread, so the abort is posted there. The abort finishes the
    // reply, and Finish reports the cancellation.
    const bool posted = impl->context && QMetaObject::invokeMethod(
                                             impl->context,
                                             [task] {
                                                 // Not started yet: Perform sees the state and completes it.
                                                 if (task->m_reply)
                                                     task->m_reply->abort();
                                             },
                                             Qt::QueuedConnection);
    if (!posted)
        impl->Complete(task, {}, cancelled);
}

std::vector<QVTaskPtr> QVNetworkAgent::tasks() const
{
    // A copy, so callers can cancel the tasks they find: cancelling may take this mutex again
    // through Complete.
    std::lock_guard lock(d->tasksMutex);
    std::vector<QVTaskPtr> all;
    for (const auto& [id, task] : d->tasks)
        all.push_back(task);
    return all;
}

void QVNetworkAgent::runOnEngineForTests(std::function<void()> work)
{
    if (d->context)
        QMetaObject::invokeMethod(d->context, std::move(work), Qt::QueuedConnection);
}

void QVNetworkAgent::cancelAllRequests()
{
    // Works on a snapshot; a task created after it was taken is not cancelled.
    for (const QVTaskPtr& task : tasks())
        cancelTask(task);
    std::lock_guard lock(d->recordsMutex);
    d->records.clear();
}

void QVNetworkAgent::cancelTaskForIdentifier(quint64 identifier)
{
    QVTaskPtr task;
    {
        // The lock ends before cancelTask for the same reason that tasks() returns a copy. An
        // identifier that is no longer in the table is ignored.
        std::lock_guard lock(d->tasksMutex);
        auto it = d->tasks.find(identifier);
        if (it != d->tasks.end())
            task = it->second;
    }
    if (task)
        cancelTask(task);
}

QVTaskPtr QVNetworkAgent::dataTaskWithHTTPMethod(const QString& method, const QString& url,
                                                 const QVariantMap& param, int requestSerializerType,
                                                 ProgressHandler uploadProgress, ProgressHandler downloadProgress,
                                                 SuccessHandler success, FailureHandler failure)
{
    auto serializer = buildRequestRequestSerializerWithType(requestSerializerType);
    // Filled in advance for the case that there is no serializer. Otherwise requestWithMethod gets
    // it to describe its own failure.
    QVError error{kQVURLErrorDomain, kQVURLErrorBadURL, QStringLiteral("no request encoder"),
                  QStringLiteral("no request encoder of type %1").arg(requestSerializerType)};
    std::optional<QVURLRequest> request;
    if (serializer) {
        serializer->timeoutInterval = timeoutInterval();
        HeaderHandler headerHandler;
        {
            // The header handler is the caller's code, so it is called outside the lock, on each
            // request's serializer before the request is built.
            std::lock_guard lock(d->stateMutex);
            headerHandler = d->headerHandler;
        }
        if (headerHandler)
            headerHandler(*serializer);
        request = serializer->requestWithMethod(method, escapedURLText(url), param, &error);
    }
    if (!request) {
        // The failure has been posted when null is returned, so callers must not report it a
        // second time.
        postFailure(failure, error);
        return nullptr;
    }
    // The agent's interval is the one that counts, even if the header handler changed the
    // serializer's.
    request->timeoutInterval = timeoutInterval();

    // An identical older request (same address without added query, method and body) gives way.
    const QByteArray target = QUrl(escapedURLText(url), QUrl::TolerantMode).toEncoded();
    for (const QVTaskPtr& older : tasks()) {
        const QVURLRequest& previous = older->originalRequest();
        if (previous.url.toEncoded() != target || previous.method != request->method)
            continue;
        const bool bothEmpty = previous.body.isEmpty() && request->body.isEmpty();
        const bool bothEqual = !previous.body.isEmpty() && previous.body == request->body;
        // The older request ends as cancelled, so its handlers are not called; only the newer
        // caller gets an answer.
        if (bothEmpty || bothEqual)
            cancelTask(older);
    }

    return taskWithRequest(
        *request,
        [success = std::move(success), failure = std::move(failure)](const QVTaskPtr& task, const QByteArray& body,
                                                                     const QVErrorOpt& taskError) {
            // A cancellation is swallowed here, which is why cancelled requests call neither
            // handler. Every other outcome calls one of the two, if it was given.
            if (taskError) {
                if (taskError->code == kQVURLErrorCancelled && taskError->domain == kQVURLErrorDomain)
                    return;
                if (failure)
                    failure(task, taskError);
            } else if (success) {
                success(task, body);
            }
        },
        std::move(uploadProgress), std::move(downloadProgress));
}

quint64 QVNetworkAgent::startWithWait(const QVTaskPtr& task, bool isSyncRequest,
                                      const std::shared_ptr<QVSyncWait>& wait)
{
    const quint64 identifier = task->taskIdentifier();
    // The wait object may be null in this case, as it is not touched.
    if (!isSyncRequest) {
        resume(task);
        return identifier;
    }
    // Released after the handler step, and also by a cancellation (which calls no handler).
    {
        // The wrapper must be in place before resume(), after which the engine may complete the
        // task at any moment. It signals after the inner handler, so the waiting caller returns
        // with the handler's work done.
        std::lock_guard lock(task->m_mutex);
        auto inner = std::move(task->m_completion);
        task->m_completion = [inner = std::move(inner), wait](const QVTaskPtr& t, const QByteArray& body,
                                                              const QVErrorOpt& error) {
            if (inner)
                inner(t, body, error);
            wait->semaphore.Signal();
        };
    }
    const double seconds = task->originalRequest().timeoutInterval;
    resume(task);
    // The limit is the interval plus 5 s: 15 s gives 15000 + 5000 = 20000 ms. Unlike the idle
    // timer it does not start again with progress, so a slow but moving transfer is cancelled too.
    // The completion shares ownership of the semaphore and can still signal it after this wait
    // gave up.
    if (!wait->semaphore.Wait(std::chrono::milliseconds(qint64(seconds * 1000.0) + 5000)))
        cancelTask(task);
    return identifier;
}

bool QVNetworkAgent::refuseOffline(const QString& title, const QString& url, const QVariantMap& param,
                                   const FailureHandler& failure)
{
    // Type 0 is set only when the network is reported as disconnected; an unknown state counts as
    // reachable.
    if (netType() != 0)
        return false;
    const QVError error =
        QVNetworkAgentError(kQVErrorOffline, QStringLiteral("The Internet connection appears to be offline"));
    logInfoWithTitle(title, url, url, param, {}, error);
    // True tells the caller to stop: the failure is already posted, with a null task.
    postFailure(failure, error);
    return true;
}

quint64 QVNetworkAgent::requestDataWithURLString(const QString& url, int method, const QVariantMap& param,
                                                 bool isSyncRequest, int requestSerializerType,
                                                 SuccessHandler success, FailureHandler failure)
{
    // Three results are possible: kRefused when offline, 0 when no request could be built, and the
    // task's identifier otherwise. In the first two cases the failure handler has been posted.
    if (refuseOffline(QStringLiteral("requestData"), url, param, failure))
        return kRefused;
    auto task = dataTaskWithHTTPMethod(
        methodText(method), url, param, requestSerializerType, {}, {},
        [success = std::move(success)](const QVTaskPtr& task, const QByteArray& body) {
            if (success)
                success(task, body);
        },
        [this, url, param, failure = std::move(failure)](const QVTaskPtr& task, const QVErrorOpt& error) {
            // The error is logged before the caller's handler gets it. A cancellation reaches
            // neither, as the task's completion drops it first.
            logInfoWithTitle(QStringLiteral("requestData"), url, url, param, {}, error);
            if (failure)
                failure(task, error);
        });
    if (!task)
        return 0;
    return startWithWait(task, isSyncRequest, isSyncRequest ? std::make_shared<QVSyncWait>() : nullptr);
}

quint64 QVNetworkAgent::requestDataWithURLString(const QString& url, int method, const QVariantMap& param,
                                                 bool isSyncRequest, SuccessHandler success, FailureHandler failure)
{
    return requestDataWithURLString(url, method, param, isSyncRequest, 0, std::move(success), std::move(failure));
}

quint64 QVNetworkAgent::requestXMLWithURLString(const QString& url, int method, const QVariantMap& param,
                                                bool isSyncRequest, int requestSerializerType,
                                                XMLSuccessHandler success, FailureHandler failure)
{
    return requestDataWithURLString(
        url, method, param, isSyncRequest, requestSerializerType,
        [success = std::move(success)](const QVTaskPtr& task, const QByteArray& body) {
            if (!success)
                return;
            // A null body comes from HEAD or status 204 and means there is nothing to read, so no
            // reader is made.
            if (body.isNull()) {
                success(task, nullptr);
                return;
            }
            // No error is asked for, so a reply of the wrong type also arrives as success with a
            // null reader; handlers have to test for it.
            success(task, readXMLResponse(task->response(), body, nullptr));
        },
        std::move(failure));
}

quint64 QVNetworkAgent::requestXMLWithURLString(const QString& url, int method, const QVariantMap& param,
                                                bool isSyncRequest, XMLSuccessHandler success,
                                                FailureHandler failure)
{
    return requestXMLWithURLString(url, method, param, isSyncRequest, 0, std::move(success), std::move(failure));
}

void QVNetworkAgent::startMonitoring()
{
    if (!QCoreApplication::instance())
        return;
    // Not run at quitting: the engine stays online.
    (void)platform::SyncOnGui([this] {
        // The object doubles as the mark that monitoring was started. It is set before the backend
        // is loaded, so a failed load is not tried again.
        if (d->monitorContext)
            return;
        d->monitorContext = std::make_unique<QObject>();
        if (!QNetworkInformation::loadDefaultBackend() || !QNetworkInformation::instance())
            return; // no monitor: the engine stays online
        QNetworkInformation* info = QNetworkInformation::instance();
        // Gives -1 for unknown, 0 for disconnected, 1 for cellular and 2 for any other medium.
        // Limited reachability, such as the local network only, falls under the default and counts
        // as connected.
        const auto statusOf = [info] {
            switch (info->reachability()) {
            case QNetworkInformation::Reachability::Unknown: return -1;
            case QNetworkInformation::Reachability::Disconnected: return 0;
            default:
                return info->transportMedium() == QNetworkInformation::TransportMedium::Cellular ? 1 : 2;
            }
        };
        QObject::connect(info, &QNetworkInformation::reachabilityChanged, d->monitorContext.get(),
                         [this, statusOf] { applyReachabilityStatus(statusOf()); });
        // The signal reports changes only, so the state at the start is applied by hand.
        applyReachabilityStatus(statusOf());
    });
}

void QVNetworkAgent::applyReachabilityStatus(int status)
{
    qint64 type = 0;
    QString text;
    // The status and the stored type are different scales: cellular is status 1 but type 2, Wi-Fi
    // is status 2 but type 1. A status outside -1 to 2 changes nothing and notifies nobody.
    switch (status) {
    case -1: type = 1; text = QStringLiteral("其他情况"); break; // unknown counts as reachable
    case 0: type = 0; text = QStringLiteral("网络已断开"); break;
    case 1: type = 2; text = QStringLiteral("2G/3G/4G"); break;
    case 2: type = 1; text = QStringLiteral("WIFI"); break;
    default: return;
    }
    {
        std::lock_guard lock(d->stateMutex);
        d->netTypeString = text;
    }
    // Stored before the notifications go out, so an observer that asks netType() gets the new
    // value.
    d->netType = type;
    auto& hub = platform::NotificationHub::Shared();
    // A disconnection posts two notifications, this one and the general one below. The latter
    // carries the status, not the type.
    if (status == 0)
        hub.Post(platform::notifications::kMonitoringNoNet);
    hub.Post(platform::notifications::kNetworkDidChange, {{QStringLiteral("object"), status}});
}

qint64 QVNetworkAgent::netType() const { return d->netType.load(); }

QString QVNetworkAgent::netTypeString() const
{
    std::lock_guard lock(d->stateMutex);
    return d->netTypeString;
}

double QVNetworkAgent::timeoutInterval() const { return d->timeoutInterval.load(); }
// Zero and negative values become 20 s. Each request copies the interval when it is built, so a
// change affects later requests only.
void QVNetworkAgent::setTimeoutInterval(double seconds) { d->timeoutInterval = seconds <= 0 ? 20.0 : seconds; }

void QVNetworkAgent::setErrorAdditionalHandler(ErrorAdditionalHandler handler)
{
    // An empty handler switches the reporting off. A call that has already copied the old handler
    // still uses it.
    std::lock_guard lock(d->stateMutex);
    d->errorAdditionalHandler = std::move(handler);
}

void QVNetworkAgent::setHeaderHandler(HeaderHandler handler)
{
    // Applies to requests built from now on; an empty handler means that no headers are added this
    // way.
    std::lock_guard lock(d->stateMutex);
    d->headerHandler = std::move(handler);
}

bool QVNetworkAgent::logEnable() const { return d->logEnable.load(); }
void QVNetworkAgent::setLogEnable(bool enable) { d->logEnable = enable; }
