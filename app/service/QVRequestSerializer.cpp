// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/platform/PropertyList.h"
#include "app/service/QVNetworkAgent.h"
#include "app/service/QVNetworkUtils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLocale>
#include <QSysInfo>
#include <QUuid>

namespace {

// Form fields: unreserved characters plus "/" and "?" stay, everything else is escaped.
QByteArray FormEscaped(const QString& text)
{
    // A space becomes %20, not "+", and the "=", "&" and brackets inside a name or value are
    // escaped too: "a b&c" gives a%20b%26c. The joining and splitting of pairs below rely on this.
    return QUrl::toPercentEncoding(text, "/?");
}

QByteArray FormValue(const QVariant& value)
{
    // QVariant would spell a boolean "true" or "false"; the form sends 1 or 0.
    if (value.typeId() == QMetaType::Bool)
        return value.toBool() ? "1" : "0";
    return FormEscaped(value.toString());
}

// Flattens nested values by recursion, building the key on the way down: {"a": {"b": 1}, "c": [1,
// 2]} gives a[b]=1, c[]=1 and c[]=2, with the brackets escaped. An empty map or list adds no pair
// at all.
void AppendPairs(QList<QByteArray>& pairs, const QString& key, const QVariant& value)
{
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.begin(); it != map.end(); ++it)
            AppendPairs(pairs, key.isEmpty() ? it.key() : key + '[' + it.key() + ']', it.value());
    } else if (value.typeId() == QMetaType::QVariantList || value.typeId() == QMetaType::QStringList) {
        for (const QVariant& element : value.toList())
            AppendPairs(pairs, key + QStringLiteral("[]"), element);
    } else if (!value.isValid() || value.isNull()) {
        // A null value sends its bare key without "=", which keeps it distinct from an empty text,
        // sent as "key=".
        pairs.append(FormEscaped(key));
    } else {
        pairs.append(FormEscaped(key) + '=' + FormValue(value));
    }
}

QString AcceptLanguage()
{
    QStringList languages;
    const QStringList preferred = QLocale::system().uiLanguages();
    for (qsizetype i = 0; i < preferred.size() && i < 6; ++i) {
        // The weights fall from 1 to 0.5 over at most six languages, so none reaches zero, which
        // would mean "not acceptable". One significant digit hides the rounding of the
        // subtraction: the fourth language gets 0.7.
        const double q = 1.0 - 0.1 * double(i);
        languages.append(QString::asprintf("%s;q=%0.1g", preferred[i].toUtf8().constData(), q));
    }
    return languages.join(QStringLiteral(", "));
}

QString UserAgent()
{
    const QString executable = QCoreApplication::instance()
                                   ? QFileInfo(QCoreApplication::applicationFilePath()).fileName()
                                   : QStringLiteral("rivela");
    return QStringLiteral("%1/%2 (Linux %3)")
        .arg(executable, QCoreApplication::applicationVersion(), QSysInfo::productVersion());
}

// The code other property-list writers give a value they cannot write.
const QString kPropertyListErrorDomain = QStringLiteral("org.rivela.PropertyList");
constexpr qint64 kPropertyListWriteInvalid = 3851;

QVError BadURL(const QString& url)
{
    return QVError{kQVURLErrorDomain, kQVURLErrorBadURL, QStringLiteral("unsupported URL"),
                   QStringLiteral("unsupported URL: %1").arg(url)};
}

std::optional<QUrl> ParseURL(const QString& urlText, QVError* error)
{
    QUrl url(urlText, QUrl::TolerantMode);
    // Tolerant parsing mends small slips such as a stray space, but an address without a scheme is
    // relative and is refused, for there is no base to resolve it against.
    if (urlText.isEmpty() || !url.isValid() || url.isRelative()) {
        if (error)
            *error = BadURL(urlText);
        return std::nullopt;
    }
    return url;
}

} // namespace

// The defaults go through the setter like any later value, so a caller can replace or remove them.
// The type picks the body format in requestWithMethod, which counts on the JSON or property-list
// Content-Type having been set here.
QVRequestSerializer::QVRequestSerializer(int type) : m_type(type)
{
    setValueForHTTPHeaderField(AcceptLanguage(), QStringLiteral("Accept-Language"));
    setValueForHTTPHeaderField(UserAgent(), QStringLiteral("User-Agent"));
    if (type == 1)
        setValueForHTTPHeaderField(QStringLiteral("application/json;charset=utf-8"), QStringLiteral("Content-Type"));
    else if (type == 2)
        setValueForHTTPHeaderField(QStringLiteral("application/x-plist;charset=utf-8"), QStringLiteral("Content-Type"));
}

void QVRequestSerializer::setValueForHTTPHeaderField(const QString& value, const QString& field)
{
    const QByteArray name = field.toUtf8();
    // Removing before adding keeps one entry per name whatever its case. A null value therefore
    // just deletes the header, while an empty but non-null one stays as an empty header.
    m_headers.removeIf([&](const auto& header) { return header.first.compare(name, Qt::CaseInsensitive) == 0; });
    if (!value.isNull())
        m_headers.append({name, value.toUtf8()});
}

QString QVRequestSerializer::valueForHTTPHeaderField(const QString& field) const
{
    for (const auto& [name, value] : m_headers)
        if (name.compare(field.toUtf8(), Qt::CaseInsensitive) == 0)
            return QString::fromUtf8(value);
    return {};
}

