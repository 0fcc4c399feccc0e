// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/service/upload/RVCBCTUploadCommand.h"

#include "app/platform/Dispatch.h"
#include "app/platform/DoctorNotices.h"
#include "app/platform/FilePanels.h"
#include "app/service/RVJsonValues.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/upload/RVUnZipArchive.h"
#include "app/foundation/StringExtensions.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopeGuard>

#include <atomic>
#include <map>
#include <thread>
#include <vector>

namespace {

const QString kData = QStringLiteral("data");
// How often a start waiting for the cancel out looks at it, as often as the registry looks
// at the pages' askers.
constexpr std::chrono::milliseconds kCancelLook{20};
const QString kPhase = QStringLiteral("uploadPhase");

std::chrono::milliseconds Timeout()
{
    return std::chrono::milliseconds(RVTimeouts().transferMs.load());
}

const RVCancelFlag& Unset()
{
    static const RVCancelFlag never = std::make_shared<std::atomic_bool>(false);
    return never;
}

QJsonObject BaseCallbackInfo(const QJsonValue& tag)
{
    QJsonObject info{{kData, QJsonObject{{kPhase, 0}}}, {QStringLiteral("status"), 200}};
    if (!tag.isUndefined())
        info.insert(QStringLiteral("Tag"), tag);
    return info;
}

QJsonObject DataOf(const QByteArray& reply)
{
    QJsonValue value;
    if (!rvjson::Parse(reply, &value))
        return {};
    return value.toObject().value(kData).toObject();
}

QString TextOf(const QJsonObject& o, const char* key)
{
    return rvjson::Text(o.value(QLatin1String(key))).value_or(QString());
}

QList<QPair<QByteArray, QByteArray>> HeadersOf(const QJsonObject& map)
{
    QList<QPair<QByteArray, QByteArray>> headers;
    for (auto it = map.begin(); it != map.end(); ++it)
        if (const auto value = rvjson::Text(it.value()))
            headers.append({it.key().toUtf8(), value->toUtf8()});
    return headers;
}

// An exchange of the service's small answers, ended by the flag and bounded on its whole.
RVHttpRequest Request(const QString& url, const QList<QPair<QByteArray, QByteArray>>& headers, bool isDelete,
                      RVCancelFlag cancelled = {})
{
    RVHttpRequest req;
    req.url = QUrl::fromEncoded(url.toUtf8());
    req.namedOutside = true; // the page's or a reply's address
    req.headers = headers;
    if (isDelete)
        req.method = "DELETE";
    req.timeout = Timeout();
    req.resourceTimeout = RVWholeExchangeBound(0);
    req.cancelled = std::move(cancelled);
    return req;
}

void Evaluate(const RVScriptEvaluator& webView, const QString& script)
{
    if (webView)
        webView(script);
}

// A signed URL names an object by its path (a store's own host, or the stand-in's
// "/oss/"), followed by its signing query: its decoded path ends with the object's. A
// companion of the object (its counter, its error object) is named by the object's name
// and a suffix of the service's choosing.
bool NamesObject(const QString& url, const QString& object, bool companion)
{
    if (object.isEmpty())
        return false;
    const QString path = QUrl::fromEncoded(url.toUtf8()).path(QUrl::FullyDecoded);
    const QString name = QLatin1Char('/') + object;
    if (!companion)
        return path.endsWith(name);
    const qsizetype at = path.lastIndexOf(name);
    return at >= 0 && !path.sliced(at + name.size()).contains(QLatin1Char('/'));
}

// The cancels out, by acquire-access URL (GUI thread): a later click from another page joins the one out.
std::map<QString, std::weak_ptr<RVCBCTUploadCancelCommand>>& CancelsOut()
{
    static std::map<QString, std::weak_ptr<RVCBCTUploadCancelCommand>> out;
    std::erase_if(out, [](const auto& entry) { return entry.second.expired(); });
    return out;
}

// The runs begun, by acquire-access URL, with the work each began as: the page's cancel
// looks at the one out.
struct Begun {
    std::weak_ptr<platform::Work> work;
    std::weak_ptr<RVUploadRun> run;
};
struct Runs {
    std::mutex mutex;
    std::map<QString, Begun> byUrl;
};

Runs& BegunRuns()
{
    static Runs runs;
    return runs;
}

} // namespace

RVCBCTUploadCommand::~RVCBCTUploadCommand()
{
    Finish(); // a run that ended on a path that said nothing
    qInfo().noquote() << "dealloc";
}

