// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVNetworkClient.h"

#include "app/platform/Dispatch.h"
#include "app/platform/PrivateFiles.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVJsonValues.h"
#include "app/foundation/QvUtilityObj.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>

namespace {

// Read anew for each request, so a changed time-out applies to requests built afterwards, while
// those already built keep the value copied into them.
std::chrono::milliseconds TransferTimeout()
{
    return std::chrono::milliseconds(RVTimeouts().transferMs.load());
}

// Form values: text as it is, numbers as digits, flags as 1 or 0; lists as key[]
// and objects as key[member], as form serialisers write them.
void AppendFormValue(QUrlQuery& query, const QString& key, const QJsonValue& value)
{
    // Nested values recurse with the key grown by one level: {"a":[1,{"b":true}]} adds a[] = 1 and
    // then a[][b] = 1. An empty list or object adds no item at all.
    if (value.isArray()) {
        for (const QJsonValue& v : value.toArray())
            AppendFormValue(query, key + QStringLiteral("[]"), v);
    } else if (value.isObject()) {
        const QJsonObject o = value.toObject();
        for (auto it = o.begin(); it != o.end(); ++it)
            AppendFormValue(query, key + u'[' + it.key() + u']', it.value());
    } else if (value.isNull()) {
        // Null is still sent, as the key with an empty value; an undefined value matches no branch
        // and is left out.
        query.addQueryItem(key, QString());
    } else if (const auto text = rvjson::Text(value)) {
        query.addQueryItem(key, *text);
    }
}

// Everything but letters, digits and "-._~" becomes percent escapes of its UTF-8 bytes, so '&',
// '=' and '+' inside a value cannot be taken for separators, and a space is written %20. The
// result is plain ASCII, which is why the Latin-1 conversions lose nothing.
QString EncodeQueryComponent(const QString& text)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

// Handlers are called through here and not directly, because the answers are worked out on a
// network thread. Whatever the task needs has to be captured by value: the caller's locals are
// gone by the time it runs.
void Deliver(std::function<void()> task)
{
    platform::AsyncOnGui(std::move(task));
}

// Runs on the network thread, so the reply is parsed there and just the finished value or error
// text crosses over. At most one of the two handlers is called; a good reply without a success
// handler is dropped and does not turn into a failure.
void AnswerJson(const RVHttpResponse& r, const RVNetworkClient::Success& success,
                const RVNetworkClient::Failure& failure)
{
    QJsonValue value;
    QString error = r.error;
    // Tests transferred and not ok(), so that a complete reply with a status such as 404 gets its
    // error text from ReadJsonReply. When the transfer itself broke, error keeps the text of the
    // response.
    if (r.transferred && RVNetworkClient::ReadJsonReply(r.status, r.contentType, r.body, &value, &error)) {
        if (success)
            Deliver([success, value] { success(value); });
    } else if (failure) {
        Deliver([failure, error] { failure(error); });
    }
}

} // namespace

RVNetworkClient& RVNetworkClient::shared()
{
    static RVNetworkClient client;
    return client;
}

// QJsonObject iterates in key order, so equal parameters give equal bytes whatever order they were
// set in. {"b":2,"a":"x y"} becomes a=x%20y&b=2, and the brackets of a list key are escaped too:
// {"ids":[1,2]} becomes ids%5B%5D=1&ids%5B%5D=2.
QByteArray RVNetworkClient::FormEncode(const QJsonObject& parameters)
{
    QUrlQuery query;
    for (auto it = parameters.begin(); it != parameters.end(); ++it)
        AppendFormValue(query, it.key(), it.value());
    QByteArray out;
    for (const auto& [key, value] : query.queryItems(QUrl::FullyDecoded)) {
        if (!out.isEmpty())
            out += '&';
        out += EncodeQueryComponent(key).toLatin1() + '=' + EncodeQueryComponent(value).toLatin1();
    }
    return out;
}

