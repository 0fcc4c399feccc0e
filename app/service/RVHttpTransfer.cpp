// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVHttpTransfer.h"

#include "app/platform/CookieStorage.h"
#include "app/platform/UrlPolicy.h"
#include "app/platform/PrivateFiles.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

QThreadPool& NetworkPool()
{
    // Never destroyed: a late transfer may still be winding down at exit.
    static QThreadPool* pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(64);
        return p;
    }();
    return *pool;
}

QByteArray QuotedPartName(const QString& text)
{
    QByteArray b = text.toUtf8();
    b.replace('\\', "\\\\").replace('"', "\\\"").replace('\r', ' ').replace('\n', ' ');
    return b;
}

// The parts over their files, or null when a file cannot be opened.
QHttpMultiPart* MultipartOf(const QList<RVHttpPart>& parts, QString* error)
{
    auto multipart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    multipart->setBoundary("RivelaBoundary" + QByteArray::number(QRandomGenerator::global()->generate64(), 16));
    for (const RVHttpPart& p : parts) {
        QHttpPart part;
        QByteArray disposition = "form-data; name=\"" + QuotedPartName(p.name) + '"';
        if (!p.fileName.isNull()) {
            disposition += "; filename=\"" + QuotedPartName(p.fileName) + '"';
            part.setRawHeader("Content-Type", "application/octet-stream");
        }
        part.setRawHeader("Content-Disposition", disposition);
        if (p.path.isEmpty()) {
            part.setBody(p.data);
        } else {
            auto* file = new QFile(p.path, multipart.get());
            if (!file->open(QIODevice::ReadOnly)) {
                *error = QStringLiteral("cannot read %1").arg(p.path);
                return nullptr;
            }
            part.setBodyDevice(file);
        }
        multipart->append(part);
    }
    return multipart.release();
}

QString NameFromDisposition(const QByteArray& header)
{
    const QString text = QString::fromUtf8(header);
    static const QRegularExpression star(QStringLiteral("filename\\*\\s*=\\s*(?:UTF-8|utf-8)''([^;]+)"));
    if (const auto m = star.match(text); m.hasMatch())
        return QUrl::fromPercentEncoding(m.captured(1).trimmed().toUtf8());
    static const QRegularExpression quoted(QStringLiteral("filename\\s*=\\s*\"([^\"]*)\""));
    if (const auto m = quoted.match(text); m.hasMatch())
        return m.captured(1);
    static const QRegularExpression plain(QStringLiteral("filename\\s*=\\s*([^;]+)"));
    if (const auto m = plain.match(text); m.hasMatch())
        return m.captured(1).trimmed();
    return {};
}

} // namespace

RVNetworkTimeouts& RVTimeouts()
{
    static RVNetworkTimeouts timeouts;
    return timeouts;
}

QString RVSafeFileName(const QString& suggested, const QString& fallback)
{
    for (const QString& candidate : {suggested, fallback}) {
        QString name = candidate;
        name.replace(u'\\', u'/');
        name = name.section(u'/', -1);
        if (platform::UsableFileName(name))
            return name;
    }
    return QStringLiteral("download");
}

bool RVReplaceFile(const QString& from, const QString& to)
{
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return true;
    // Another file system: copy beside the target first, then rename over it.
    const QString part = to + QStringLiteral(".part");
    QFile::remove(part);
    const bool ok = QFile::copy(from, part) &&
                    std::rename(QFile::encodeName(part).constData(), QFile::encodeName(to).constData()) == 0;
    QFile::remove(part);
    QFile::remove(from);
    return ok;
}

void RVRunOnNetworkThread(std::function<void()> task)
{
    NetworkPool().start(std::move(task));
}

void RVWaitForNetworkThreads()
{
    NetworkPool().waitForDone();
}

namespace {
// Raised to end the transfers that started before it.
std::atomic<quint64> g_endGeneration{0};
} // namespace

bool RVEndNetworkTransfers(std::chrono::milliseconds wait)
{
    ++g_endGeneration;
    return NetworkPool().waitForDone(int(wait.count()));
}