bool RVCBCTUploadCommand::begin(const QString& acquireAccessUrl, const QJsonValue&, platform::WorkOwners owners)
{
    m_asker = owners.asker;
    m_run->page = owners.asker;
    // Noted here, on the GUI thread: the doctor at the screen when the upload began is
    // the one whose records it uses, whoever signs in while it runs.
    m_doctor = platform::SignedInDoctor().value_or(QString());
    // The end takes the record's turn: a write of the run on its way completes first,
    // any later one finds the run ended. The record itself stays: the page's cancel
    // drops it on its own, whether or not a run is out.
    m_work = platform::WorkInFlight::Start(
        WorkKeyOf(acquireAccessUrl), std::move(owners), platform::WorkBound::PerExchange(),
        platform::SecondStart::Refuse,
        [run = m_run, goesOn = m_goesOn, acquireAccessUrl](platform::WorkEnd why) {
            qInfo().noquote() << "CBCT upload ended:" << platform::WorkEndName(why);
            using EndBy = RVUploadRun::EndBy;
            const bool leaves = why == platform::WorkEnd::SignedOut || why == platform::WorkEnd::Quit;
            const EndBy by = why == platform::WorkEnd::Cancelled ? EndBy::Cancel
                             : leaves                            ? EndBy::DoctorLeaves
                                                                 : EndBy::Owner;
            if (!run->End(by) && by == EndBy::Owner) {
                // Its merge, or a part whose whole body went out, goes on to its answer after
                // its page or list went: the doctor's leaving still ends it.
                qInfo().noquote() << "CBCT upload: its last exchange goes on to its answer";
                goesOn->Hold(acquireAccessUrl, run);
            }
            std::lock_guard lock(run->recordTurn);
        });
    if (!m_work) {
        // Two runs on one record would each resume and write it: the one out goes on
        // alone, and its messages are the page's news of this upload.
        qInfo().noquote() << "CBCT upload refused: the same upload is out";
        return false;
    }
    // A cancel of the same upload still out (its deletions, or the last exchange of the
    // upload it cancelled, which it waits for), or the run before this one still going on
    // to its merge's answer, acts at the names this upload sends to as well: this one
    // starts once they are done.
    m_cancelOut = platform::WorkInFlight::Find({RVCBCTUploadCancelCommand::kWorkKind, acquireAccessUrl, {}});
    Runs& runs = BegunRuns();
    std::lock_guard lock(runs.mutex);
    std::erase_if(runs.byUrl, [](const auto& entry) { return entry.second.run.expired(); });
    if (const auto it = runs.byUrl.find(acquireAccessUrl); it != runs.byUrl.end())
        if (const auto before = it->second.run.lock(); before && !before->Over())
            m_before = before;
    return true;
}

void RVCBCTUploadCommand::GoesOn::Hold(const QString& acquireAccessUrl, const std::shared_ptr<RVUploadRun>& run)
{
    std::lock_guard lock(mutex);
    if (over)
        return;
    platform::WorkOwners owners;
    owners.session = true;
    work = platform::WorkInFlight::Start(
        {kMergeKind, acquireAccessUrl, {}}, std::move(owners), platform::WorkBound::PerExchange(),
        platform::SecondStart::Refuse, [run](platform::WorkEnd why) {
            if (why == platform::WorkEnd::SignedOut || why == platform::WorkEnd::Quit)
                (void)run->End(RVUploadRun::EndBy::DoctorLeaves);
        });
}

void RVCBCTUploadCommand::GoesOn::Over()
{
    std::lock_guard lock(mutex);
    over = true;
    if (work)
        work->finish();
}

RVCBCTUploadCommand::CancelFound
RVCBCTUploadCommand::cancelUpload(const QString& acquireAccessUrl, const QString& doctor,
                                  std::function<void(RVUploadRun::MergeAnswer)> onMergeAnswer)
{
    CancelFound found;
    const auto work = platform::WorkInFlight::Find(WorkKeyOf(acquireAccessUrl));
    // The upload's run last begun: its work may have left the registry while the run goes
    // on (its merge after its page went, or held by a cancel before this one).
    std::shared_ptr<RVUploadRun> run;
    std::shared_ptr<platform::Work> runWork;
    {
        Runs& runs = BegunRuns();
        std::lock_guard lock(runs.mutex);
        if (const auto it = runs.byUrl.find(acquireAccessUrl); it != runs.byUrl.end()) {
            run = it->second.run.lock();
            runWork = it->second.work.lock();
        }
    }
    if (run && run->Over())
        run.reset();
    // A start that waits for the run before it ends here, having asked nothing.
    if (work && (!run || work != runWork))
        found.endedRun = platform::WorkInFlight::End(work, platform::WorkEnd::Cancelled);
    if (run) {
        const auto end = [&] {
            const bool ended = platform::WorkInFlight::End(runWork, platform::WorkEnd::Cancelled);
            return found.endedRun = ended || found.endedRun;
        };
        // Read as it ends: the run notes nothing once ended, so this is all it asked.
        const RVUploadRun::ForCancel own = run->EndForCancel(end, std::move(onMergeAnswer));
        using Found = RVUploadRun::ForCancel::Found;
        found.merged = own.found == Found::Merged;
        found.waited = own.found == Found::Waited;
        found.mergeOut = own.found == Found::MergeOut;
        found.object = own.object;
        // Its last exchange may still be out, or its merge: the deletions follow its end.
        found.run = run;
        found.work = runWork;
    }
    const auto store = RVOSSFileHelper::create(doctor);
    if (!store)
        return found;
    // After the end: no write of the run reaches the record any more. A merged upload's
    // record is on its way out, and names nothing left to cancel.
    if (found.object.isEmpty() && !found.merged && !found.waited)
        if (const auto record = store->fileWithAcquireAccessUrl(acquireAccessUrl))
            found.object = record->uploadPath;
    store->removeFile(acquireAccessUrl);
    return found;
}

