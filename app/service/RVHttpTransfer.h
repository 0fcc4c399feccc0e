// SPDX-License-Identifier: GPL-3.0-or-later
// One HTTP exchange, run to its end on the calling thread with a network access
// manager and event loop of its own (so never call it on the GUI thread), and the
// pool of network threads that the client and the case-service calls run it on.
// Cookies come from and go to the process's shared store.
#pragma once

#include "app/service/RVReplyLimits.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {
class CookieStorage;
}

// The cookies an exchange sends and keeps: null for the process's shared store, else a
// store of the work's own (platform::CookieStorage::Snapshot), so that work started under
// one session neither sends nor leaves cookies in the next.
using RVCookieStore = std::shared_ptr<platform::CookieStorage>;

// One part of a multipart/form-data body.
struct RVHttpPart {
    QString name;
    QString fileName; // null for a parameter part
    QByteArray data;
    QString path;     // when set, the part's bytes are read from this file as they are sent
};

// Where a request's address came from: the service's own configuration, or named by a
// page or a reply (then fetched, and redirected, only on a service host).
enum class RVAddressFrom { Service, Named };

// Set by whoever waits for a transfer once the answer is of no further use (its owner
// has gone): the transfer then ends as "cancelled" within a few hundredths of a second.
using RVCancelFlag = std::shared_ptr<std::atomic_bool>;

// A body handed to the connection only as the connection asks for it: once shut, not
// another byte of it goes, so a peer that had not had the whole of it never will. What
// has been handed over is known at once, not when the connection reports what it sent.
class RVBodyGate {
public:
    // Shuts the gate; false, leaving it open, when the whole body went to the connection
    // already (the peer may have it whole).
    bool Shut();
    // Hands the next bytes of a body of size bytes at offset over, unless shut: how many,
    // or -1 once shut. Called by the transfer.
    qint64 Hand(qint64 offset, qint64 count, qint64 size);

private:
    std::mutex m_mutex;
    bool m_shut = false;
    bool m_whole = false;
};

struct RVHttpRequest {
    QByteArray method = "GET";
    QUrl url;
    QByteArray body;
    QByteArray contentType;
    QList<QPair<QByteArray, QByteArray>> headers; // further request headers, in order
    // The longest silence: the exchange fails once no byte has gone out or come in for
    // this long (any progress, up or down, starts it again), however long it flows.
    std::chrono::milliseconds timeout{300000};
    // A bound on the whole exchange, every hop included, for the transfers that set one
    // (0: none, the exchange runs as long as it flows).
    std::chrono::milliseconds resourceTimeout{0};
    // A bound on the whole exchange at the slow line's rate (RVWholeExchangeBound): its
    // start, then the time of its bytes, those it sends and those its answer has brought
    // (never what the answer announces), reckoned again as they move. Besides the bounds
    // above.
    bool slowLineBound = false;
    // When set, the body is written to a temporary file in this folder instead of
    // being kept in memory; the file is removed again unless the exchange succeeds.
    QString downloadFolder;
    // A download to a file larger than this fails (0: none of its own; the disk's
    // floor holds for every download).
    qint64 downloadCeiling = 0;
    // A body kept in memory is refused past the limit of its kind.
    RVReplyKind replyKind = RVReplyKind::Json;
    // When not empty, a multipart/form-data body of these parts (body is then ignored);
    // files are read as they are sent.
    QList<RVHttpPart> parts;
    std::function<void(qint64 done, qint64 total)> progress; // on the network thread
    RVCancelFlag cancelled;                                  // checked while it runs
    // When set, body goes to the connection through it (a request with a body only).
    std::shared_ptr<RVBodyGate> bodyGate;
    // The end count (RVNetworkEndCount) its chain of exchanges began under: once the
    // transfers were ended since, it fails as cancelled before a byte goes.
    std::optional<quint64> chainEndCount;
    // The address came from a page or a reply: fetched only on a service host.
    bool namedOutside = false;
    RVCookieStore cookies;
};

