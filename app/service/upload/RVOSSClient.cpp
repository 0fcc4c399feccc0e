// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/upload/RVOSSClient.h"

#include "app/service/RVHttpTransfer.h"

#include <QCryptographicHash>

namespace {

// Makes a key fit for XML text. The apostrophe is replaced after toHtmlEscaped, so the ampersand
// it brings in is not escaped again: a&b's becomes a&amp;b&apos;s.
QByteArray Escaped(const QString& text)
{
    return text.toHtmlEscaped().replace(QLatin1Char('\''), QLatin1String("&apos;")).toUtf8();
}

} // namespace

// Quiet asks the store to list only the keys that failed; the error check in deleteMultipleObjects
// works with either setting.
QByteArray RVOSSClient::DeleteBody(const QStringList& keys, bool quiet)
{
    QByteArray body = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Delete><Quiet>";
    body += quiet ? "true" : "false";
    body += "</Quiet>";
    for (const QString& key : keys)
        body += "<Object><Key>" + Escaped(key) + "</Key></Object>";
    return body + "</Delete>";
}

RVOSSClient::DeleteResult RVOSSClient::deleteMultipleObjects(const QString& bucket, const QStringList& keys,
                                                             bool quiet) const
{
    DeleteResult result;
    // The bucket is appended as a single path segment, so a slash in it would address something
    // deeper. Nothing is sent on this return.
    if (bucket.isEmpty() || bucket.contains(QLatin1Char('/')) || keys.isEmpty() || !endpoint.isValid()) {
        result.error = QStringLiteral("no bucket or no keys");
        return result;
    }
    RVHttpRequest request;
    request.method = "POST";
    request.url = endpoint;
    QString path = endpoint.path();
    // An endpoint path of "" or "/" gives "/bucket", and "/store" gives "/store/bucket".
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    request.url.setPath(path + bucket);
    request.url.setQuery(QStringLiteral("delete"));
    request.namedOutside = true;
    request.body = DeleteBody(keys, quiet);
    request.contentType = "application/xml";
    request.headers = headers;
    // The digest covers the exact bytes sent, so the body must not change after this. It is base64
    // of the raw digest, not of its hex form.
    request.headers.append({"Content-MD5", QCryptographicHash::hash(request.body, QCryptographicHash::Md5).toBase64()});
    request.replyKind = RVReplyKind::Xml;
    request.timeout = std::chrono::milliseconds(RVTimeouts().transferMs.load());
    const RVHttpResponse response = RVPerformHttp(request);
    if (!response.ok()) {
        result.error = response.transferred ? QStringLiteral("status %1").arg(response.status) : response.error;
        return result;
    }
    // Keys it could not delete come back as <Error> entries, with a 200.
    if (response.body.contains("<Error>")) {
        // One failed key fails the whole call, though others may already be deleted.
        result.error = QStringLiteral("the store could not delete every key");
        return result;
    }
    result.ok = true;
    return result;
}