void RVCBCTUploadCommand::Finish() const
{
    if (m_work)
        m_work->finish();
    m_goesOn->Over();
    m_run->Finished();
}

bool RVCBCTUploadCommand::Stopped() const
{
    return m_run->isEnded() || (m_endCount && RVNetworkEndCount() != *m_endCount);
}

RVHttpRequest RVCBCTUploadCommand::Exchange(const QString& url, const QList<QPair<QByteArray, QByteArray>>& header,
                                            bool isDelete) const
{
    RVHttpRequest request = Request(url, header, isDelete, m_run->ended);
    request.chainEndCount = m_endCount;
    return request;
}

void RVCBCTUploadCommand::DropRecord(const QString& acquireAccessUrl)
{
    (void)m_run->WriteRecord([&] {
        if (auto helper = Helper())
            helper->removeFile(acquireAccessUrl);
    });
}

QString RVCBCTUploadCommand::escapeFileName(const QString& name)
{
    static const QByteArray reserved("!$&'^()*+,-./%:;=?@_~#[] ");
    QString out;
    for (const char c : name.toUtf8()) {
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x80 || reserved.contains(c))
            out += QStringLiteral("%%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
        else
            out += QLatin1Char(c);
    }
    return out;
}

QString RVCBCTUploadCommand::callbackStr(const QJsonObject& info)
{
    return QStringLiteral("CBCTUploadCallback(%1)").arg(foundation::ToString(info));
}

QJsonObject RVCBCTUploadCommand::callbackInfo() const
{
    std::lock_guard lock(m_mutex);
    return m_callbackInfo;
}

void RVCBCTUploadCommand::callbackToWebViewByValue(const QString& script, bool last) const
{
    // The work ends on the GUI thread: a message that comes after its end is dropped
    // there. The page that asked may have gone before the registry has looked: its
    // flag is looked at here as well.
    (void)platform::SyncOnGui([&] { // no page is left after quitting
        // The last word ends the work however the run ended: what held it to an answer
        // (its page gone, a part or the merge out) leaves the registry with it.
        if (m_run->isEnded()) {
            if (last)
                Finish();
            return;
        }
        // A page loaded anew whose cancel click joined the cancel holding this run hears
        // the run's last word from that cancel.
        if (last) {
            m_run->lastWord = script;
            Finish();
        }
        if (m_asker && m_asker->load())
            return;
        Evaluate(webView, script);
    });
}

void RVCBCTUploadCommand::Send(const std::function<void(QJsonObject& info, QJsonObject& data)>& change, bool last)
{
    QString script;
    {
        std::lock_guard lock(m_mutex);
        QJsonObject data = m_callbackInfo.value(kData).toObject();
        change(m_callbackInfo, data);
        m_callbackInfo.insert(kData, data);
        script = callbackStr(m_callbackInfo);
    }
    callbackToWebViewByValue(script, last);
}

void RVCBCTUploadCommand::setupJSProgressInfo()
{
    Send([](QJsonObject&, QJsonObject& data) { data.insert(kPhase, 1); });
}

void RVCBCTUploadCommand::callbackUploadProgressTotalCount(double totalCount, double completeCount)
{
    Send([&](QJsonObject&, QJsonObject& data) {
        data.insert(kPhase, 2);
        data.insert(QStringLiteral("uploadData"), QJsonObject{{QStringLiteral("partCount"), totalCount},
                                                              {QStringLiteral("completeCount"), completeCount}});
    });
}

void RVCBCTUploadCommand::callbackUploadSuccessAction()
{
    Send(
        [&](QJsonObject&, QJsonObject& data) {
            data.insert(kPhase, 3);
            data.insert(QStringLiteral("fileName"), fileName);
            data.insert(QStringLiteral("path"), uploadPath);
        },
        true);
}

void RVCBCTUploadCommand::callbackUploadFailAction()
{
    Send(
        [&](QJsonObject&, QJsonObject& data) {
            data.insert(kPhase, -2);
            data.insert(QStringLiteral("fileName"), fileName);
            data.insert(QStringLiteral("path"), uploadPath);
            data.insert(QStringLiteral("uploadResultMsg"), QStringLiteral("upload error"));
        },
        true);
}

void RVCBCTUploadCommand::callbackCancelAction()
{
    Send(
        [](QJsonObject& info, QJsonObject& data) {
            info.insert(QStringLiteral("status"), -1);
            info.insert(QStringLiteral("msg"), QStringLiteral("beCancel"));
            data.insert(kPhase, -1);
        },
        true);
}