bool RVNetworkClient::ReadJsonReply(int status, const QByteArray& contentType, const QByteArray& body,
                                    QJsonValue* value, QString* error)
{
    // The order of the checks matters: the status comes first, so an error page is reported by its
    // status and not by its content type.
    if (status < 200 || status > 299) {
        *error = QStringLiteral("HTTP status %1").arg(status);
        return false;
    }
    // A successful reply with no body, such as a 204, may carry no content type, so it has to be
    // accepted as null before the type is looked at.
    if (body.trimmed().isEmpty()) {
        *value = QJsonValue(QJsonValue::Null);
        return true;
    }
    // Drops the parameters of the type: "Application/JSON; charset=utf-8" is compared as
    // "application/json".
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    if (mime != "application/json" && mime != "text/json" && mime != "text/javascript") {
        *error = QStringLiteral("unacceptable content type \"%1\"").arg(QString::fromLatin1(contentType));
        return false;
    }
    if (!rvjson::Parse(body, value)) {
        *error = QStringLiteral("the reply is not JSON");
        return false;
    }
    return true;
}

// Method 0 sends the parameters as a form body by POST, and 1 sends them in the query by GET. Any
// higher number returns before a request is built, and neither handler is called.
void RVNetworkClient::requestWithURL(const QString& url, unsigned method, const QJsonObject& parameters,
                                     Progress progress, Success success, Failure failure, RVAddressFrom from,
                                     RVCancelFlag cancelled, RVCookieStore cookies)
{
    if (method > 1)
        return;
    RVHttpRequest req;
    req.cancelled = std::move(cancelled);
    req.cookies = std::move(cookies);
    req.namedOutside = from == RVAddressFrom::Named;
    req.timeout = TransferTimeout();
    req.slowLineBound = true; // a trickling peer does not hold it for ever
    req.progress = std::move(progress);
    req.url = QUrl(url);
    const QByteArray form = FormEncode(parameters);
    if (method == 1) {
        if (!form.isEmpty()) {
            // The form is percent-encoded already, so it is joined to the encoded address and read
            // back with fromEncoded. With id=7, "list" becomes "list?id=7" and "list?page=1"
            // becomes "list?page=1&id=7". Without parameters the address stays as given.
            QByteArray encoded = req.url.toEncoded();
            encoded += (req.url.hasQuery() ? '&' : '?') + form;
            req.url = QUrl::fromEncoded(encoded);
        }
    } else {
        req.method = "POST";
        req.body = form;
        req.contentType = "application/x-www-form-urlencoded";
    }
    // The task owns copies of the request and the handlers, since this call returns at once while
    // RVPerformHttp blocks the network thread until the exchange ends.
    RVRunOnNetworkThread([req, success = std::move(success), failure = std::move(failure)] {
        AnswerJson(RVPerformHttp(req), success, failure);
    });
}

