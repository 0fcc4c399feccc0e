// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVReplyLimits.h"

#include <QNetworkReply>

#include <algorithm>
#include <utility>

RVReplyLimitTable& RVReplyLimits()
{
    static RVReplyLimitTable limits;
    return limits;
}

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

namespace {
// What the reply may hold before it is read: enough for the network to run at speed.
constexpr qint64 kReplyReadBuffer = qint64(1) << 20;
} // namespace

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
    if (m_refused || !reply->isOpen())
        return;
    if (m_body.size() + reply->bytesAvailable() > m_limit) {
        refuse(reply);
        return;
    }
    m_body += reply->readAll();
}

QByteArray RVReplyGuard::finish(QNetworkReply* reply)
{
    take(reply);
    return m_refused ? QByteArray() : std::exchange(m_body, QByteArray());
}

void RVReplyGuard::watch(QNetworkReply* reply)
{
    reply->setReadBufferSize(std::min(kReplyReadBuffer, m_limit + 1));
    // A compressed body's length says nothing of what it unpacks to: the count decides.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && reply->rawHeader("Content-Encoding").isEmpty() && length.toLongLong() > m_limit)
            refuse(reply);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply] { take(reply); });
}
