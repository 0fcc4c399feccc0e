// SPDX-License-Identifier: GPL-3.0-or-later
// How much of a reply may be held in memory, by kind, and the guard that holds a
// reply to it: refused as soon as its Content-Length says more, or as soon as more
// has arrived (no length, an endless body, a length that lies, a small compressed body
// that unpacks to more). Downloads written to files have limits of their own (see
// RVHttpTransfer.h). Every HTTP layer watches its in-memory replies with one guard each.
//
// Compressed bodies are undone here and not by Qt: Qt reports neither a compressed
// stream that stops before its end nor one that does not decode as a failed transfer.
// A request keeps Qt out of it by naming the encodings itself (prepare()).
#pragma once

#include <QString>
#include <QtGlobal>

#include "app/platform/PictureBytes.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;
class QNetworkRequest;

enum class RVReplyKind {
    Json,    // the case service's answers, the login service's answers
    Xml,     // object-store answers
    Picture, // photos and thumbnails: fetched into files, not memory
};

// The limits (tests lower them).
struct RVReplyLimitTable {
    std::atomic<qint64> json{qint64(16) << 20};
    std::atomic<qint64> xml{qint64(16) << 20};
    // A picture's one bound, wherever it comes from (the photo slots, the image tab,
    // "SelectPic", "EditPic", the web image cache).
    std::atomic<qint64> picture{platform::kPictureBytesLimit};
};
RVReplyLimitTable& RVReplyLimits();
qint64 RVReplyLimit(RVReplyKind kind);

// The failure text of a refused reply.
QString RVReplyTooLargeMessage(qint64 limit);

// Whether the reply ended with a network error other than the one Qt gives for its
// HTTP status (a 4xx or 5xx reply that arrived whole): the transfer broke, or Qt could
// not read the body, so the body is not the one the server meant.
bool RVTransferBroke(const QNetworkReply* reply);

// What a reply's Content-Length headers say of its body. A value that is not a decimal
// number within 63 bits (a sign, a letter, too many digits) or lengths that differ
// leave the body's end unknown: HTTP takes such a reply as broken, whatever arrived.
// Repeats of one value count as that value.
struct RVContentLength {
    bool unusable = false;
    std::optional<qint64> bytes; // none: no length announced (or unusable)
};
RVContentLength RVContentLengthOf(const QNetworkReply* reply);
// The failure text of a reply whose length is unusable.
QString RVUnusableLengthMessage();

// Undoes a body's Content-Encoding (gzip or deflate, or none) as its bytes arrive.
class RVBodyDecoder {
public:
    // Takes the plain bytes; false refuses the rest.
    using Sink = std::function<bool(const char* data, qint64 size)>;
    // The encodings a request asks for (the ones undone here).
    static constexpr const char* kAcceptEncoding = "gzip, deflate";

    RVBodyDecoder();
    ~RVBodyDecoder();
    RVBodyDecoder(const RVBodyDecoder&) = delete;
    RVBodyDecoder& operator=(const RVBodyDecoder&) = delete;

    // For the reply's Content-Encoding; false (error() says why) for one not undone here.
    bool start(const QByteArray& contentEncoding);
    bool started() const { return m_started; }
    // Hands the plain form of the bytes to the sink in pieces; false when they do not
    // decode (error() says so) or the sink refused.
    bool feed(const char* data, qint64 size, const Sink& sink);
    // Whether the body ended where its encoding ends it (a compressed body of no bytes
    // at all is empty); false, with error(), when it stopped before.
    bool finish();
    const QString& error() const { return m_error; }

private:
    bool fail(const QString& why);

    struct Stream;
    std::unique_ptr<Stream> m_stream; // null for a plain body
    bool m_started = false;
    bool m_ended = false; // the last compressed stream reached its end
    qint64 m_fed = 0;
    QString m_error;
};

// Reads one reply's body into memory on the reply's thread, as it arrives: aborts the
// reply when its announced length or the bytes received (unpacked) pass the limit of
// its kind, or when a compressed body does not decode or stops before its end. The
// reply holds at most a small read buffer, so the network thread stops reading the
// socket while nobody takes the bytes: a refused reply never costs more memory than
// its limit. After a refusal, body() is empty.
class RVReplyGuard {
public:
    explicit RVReplyGuard(RVReplyKind kind) : m_limit(RVReplyLimit(kind)) {}
    // Before the request is sent: asks for the encodings the guard undoes.
    static void prepare(QNetworkRequest& request);
    // Right after the request is sent, before any byte arrives.
    void watch(QNetworkReply* reply);
    // Once the reply has finished: the whole body, or nothing when refused or broken.
    QByteArray finish(QNetworkReply* reply);
    // Larger than the limit.
    bool refused() const { return m_refused; }
    // A compressed body that did not decode or stopped before its end.
    bool broken() const { return m_broken; }
    QString error() const { return m_broken ? m_decoder.error() : RVReplyTooLargeMessage(m_limit); }
    // The bytes as they came (before any unpacking): what a Content-Length counts.
    qint64 received() const { return m_received; }

private:
    void take(QNetworkReply* reply);
    void refuse(QNetworkReply* reply);

    qint64 m_limit;
    bool m_refused = false;
    bool m_broken = false;
    qint64 m_received = 0;
    QByteArray m_body;
    RVBodyDecoder m_decoder;
};