void RVCBCTUploadCommand::callbackCheckFailAction()
{
    Send(
        [](QJsonObject&, QJsonObject& data) {
            data.insert(kPhase, -1);
            data.insert(QStringLiteral("checkResult"), false);
        },
        true);
}

std::shared_ptr<RVOSSFileHelper> RVCBCTUploadCommand::Helper()
{
    if (!fileHelper && m_doctor)
        fileHelper = RVOSSFileHelper::create(*m_doctor);
    return fileHelper;
}

bool RVCBCTUploadCommand::checkFile(const QString& path)
{
    const QString extension = QFileInfo(path).suffix();
    std::optional<QStringList> names;
    if (extension == u"rar") {
        names = RVListRarEntries(path);
    } else if (extension == u"zip") {
        if (auto zip = RVUnZipArchive::initWithFile(QUrl::fromLocalFile(path)))
            names = zip->listFilenames();
    }
    if (!names)
        return false;
    for (const QString& name : *names)
        if (QFileInfo(name).suffix() == u"dcm")
            return true;
    return false;
}

std::optional<QString> RVCBCTUploadCommand::selectFile()
{
    std::optional<QStringList> chosen;
    // Not run at quitting: nothing chosen, as if cancelled. Not shown, nor its choice
    // taken, once the upload has ended.
    (void)platform::SyncOnGui([&] {
        if (Stopped())
            return;
        platform::FilePanelRequest request;
        request.kind = platform::FilePanelRequest::Kind::OpenFiles;
        request.filters = {QStringLiteral("CBCT (*.rar *.zip)")};
        chosen = platform::RunOpenPanel(nullptr, request);
    });
    if (Stopped())
        return std::nullopt;
    if (!chosen || chosen->isEmpty()) {
        callbackCancelAction();
        return std::nullopt;
    }
    if (!checkFile(chosen->first())) {
        callbackCheckFailAction();
        return std::nullopt;
    }
    return chosen->first();
}

std::optional<QByteArray> RVCBCTUploadCommand::requestDataWithGetMethodFromUrl(
    const QString& url, const QList<QPair<QByteArray, QByteArray>>& header, bool isDelete)
{
    const RVHttpResponse r = m_run->Perform(Exchange(url, header, isDelete));
    if (!r.transferred) {
        callbackUploadFailAction();
        qInfo().noquote() << QStringLiteral("get token error: %1").arg(r.error);
        return std::nullopt;
    }
    return r.body;
}

std::optional<QString> RVCBCTUploadCommand::fetchUploadIdFromUrl(const QString& url)
{
    const auto bytes = requestDataWithGetMethodFromUrl(url);
    if (!bytes)
        return std::nullopt;
    QJsonValue reply;
    const QJsonValue id = rvjson::Parse(*bytes, &reply) ? reply.toObject().value(kData) : QJsonValue();
    if (!id.isString() || id.toString().isEmpty()) {
        // Left silent, the page would wait at phase 1 for ever.
        qInfo().noquote() << "no upload id in" << QString::fromUtf8(bytes->left(200));
        callbackUploadFailAction();
        return std::nullopt;
    }
    return id.toString();
}

std::optional<RVHttpRequest> RVCBCTUploadCommand::uploadRequestWithUrl(const QString& endpoint, qint64 partNumber,
                                                                        const QString& uploadId) const
{
    return RVUploadOSSFileHandle::createRequestWithUrl(endpoint, partNumber, uploadId, uploadPath);
}

bool RVCBCTUploadCommand::deleteContourWithClient(const RVOSSClient& client, const QString& objectName,
                                                  const QString& bucketName, const QString& localPath)
{
    const QString name = QFileInfo(localPath).fileName();
    const QString base = objectName + QLatin1Char('/') + name;
    const RVOSSClient::DeleteResult r =
        client.deleteMultipleObjects(bucketName, {base + QStringLiteral(".contour"), base + QStringLiteral(".error")}, true);
    if (!r.ok)
        qInfo().noquote() << "contour deletion failed:" << r.error;
    return r.ok;
}

bool RVCBCTUploadCommand::deleteCounter()
{
    // Only logged: the parts are merged by now, so the page must still hear of success.
    const RVHttpResponse urls = m_run->Perform(Exchange(getMultipartUploadUrl, {}, false));
    if (!urls.transferred) {
        qInfo().noquote() << QStringLiteral("get token error: %1").arg(urls.error);
        return false;
    }
    const QJsonObject data = DataOf(urls.body);
    const RVHttpResponse r = m_run->Perform(Exchange(TextOf(data, "signedUrlDelete"),
                                                     HeadersOf(data.value(QStringLiteral("deleteMap")).toObject()), true));
    if (!r.transferred)
        qInfo().noquote() << "counter deletion failed:" << r.error;
    return r.transferred;
}

