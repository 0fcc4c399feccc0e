// SPDX-License-Identifier: GPL-3.0-or-later
// The CBCT upload for the web case list: choose a ".zip" or ".rar" archive that holds
// a DICOM entry, ask the service for the endpoints, reuse the resume record or get a
// new upload id, send the 5 MiB parts, merge them and delete the counter object.
// Every phase goes to the page as "CBCTUploadCallback(JSON)" with the whole callback
// object (compact, sorted keys), evaluated on the GUI thread.
//
// The case list runs acquireToken on a serial queue of its own per upload message
// ("uploadCBCTCommandQueue"), never on the GUI thread: the endpoint and upload-id
// requests block the caller. The transfer then goes on on network threads; the
// command stays alive until its last message.
//
// An upload is work in flight (platform::WorkInFlight) of the kind "CBCTUpload" under
// its acquire-access URL, which names its case and its one resume record: begin()
// starts it with its owners, and a second start of the same URL is refused while it
// is out, telling the page nothing (the running upload's messages go on); a start while
// a cancel of the URL, or the run before (its merge or a part going on after its page
// went), is still out waits for them. Every
// exchange takes the work's flag and a bound on its whole. Once the work has ended, or
// the page that asked has gone, nothing more reaches the page and no write reaches the
// record; a merge once asked, or a part whose whole body went out, still goes on to its
// answer (only the doctor's leaving cuts it). The record lives and dies with the upload it records, and is its doctor's and
// its file's: the page's cancel drops it whether or not a run is out; a passing failure
// (a transport error, a 5xx, a busy gateway, any error the service says in its envelope
// but its refusal of the upload) keeps it; only the service's refusal of the upload
// drops it, and a start that resumed it then asks for the file and starts over. A start
// by another doctor, or one whose recorded file now holds other bytes, asks for the file.
#pragma once

#include "app/platform/WorkInFlight.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/upload/RVOSSClient.h"
#include "app/service/upload/RVOSSFile.h"
#include "app/service/upload/RVUploadOSSFileHandle.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

// Evaluates a script in the case list's web view; called on the GUI thread.
using RVScriptEvaluator = std::function<void(const QString& script)>;

class RVCBCTUploadCommand : public std::enable_shared_from_this<RVCBCTUploadCommand> {
public:
    static std::shared_ptr<RVCBCTUploadCommand> create() { return std::shared_ptr<RVCBCTUploadCommand>(new RVCBCTUploadCommand); }
    ~RVCBCTUploadCommand();

    static inline const QString kWorkKind = QStringLiteral("CBCTUpload");
    // A merge, or a part whose whole body went out, going on to its answer after its page
    // or list went, under the same URL: the doctor's leaving ends it.
    static inline const QString kMergeKind = QStringLiteral("CBCTUploadMerge");
    // The work's key: the acquire-access URL names the case's upload and its record,
    // whatever file it sends.
    static platform::WorkKey WorkKeyOf(const QString& acquireAccessUrl) { return {kWorkKind, acquireAccessUrl, {}}; }

    // GUI thread, before acquireToken: the upload becomes work in flight with its owners,
    // under the doctor signed in now, whose records it resumes and writes. False when the
    // same upload is out already: this start is refused and the page hears nothing of it.
    // Without it, acquireToken runs with no owner (and takes the doctor signed in then).
    bool begin(const QString& acquireAccessUrl, const QJsonValue& tag, platform::WorkOwners owners);

    // What the page's cancel found of the upload it names.
    struct CancelFound {
        bool endedRun = false; // an upload was out, and is ended now
        // The upload out had its merge accepted: nothing of it is left to cancel, and it
        // goes on to delete its counter and tell the page 3.
        bool merged = false;
        // The upload out has its merge out (its page gone since or not): it runs on to the
        // merge's answer, which the cancel hears (onMergeAnswer), held by the cancel, its
        // work out of the registry; not accepted, the cancel ends it then.
        bool mergeOut = false;
        // An earlier cancel waits for the upload's merge already: this one has nothing of its own.
        bool waited = false;
        // The name the upload's companions (counter, error object) are named after: the
        // running upload's object, once the service's reply named it, else the one the
        // doctor's record uploads to; empty: none of its own. The object at that name is
        // the case's scan, never the cancel's.
        QString object;
        // The run ended (or whose merge is out), and its work: the cancel's deletions
        // follow the end of its last exchange.
        std::shared_ptr<RVUploadRun> run;
        std::shared_ptr<platform::Work> work;
    };
    // GUI thread: the doctor's cancel. It ends the upload of the acquire-access URL that
    // is out (its exchanges stop, the page hears nothing more of it) unless its merge was
    // accepted or is out, and drops the doctor's record of the URL whether or not one was
    // out; another doctor's stays.
    static CancelFound cancelUpload(const QString& acquireAccessUrl, const QString& doctor,
                                    std::function<void(RVUploadRun::MergeAnswer)> onMergeAnswer = {});

