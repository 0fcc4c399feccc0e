// SPDX-License-Identifier: GPL-3.0-or-later
// A client of the object store that holds the CBCT uploads, for what the signed URLs
// of the service do not cover: the multi-object delete (path-style, "POST
// <endpoint>/<bucket>?delete" with the keys in an XML body and its Content-MD5).
// The store's address and the signed headers come from the service, so the address is
// fetched only on a service host.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUrl>

class RVOSSClient {
public:
    QUrl endpoint;                                 // the store; buckets are the first path segment below it
    QList<QPair<QByteArray, QByteArray>> headers; // the service's signed headers, sent as they are

    struct DeleteResult {
        bool ok = false;
        QString error; // why it failed, when it did
    };

    // Deletes the keys of the bucket in one request; a quiet delete answers only the
    // keys it could not delete. Fails on a transport error, a status outside 2xx or a
    // reply that lists an error. Blocks; not on the GUI thread.
    DeleteResult deleteMultipleObjects(const QString& bucket, const QStringList& keys, bool quiet) const;

    // The request's XML body (keys escaped).
    static QByteArray DeleteBody(const QStringList& keys, bool quiet);
};