struct RVHttpResponse {
    bool transferred = false; // no transport error, the whole body arrived
    int status = 0;
    QString error; // why it failed, when it did
    QByteArray contentType;
    QByteArray body;
    QList<QPair<QByteArray, QByteArray>> headers; // the reply's raw headers
    QString suggestedName; // from Content-Disposition, else the URL's last segment
    QString tempFile;      // the downloaded body (downloads that succeeded only)

    bool ok() const { return transferred && status >= 200 && status <= 299; }
};

// A download keeps at most this much of the body in the reply before it is written
// out, read in pieces of kDownloadChunk.
inline constexpr qint64 kDownloadReadBuffer = qint64(1) << 20;
inline constexpr qint64 kDownloadChunk = qint64(256) << 10;

// Anything but http or https (http only in the development environment), and an
// outside-named address off the service hosts, fails before a byte is sent. A transfer
// that broke (any network error but the one Qt gives for a 4xx or 5xx status), a body
// shorter than its Content-Length, a Content-Length that cannot be read or lengths that
// differ, and a compressed body that does not decode or stops before its end fail it.
// A download to a file stops, its file removed, when it would
// pass its ceiling or leave less free space on its disk than RVDiskFloor (both checked
// from Content-Length before the first byte, and while writing; what the process's
// other downloads announced and have not yet received counts as used, until each
// ends, however it ends). A file download
// that is a zip archive succeeds only with the end record that closes it (Qt may take a
// plain chunked body cut short for a whole one). A redirect that leaves
// the first address's origin takes only RVHeadersAcrossOrigins of the headers along.
RVHttpResponse RVPerformHttp(const RVHttpRequest& request);

// The request headers a redirect takes along when it leaves the origin (scheme, host
// and port) the request started from: only those that carry no credential, so never
// Authorization, a Cookie set by hand nor a token taken from a reply.
QList<QPair<QByteArray, QByteArray>> RVHeadersAcrossOrigins(const QList<QPair<QByteArray, QByteArray>>& headers);

// The free and whole bytes of the disk a folder lies on (-1: unknown, not checked).
struct RVDiskSpace {
    qint64 free = -1;
    qint64 total = -1;
};
RVDiskSpace RVDiskSpaceOf(const QString& folder);
// What a download must leave free on a disk of that size: the smaller of 1 GiB and 5 %.
qint64 RVDiskFloor(qint64 total);
// Replaces how RVDiskSpaceOf learns the space (tests: a test cannot fill the disk); an
// empty function restores the file system's own answer. Answers had before are dropped.
void RVSetDiskSpaceQuery(std::function<RVDiskSpace(const QString& folder)> query);

// Runs the task on a thread of the network pool (threads of their own, so a caller
// waiting on the global work queue never starves them).
void RVRunOnNetworkThread(std::function<void()> task);
// Waits until every network task has ended (tests, before they tear down).
void RVWaitForNetworkThreads();
// Ends every transfer running now as cancelled (later ones run as usual) and waits up
// to the time given for their tasks to end; false when some still run. At quitting:
// no network thread may outlive the application object.
bool RVEndNetworkTransfers(std::chrono::milliseconds wait);
// How many times the transfers were ended so far. Work of several exchanges notes it
// when it begins, so that it starts no further one once ended between two of them.
quint64 RVNetworkEndCount();

// A file name that is safe inside a folder: the last "/"-separated component when it
// passes platform::UsableFileName, else the fallback's, and that failing, "download".
QString RVSafeFileName(const QString& suggested, const QString& fallback);
// Moves from onto to, replacing it; a file already at to stays until the move has
// succeeded. False (from removed) when it fails.
[[nodiscard]] bool RVReplaceFile(const QString& from, const QString& to);

// Transfer time-outs (tests shorten them).
struct RVNetworkTimeouts {
    // The request time-out of requests and downloads (an idle bound), a download's bound
    // on its whole transfer, and the calls that wait for them.
    std::atomic<long long> transferMs{300000};
    std::atomic<long long> modelUrlWaitMs{10000}; // the digital-model address
};
RVNetworkTimeouts& RVTimeouts();