    RVScriptEvaluator webView;
    QString fileName;
    QString uploadPath;
    QString getMultipartUploadUrl;
    std::shared_ptr<RVOSSFileHelper> fileHelper; // the doctor's, created on first use; none without a doctor
    std::shared_ptr<RVUploadOSSFileHandle> uploadHandle;

    // Runs one upload for the page; returns once the transfer is started or the
    // command has ended. Not on the GUI thread.
    void acquireToken(const QString& acquireAccessUrl, const QJsonValue& tag);

    // The open panel (on the GUI thread), then the archive check; none when cancelled
    // or the check failed (the page has been told).
    std::optional<QString> selectFile();
    // A ".rar" or ".zip" (exact, case-sensitive) that lists an entry with the extension "dcm".
    static bool checkFile(const QString& path);
    // Synchronous GET; the reply's "data" must be a non-empty string.
    std::optional<QString> fetchUploadIdFromUrl(const QString& url);
    // Starts the merge POST ("uploadId", "etagJson"); the reply decides phase 3 or -2.
    void mergeCBCTFileWithUrl(const QString& url, const std::shared_ptr<RVOSSFile>& ossFile,
                              const QString& acquireAccessUrl);
    // Deletes the counter object; true when the DELETE answered. Blocks.
    bool deleteCounter();
    // Synchronous GET (or DELETE); none, with phase -2 sent, on a transport error.
    // The HTTP status is not examined. Blocks; not on the GUI thread.
    std::optional<QByteArray> requestDataWithGetMethodFromUrl(const QString& url,
                                                              const QList<QPair<QByteArray, QByteArray>>& header = {},
                                                              bool isDelete = false);
    // The signed PUT of one part (the handle's request, synchronously).
    std::optional<RVHttpRequest> uploadRequestWithUrl(const QString& endpoint, qint64 partNumber,
                                                      const QString& uploadId) const;
    // Deletes "<objectName>/<file name>.contour" and ".error" of the bucket in one quiet
    // multi-object delete of the client, where the file name is localPath's last
    // component, and waits for it; true unless the delete reported an error. Blocks.
    static bool deleteContourWithClient(const RVOSSClient& client, const QString& objectName,
                                        const QString& bucketName, const QString& localPath);

    // Page messages.
    void setupJSProgressInfo();
    void callbackUploadProgressTotalCount(double totalCount, double completeCount);
    void callbackUploadSuccessAction();
    void callbackUploadFailAction();
    void callbackCancelAction();
    void callbackCheckFailAction();
    QJsonObject callbackInfo() const;

    static QString callbackStr(const QJsonObject& info);
    // "!$&'^()*+,-./%:;=?@_~#[] " and every non-ASCII byte as %XX; other ASCII stays.
    static QString escapeFileName(const QString& name);

private:
    RVCBCTUploadCommand() = default;
    // last: the message that ends the run; the work is finished with it, on the GUI
    // thread, so that no page message comes between the two.
    void Send(const std::function<void(QJsonObject& info, QJsonObject& data)>& change, bool last = false);
    void callbackToWebViewByValue(const QString& script, bool last) const;
    std::shared_ptr<RVOSSFileHelper> Helper();
    void Succeeded(const QString& acquireAccessUrl);
    // The run's end came (the upload has nothing more to do): the work leaves the registry.
    void Finish() const;
    // Ended by its work's owners, or by quitting between two exchanges.
    bool Stopped() const;
    RVHttpRequest Exchange(const QString& url, const QList<QPair<QByteArray, QByteArray>>& header, bool isDelete) const;
    // The record goes: the service no longer takes its upload, or its file is gone.
    void DropRecord(const QString& acquireAccessUrl);
    // From the record (when useRecord and one is stored) or the file dialog to the
    // transfer; on the queue or a worker.
    void Start(const QString& acquireAccessUrl, bool useRecord);
    // The service refused the upload: its record goes. A run that had resumed a stored
    // record starts over from the file dialog, within this start; any other tells the
    // page it failed.
    void Refused(const QString& acquireAccessUrl);