void RVCBCTUploadCommand::Succeeded(const QString& acquireAccessUrl)
{
    // Merged: the object is the case's scan now, and no cancel stops the rest; a cancel
    // that waited for the answer has heard it already, and tells its 4 before this 3.
    const bool own = m_run->NoteMergeAnswered(RVUploadRun::MergeAnswer::Accepted);
    // The record names an upload that is no more, however the run ends now.
    {
        std::lock_guard lock(m_run->recordTurn);
        if (auto helper = Helper())
            helper->removeFile(acquireAccessUrl);
    }
    if (!own) {
        Finish();
        return;
    }
    deleteCounter();
    callbackUploadSuccessAction();
}

void RVCBCTUploadCommand::mergeCBCTFileWithUrl(const QString& url, const std::shared_ptr<RVOSSFile>& ossFile,
                                               const QString& acquireAccessUrl)
{
    // The address comes from a reply: the service's hosts only, failed as any merge.
    const QJsonObject params{{QStringLiteral("uploadId"), ossFile->uploadId},
                             {QStringLiteral("etagJson"), QJsonDocument::fromJson(ossFile->etagJsonText()).array()}};
    RVHttpRequest post = Exchange(url, {}, false);
    post.method = "POST";
    post.parts = RVNetworkClient::UploadParts({}, params);
    qint64 bytes = 0;
    for (const RVHttpPart& part : post.parts)
        bytes += part.data.size();
    post.resourceTimeout = RVWholeExchangeBound(bytes);
    // The counter deletion after it waits for two replies: on a network thread as well.
    RVRunOnNetworkThread([self = shared_from_this(), post, acquireAccessUrl] {
        // A cancel from here on leaves the merge to its answer.
        if (!self->m_run->NoteMergeAsked())
            return;
        // Once a cancel waits for its answer, only the doctor's leaving ends the run.
        const RVHttpResponse r = self->m_run->Perform(post);
        // A cut the program made itself (the run's end, quitting) is no answer: a cancel
        // that waited deletes nothing on it, and the run says nothing more.
        if (!r.transferred && self->Stopped()) {
            qInfo().noquote() << "merge cut:" << r.error;
            (void)self->m_run->NoteMergeAnswered(RVUploadRun::MergeAnswer::Cut);
            self->Finish();
            return;
        }
        // Only the service's refusal of the upload drops its record: a busy gateway, a
        // lost session or a 5xx keep it for the next try.
        const bool refused = RVUploadOSSFileHandle::RefusesTheUpload(RVUploadOSSFileHandle::Exchange::Merge, r);
        QJsonValue reply;
        QString error = r.error;
        const bool read = r.transferred && RVNetworkClient::ReadJsonReply(r.status, r.contentType, r.body, &reply, &error);
        if (read && reply.isObject() &&
            rvjson::Text(reply.toObject().value(QStringLiteral("status"))) == QStringLiteral("200")) {
            self->Succeeded(acquireAccessUrl);
            return;
        }
        // Any other answer did not merge: nothing of the upload is at its object's name.
        // A cancel that waited for it ends the run now, and the page hears nothing more;
        // the run's work ends here all the same.
        if (!self->m_run->NoteMergeAnswered(RVUploadRun::MergeAnswer::NotDone)) {
            self->Finish();
            return;
        }
        if (!read) {
            qInfo().noquote() << "merge failed:" << error;
            if (refused)
                self->Refused(acquireAccessUrl);
            else
                self->callbackUploadFailAction();
            return;
        }
        if (!reply.isObject()) {
            self->Finish();
            return;
        }
        qInfo().noquote() << "merge refused:" << QString::fromUtf8(r.body.left(200));
        // The service will not merge this upload (it expired, or was merged before): a
        // record kept would fail the same way on every later try.
        if (refused)
            self->Refused(acquireAccessUrl);
        else
            self->callbackUploadFailAction();
    });
}

void RVCBCTUploadCommand::Refused(const QString& acquireAccessUrl)
{
    DropRecord(acquireAccessUrl);
    // A resumed upload the service no longer takes (it expired, or its merge went through
    // with the reply lost): this start asks for the file, as a start without a record
    // would. The page's progress starts again from the first part.
    if (m_resumed.exchange(false) && !Stopped()) {
        qInfo().noquote() << "CBCT upload: the recorded upload is refused, the file is asked for again";
        // The refused upload sends to nothing any more: until the service names the new
        // one, a cancel finds nothing of this run's to delete.
        (void)m_run->NoteObject({});
        platform::AsyncGlobal([self = shared_from_this(), acquireAccessUrl] { self->Start(acquireAccessUrl, false); });
        return;
    }
    callbackUploadFailAction();
}

