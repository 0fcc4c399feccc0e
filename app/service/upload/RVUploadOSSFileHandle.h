// SPDX-License-Identifier: GPL-3.0-or-later
// The transfer of one resumable upload: the parts the record already holds are
// skipped by reading, then each remaining part gets its signed PUT from the service
// and is sent, one after another, with the record saved after every part. It runs
// on a network thread; progress and callback come from there.
#pragma once

#include "app/service/RVHttpTransfer.h"
#include "app/service/upload/RVOSSFile.h"

#include <QJsonObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

// The slowest line over which an upload still counts as working: 64 KiB/s, about half
// a megabit. Every exchange of an upload gets the time its bytes take on it.
inline constexpr qint64 kRVSlowLineBytesPerSecond = 64 * 1024;
// What an answer of the service or of the store may hold, as far as the bound goes.
inline constexpr qint64 kRVUploadAnswerBytes = 64 * 1024;
// How long an exchange may take to begin (connecting, the service's own work) before
// its bytes count (tests shorten it).
std::atomic<long long>& RVUploadExchangeStartMs();
// The bound on the whole of an exchange that sends this many bytes: its start, then
// its bytes and an answer at the slow line's rate. An exchange also keeps its idle bound.
std::chrono::milliseconds RVUploadExchangeBound(qint64 bytesSent);

// One upload's run as its exchanges and the end of its work share it: the flag that
// ends every exchange, and the turn the record's writes take with that end, so that
// no write of the run reaches the disk once it has ended.
struct RVUploadRun {
    RVCancelFlag ended = std::make_shared<std::atomic_bool>(false);
    std::mutex recordTurn;

    bool isEnded() const { return ended->load(); }
    // Runs write in the record's turn unless the run has ended; false when it had.
    bool WriteRecord(const std::function<void()>& write);
};

class RVUploadOSSFileHandle : public std::enable_shared_from_this<RVUploadOSSFileHandle> {
public:
    QString uploadPath;                   // the "path" header of every part PUT
    std::function<void(bool)> callback;   // once: YES when the record is complete
    std::function<void(double)> progress; // parts done, whole parts only
    std::shared_ptr<RVOSSFile> ossFile;
    // The transfers' end count (RVNetworkEndCount) the upload began under: none: noted
    // at the start. Once the transfers were ended since (quitting), no further part starts.
    std::optional<quint64> endCount;
    // The run it belongs to (none: one of its own). Once the run has ended, no further
    // part starts, the one on its way is ended and no part is saved into the record.
    std::shared_ptr<RVUploadRun> run;
    // Set before callback(NO) when the service refused the upload itself (it answered
    // the part address with no address), not when an exchange failed on its way: the
    // record names an upload the service no longer takes.
    bool refused = false;

    // Starts or resumes the transfer and returns at once. A record already complete
    // calls back YES at once, its file opened or not. A part counts only after a
    // complete 2xx reply; a failure (no signed request, transport, refusal, a file
    // that ends early or cannot be opened) calls back NO with the record as it was.
    void uploadFile(std::shared_ptr<RVOSSFile> file, const QString& signedUrl, const QString& acquireAccessUrl,
                    std::shared_ptr<RVOSSFileHelper> fileHelper);

    // The signed PUT of one part, asked of the part-URL endpoint (which already carries
    // a query); none on a transport error or when "data" is no object (refused, when
    // given, says whether the service answered so). Both exchanges take the cancel flag
    // and belong to the chain of the end count when given, each bounded on its whole.
    // Blocks.
    static std::optional<RVHttpRequest> createRequestWithUrl(const QString& endpoint, qint64 partNumber,
                                                             const QString& uploadId, const QString& uploadPath,
                                                             std::optional<quint64> endCount = std::nullopt,
                                                             RVCancelFlag cancelled = {}, bool* refused = nullptr);

    // The service answered in full and said no: a JSON object without the answer that
    // accepted() looks for, under an HTTP status that is not the service failing (5xx).
    static bool ServiceRefused(const RVHttpResponse& r, const std::function<bool(const QJsonObject&)>& accepted);

private:
    void Run(const QString& signedUrl, const QString& acquireAccessUrl, const std::shared_ptr<RVOSSFileHelper>& helper);
    bool Ended() const { return RVNetworkEndCount() != *endCount || run->isEnded(); }
    void Progress(double parts) const;
    void Finish(bool ok);
};
