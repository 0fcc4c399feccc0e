// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/upload/RVUploadOSSFileHandle.h"

#include "app/service/RVJsonValues.h"

#include <QDebug>
#include <QFile>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>

#include <algorithm>
#include <utility>

namespace {

// Send progress of every chunk; off unless asked for.
Q_LOGGING_CATEGORY(lcUploadProgress, "rivela.upload.progress", QtInfoMsg)

constexpr std::chrono::seconds kPartTimeout{600};

std::optional<QString> HeaderValue(const RVHttpResponse& r, QByteArrayView name)
{
    for (const auto& [key, value] : r.headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return QString::fromLatin1(value);
    return std::nullopt;
}

bool HasAddress(const QJsonObject& reply)
{
    return reply.value(QStringLiteral("data")).isObject();
}

// The service's refusals of the upload itself, as its envelope's "status" says them. Only
// these drop the record; every other answer keeps it for the next try.
struct Refusal {
    RVUploadOSSFileHandle::Exchange where;
    int status;
};
constexpr Refusal kRefusals[] = {
    // The part address of an upload id the service does not know, or no longer keeps
    // (expired, or merged already): "没有这个上传" (the stand-in's part address).
    {RVUploadOSSFileHandle::Exchange::PartAddress, 404},
    // A merge the service will not do: an upload it does not know, an ETag list that is
    // not the upload's parts (the stand-in's merge, with the problem in "msg").
    {RVUploadOSSFileHandle::Exchange::Merge, 400},
};

} // namespace

bool RVUploadRun::WriteRecord(const std::function<void()>& write)
{
    std::lock_guard lock(recordTurn);
    if (isEnded())
        return false;
    write();
    return true;
}

bool RVUploadRun::Note(const std::function<void()>& change)
{
    std::lock_guard lock(m_ownTurn);
    if (isEnded())
        return false;
    change();
    return true;
}

bool RVUploadRun::NoteObject(const QString& path)
{
    return Note([&] {
        m_object = path;
        m_merge = Merge::NotAsked;
    });
}

bool RVUploadRun::NoteMergeAsked()
{
    return Note([&] { m_merge = Merge::Asked; });
}

bool RVUploadRun::NoteMergeAnswered(MergeAnswer answer)
{
    const bool accepted = answer == MergeAnswer::Accepted;
    std::function<void(MergeAnswer)> waiter;
    bool own;
    {
        std::lock_guard lock(m_ownTurn);
        waiter = std::exchange(m_mergeWaiter, nullptr);
        // Not accepted, the run is the waiting cancel's to end: it says nothing more.
        own = !isEnded() && !(waiter && !accepted);
        // An answer that is not the acceptance did nothing at the object's name.
        if (own || waiter)
            m_merge = accepted ? Merge::Accepted : Merge::NotAsked;
        // Not accepted, the cancel that held the run ends it now.
        if (waiter && !accepted)
            m_held = false;
        if (accepted)
            m_object.clear();
    }
    // The cancel that waited hears it first: told before anything the run says after it.
    if (waiter)
        waiter(answer);
    return own;
}

RVUploadRun::ForCancel RVUploadRun::EndForCancel(const std::function<bool()>& end,
                                                 std::function<void(MergeAnswer)> onMergeAnswer)
{
    std::lock_guard lock(m_ownTurn);
    if (m_merge == Merge::Accepted)
        return {ForCancel::Found::Merged, {}};
    if (m_merge == Merge::Asked && !isEnded()) {
        if (m_mergeWaiter)
            return {ForCancel::Found::Waited, {}};
        m_mergeWaiter = std::move(onMergeAnswer);
        m_held = true;
        // Its work leaves the registry, the run held: a new start of the upload waits for
        // the cancel, as after any cancel.
        (void)end();
        return {ForCancel::Found::MergeOut, m_object};
    }
    if (!end()) {
        // Its page went while a part whose whole body went out is still out: that part and
        // its companions are this cancel's, any later one's nothing.
        if (m_partLeft.exchange(false) && !Over())
            return {ForCancel::Found::Ended, m_object};
        return {ForCancel::Found::Ended, {}};
    }
    return {ForCancel::Found::Ended, m_object};
}

bool RVUploadRun::End(EndBy by)
{
    {
        // A note comes wholly before the end or finds the run ended; the cancel's own end
        // comes under the turn already.
        std::unique_lock own(m_ownTurn, std::defer_lock);
        if (by != EndBy::Cancel)
            own.lock();
        // The page or the list going leaves a merge once asked to its answer, and the run
        // the cancel holds to the cancel.
        if (by != EndBy::DoctorLeaves && (m_held || (by == EndBy::Owner && m_merge == Merge::Asked)))
            return false;
        ended->store(true);
    }
    std::unique_lock lock(m_outTurn);
    // Shut before the cut: from here no byte of a body not yet whole goes, whenever the
    // connection notices the cut. A body that went whole is the store's to take: only the
    // doctor's leaving cuts it.
    bool goesOn = false;
    if (m_part) {
        if (m_part->gate->Shut() || by == EndBy::DoctorLeaves)
            m_part->cut->store(true);
        else
            goesOn = true;
    }
    if (goesOn && by == EndBy::Owner)
        m_partLeft = true;
    Idle(lock);
    return !goesOn;
}

bool RVUploadRun::Over()
{
    std::lock_guard lock(m_outTurn);
    return m_out == 0 && (isEnded() || m_finished);
}

void RVUploadRun::Finished()
{
    m_finished = true;
    std::unique_lock lock(m_outTurn);
    Idle(lock);
}

RVHttpResponse RVUploadRun::Perform(const RVHttpRequest& request)
{
    {
        std::lock_guard lock(m_outTurn);
        ++m_out;
    }
    RVHttpResponse r;
    if (isEnded())
        r.error = QStringLiteral("cancelled");
    else
        r = RVPerformHttp(request);
    std::unique_lock lock(m_outTurn);
    --m_out;
    Idle(lock);
    return r;
}

void RVUploadRun::WhenIdle(std::function<void()> done)
{
    std::unique_lock lock(m_outTurn);
    m_whenIdle.push_back(std::move(done));
    Idle(lock);
}

void RVUploadRun::Idle(std::unique_lock<std::mutex>& lock)
{
    if (m_out > 0 || !(isEnded() || m_finished) || m_whenIdle.empty())
        return;
    auto done = std::exchange(m_whenIdle, {});
    lock.unlock();
    for (auto& task : done)
        task();
}

std::shared_ptr<RVUploadRun::Part> RVUploadRun::BeginPart()
{
    auto part = std::make_shared<Part>();
    std::lock_guard lock(m_outTurn);
    m_part = part;
    return part;
}

void RVUploadRun::EndPart()
{
    std::lock_guard lock(m_outTurn);
    m_part.reset();
}

bool RVUploadOSSFileHandle::RefusesTheUpload(Exchange where, const RVHttpResponse& r)
{
    if (!r.ok())
        return false;
    QJsonValue reply;
    if (!rvjson::Parse(r.body, &reply) || !reply.isObject())
        return false;
    const QJsonValue status = reply.toObject().value(QStringLiteral("status"));
    bool ok = status.isDouble();
    const double code = ok ? status.toDouble() : status.toString().trimmed().toDouble(&ok);
    if (!ok)
        return false;
    return std::any_of(std::begin(kRefusals), std::end(kRefusals),
                       [&](const Refusal& refusal) { return refusal.where == where && refusal.status == code; });
}

std::optional<RVHttpRequest> RVUploadOSSFileHandle::createRequestWithUrl(const QString& endpoint, qint64 partNumber,
                                                                         const QString& uploadId,
                                                                         const QString& uploadPath,
                                                                         std::optional<quint64> endCount,
                                                                         RVCancelFlag cancelled, bool* refused,
                                                                         RVUploadRun* run)
{
    if (refused)
        *refused = false;
    RVHttpRequest get;
    get.chainEndCount = endCount;
    get.cancelled = cancelled;
    get.url = QUrl::fromEncoded(endpoint.toUtf8() + "&partNumber=" + QByteArray::number(partNumber) + "&uploadId=" +
                                QUrl::toPercentEncoding(uploadId));
    get.timeout = std::chrono::milliseconds(RVTimeouts().transferMs.load());
    get.resourceTimeout = RVWholeExchangeBound(0);
    get.namedOutside = true;
    const RVHttpResponse r = run ? run->Perform(get) : RVPerformHttp(get);
    if (!r.transferred)
        return std::nullopt;
    QJsonValue reply;
    if (!rvjson::Parse(r.body, &reply) || !HasAddress(reply.toObject())) {
        if (refused)
            *refused = RefusesTheUpload(Exchange::PartAddress, r);
        return std::nullopt;
    }
    const QJsonObject data = reply.toObject().value(QStringLiteral("data")).toObject();
    RVHttpRequest put;
    put.method = "PUT";
    put.namedOutside = true;
    put.url = QUrl::fromEncoded(data.value(QStringLiteral("signedUrlUpload")).toString().toUtf8());
    if (!put.url.isValid() || put.url.isRelative())
        return std::nullopt;
    const QJsonObject headers = data.value(QStringLiteral("uploadMap")).toObject();
    for (auto it = headers.begin(); it != headers.end(); ++it)
        if (const auto value = rvjson::Text(it.value()))
            put.headers.append({it.key().toUtf8(), value->toUtf8()});
    put.headers.append({"path", uploadPath.toUtf8()});
    put.headers.append({QByteArray("Connection"), QByteArray("Keep-alive")});
    put.timeout = kPartTimeout;
    put.chainEndCount = endCount;
    put.cancelled = std::move(cancelled);
    return put;
}

void RVUploadOSSFileHandle::uploadFile(std::shared_ptr<RVOSSFile> file, const QString& signedUrl,
                                       const QString& acquireAccessUrl, std::shared_ptr<RVOSSFileHelper> fileHelper)
{
    ossFile = std::move(file);
    if (!endCount)
        endCount = RVNetworkEndCount();
    if (!run)
        run = std::make_shared<RVUploadRun>();
    RVRunOnNetworkThread([self = shared_from_this(), signedUrl, acquireAccessUrl, fileHelper] {
        self->Run(signedUrl, acquireAccessUrl, fileHelper);
    });
}

void RVUploadOSSFileHandle::Progress(double parts) const
{
    if (progress)
        progress(parts);
}

void RVUploadOSSFileHandle::Finish(bool ok)
{
    // The blocks may hold their owner, which holds this handle: let go of them once done.
    progress = nullptr;
    if (auto done = std::exchange(callback, nullptr))
        done(ok);
}

void RVUploadOSSFileHandle::Run(const QString& signedUrl, const QString& acquireAccessUrl,
                                const std::shared_ptr<RVOSSFileHelper>& helper)
{
    RVOSSFile& record = *ossFile;
    QFile fileHandle(record.filePath.toLocalFile());
    const bool opened = fileHandle.open(QIODevice::ReadOnly);
    // A complete record needs none of the file's bytes: it stands even when the file is gone.
    // Ended meanwhile (quitting, the work's end), it is left for the next start: the merge
    // is one more exchange.
    if (record.uploadCompleted()) {
        Progress(double(record.offset - 1));
        Finish(!Ended());
        return;
    }
    if (!opened) {
        Finish(false);
        return;
    }
    // Recorded parts are read and dropped one at a time: only one part is ever held.
    // An end reaches the skipping of a large file too, and between two parts (while
    // progress waits for the window) no further part starts.
    for (quint64 k = 1; k < record.offset; ++k) {
        if (Ended() || fileHandle.read(qint64(record.partSize)).size() != qint64(record.partSize)) {
            Finish(false);
            return;
        }
        Progress(double(k));
    }
    for (;;) {
        if (Ended()) {
            Finish(false);
            return;
        }
        // Never past the recorded size: a file that grew since must not add bytes to the object.
        const qint64 want = qint64(std::min<quint64>(record.partSize, record.fileSize - record.uploadedSize));
        QByteArray part = fileHandle.read(want);
        if (part.size() != want) {
            Finish(false); // the file ended before the record is complete
            return;
        }
        auto put = createRequestWithUrl(signedUrl, qint64(record.offset), record.uploadId, uploadPath, endCount,
                                        run->ended, &refused, run.get());
        if (!put || Ended()) {
            Finish(false);
            return;
        }
        // The part's own flag: the page's cancel leaves a body that went out whole to its answer.
        const auto out = run->BeginPart();
        const auto endPart = qScopeGuard([&] { run->EndPart(); });
        put->cancelled = out->cut;
        put->bodyGate = out->gate;
        put->body = std::move(part);
        put->resourceTimeout = RVWholeExchangeBound(want);
        const double fileSize = double(std::max<quint64>(record.fileSize, 1));
        const quint64 uploadedBefore = record.uploadedSize;
        put->progress = [uploadedBefore, fileSize](qint64 sent, qint64 total) {
            if (total > 0)
                qCDebug(lcUploadProgress).noquote() << QStringLiteral("progress: %1").arg(double(sent) / double(total)) << "of part,"
                                   << QStringLiteral("progress: %1").arg((double(sent + qint64(uploadedBefore))) /
                                                                         fileSize * 100.0);
        };
        const RVHttpResponse r = run->Perform(*put);
        // The store keeps a part only when it said so in full: a refused or cut-off reply counts nothing.
        if (!r.ok()) {
            qInfo().noquote() << "part" << record.offset << "failed:" << r.error;
            Finish(false);
            return;
        }
        record.uploadedSize += quint64(want);
        record.addEtagJsonWithNumber(record.offset, HeaderValue(r, "Etag"));
        ++record.offset;
        Progress(double(record.offset - 1));
        if (helper)
            (void)run->WriteRecord([&] { (void)helper->updateFile(ossFile, acquireAccessUrl); });
        if (record.uploadCompleted()) {
            Finish(!Ended());
            return;
        }
    }
}