void RVCBCTUploadCommand::acquireToken(const QString& acquireAccessUrl, const QJsonValue& tag)
{
    m_endCount = RVNetworkEndCount();
    // The cancelled upload's companions are at the names this one's will be, and the page
    // hears the cancel's word first: nothing of this upload goes before the cancel is done.
    // Its owners still end it meanwhile.
    while (((m_cancelOut && !m_cancelOut->finished()) || (m_before && !m_before->Over())) && !Stopped())
        std::this_thread::sleep_for(kCancelLook);
    m_cancelOut.reset();
    m_before.reset();
    // From here the page's cancel finds this run. A start stopped while it waited (its page
    // gone, say) leaves the run before in place: that one may still be out, and the cancel
    // and the next start must find it. Once stopped, it stays stopped.
    if (m_work && !Stopped()) {
        Runs& runs = BegunRuns();
        std::lock_guard lock(runs.mutex);
        // A start that goes on waited for the run before to be over; one still out here was
        // not waited for (this start was stopped after the look above) and keeps its place.
        const auto it = runs.byUrl.find(acquireAccessUrl);
        const auto before = it == runs.byUrl.end() ? nullptr : it->second.run.lock();
        if (!before || before == m_run || before->Over())
            runs.byUrl[acquireAccessUrl] = {m_work, m_run};
    }
    if (!m_doctor)
        (void)platform::SyncOnGui([&] { m_doctor = platform::SignedInDoctor().value_or(QString()); });
    {
        std::lock_guard lock(m_mutex);
        m_callbackInfo = BaseCallbackInfo(tag);
    }
    setupJSProgressInfo();
    Start(acquireAccessUrl, true);
}

void RVCBCTUploadCommand::Start(const QString& acquireAccessUrl, bool useRecord)
{
    // Whatever way the run ends here, short of handing over to the transfer, its work ends.
    bool handedOver = false;
    const auto finish = qScopeGuard([&] {
        if (!handedOver)
            Finish();
    });
    if (Stopped())
        return;

    const auto helper = Helper();
    std::shared_ptr<RVOSSFile> record =
        helper && useRecord ? helper->fileWithAcquireAccessUrl(acquireAccessUrl) : nullptr;
    // The file as it is now: for a stored record, only when it still holds the bytes the
    // record counts (another export to the same path must not go into this case unasked).
    std::shared_ptr<RVOSSFile> fresh;
    if (record) {
        bool gone = false;
        fresh = record->unchangedFile(&gone);
        if (Stopped())
            return;
        if (!fresh) {
            // Either way the record would end every later message the same way.
            DropRecord(acquireAccessUrl);
            if (gone) {
                callbackUploadFailAction();
                return;
            }
            qInfo().noquote() << "CBCT upload: the recorded file has changed, the file is asked for again";
            record = nullptr;
        }
    }
    m_resumed = record != nullptr;
    if (!record) {
        const auto path = selectFile();
        if (!path)
            return;
        record = RVOSSFile::fileWithPath(*path);
        if (!record) {
            callbackUploadFailAction();
            return;
        }
        fresh = std::make_shared<RVOSSFile>(*record);
    }
    // A large file's digest takes a while: an end meanwhile starts nothing after it.
    if (Stopped())
        return;
    fileName = record->filePath.fileName();

    const auto endpoints =
        requestDataWithGetMethodFromUrl(acquireAccessUrl + QStringLiteral("&fileName=") + escapeFileName(fileName));
    if (!endpoints)
        return;
    const QJsonObject data = DataOf(*endpoints);
    const QString mergeUrl = TextOf(data, "completeMultipartUploadUrl");
    getMultipartUploadUrl = TextOf(data, "getMultipartUploadUrl");
    const QString uploadIdUrl = TextOf(data, "initUploadIdUrl");
    uploadPath = TextOf(data, "path");
    // From the reply that names it on, the object is this upload's: a cancel deletes it.
    if (!m_run->NoteObject(uploadPath))
        return;

    fresh->uploadPath = uploadPath;
    if (!record->isSame(*fresh)) {
        const auto id = fetchUploadIdFromUrl(uploadIdUrl);
        if (!id)
            return;
        fresh->uploadId = *id;
        if (helper && !m_run->WriteRecord([&] { (void)helper->updateFile(fresh, acquireAccessUrl); }))
            return;
        record = fresh;
    }

    record->acquireAccessUrl = acquireAccessUrl;
    auto handle = std::make_shared<RVUploadOSSFileHandle>();
    handle->uploadPath = uploadPath;
    handle->endCount = m_endCount;
    handle->run = m_run;
    const quint64 partCount = record->partCount();
    auto self = shared_from_this();
    handle->progress = [self, partCount](double done) {
        qInfo().noquote() << QStringLiteral("upload cbct progress: %1/%2").arg(done).arg(partCount);
        self->callbackUploadProgressTotalCount(double(partCount), done);
    };
    handle->callback = [self, record, mergeUrl, acquireAccessUrl, refused = &handle->refused](bool ok) {
        if (ok) {
            self->mergeCBCTFileWithUrl(mergeUrl, record, acquireAccessUrl);
            return;
        }
        // The service no longer takes the upload the record names: it goes. A failure on
        // the way keeps it for the next try.
        if (*refused) {
            self->Refused(acquireAccessUrl);
            return;
        }
        self->callbackUploadFailAction();
    };
    uploadHandle = handle;
    handedOver = true;
    handle->uploadFile(record, getMultipartUploadUrl, acquireAccessUrl, helper);
}