// The body goes to a temporary file first and is moved to its destination once the exchange has
// succeeded, so a broken transfer does not touch a file already there. The address must come
// percent-encoded, as it is read with fromEncoded.
void RVNetworkClient::downloadWithURL(const QString& url, Progress progress, Destination destination,
                                      DownloadSuccess success, Failure failure, RVAddressFrom from,
                                      RVCancelFlag cancelled, Keeper keeper)
{
    RVHttpRequest req;
    req.cancelled = std::move(cancelled);
    req.namedOutside = from == RVAddressFrom::Named;
    req.timeout = TransferTimeout();
    // A download also has a bound on its whole transfer, of the same length.
    req.resourceTimeout = TransferTimeout();
    req.progress = std::move(progress);
    req.url = QUrl::fromEncoded(url.toUtf8());
    // The temporary file sits in the cache folder, or in the private temporary one when the
    // caches cannot be used (never the shared /tmp); a destination elsewhere is reached by copy.
    req.downloadFolder = QvUtilityObj::getAppCacheFolder();
    if (req.downloadFolder.isEmpty())
        req.downloadFolder = QvUtilityObj::getTempFolder();
    RVRunOnNetworkThread([req, destination = std::move(destination), success = std::move(success),
                          failure = std::move(failure), keeper] {
        const RVHttpResponse r = RVPerformHttp(req);
        QString error = r.error;
        // ok() also demands a 2xx status. From here on the temporary file belongs to this task,
        // which must either move it or remove it.
        if (r.ok() && !r.tempFile.isEmpty()) {
            // destination is called on the network thread, unlike success and failure, so it must
            // not touch GUI objects. An empty path from it, or no destination at all, means the
            // download has no place to go and fails below.
            const QString target = destination ? destination(r.tempFile, r.suggestedName) : QString();
            // Both functions take the source and the target and return whether the move worked.
            // RVReplaceFile leaves an existing target in place until the move has succeeded.
            const auto place = keeper == Keeper::Doctor ? platform::PlaceUserFile : RVReplaceFile;
            if (!target.isEmpty() && place(r.tempFile, target)) {
                if (success)
                    Deliver([success, target] { success(target); });
                return;
            }
            // RVPerformHttp removes its file only when the exchange fails; here it succeeded, so
            // without this line a failed move would leave the file behind in the folder.
            QFile::remove(r.tempFile);
            error = QStringLiteral("cannot move the download to \"%1\"").arg(target);
        }
        // Reached in two ways: a failed exchange, with the response's error, or a failed move,
        // with the text set just above.
        if (failure)
            Deliver([failure, error] { failure(error); });
    });
}

void RVNetworkClient::downloadWithURL(const QString& url, const QJsonObject&, Progress progress,
                                      DownloadSuccess success, Failure failure, RVCancelFlag cancelled)
{
    downloadWithURL(
        url, std::move(progress),
        [](const QString&, const QString& suggested) {
            // Without a cache folder the empty path makes the download fail after the transfer,
            // with its file removed. The suggested name may come from the reply, so RVSafeFileName
            // reduces it to a single usable component; with the empty fallback, an unusable name
            // ends up as "download".
            const QString folder = QvUtilityObj::getAppCacheFolder();
            return folder.isEmpty() ? QString() : folder + u'/' + RVSafeFileName(suggested, QString());
        },
        std::move(success), std::move(failure), RVAddressFrom::Service, std::move(cancelled));
}

// Builds the file parts first, then one part for each parameter in key order. With no usable file
// and no parameters the list is empty, a case that Post handles separately.
QList<RVNetworkClient::Part> RVNetworkClient::UploadParts(const QList<QPair<QString, RVUploadFile>>& files,
                                                          const QJsonObject& params)
{
    QList<Part> parts;
    const char* const names[] = {"oneFile", "twoFile"};
    // The field name follows the position in files and not the number of parts added: if the first
    // file is unreadable, the second still goes as "twoFile". The bound of 2 matches the names
    // array.
    for (qsizetype i = 0; i < files.size() && i < 2; ++i) {
        const auto& [fileName, file] = files[i];
        // A null fileName marks a parameter part, so a file given without a name gets an empty but
        // non-null one to remain a file part.
        Part part{QString::fromLatin1(names[i]), fileName.isNull() ? QStringLiteral("") : fileName, {}, {}};
        if (const auto* path = std::get_if<QString>(&file)) {
            // Opened just to see whether it can be read; it is closed again when the if statement
            // ends. The part carries the path, and the bytes are read while they are sent, so the
            // file has to stay in place until then.
            if (QFile f(*path); !f.open(QIODevice::ReadOnly))
                continue; // an unreadable file adds no part; the rest still goes
            part.path = *path;
        } else if (const auto* bytes = std::get_if<QByteArray>(&file)) {
            part.data = *bytes;
        } else {
            continue;
        }
        parts.append(part);
    }
    for (auto it = params.begin(); it != params.end(); ++it) {
        const QJsonValue v = it.value();
        // The text differs from that of FormEncode: lists and objects go whole as compact JSON, so
        // [1,2] is the single part "[1,2]", flags are "true" or "false" instead of 1 or 0, and
        // null is the word "null".
        QByteArray data;
        if (v.isString())
            data = v.toString().toUtf8();
        else if (v.isArray())
            data = QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact);
        else if (v.isObject())
            data = QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact);
        else if (v.isBool())
            data = v.toBool() ? "true" : "false";
        else if (v.isNull())
            data = "null";
        else if (const auto text = rvjson::Text(v))
            data = text->toUtf8();
        parts.append({it.key(), QString(), data, {}});
    }
    return parts;
}

