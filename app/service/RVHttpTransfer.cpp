// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/RVHttpTransfer.h"

#include "app/platform/CookieStorage.h"
#include "app/platform/UrlPolicy.h"
#include "app/platform/PrivateFiles.h"
#include "app/service/RVWholeExchangeBound.h"
#include "core/base/QvZipEnd.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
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

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <optional>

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

// A body read through its gate, as the connection asks for it.
class GatedBody : public QIODevice {
public:
    GatedBody(QByteArray body, std::shared_ptr<RVBodyGate> gate) : m_body(std::move(body)), m_gate(std::move(gate))
    {
        // Unbuffered: nothing is read ahead of what the connection asks for.
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_body.size(); }

protected:
    qint64 readData(char* data, qint64 maxlen) override
    {
        const qint64 n = m_gate->Hand(pos(), maxlen, m_body.size());
        if (n > 0)
            memcpy(data, m_body.constData() + pos(), size_t(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    const QByteArray m_body;
    const std::shared_ptr<RVBodyGate> m_gate;
};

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

// Qt can take a plain chunked body cut by the server for a whole one. A zip archive
// (known by its first bytes, whatever its name) shows it: its end record must close it.
// A part of a file asked by range (206) is not whole by design.
bool ArchiveWhole(QFile& file, int status)
{
    if (status == 206 || !file.seek(0))
        return true;
    const QByteArray magic = file.read(4);
    if (magic != QByteArrayLiteral("PK\x03\x04") && magic != QByteArrayLiteral("PK\x05\x06"))
        return true;
    return QvZipEndIsWhole(QFile::encodeName(file.fileName()).toStdString());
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

quint64 RVNetworkEndCount()
{
    return g_endGeneration.load();
}

namespace {
std::mutex g_diskQueryMutex;
std::function<RVDiskSpace(const QString&)> g_diskQuery;
} // namespace

RVDiskSpace RVDiskSpaceOf(const QString& folder)
{
    std::function<RVDiskSpace(const QString&)> query;
    {
        std::lock_guard lock(g_diskQueryMutex);
        query = g_diskQuery;
    }
    if (query)
        return query(folder);
    struct statvfs disk {};
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return {};
    return {qint64(disk.f_bavail) * qint64(disk.f_frsize), qint64(disk.f_blocks) * qint64(disk.f_frsize)};
}

qint64 RVDiskFloor(qint64 total)
{
    return total > 0 ? std::min(qint64(1) << 30, total / 20) : 0;
}

namespace {

// a + b, held at the largest qint64 instead of overflowing (both >= 0).
qint64 SaturatingSum(qint64 a, qint64 b)
{
    qint64 sum = 0;
    return __builtin_add_overflow(a, b, &sum) ? std::numeric_limits<qint64>::max() : sum;
}

// What the process's downloads hold on each disk, so that downloads running at once keep
// the floor together as one does alone: the disk's last answer, what was written since
// (the answer does not show it yet) and the bytes still to come that downloads have
// announced (reserved). Never destroyed: a late transfer may still be winding down at exit.
class DiskLedger {
    static constexpr qint64 kRecheck = qint64(16) << 20; // written bytes before the disk is asked again

public:
    static DiskLedger& Shared()
    {
        static auto* ledger = new DiskLedger;
        return *ledger;
    }

    // The disk's key: its device, else the folder itself.
    static QString DiskOf(const QString& folder)
    {
        struct stat info {};
        if (::stat(QFile::encodeName(folder).constData(), &info) == 0)
            return QStringLiteral("dev:%1").arg(quint64(info.st_dev));
        return folder;
    }

    // Reserves `bytes` still to come on the folder's disk, after asking the disk afresh;
    // the refusal's text when the disk's floor would not stay free.
    std::optional<QString> Reserve(const QString& disk, const QString& folder, qint64 bytes)
    {
        std::lock_guard lock(m_mutex);
        Disk& d = m_disks[disk];
        Ask(d, folder);
        if (auto refusal = Refusal(d, bytes))
            return refusal;
        d.reserved = SaturatingSum(d.reserved, bytes);
        return std::nullopt;
    }

    // Whether `bytes` may be written now, of which `covered` come out of the writer's
    // own reservation (which then shrinks by them). A download's first write asks the
    // disk afresh: an older answer may count files that have gone since.
    std::optional<QString> Write(const QString& disk, const QString& folder, qint64 bytes, qint64 covered, bool first)
    {
        std::lock_guard lock(m_mutex);
        Disk& d = m_disks[disk];
        if (first || !d.asked || d.writtenSinceAsked >= kRecheck)
            Ask(d, folder);
        if (auto refusal = Refusal(d, bytes - covered))
            return refusal;
        d.reserved = std::max<qint64>(0, d.reserved - covered);
        d.writtenSinceAsked = SaturatingSum(d.writtenSinceAsked, bytes);
        return std::nullopt;
    }

    void Release(const QString& disk, qint64 bytes)
    {
        if (bytes <= 0)
            return;
        std::lock_guard lock(m_mutex);
        qint64& reserved = m_disks[disk].reserved;
        reserved = std::max<qint64>(0, reserved - bytes);
    }

    // Drops every disk's answer (the way of asking changed); the reservations stay.
    void Forget()
    {
        std::lock_guard lock(m_mutex);
        for (auto& [key, d] : m_disks) {
            d.asked.reset();
            d.writtenSinceAsked = 0;
        }
    }

private:
    struct Disk {
        std::optional<RVDiskSpace> asked;
        qint64 writtenSinceAsked = 0;
        qint64 reserved = 0;
    };

    static void Ask(Disk& d, const QString& folder)
    {
        d.asked = RVDiskSpaceOf(folder);
        d.writtenSinceAsked = 0; // the fresh answer shows them
    }

    // Every amount here is >= 0 and the sum saturates: a disk that filled under a held
    // reservation, or a length near the largest number, still refuses.
    static std::optional<QString> Refusal(const Disk& d, qint64 more)
    {
        const qint64 floor = RVDiskFloor(d.asked->total);
        const qint64 held = SaturatingSum(SaturatingSum(d.writtenSinceAsked, d.reserved), more);
        if (d.asked->free >= 0 && held > d.asked->free - floor)
            return QStringLiteral("the download would leave less than %1 MiB free on the disk").arg(floor >> 20);
        return std::nullopt;
    }

    std::mutex m_mutex;
    std::map<QString, Disk> m_disks;
};

} // namespace

void RVSetDiskSpaceQuery(std::function<RVDiskSpace(const QString& folder)> query)
{
    {
        std::lock_guard lock(g_diskQueryMutex);
        g_diskQuery = std::move(query);
    }
    // An answer of the query before must not outlive it.
    DiskLedger::Shared().Forget();
}

QList<QPair<QByteArray, QByteArray>> RVHeadersAcrossOrigins(const QList<QPair<QByteArray, QByteArray>>& headers)
{
    // Only headers that never carry a credential; whatever else a caller set (a token
    // a reply handed out, a signature) belongs to the origin it was made for.
    static const QByteArray kept[] = {"accept", "accept-language", "content-language", "content-type",
                                      "user-agent", "cache-control", "pragma", "range"};
    QList<QPair<QByteArray, QByteArray>> out;
    for (const auto& header : headers)
        if (std::find(std::begin(kept), std::end(kept), header.first.toLower()) != std::end(kept))
            out.append(header);
    return out;
}

namespace {

// What one hop asks; a redirect changes it.
struct Hop {
    QUrl url;
    QByteArray method;
    bool withBody = true;    // a redirect that turns the request into a GET drops the body
    bool leftOrigin = false; // a redirect left the first address's origin
    int index = 0;
};

// The body of a download to a file, held to its limits as it arrives: the caller's
// ceiling, the disk's floor (both checked from Content-Length before the first byte,
// then while writing), a compressed stream that decodes and reaches its end. The first
// refusal aborts the reply; the file is then the caller's to drop.
class DownloadGuard {
public:
    DownloadGuard(QTemporaryFile& file, const QString& folder, qint64 ceiling)
        : m_file(file), m_folder(folder), m_disk(DiskLedger::DiskOf(folder)), m_ceiling(ceiling)
    {
    }
    ~DownloadGuard() { release(); }
    DownloadGuard(const DownloadGuard&) = delete;
    DownloadGuard& operator=(const DownloadGuard&) = delete;

    // Each hop starts an empty file with a fresh decoder.
    bool reset()
    {
        release();
        m_decoder = std::make_unique<RVBodyDecoder>();
        m_refusal.reset();
        m_written = m_received = 0;
        m_asked = false;
        return m_file.resize(0) && m_file.seek(0);
    }

    void watch(QNetworkReply* reply)
    {
        // The reply holds at most its read buffer, so memory stays flat whatever the
        // file's size and nothing is copied out in multi-megabyte pieces.
        reply->setReadBufferSize(kDownloadReadBuffer);
        m_buffer.resize(kDownloadChunk);
        QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, reply] {
            // A length that cannot be read fails the reply anyway: not a byte is written.
            const RVContentLength length = RVContentLengthOf(reply);
            if (length.unusable)
                refuse(reply, RVUnusableLengthMessage());
            else if (length.bytes && reply->rawHeader("Content-Encoding").isEmpty())
                reserve(reply, *length.bytes);
        });
    }

    void drain(QNetworkReply* reply)
    {
        if (m_refusal || !reply->isOpen())
            return;
        if (!m_decoder->started() && !m_decoder->start(reply->rawHeader("Content-Encoding"))) {
            refuse(reply, m_decoder->error());
            return;
        }
        for (;;) {
            const qint64 n = reply->read(m_buffer.data(), m_buffer.size());
            if (n <= 0)
                return;
            m_received += n;
            if (!m_decoder->feed(m_buffer.constData(), n, [&](const char* data, qint64 size) {
                    return write(reply, data, size);
                })) {
                refuse(reply, m_decoder->error());
                return;
            }
        }
    }

    // Once the reply has finished; a reply that failed otherwise says so itself.
    void finish(QNetworkReply* reply)
    {
        drain(reply);
        if (!m_refusal && reply->error() == QNetworkReply::NoError && !m_decoder->finish())
            m_refusal = m_decoder->error();
    }

    const std::optional<QString>& refusal() const { return m_refusal; }
    // The bytes as they came (before any unpacking): what a Content-Length counts.
    qint64 received() const { return m_received; }

private:
    void refuse(QNetworkReply* reply, const QString& why)
    {
        if (m_refusal)
            return;
        m_refusal = why;
        reply->abort();
    }

    bool withinCeiling(QNetworkReply* reply, qint64 more)
    {
        if (m_ceiling > 0 && SaturatingSum(m_written, more) > m_ceiling) {
            refuse(reply, RVReplyTooLargeMessage(m_ceiling));
            return false;
        }
        return true;
    }

    // An announced length is held on the disk for the whole process before the first
    // byte, so that downloads running at once cannot each count the same free space.
    void reserve(QNetworkReply* reply, qint64 length)
    {
        release();
        if (!withinCeiling(reply, length))
            return;
        m_asked = true;
        if (auto refusal = DiskLedger::Shared().Reserve(m_disk, m_folder, length))
            refuse(reply, *refusal);
        else
            m_reserved = length;
    }

    void release()
    {
        DiskLedger::Shared().Release(m_disk, std::exchange(m_reserved, 0));
    }

    bool write(QNetworkReply* reply, const char* data, qint64 size)
    {
        if (!withinCeiling(reply, size))
            return false;
        const qint64 covered = std::min(size, m_reserved);
        if (auto refusal = DiskLedger::Shared().Write(m_disk, m_folder, size, covered, !std::exchange(m_asked, true))) {
            refuse(reply, *refusal);
            return false;
        }
        m_reserved -= covered;
        if (m_file.write(data, size) != size) {
            refuse(reply, QStringLiteral("cannot write the downloaded file"));
            return false;
        }
        m_written += size;
        return true;
    }

    QTemporaryFile& m_file;
    QString m_folder;
    QString m_disk; // the ledger's key of the folder's disk
    qint64 m_ceiling;
    qint64 m_written = 0;
    qint64 m_received = 0;
    qint64 m_reserved = 0; // announced bytes still to come, held in the ledger
    bool m_asked = false;  // this hop has asked the disk
    std::unique_ptr<RVBodyDecoder> m_decoder;
    std::optional<QString> m_refusal;
    QByteArray m_buffer;
};

// Builds and sends one hop's request; null (error set) when a part's file cannot be read.
QNetworkReply* SendHop(QNetworkAccessManager& manager, const RVHttpRequest& request, const Hop& hop,
                       bool toFile, std::unique_ptr<QHttpMultiPart>& multipart, std::unique_ptr<QIODevice>& gated,
                       QString* error)
{
    QNetworkRequest req(hop.url);
    req.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    req.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (hop.withBody && !request.contentType.isEmpty())
        req.setHeader(QNetworkRequest::ContentTypeHeader, request.contentType);
    for (const auto& [name, value] : hop.leftOrigin ? RVHeadersAcrossOrigins(request.headers) : request.headers)
        req.setRawHeader(name, value);
    // The encodings asked for here are undone by the guards, which see a stream's end.
    // A file is asked for whole: what it unpacks to is no smaller on the disk.
    if (toFile)
        req.setRawHeader("Accept-Encoding", "identity");
    else
        RVReplyGuard::prepare(req);

    multipart.reset();
    if (hop.withBody && !request.parts.isEmpty()) {
        multipart.reset(MultipartOf(request.parts, error));
        if (!multipart)
            return nullptr;
        // Unquoted, as the service's own clients send it.
        req.setHeader(QNetworkRequest::ContentTypeHeader, "multipart/form-data; boundary=" + multipart->boundary());
    }
    if (hop.method == "GET")
        return manager.get(req);
    if (multipart)
        return manager.sendCustomRequest(req, hop.method, multipart.get());
    gated.reset();
    if (hop.withBody && request.bodyGate) {
        gated = std::make_unique<GatedBody>(request.body, request.bodyGate);
        return manager.sendCustomRequest(req, hop.method, gated.get());
    }
    return manager.sendCustomRequest(req, hop.method, hop.withBody ? request.body : QByteArray());
}

struct HopResult {
    RVHttpResponse response;
    std::optional<QUrl> redirect; // where a transferred redirect leads
};

// A timer's interval from a length of time, held to what a timer takes.
int TimerMs(qint64 ms)
{
    return int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max()));
}

// The bytes a hop sends, as far as they are known before it goes.
qint64 BytesToSend(const RVHttpRequest& request, const Hop& hop)
{
    if (!hop.withBody)
        return 0;
    qint64 bytes = request.body.size();
    for (const RVHttpPart& part : request.parts)
        bytes += part.path.isEmpty() ? part.data.size() : std::max<qint64>(QFileInfo(part.path).size(), 0);
    return bytes;
}

// Runs one hop to its end: sends it, waits while bytes flow (the request's time-out is
// the longest silence), within the whole exchange's deadline when it has one and its
// bound at the slow line's rate (reckoned from begun, the exchange's start) when it has
// that, and the cancellation, and reads the body through its guard.
HopResult RunHop(QNetworkAccessManager& manager, const RVHttpRequest& request, const Hop& hop,
                 DownloadGuard* download, const std::optional<QDeadlineTimer>& whole, const QElapsedTimer* begun,
                 quint64 generation)
{
    HopResult result;
    RVHttpResponse& out = result.response;
    if (download && !download->reset()) {
        out.error = QStringLiteral("cannot write the downloaded file");
        return result;
    }
    std::unique_ptr<QHttpMultiPart> multipart;
    std::unique_ptr<QIODevice> gated;
    QNetworkReply* reply = SendHop(manager, request, hop, download != nullptr, multipart, gated, &out.error);
    if (!reply)
        return result;
    // Deleted on every way out of this hop, the early ones included.
    const std::unique_ptr<QNetworkReply> owner(reply);
    RVReplyGuard guard(request.replyKind);
    if (download)
        download->watch(reply);
    else
        guard.watch(reply);

    QEventLoop loop;
    if (download)
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] { download->drain(reply); });
    if (request.progress) {
        if (hop.method != "GET")
            QObject::connect(reply, &QNetworkReply::uploadProgress, &loop,
                             [&](qint64 done, qint64 total) { request.progress(done, total); });
        else
            QObject::connect(reply, &QNetworkReply::downloadProgress, &loop,
                             [&](qint64 done, qint64 total) { request.progress(done, total); });
    }
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);

    bool idle = false, overran = false;
    long long overranMs = 0; // the bound it passed
    QTimer idleTimer;
    idleTimer.setSingleShot(true);
    QObject::connect(&idleTimer, &QTimer::timeout, &loop, [&] {
        idle = true;
        reply->abort();
    });
    // Any byte, out or in, is progress: a slow link that keeps flowing is no time-out.
    const auto progressed = [&] { idleTimer.start(TimerMs(request.timeout.count())); };
    QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, progressed);
    QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, progressed);
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, progressed);
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, progressed);
    progressed();
    QTimer wholeTimer;
    wholeTimer.setSingleShot(true);
    QObject::connect(&wholeTimer, &QTimer::timeout, &loop, [&] {
        overran = true;
        overranMs = request.resourceTimeout.count();
        reply->abort();
    });
    if (whole)
        wholeTimer.start(TimerMs(whole->remainingTime()));
    // The slow line's bound grows with the bytes as they move: a peer that flows faster
    // than the slow line never reaches it, one that stalls or trickles does. A reply's
    // bytes count as they arrive, never as announced: a peer that announces a gigabyte
    // and sends a byte now and then would hold the exchange for days.
    qint64 up = BytesToSend(request, hop), down = 0;
    long long slowBoundMs = 0;
    QTimer slowTimer;
    slowTimer.setSingleShot(true);
    QObject::connect(&slowTimer, &QTimer::timeout, &loop, [&] {
        overran = true;
        overranMs = slowBoundMs;
        reply->abort();
    });
    const auto reckon = [&] {
        slowBoundMs = RVWholeExchangeBound(up + down).count();
        slowTimer.start(TimerMs(slowBoundMs - begun->elapsed()));
    };
    if (begun) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, &loop, [&](qint64 done, qint64 total) {
            if (std::max(done, total) > up) {
                up = std::max(done, total);
                reckon();
            }
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 done, qint64) {
            if (done > down) {
                down = done;
                reckon();
            }
        });
        reckon();
    }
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
    idleTimer.stop();
    wholeTimer.stop();
    slowTimer.stop();
    watch.stop();

    qint64 received = 0;
    if (download) {
        download->finish(reply);
        received = download->received();
    } else {
        out.body = guard.finish(reply);
        received = guard.received();
    }

    out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    out.contentType = reply->header(QNetworkRequest::ContentTypeHeader).toByteArray();
    out.headers = reply->rawHeaderPairs();
    out.suggestedName = RVSafeFileName(NameFromDisposition(reply->rawHeader("Content-Disposition")),
                                       hop.url.path(QUrl::FullyDecoded));
    const RVContentLength length = RVContentLengthOf(reply);
    const bool shortBody = length.bytes && *length.bytes != received;

    if (guard.refused() || guard.broken())
        out.error = guard.error();
    else if (download && download->refusal())
        out.error = *download->refusal();
    else if (overran)
        out.error = QStringLiteral("timed out: not done within %1 ms").arg(overranMs);
    else if (idle)
        out.error = QStringLiteral("timed out: nothing sent or received for %1 ms").arg(request.timeout.count());
    else if (ended || (request.cancelled && request.cancelled->load()))
        out.error = QStringLiteral("cancelled");
    else if (reply->error() != QNetworkReply::NoError && out.status == 0)
        out.error = platform::WithLoggableUrl(reply->errorString(), hop.url);
    else if (length.unusable)
        out.error = RVUnusableLengthMessage();
    else if (shortBody || RVTransferBroke(reply))
        out.error = QStringLiteral("the reply ended before its body was complete");
    else
        out.transferred = true;
    if (!out.transferred)
        out.body = QByteArray();
    else
        result.redirect = platform::RedirectTarget(reply);
    return result;
}