RVHttpRequest RVCBCTUploadCancelCommand::deleteRequestForUrl(const QString& url,
                                                             const QList<QPair<QByteArray, QByteArray>>& header)
{
    return Request(url, header, true);
}

RVCancelFlag RVCBCTUploadCancelCommand::Flag() const
{
    return m_work ? m_work->flag() : Unset();
}

void RVCBCTUploadCancelCommand::acquireToken(const QString& acquireAccessUrl, const QJsonValue& tag, const QString&,
                                             platform::WorkOwners owners)
{
    // The upload ends before its companions are deleted: no part of it follows the
    // deletions, and the page hears nothing more of it. With its merge out, the merge's
    // answer decides first. The doctor's record goes with it, or on its own when no upload
    // is out: the next start asks for a file.
    auto self = shared_from_this();
    const auto found = RVCBCTUploadCommand::cancelUpload(
        acquireAccessUrl, platform::SignedInDoctor().value_or(QString()), [self](RVUploadRun::MergeAnswer answer) {
            platform::AsyncOnGui([self, answer] { self->MergeAnswered(answer); });
        });
    if (found.endedRun && !found.mergeOut)
        qInfo().noquote() << "CBCT cancel: the running upload ended";
    const platform::WorkKey key{kWorkKind, acquireAccessUrl, {}};
    auto& out = CancelsOut();
    if (found.object.isEmpty()) {
        // A click after the first (a double click): the first one's deletions are what it
        // asks for, and the first one's phase answers it, on this click's page too when
        // the page was loaded anew since.
        if (platform::WorkInFlight::Running(key)) {
            qInfo().noquote() << "CBCT cancel: the upload's cancel is out already; it goes on alone";
            if (const auto it = out.find(acquireAccessUrl); it != out.end())
                if (const auto first = it->second.lock())
                    first->Join(webView, tag, page);
            return;
        }
        // What the service would name now is another upload's (the case's earlier scan,
        // one merged already, one this run never heard of), never this one's. Told here,
        // before anything the upload still has to say (a merged one's 3).
        qInfo().noquote() << (found.merged ? "CBCT cancel: the upload is merged; nothing is left to cancel"
                                           : "CBCT cancel: no upload of its own; nothing is deleted");
        Tell(tag, 4);
        return;
    }
    // The doctor's leaving ends the exchange of the upload the cancel waits for, as it ends
    // the upload's own: its deletions would come after the doctor has gone.
    const auto leaving = [run = found.run](platform::WorkEnd why) {
        if (run && (why == platform::WorkEnd::SignedOut || why == platform::WorkEnd::Quit))
            (void)run->End(RVUploadRun::EndBy::DoctorLeaves);
    };
    m_work = platform::WorkInFlight::Start(key, std::move(owners), platform::WorkBound::PerExchange(),
                                           platform::SecondStart::EndFirst, leaving);
    out[acquireAccessUrl] = self;
    m_acquireAccessUrl = acquireAccessUrl;
    m_tag = tag;
    m_object = found.object;
    m_run = found.run;
    m_uploadWork = found.work;
    if (found.mergeOut) {
        qInfo().noquote() << "CBCT cancel: the upload's merge is out; its answer comes first";
        return;
    }
    Delete();
}

void RVCBCTUploadCancelCommand::Join(const RVScriptEvaluator& view, const QJsonValue& tag, const RVCancelFlag& from)
{
    // Said already (a merge accepted, its run still out): this click hears it at once.
    if (m_told)
        Told(view, tag, *m_told);
    if (from != page)
        m_alsoTell.push_back({view, tag});
}

void RVCBCTUploadCancelCommand::MergeAnswered(RVUploadRun::MergeAnswer answer)
{
    using Answer = RVUploadRun::MergeAnswer;
    if (answer == Answer::Accepted) {
        // The object at its name is the case's new scan: nothing is left to cancel, and
        // the upload goes on to tell its 3 after this 4. The cancel is done once the run is.
        qInfo().noquote() << "CBCT cancel: the merge was accepted; nothing is left to cancel";
        Tell(m_tag, 4);
        m_run->WhenIdle([self = shared_from_this()] { platform::AsyncOnGui([self] { self->Done(); }); });
        return;
    }
    if (answer == Answer::Cut) {
        // The doctor left: no answer came, and nothing is deleted after the doctor.
        qInfo().noquote() << "CBCT cancel: the merge was cut as the doctor left; nothing is deleted";
        Done();
        return;
    }
    // The merge did nothing at the object's name; the run said nothing of it and ends
    // here, its merge's exchange over.
    if (m_uploadWork)
        (void)platform::WorkInFlight::End(m_uploadWork, platform::WorkEnd::Cancelled);
    (void)m_run->End(RVUploadRun::EndBy::Cancel);
    Delete();
}

