// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVReplyLimits.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <zlib.h>

#include <algorithm>
#include <utility>

// Keeps replies held in memory within a size limit while they arrive, and undoes their compression
// on the way. A guard prepares the request, watches the reply once it is sent, and is asked to
// finish when the reply ends. In between, arriving bytes go in 64 KiB reads through the decoder,
// whose sink appends the plain bytes to the body until the limit. Too large a body or a damaged
// one empties what was held and aborts the reply, with separate flags for the two. The limits sit
// in one shared table of atomics.
RVReplyLimitTable& RVReplyLimits()
{
    static RVReplyLimitTable limits;
    return limits;
}

// Reads the table afresh on each call, but a guard copies the result when it is made, so a changed
// limit reaches new guards only.
qint64 RVReplyLimit(RVReplyKind kind)
{
    switch (kind) {
    case RVReplyKind::Xml: return RVReplyLimits().xml.load();
    case RVReplyKind::Picture: return RVReplyLimits().picture.load();
    case RVReplyKind::Json: break;
    }
    return RVReplyLimits().json.load();
}

QString RVReplyTooLargeMessage(qint64 limit)
{
    return QStringLiteral("the reply is larger than %1 bytes").arg(limit);
}

// Each comma-separated item must be plain digits and agree with the ones before. "12, 12" gives
// 12, while "12, 13", "+12", "12," and an empty value are unusable.
RVContentLength RVContentLengthOf(const QNetworkReply* reply)
{
    RVContentLength out;
    // Qt hands repeated headers on joined with ", "; the pairs may also repeat the name.
    for (const auto& [name, value] : reply->rawHeaderPairs()) {
        if (name.compare("Content-Length", Qt::CaseInsensitive) != 0)
            continue;
        for (const QByteArray& item : value.split(',')) {
            const QByteArray digits = item.trimmed();
            qint64 bytes = 0;
            bool ok = !digits.isEmpty();
            for (const char c : digits) {
                // The builtins report overflow instead of wrapping: 9223372036854775807 still
                // fits, and one more fails at the addition of its last digit.
                if (c < '0' || c > '9' || __builtin_mul_overflow(bytes, 10, &bytes) ||
                    __builtin_add_overflow(bytes, c - '0', &bytes)) {
                    ok = false;
                    break;
                }
            }
            if (!ok || (out.bytes && *out.bytes != bytes))
                return {true, std::nullopt};
            out.bytes = bytes;
        }
    }
    return out;
}

QString RVUnusableLengthMessage()
{
    return QStringLiteral("the reply's Content-Length is not one readable length");
}

// Without an HTTP status the attribute converts to 0, so an error before any reply line counts as
// broken.
bool RVTransferBroke(const QNetworkReply* reply)
{
    const QNetworkReply::NetworkError error = reply->error();
    if (error == QNetworkReply::NoError)
        return false;
    // Qt raises these for a 4xx or 5xx status alone (UnknownContentError as well for the
    // 4xx it has no name for); below 400 no status has an error of its own.
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() < 400)
        return true;
    // Other errors can strike after a 4xx or 5xx status was read, such as a closed connection; the
    // body is then incomplete and the default case reports it.
    switch (error) {
    case QNetworkReply::ContentAccessDenied:
    case QNetworkReply::ContentOperationNotPermittedError:
    case QNetworkReply::ContentNotFoundError:
    case QNetworkReply::AuthenticationRequiredError:
    case QNetworkReply::ContentReSendError:
    case QNetworkReply::ContentConflictError:
    case QNetworkReply::ContentGoneError:
    case QNetworkReply::UnknownContentError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::ProtocolInvalidOperationError:
    case QNetworkReply::InternalServerError:
    case QNetworkReply::OperationNotImplementedError:
    case QNetworkReply::ServiceUnavailableError:
    case QNetworkReply::UnknownServerError:
        return false;
    default:
        return true;
    }
}

// inflateEnd may run only after a successful inflateInit2, which open records. The zeroed z_stream
// selects zlib's own allocators.
struct RVBodyDecoder::Stream {
    z_stream z{};
    bool open = false;
    ~Stream()
    {
        if (open)
            inflateEnd(&z);
    }
};

// Defined here because the unique_ptr member needs the complete Stream type to destroy it.
RVBodyDecoder::RVBodyDecoder() = default;
RVBodyDecoder::~RVBodyDecoder() = default;

// Keeps the first reason only, and returns false so that callers can return the call itself.
bool RVBodyDecoder::fail(const QString& why)
{
    if (m_error.isEmpty())
        m_error = why;
    return false;
}

// Marks the decoder started even when it fails, so it is not started twice. Without an encoding
// m_stream stays null, which makes feed() pass bytes straight through.
bool RVBodyDecoder::start(const QByteArray& contentEncoding)
{
    m_started = true;
    const QByteArray encoding = contentEncoding.trimmed().toLower();
    if (encoding.isEmpty() || encoding == "identity")
        return true;
    if (encoding != "gzip" && encoding != "x-gzip" && encoding != "deflate")
        return fail(QStringLiteral("the reply's body is encoded as \"%1\", which was not asked for")
                        .arg(QString::fromLatin1(encoding.left(40))));
    m_stream = std::make_unique<Stream>();
    // 32: a gzip or a zlib header, whichever the stream starts with.
    if (inflateInit2(&m_stream->z, 15 + 32) != Z_OK)
        return fail(QStringLiteral("cannot undo the reply's compression"));
    m_stream->open = true;
    return true;
}