// The redirect step: where the next hop goes and how it asks, or why it does not go.
std::optional<QString> FollowRedirect(const RVHttpRequest& request, Hop& hop, int status, const QUrl& target)
{
    if (auto refusal = platform::RedirectRefusal(hop.url, target, request.namedOutside, hop.index)) {
        qWarning("refused the redirect to %s: %s", qPrintable(platform::LoggableUrl(target)), qPrintable(*refusal));
        return refusal;
    }
    const QByteArray next = platform::RedirectedMethod(status, hop.method);
    hop.withBody = hop.withBody && next == hop.method;
    hop.method = next;
    // Once left, the origin's credentials stay behind for the rest of the chain.
    hop.leftOrigin = hop.leftOrigin || !platform::SameOrigin(request.url, target);
    hop.url = target;
    ++hop.index;
    return std::nullopt;
}

} // namespace

bool RVBodyGate::Shut()
{
    std::lock_guard lock(m_mutex);
    if (m_whole)
        return false;
    m_shut = true;
    return true;
}

qint64 RVBodyGate::Hand(qint64 offset, qint64 count, qint64 size)
{
    std::lock_guard lock(m_mutex);
    if (m_shut)
        return -1;
    const qint64 n = std::clamp<qint64>(size - offset, 0, count);
    m_whole = m_whole || offset + n >= size;
    return n;
}