    mutable std::mutex m_mutex; // the callback object is touched from the queue, network and GUI threads
    QJsonObject m_callbackInfo;
    // The transfers' end count the upload began under: its exchanges are one chain that
    // quitting ends, also between two of them (while a large file's digest is read).
    std::optional<quint64> m_endCount;
    std::shared_ptr<platform::Work> m_work;
    std::shared_ptr<RVUploadRun> m_run = std::make_shared<RVUploadRun>();
    // The page's document that asked: once it has gone, no message reaches the page,
    // even before the registry has ended the work.
    RVCancelFlag m_asker;
    // This run took up a stored record (and has not started over from the file yet).
    std::atomic_bool m_resumed{false};
    // The doctor the upload began under (empty: nobody signed in, so no record is kept).
    std::optional<QString> m_doctor;
    // The cancel of the same upload that was out when this one began, and the run before
    // this one when it was still going on: this one waits for them.
    std::shared_ptr<platform::Work> m_cancelOut;
    std::shared_ptr<RVUploadRun> m_before;
    // The work of the exchange that goes on once the upload's owners went, the merge or a
    // part (GUI thread, and the run's end).
    struct GoesOn {
        void Hold(const QString& acquireAccessUrl, const std::shared_ptr<RVUploadRun>& run);
        void Over();
        std::mutex mutex;
        std::shared_ptr<platform::Work> work;
        bool over = false;
    };
    const std::shared_ptr<GoesOn> m_goesOn = std::make_shared<GoesOn>();
};

// The cancel for the page: it ends the upload of its acquire-access URL that is out and
// drops the doctor's record of the URL; once the upload's last exchange has ended (its
// answer, or nothing more of it can reach the service) it makes the signed DELETEs of the
// upload's counter and error object, then phase 4, or -3 when either failed or their
// addresses could not be had. The object at the upload's name is the case's scan (its
// earlier one, or the one an accepted merge made), never the cancel's to delete. It
// deletes only its own upload's companions (CancelFound): with none, or when the service
// names another upload's (the case's earlier scan, say), it deletes nothing and tells the
// page 4 at once. While the upload's merge is out (its page gone since or not) the cancel
// leaves it to its answer (within the merge's bound): accepted, nothing is left to cancel,
// as after the acceptance: it tells 4 at once, and the upload goes on to tell its 3 after
// it; any other answer ends the upload (the page hears nothing of it) and the companions
// go. The cancel holds the exchange it waits for (the merge, or a part whose whole body
// went out, its page gone since or not): a page loaded anew does not end it, the doctor's leaving (sign-out, quit) does,
// and the deletions and the phase go with it; a cut the program made is no answer. It is
// work in flight of the kind "CBCTUploadCancel" under the URL until the upload it
// cancelled is over: a new start of the same upload waits for it, since the new upload's
// companions have the same names. A later cancel that finds nothing of its own leaves a
// cancel of the URL that is out alone (the first one's phase answers both: told to the
// later click's page too when that page is not the first one's, with the upload's 3 after
// an accepted merge); one with things of its own ends the first. Call on the GUI thread;
// it returns at once.
class RVCBCTUploadCancelCommand : public std::enable_shared_from_this<RVCBCTUploadCancelCommand> {
public:
    static std::shared_ptr<RVCBCTUploadCancelCommand> create()
    {
        return std::shared_ptr<RVCBCTUploadCancelCommand>(new RVCBCTUploadCancelCommand);
    }

    static inline const QString kWorkKind = QStringLiteral("CBCTUploadCancel");

    RVScriptEvaluator webView;
    // The page's document that asked (the case list's asker flag): a later click from
    // another document hears the first cancel's phase.
    RVCancelFlag page;

    // The owners of the cancel's own deletions (the session, say); none: only quitting
    // and the bounds of its exchanges end them.
    void acquireToken(const QString& acquireAccessUrl, const QJsonValue& tag, const QString& fileName,
                      platform::WorkOwners owners = {});
    static RVHttpRequest deleteRequestForUrl(const QString& url, const QList<QPair<QByteArray, QByteArray>>& header);

private:
    RVCBCTUploadCancelCommand() = default;
    // GUI thread: the answer of the merge the cancel found out.
    void MergeAnswered(RVUploadRun::MergeAnswer answer);
    // A later click from the page (GUI thread), with nothing of its own.
    void Join(const RVScriptEvaluator& view, const QJsonValue& tag, const RVCancelFlag& from);
    // The deletions, after the run's last exchange.
    void Delete();
    void Run(const QString& acquireAccessUrl, const QJsonValue& tag, const QString& object);
    RVCancelFlag Flag() const;
    // The cancel's phase, on the GUI thread, unless the cancel was ended meanwhile.
    void Tell(const QJsonValue& tag, int phase);
    static void Told(const RVScriptEvaluator& view, const QJsonValue& tag, int phase);
    // GUI thread: the cancel is done, the upload it cancelled over; its work leaves.
    void Done();
    void Finish(const QJsonValue& tag, int phase);

    std::shared_ptr<platform::Work> m_work;
    QString m_acquireAccessUrl;
    QJsonValue m_tag;
    QString m_object;
    std::shared_ptr<RVUploadRun> m_run;
    std::shared_ptr<platform::Work> m_uploadWork;
    // Later clicks from other pages, told this cancel's phase (GUI thread).
    std::vector<std::pair<RVScriptEvaluator, QJsonValue>> m_alsoTell;
    std::optional<int> m_told;
};