bool RVBodyDecoder::feed(const char* data, qint64 size, const Sink& sink)
{
    if (!m_error.isEmpty())
        return false;
    if (size <= 0)
        return true;
    m_fed += size;
    if (!m_stream)
        return sink(data, size);
    z_stream& z = m_stream->z;
    char out[64 * 1024];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    z.avail_in = uInt(size);
    // Until the input is used and the decoder holds nothing more (a full output may leave
    // some inside it).
    bool outputFull = false;
    // Output leaves in pieces of at most 64 KiB: 100 KiB unpacked from one input reach the sink as
    // 64 and then 36. The sink can therefore stop a small input that unpacks to a huge body.
    while (z.avail_in > 0 || (!m_ended && outputFull)) {
        const bool draining = z.avail_in == 0;
        if (m_ended) {
            // Another gzip member follows the last one.
            inflateReset(&z);
            m_ended = false;
        }
        z.next_out = reinterpret_cast<Bytef*>(out);
        z.avail_out = sizeof out;
        const int rc = inflate(&z, Z_NO_FLUSH);
        const qint64 produced = qint64(sizeof out) - z.avail_out;
        outputFull = z.avail_out == 0;
        // Leaves m_error empty, which is how the guard tells a body over the limit from a damaged
        // one.
        if (produced > 0 && !sink(out, produced))
            return false;
        // Z_BUF_ERROR only means no progress was possible. That is normal when the last output
        // filled the buffer exactly and the extra draining turn finds nothing left.
        if (rc == Z_STREAM_END)
            m_ended = true;
        else if (rc != Z_OK && !(rc == Z_BUF_ERROR && (draining || produced > 0)))
            return fail(QStringLiteral("the reply's compressed body does not decode"));
    }
    return true;
}

// A plain body has no end mark, so it passes here however short it is.
bool RVBodyDecoder::finish()
{
    if (!m_error.isEmpty())
        return false;
    if (!m_stream || m_fed == 0 || m_ended)
        return true;
    return fail(QStringLiteral("the reply's compressed body stopped before its end"));
}

namespace {
// What the reply may hold before it is read: enough for the network to run at speed.
constexpr qint64 kReplyReadBuffer = qint64(1) << 20;
} // namespace

void RVReplyGuard::prepare(QNetworkRequest& request)
{
    request.setRawHeader("Accept-Encoding", RVBodyDecoder::kAcceptEncoding);
}

// The flag is set before abort(), because abort() makes the reply emit finished() and handlers run
// by it must already see the refusal.
void RVReplyGuard::refuse(QNetworkReply* reply)
{
    if (m_refused)
        return;
    m_refused = true;
    m_body = QByteArray();
    reply->abort();
}

void RVReplyGuard::take(QNetworkReply* reply)
{
    if (m_refused || m_broken || !reply->isOpen())
        return;
    const auto broke = [&] {
        m_broken = true;
        m_body = QByteArray();
        reply->abort();
    };
    // Started with the first bytes, when the reply's headers are known; finish() does it for a
    // body without bytes.
    if (!m_decoder.started() && !m_decoder.start(reply->rawHeader("Content-Encoding"))) {
        broke();
        return;
    }
    char buffer[64 * 1024];
    for (;;) {
        const qint64 n = reply->read(buffer, sizeof buffer);
        if (n <= 0)
            return;
        m_received += n;
        const bool fed = m_decoder.feed(buffer, n, [&](const char* data, qint64 size) {
            // Checked before appending, so the body never passes the limit and one of exactly that
            // size is accepted.
            if (m_body.size() + size > m_limit)
                return false;
            m_body.append(data, size);
            return true;
        });
        if (!fed) {
            if (m_decoder.error().isEmpty())
                refuse(reply);
            else
                broke();
            return;
        }
    }
}

// Reads what is left before judging the end. The body is moved out, so a second call returns
// nothing.
QByteArray RVReplyGuard::finish(QNetworkReply* reply)
{
    take(reply);
    // A reply that failed otherwise says so itself; one that ended cleanly must have
    // ended its compressed stream too.
    if (!m_refused && !m_broken && reply->error() == QNetworkReply::NoError && !m_decoder.finish()) {
        m_broken = true;
        m_body = QByteArray();
    }
    return m_refused || m_broken ? QByteArray() : std::exchange(m_body, QByteArray());
}

// The connections capture this guard but end only with the reply, so the guard must outlive the
// reply's signals.
void RVReplyGuard::watch(QNetworkReply* reply)
{
    // One byte over a small limit lets the excess be seen: a limit of 100 buffers 101. It also
    // keeps a limit of 0 from becoming a buffer size of 0, which Qt takes as unlimited.
    reply->setReadBufferSize(std::min(kReplyReadBuffer, m_limit + 1));
    // A compressed body's length says nothing of what it unpacks to: the count decides.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && reply->rawHeader("Content-Encoding").isEmpty() && length.toLongLong() > m_limit)
            refuse(reply);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] { take(reply); });
}