// Returns while the exchange is still running; the returned task shares the cancel flag with the
// request, which is how a caller can end it.
std::shared_ptr<RVNetworkTask> RVNetworkClient::Post(const QString& url, const QList<Part>& parts, Progress progress,
                                                     Success success, Failure failure, RVAddressFrom from,
                                                     RVCancelFlag cancelled, RVCookieStore cookies)
{
    auto task = std::make_shared<RVNetworkTask>();
    // The caller's flag takes the place of the task's own, so the task and the caller set the same
    // one. This must come before the request copies m_cancelled below, or the transfer would watch
    // a flag that the caller does not hold.
    if (cancelled)
        task->m_cancelled = std::move(cancelled);
    RVHttpRequest req;
    req.cookies = std::move(cookies);
    req.namedOutside = from == RVAddressFrom::Named;
    req.method = "POST";
    req.url = QUrl(url);
    req.parts = parts;
    // An empty parts list would make the transfer send body instead of a multipart form, so the
    // form is written by hand here. The boundary in the content type has to match the one in the
    // closing line.
    if (parts.isEmpty()) { // a form of no fields is its closing line alone
        req.body = "--RivelaBoundary--\r\n";
        req.contentType = "multipart/form-data; boundary=RivelaBoundary";
    }
    req.timeout = TransferTimeout();
    // Posts that nobody ends (a bracket commit, a target plan) end at their bound; a slow
    // line that still flows never reaches it.
    req.slowLineBound = true;
    req.progress = std::move(progress);
    req.cancelled = task->m_cancelled;
    RVRunOnNetworkThread([req, success = std::move(success), failure = std::move(failure)] {
        AnswerJson(RVPerformHttp(req), success, failure);
    });
    return task;
}

void RVNetworkClient::requestFormDataWithURL(const QString& url, const QJsonObject& parameters, Progress,
                                             Success success, Failure failure, RVAddressFrom from)
{
    // Without parameters this still posts a valid form, through the empty case in Post.
    Post(url, UploadParts({}, parameters), nullptr, std::move(success), std::move(failure), from);
}

std::shared_ptr<RVNetworkTask> RVNetworkClient::uploadFileWihtURL(const QString& url, const QString& fileName,
                                                                  const QJsonObject& params,
                                                                  const RVUploadFile& fileData, Progress,
                                                                  Success success, Failure failure,
                                                                  RVAddressFrom from, RVCancelFlag cancelled,
                                                                  RVCookieStore cookies)
{
    // The one file travels in the field "oneFile", followed by the parameters.
    return shared().Post(url, UploadParts({{fileName, fileData}}, params), nullptr, std::move(success),
                         std::move(failure), from, std::move(cancelled), std::move(cookies));
}

std::shared_ptr<RVNetworkTask> RVNetworkClient::uploadFileWihtURL(const QString& url, const QString& fileName1,
                                                                  const QString& fileName2, const QJsonObject& params,
                                                                  const RVUploadFile& fileData1,
                                                                  const RVUploadFile& fileData2, Progress,
                                                                  Success success, Failure failure,
                                                                  RVAddressFrom from)
{
    // The order of the pairs decides the fields: the first file goes as "oneFile", the second as
    // "twoFile".
    return shared().Post(url, UploadParts({{fileName1, fileData1}, {fileName2, fileData2}}, params), nullptr,
                         std::move(success), std::move(failure), from);
}

