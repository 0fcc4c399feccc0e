// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/QVHttpManager.h"

#include "app/platform/Dispatch.h"
#include "app/platform/UrlPolicy.h"
#include "app/service/QVBaseVo.h"

#include <QCoreApplication>
#include <QDebug>

#include <mutex>

namespace {

// Passes requests to the one shared QVNetworkAgent and wraps the caller's handlers on the way.
// Every operation gets the agent from Engine(), so the set-up is tried before a request goes out.
// The login-page test, the JSON parsing and the mapping run inside the wrapping handlers, on
// whatever thread the agent uses for them. Just the last step, the call of the caller's own
// handler, is handed to the GUI thread. A reply can also end inside a wrapper, in which case the
// caller hears nothing.
QVNetworkAgent& Engine()
{
    QVHttpManager::setUp();
    return QVNetworkAgent::sharedInstance();
}

// An empty handler is accepted: the wrapper still exists but posts nothing. Task and error are
// copied into the posted call, because the references are gone by the time the GUI thread runs it.
QVNetworkAgent::FailureHandler FailureOnGui(QVNetworkAgent::FailureHandler failure)
{
    return [failure = std::move(failure)](const QVTaskPtr& task, const QVErrorOpt& error) {
        if (failure)
            platform::RunOnGui([failure, task, error] { failure(task, error); });
    };
}

// Parses and maps the body as the model requests do and delivers the outcome; a body
// that is not JSON (or empty) fails. The veto, when given, may end the request silently.
void DeliverMapped(const QVTaskPtr& task, const QByteArray& body, const QVModelClass& modelClass,
                   const QVHttpManager::ObjectSuccessHandler& success, const QVHttpManager::FailureHandler& failure,
                   const std::function<bool(const QVModel*)>& veto = {})
{
    QVErrorOpt error;
    auto json = QVNetworkUtils::isValiableJSONWithData(body, &error);
    // Both tests are needed: an empty body yields no document and no error, so the failure handler
    // must cope with an error that is not set.
    if (error || !json) {
        if (failure)
            platform::RunOnGui([failure, task, error] { failure(task, error); });
        return;
    }
    // Without a factory, or when the factory returns nothing, success is still called, with a null
    // object.
    std::shared_ptr<QVModel> object = modelClass.make ? modelClass.make(*json) : nullptr;
    // The veto sees the object before anything is posted, so a vetoed reply leaves no call waiting
    // on the GUI thread. It may be handed null.
    if (veto && veto(object.get()))
        return;
    if (success)
        platform::RunOnGui([success, task, object] { success(task, object); });
}

} // namespace

void QVHttpManager::setUp()
{
    static std::once_flag once;
    // Checked outside the once flag: a call made before the application object exists does not use
    // the flag up, and a later call can still do the set-up.
    if (!QCoreApplication::instance())
        return;
    std::call_once(once, [] {
        QVNetworkAgent& engine = QVNetworkAgent::sharedInstance();
        engine.setTimeoutInterval(15);
        engine.startMonitoring();
    });
}

bool QVHttpManager::isLoginPage(const QVHTTPResponse& response, const QByteArray& body)
{
    return response.header("Content-Type").contains("text/html") && body.contains("loginForm");
}

quint64 QVHttpManager::requestObjectWithURLString(const QString& url, int method, const QVariantMap& param,
                                                  bool isSyncRequest, SuccessHandler success,
                                                  FailureHandler failure)
{
    // The agent is always told false for its synchronous mode, whatever isSyncRequest says.
    return Engine().requestDataWithURLString(
        url, method, param, false,
        [url, success = std::move(success)](const QVTaskPtr& task, const QByteArray& body) {
            // Tested before success because the login page arrives as an ordinary successful HTML
            // reply; without this the caller would get the page as its data.
            if (isLoginPage(task->response(), body)) {
                qInfo().noquote() << "login page instead of a reply:" << platform::LoggableUrl(QUrl(url));
                return;
            }
            if (success)
                platform::RunOnGui([success, task, body] { success(task, body); });
        },
        FailureOnGui(std::move(failure)));
}

quint64 QVHttpManager::requestObjectWithURLString(const QString& url, int method, const QVariantMap& param,
                                                  const QVModelClass& modelClass, bool isSyncRequest,
                                                  ObjectSuccessHandler success, FailureHandler failure)
{
    return Engine().requestDataWithURLString(
        url, method, param, false,
        [url, modelClass, success = std::move(success), failure](const QVTaskPtr& task, const QByteArray& body) {
            // Has to come before DeliverMapped, which would report the HTML page as a JSON
            // failure.
            if (isLoginPage(task->response(), body)) {
                qInfo().noquote() << "login page instead of a reply:" << platform::LoggableUrl(QUrl(url));
                return;
            }
            DeliverMapped(task, body, modelClass, success, failure);
        },
        FailureOnGui(failure));
}

quint64 QVHttpManager::uploadImageWithURLString(const QString& url, const std::vector<QVUploadFile>& files,
                                                const QVariantMap& param, const QVModelClass& modelClass,
                                                ProgressHandler progress, ObjectSuccessHandler success,
                                                FailureHandler failure)
{
    // The reference is captured by the handlers below and outlives them, since the shared agent is
    // never deleted.
    QVNetworkAgent& engine = Engine();
    return engine.uploadFileWithURLString(
        url, files, param,
        [progress = std::move(progress)](const QVProgress& value) {
            if (progress)
                platform::RunOnGui([progress, value] { progress(value); });
        },
        [&engine, url, modelClass, success = std::move(success), failure](const QVTaskPtr& task,
                                                                          const QByteArray& body) {
            DeliverMapped(task, body, modelClass, success, failure, [&engine, url](const QVModel* object) {
                if (!isTokenUnavail(object))
                    return false;
                qInfo().noquote() << "sign-in expired:" << platform::LoggableUrl(QUrl(url));
                // The other open requests belong to the same expired sign-in, so they are
                // cancelled too. Those made through requestObjectWithURLString end without calling
                // their handlers.
                engine.cancelAllRequests();
                return true;
            });
        },
        FailureOnGui(failure));
}

bool QVHttpManager::isTokenUnavail(const QVModel* object)
{
    // The cast gives null for a null object and for a model that is not a QVBaseVo; both count as
    // not expired, as does a reply without a status or with an empty code.
    const auto* base = dynamic_cast<const QVBaseVo*>(object);
    if (!base || !base->status || base->status->code.isEmpty())
        return false;
    const QString& code = base->status->code;
    return code == QLatin1String("9999") || code == QLatin1String("2022");
}