void QVRequestSerializer::setAuthorizationHeaderFieldWithUsername(const QString& user, const QString& password)
{
    // The receiver splits the decoded text at its first colon, so the user name must not hold one;
    // the password may.
    const QByteArray credentials = (user + ':' + password).toUtf8().toBase64();
    setValueForHTTPHeaderField(QStringLiteral("Basic ") + QString::fromLatin1(credentials),
                               QStringLiteral("Authorization"));
}

QByteArray QVRequestSerializer::queryStringFromParameters(const QVariantMap& parameters)
{
    QList<QByteArray> pairs;
    // The empty starting key marks the top level, where names stand without brackets.
    AppendPairs(pairs, {}, parameters);
    return pairs.join('&');
}

std::optional<QVURLRequest> QVRequestSerializer::requestWithMethod(const QString& method, const QString& urlText,
                                                                   const QVariantMap& parameters,
                                                                   QVError* error) const
{
    auto url = ParseURL(urlText, error);
    if (!url)
        return std::nullopt;
    QVURLRequest request;
    request.method = method;
    request.headers = m_headers;
    request.timeoutInterval = timeoutInterval;
    // Without parameters the address goes out as parsed and the body stays empty, whatever the
    // method and type.
    if (parameters.isEmpty()) {
        request.url = *url;
        return request;
    }
    // These methods carry their parameters in the address. The comparison is case-sensitive, so
    // method names are expected in upper case.
    if (method == QLatin1String("GET") || method == QLatin1String("HEAD") || method == QLatin1String("DELETE")) {
        const QByteArray query = queryStringFromParameters(parameters);
        // The query is joined to the encoded form because its pairs are already escaped; parsing
        // the result as encoded text keeps them from being escaped twice. An address ending in
        // "?x=1" with a = 2 ends in "?x=1&a=2".
        QByteArray encoded = url->toEncoded();
        encoded += (url->hasQuery() ? '&' : '?') + query;
        request.url = QUrl::fromEncoded(encoded, QUrl::StrictMode);
        return request;
    }
    request.url = *url;
    switch (m_type) {
    case 0:
        request.body = queryStringFromParameters(parameters);
        // A Content-Type the caller stored on the serializer wins over the form default.
        if (request.header("Content-Type").isEmpty())
            request.setHeader("Content-Type", "application/x-www-form-urlencoded");
        break;
    case 1:
        request.body = QJsonDocument::fromVariant(parameters).toJson(QJsonDocument::Compact);
        break;
    default: {
        // A value XML cannot carry is refused here rather than sent with characters lost.
        QString why;
        // Empty output is taken as a refusal, and the reason then reaches the caller through
        // error.
        request.body = platform::WritePropertyList(parameters, &why);
        if (request.body.isEmpty()) {
            if (error)
                *error = QVError{kPropertyListErrorDomain, kPropertyListWriteInvalid, why,
                                 QStringLiteral("the parameters cannot be written as a property list: %1").arg(why)};
            return std::nullopt;
        }
        break;
    }
    }
    return request;
}

std::optional<QVURLRequest> QVRequestSerializer::multipartFormRequestWithMethod(
    const QString& method, const QString& urlText, const QVariantMap& parameters,
    const std::vector<QVUploadFile>& files, QVError* error) const
{
    auto url = ParseURL(urlText, error);
    if (!url)
        return std::nullopt;
    // The Id128 form is 32 hexadecimal digits without dashes, of which 16 are kept. The parts are
    // not searched for the boundary, so its randomness is what sets it apart from their bytes.
    const QByteArray boundary = "Boundary+" + QUuid::createUuid().toByteArray(QUuid::Id128).toUpper().left(16);
    QByteArray body;
    // Writes the delimiter, the part's headers and the blank line that ends them. The caller must
    // add the content and a closing CRLF, since the next delimiter has to start on a new line.
    const auto partHead = [&](const QByteArray& disposition, const QByteArray& type) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; " + disposition + "\r\n";
        if (!type.isEmpty())
            body += "Content-Type: " + type + "\r\n";
        body += "\r\n";
    };
    QList<QByteArray> pairs;
    // Reuses the flattening of form fields and then undoes its escaping, because multipart content
    // travels as plain bytes. Cutting at the first "=" is exact, as one inside a name or value is
    // still %3D at that point.
    AppendPairs(pairs, {}, parameters);
    for (const QByteArray& pair : pairs) {
        const qsizetype equals = pair.indexOf('=');
        const QByteArray name = QByteArray::fromPercentEncoding(equals < 0 ? pair : pair.left(equals));
        const QByteArray value = equals < 0 ? QByteArray() : QByteArray::fromPercentEncoding(pair.mid(equals + 1));
        partHead("name=\"" + name + "\"", {});
        body += value + "\r\n";
    }
    for (const QVUploadFile& file : files) {
        partHead("name=\"" + file.name.toUtf8() + "\"; filename=\"" + file.fileName.toUtf8() + "\"",
                 file.mimeType.toUtf8());
        body += file.data + "\r\n";
    }
    body += "--" + boundary + "--\r\n";

    QVURLRequest request;
    request.url = *url;
    request.method = method;
    request.headers = m_headers;
    request.timeoutInterval = timeoutInterval;
    // Set on the request after the stored headers were copied, so this type, with its boundary,
    // counts instead of a JSON one from the constructor. The serializer's own headers stay as they
    // were.
    request.setHeader("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.body = body;
    return request;
}