// Redirects are followed here rather than by Qt: each hop is checked by the rule of the
// first address (a redirect is how a reply names an address), and each hop's reply is a
// fresh one, so the final reply's headers are its own and not merged with the redirect's.
RVHttpResponse RVPerformHttp(const RVHttpRequest& request)
{
    const quint64 generation = request.chainEndCount.value_or(g_endGeneration.load());
    RVHttpResponse out;
    // Ended before it began: not a byte goes (the watch would end it only after it went).
    if (g_endGeneration.load() != generation || (request.cancelled && request.cancelled->load())) {
        out.error = QStringLiteral("cancelled");
        return out;
    }
    if (auto refusal = request.namedOutside ? platform::NamedAddressRefusal(request.url)
                                            : platform::SchemeRefusal(request.url)) {
        qWarning("refused %s: %s", qPrintable(platform::LoggableUrl(request.url)), qPrintable(*refusal));
        out.error = *refusal;
        return out;
    }
    QNetworkAccessManager manager;
    platform::UseCookies(manager, request.cookies);

    std::unique_ptr<QTemporaryFile> file;
    std::unique_ptr<DownloadGuard> download;
    if (!request.downloadFolder.isEmpty()) {
        if (QDir().mkpath(request.downloadFolder))
            file = std::make_unique<QTemporaryFile>(request.downloadFolder + QStringLiteral("/.download-XXXXXX.part"));
        if (!file || !file->open()) {
            out.error = QStringLiteral("cannot write into %1").arg(request.downloadFolder);
            return out;
        }
        download = std::make_unique<DownloadGuard>(*file, request.downloadFolder, request.downloadCeiling);
    }

    std::optional<QDeadlineTimer> whole;
    if (request.resourceTimeout.count() > 0)
        whole = QDeadlineTimer(request.resourceTimeout);
    QElapsedTimer begun;
    begun.start();
    Hop hop{request.url, request.method};
    for (;;) {
        HopResult result =
            RunHop(manager, request, hop, download.get(), whole, request.slowLineBound ? &begun : nullptr, generation);
        out = std::move(result.response);
        if (!out.transferred || !result.redirect)
            break;
        if (auto refusal = FollowRedirect(request, hop, out.status, *result.redirect)) {
            out = RVHttpResponse();
            out.error = *refusal;
            break;
        }
    }
    if (!out.ok() && out.error.isEmpty())
        out.error = QStringLiteral("HTTP status %1").arg(out.status);

    if (file) {
        if (out.ok() && !file->flush()) {
            out.transferred = false;
            out.error = QStringLiteral("cannot write the downloaded file");
        } else if (out.ok() && !ArchiveWhole(*file, out.status)) {
            out.transferred = false;
            out.error = QStringLiteral("the archive did not arrive whole");
        } else if (out.ok()) {
            file->setAutoRemove(false);
            out.tempFile = file->fileName();
        }
        file->close();
    }
    return out;
}