// Redirects are followed here rather than by Qt: each hop is checked by the rule of the
// first address (a redirect is how a reply names an address), and each hop's reply is a
// fresh one, so the final reply's headers are its own and not merged with the redirect's.
RVHttpResponse RVPerformHttp(const RVHttpRequest& request)
{
    const quint64 generation = g_endGeneration.load();
    RVHttpResponse out;
    if (auto refusal = request.namedOutside ? platform::NamedAddressRefusal(request.url)
                                            : platform::SchemeRefusal(request.url)) {
        qWarning("refused %s: %s", qPrintable(platform::LoggableUrl(request.url)), qPrintable(*refusal));
        out.error = *refusal;
        return out;
    }
    QNetworkAccessManager manager;
    platform::UseSharedCookies(manager);

    std::unique_ptr<QTemporaryFile> file;
    if (!request.downloadFolder.isEmpty()) {
        if (QDir().mkpath(request.downloadFolder))
            file = std::make_unique<QTemporaryFile>(request.downloadFolder + QStringLiteral("/.download-XXXXXX.part"));
        if (!file || !file->open()) {
            out.error = QStringLiteral("cannot write into %1").arg(request.downloadFolder);
            return out;
        }
    }

    const QDeadlineTimer deadline(request.timeout);
    QUrl url = request.url;
    QByteArray method = request.method;
    bool withBody = true; // a redirect that turns the request into a GET drops the body
    for (int hop = 0;; ++hop) {
        QNetworkRequest req(url);
        req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
        req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
        req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        if (withBody && !request.contentType.isEmpty())
            req.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
        for (const auto& [name, value] : request.headers)
            req.setRawHeader(name, value);

        std::unique_ptr<QHttpMultiPart> multipart;
        if (withBody && !request.parts.isEmpty()) {
            multipart.reset(MultipartOf(request.parts, &out.error));
            if (!multipart)
                return out;
            // Unquoted, as the service's own clients send it.
            req.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/form-data; boundary=" + multipart->boundary());
        }
        if (file && (!file->resize(0) || !file->seek(0))) {
            out.error = QStringLiteral("cannot write the downloaded file");
            return out;
        }

        QNetworkReply* reply = nullptr;
        if (method == "GET")
            reply = manager.get(req);
        else if (multipart)
            reply = manager.sendCustomRequest(req, method, multipart.get());
        else
            reply = manager.sendCustomRequest(req, method, withBody ? request.body : QByteArray());
        // Deleted on every way out of this hop, the early ones included.
        const std::unique_ptr<QNetworkReply> owner(reply);
        RVReplyGuard guard(request.replyKind);
        if (!file)
            guard.watch(reply);

        QEventLoop loop;
        bool writeFailed = false;
        qint64 received = 0;
        // A download streams through one fixed buffer: the reply holds at most its read
        // buffer, so memory stays flat whatever the file's size and nothing is copied
        // out in multi-megabyte pieces.
        QByteArray buffer;
        if (file) {
            reply->setReadBufferSize(kDownloadReadBuffer);
            buffer.resize(kDownloadChunk);
        }
        const auto drain = [&] {
            if (!reply->isOpen())
                return;
            if (!file)
                return; // the guard reads it
            while (!writeFailed) {
                const qint64 n = reply->read(buffer.data(), buffer.size());
                if (n <= 0)
                    break;
                received += n;
                if (file->write(buffer.constData(), n) != n) {
                    writeFailed = true;
                    reply->abort();
                }
            }
        };
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, drain);
        if (request.progress) {
            if (method != "GET")
                QObject::connect(reply, &QNetworkReply::uploadProgress, &loop,
                                 [&](qint64 done, qint64 total) { request.progress(done, total); });
            else
                QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                                 [&](qint64 done, qint64 total) { request.progress(done, total); });
        }
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

        bool timedOut = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            reply->abort();
        });
        timer.start(std::max<qint64>(deadline.remainingTime(), 0));
        QTimer watch; // the caller may give up waiting, the application may quit
        bool ended = false;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            ended = g_endGeneration.load() != generation;
            if (ended || (request.cancelled && request.cancelled->load()))
                reply->abort();
        });
        watch.start(20);
        if (!reply->isFinished())
            loop.exec();
        timer.stop();
        watch.stop();

        drain();
        if (!file) {
            out.body = guard.finish(reply);
            received = out.body.size();
        }

        out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        out.headers = reply->rawHeaderPairs();
        out.suggestedName = RVSafeFileName(NameFromDisposition(reply->rawHeader("Content-Disposition")),
                                           url.path(QUrl::FullyDecoded));
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        const bool shortBody = length.isValid() && length.toLongLong() != received;

        if (guard.refused()) {
            out.error = guard.error();
        } else if (timedOut)
            out.error = QStringLiteral("timed out after %1 ms").arg(request.timeout.count());
        else if (ended || (request.cancelled && request.cancelled->load()))
            out.error = QStringLiteral("cancelled");
        else if (writeFailed)
            out.error = QStringLiteral("cannot write the downloaded file");
        else if (reply->error() != QNetworkReply::NoError && out.status == 0)
            out.error = platform::WithLoggableUrl(reply->errorString(), url);
        else if (shortBody ||
                 (reply->error() != QNetworkReply::NoError && reply->error() < QNetworkReply::ContentAccessDenied))
            out.error = QStringLiteral("the reply ended before its body was complete");
        else
            out.transferred = true;

        if (out.transferred) {
            if (const auto target = platform::RedirectTarget(reply)) {
                if (auto refusal = platform::RedirectRefusal(url, *target, request.namedOutside, hop)) {
                    qWarning("refused the redirect to %s: %s", qPrintable(platform::LoggableUrl(*target)),
                             qPrintable(*refusal));
                    out = RVHttpResponse();
                    out.error = *refusal;
                    return out;
                }
                const QByteArray next = platform::RedirectedMethod(out.status, method);
                withBody = withBody && next == method;
                method = next;
                url = *target;
                out = RVHttpResponse();
                continue;
            }
        }
        if (!out.transferred || !out.ok())
            if (out.error.isEmpty())
                out.error = QStringLiteral("HTTP status %1").arg(out.status);
        break;
    }

    if (file) {
        if (out.ok() && file->flush()) {
            file->setAutoRemove(false);
            out.tempFile = file->fileName();
        } else if (out.ok()) {
            out.transferred = false;
            out.error = QStringLiteral("cannot write the downloaded file");
        }
        file->close();
    }
    return out;
}
