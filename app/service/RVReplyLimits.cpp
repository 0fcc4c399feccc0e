// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVReplyLimits.h"

#include <QNetworkReply>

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

bool RVReplyGuard::admit(qint64 bytes)
{
    if (bytes > m_limit)
        m_refused = true;
    return !m_refused;
}

void RVReplyGuard::watch(QNetworkReply* reply)
{
    const auto refuse = [this, reply] {
        if (m_refused)
            return;
        m_refused = true;
        reply->abort();
    };
    // A compressed body's length says nothing of what it unpacks to: the count decides.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply, refuse] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid() && reply->rawHeader("Content-Encoding").isEmpty() && length.toLongLong() > m_limit)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [this, refuse](qint64 received, qint64) {
        if (received > m_limit)
            refuse();
    });
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, reply, refuse] {
        if (reply->bytesAvailable() > m_limit)
            refuse();
    });
}