namespace {

// The handler runs only while the work has not been ended.
template <typename Handler>
Handler WhileOwned(const RVWork& work, Handler handler)
{
    // An empty handler must stay empty: wrapped, it would pass the callers' "if (success)" tests
    // and then throw std::bad_function_call when called.
    if (!handler)
        return handler;
    // ended() is asked when the handler runs, not when the transfer finishes, so work that ends
    // while the answer is still waiting for the GUI thread is covered as well. The parameter is
    // generic because the handlers take either a JSON value or a text.
    return [work, handler = std::move(handler)](const auto& value) {
        if (!work->ended())
            handler(value);
    };
}

// No work, nothing sent: the failure comes as any failure does.
bool RefusedWithoutWork(const RVWork& work, const RVNetworkClient::Failure& failure)
{
    // True tells the caller to return at once. The overloads below call this first because they go
    // on to dereference work for its flag.
    if (work)
        return false;
    qWarning("a transfer without its work is not started");
    if (failure)
        Deliver([failure] { failure(QStringLiteral("no work in flight owns the transfer")); });
    return true;
}

} // namespace

void RVNetworkClient::requestWithURL(const RVWork& work, const QString& url, unsigned method,
                                     const QJsonObject& parameters, Success success, Failure failure,
                                     RVAddressFrom from)
{
    if (RefusedWithoutWork(work, failure))
        return;
    // The work takes part twice: its flag lets the transfer be cancelled while it runs, and
    // WhileOwned silences the handlers if it ended too late for that.
    requestWithURL(url, method, parameters, nullptr, WhileOwned(work, std::move(success)),
                   WhileOwned(work, std::move(failure)), from, work->flag());
}

void RVNetworkClient::downloadWithURL(const RVWork& work, const QString& url, Destination destination,
                                      DownloadSuccess success, Failure failure, RVAddressFrom from, Keeper keeper)
{
    if (RefusedWithoutWork(work, failure))
        return;
    // destination is passed on unwrapped. If the work ends once the exchange has succeeded, the
    // file is still moved to its place, and just the report of it is dropped.
    downloadWithURL(url, nullptr, std::move(destination), WhileOwned(work, std::move(success)),
                    WhileOwned(work, std::move(failure)), from, work->flag(), keeper);
}

void RVNetworkClient::requestFormDataWithURL(const RVWork& work, const QString& url, const QJsonObject& parameters,
                                             Success success, Failure failure, RVAddressFrom from)
{
    if (RefusedWithoutWork(work, failure))
        return;
    // The task that Post returns is not needed here, since the work's flag already serves to
    // cancel the transfer.
    Post(url, UploadParts({}, parameters), nullptr, WhileOwned(work, std::move(success)),
         WhileOwned(work, std::move(failure)), from, work->flag());
}

void RVNetworkClient::uploadFileWihtURL(const RVWork& work, const QString& url, const QString& fileName,
                                        const QJsonObject& params, const RVUploadFile& fileData, Success success,
                                        Failure failure, RVAddressFrom from)
{
    if (RefusedWithoutWork(work, failure))
        return;
    // failure is moved only after the refusal check has had its use of it; keep that order when
    // changing these overloads.
    shared().Post(url, UploadParts({{fileName, fileData}}, params), nullptr, WhileOwned(work, std::move(success)),
                  WhileOwned(work, std::move(failure)), from, work->flag());
}

void RVNetworkClient::uploadFileWihtURL(const RVWork& work, const QString& url, const QString& fileName1,
                                        const QString& fileName2, const QJsonObject& params,
                                        const RVUploadFile& fileData1, const RVUploadFile& fileData2,
                                        Success success, Failure failure, RVAddressFrom from)
{
    if (RefusedWithoutWork(work, failure))
        return;
    // Both files go in one request under one flag, so ending the work stops them together, and a
    // single success or failure answers for the pair.
    shared().Post(url, UploadParts({{fileName1, fileData1}, {fileName2, fileData2}}, params), nullptr,
                  WhileOwned(work, std::move(success)), WhileOwned(work, std::move(failure)), from, work->flag());
}