void RVCBCTUploadCancelCommand::Delete()
{
    // The deletions follow the end of the run's last exchange (its answer, or its
    // connection closed): a part the store is still taking would bring the counter back.
    auto run = [self = shared_from_this()] {
        RVRunOnNetworkThread([self] { self->Run(self->m_acquireAccessUrl, self->m_tag, self->m_object); });
    };
    if (m_run)
        m_run->WhenIdle(std::move(run));
    else
        run();
}

void RVCBCTUploadCancelCommand::Told(const RVScriptEvaluator& view, const QJsonValue& tag, int phase)
{
    QJsonObject info = BaseCallbackInfo(tag);
    info.insert(kData, QJsonObject{{kPhase, phase}});
    Evaluate(view, RVCBCTUploadCommand::callbackStr(info));
}

void RVCBCTUploadCancelCommand::Tell(const QJsonValue& tag, int phase)
{
    // Ended meanwhile (signed out, a second cancel, quitting): its phase is not told.
    if (Flag()->load())
        return;
    m_told = phase;
    Told(webView, tag, phase);
    for (const auto& [view, itsTag] : m_alsoTell)
        Told(view, itsTag, phase);
}

void RVCBCTUploadCancelCommand::Done()
{
    // A run that held out to an accepted merge said its 3 to the page that asked; a page
    // loaded anew since hears it from here, the one this cancel was clicked on too.
    if (m_run && !m_run->lastWord.isEmpty() && !Flag()->load()) {
        if (m_run->page && m_run->page != page)
            Evaluate(webView, m_run->lastWord);
        for (const auto& entry : m_alsoTell)
            Evaluate(entry.first, m_run->lastWord);
    }
    if (m_work)
        m_work->finish();
}

void RVCBCTUploadCancelCommand::Finish(const QJsonValue& tag, int phase)
{
    Tell(tag, phase);
    Done();
}

void RVCBCTUploadCancelCommand::Run(const QString& acquireAccessUrl, const QJsonValue& tag, const QString& object)
{
    const RVHttpResponse r = RVPerformHttp(Request(acquireAccessUrl, {}, false, Flag()));
    if (!r.transferred) {
        // No deletion could be asked for: the cancel failed.
        qInfo().noquote() << QStringLiteral("get token error: %1").arg(r.error);
        platform::AsyncOnGui([self = shared_from_this(), tag] { self->Finish(tag, -3); });
        return;
    }
    const QJsonObject data = DataOf(r.body);
    const auto headers = HeadersOf(data.value(QStringLiteral("deleteMap")).toObject());
    struct Target {
        const char* key;
        bool companion;
        QString failure;
    };
    const Target targets[] = {
        {"signedUrlDelete", false, QStringLiteral("删除CBCT失败")},
        {"signedUrlDeleteCounter", true, QStringLiteral("删除CBCT Counter file 失败")},
        {"signedUrlDeleteError", true, QStringLiteral("删除CBCT error file 失败")},
    };
    // The service names the case's latest upload, which need not be this one: anything
    // named that is not this upload's own leaves all three alone. A missing address stays
    // a failed deletion.
    for (const Target& target : targets) {
        const QString url = TextOf(data, target.key);
        if (!url.isEmpty() && !NamesObject(url, object, target.companion)) {
            qInfo().noquote() << "CBCT cancel: the service names another upload's objects; nothing is deleted";
            platform::AsyncOnGui([self = shared_from_this(), tag] { self->Finish(tag, 4); });
            return;
        }
    }
    // The object at the upload's name is the case's scan (its earlier one, or the one an
    // accepted merge made): only the companions are the upload's own.
    std::vector<const Target*> own;
    for (const Target& target : targets)
        if (target.companion)
            own.push_back(&target);
    qInfo().noquote() << "CBCT cancel: the object at the upload's name stays; its companions go";
    struct Join {
        explicit Join(int n) : left(n) {}
        std::atomic<int> left;
        std::atomic<bool> failed{false};
    };
    auto join = std::make_shared<Join>(int(own.size()));
    for (const Target* target : own) {
        RVHttpRequest deletion = deleteRequestForUrl(TextOf(data, target->key), headers);
        deletion.cancelled = Flag();
        RVRunOnNetworkThread([self = shared_from_this(), join, tag, failure = target->failure, req = std::move(deletion)] {
            const RVHttpResponse reply = RVPerformHttp(req);
            // A refused DELETE left the object in place: that is no cancel either.
            if (!reply.ok()) {
                qInfo().noquote() << failure << reply.error;
                join->failed = true;
            }
            if (--join->left > 0)
                return;
            const int phase = join->failed ? -3 : 4;
            platform::AsyncOnGui([self, tag, phase] { self->Finish(tag, phase); });
        });
    }
}
