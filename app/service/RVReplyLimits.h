// SPDX-License-Identifier: GPL-3.0-or-later
// How much of a reply may be held in memory, by kind, and the guard that holds a
// reply to it: refused as soon as its Content-Length says more, or as soon as more
// has arrived (no length, an endless body, a length that lies). Downloads written to
// files are not held in memory and have no limit. Every HTTP layer watches its
// in-memory replies with one guard each.
#pragma once

#include <QString>
#include <QtGlobal>

#include <atomic>

class QNetworkReply;

enum class RVReplyKind {
    Json,    // the case service's answers, the login service's answers
    Xml,     // object-store answers
    Picture, // photos and thumbnails
};

// The limits (tests lower them).
struct RVReplyLimitTable {
    std::atomic<qint64> json{qint64(16) << 20};
    std::atomic<qint64> xml{qint64(16) << 20};
    std::atomic<qint64> picture{qint64(64) << 20};
    // The whole exchange of a picture, beside its inactivity time-out.
    std::atomic<long long> pictureDeadlineMs{180000};
};
RVReplyLimitTable& RVReplyLimits();
qint64 RVReplyLimit(RVReplyKind kind);

// The failure text of a refused reply.
QString RVReplyTooLargeMessage(qint64 limit);

// Reads one reply's body into memory on the reply's thread, as it arrives: aborts the
// reply when its announced length or the bytes received pass the limit of its kind.
// The reply holds at most a small read buffer, so the network thread stops reading
// the socket while nobody takes the bytes: a refused reply never costs more memory
// than its limit. After an abort, refused() is true and body() is empty.
class RVReplyGuard {
public:
    explicit RVReplyGuard(RVReplyKind kind) : m_limit(RVReplyLimit(kind)) {}
    // Right after the request is sent, before any byte arrives.
    void watch(QNetworkReply* reply);
    // Once the reply has finished: the whole body, or nothing when refused.
    QByteArray finish(QNetworkReply* reply);
    bool refused() const { return m_refused; }
    QString error() const { return RVReplyTooLargeMessage(m_limit); }

private:
    void take(QNetworkReply* reply);
    void refuse(QNetworkReply* reply);

    qint64 m_limit;
    bool m_refused = false;
    QByteArray m_body;
};
