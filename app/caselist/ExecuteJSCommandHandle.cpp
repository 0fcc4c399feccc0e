// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/caselist/ExecuteJSCommandHandle.h"

#include "app/caselist/PageFiles.h"
#include "app/caselist/PageText.h"
#include "app/caselist/PictureReplies.h"
#include "app/caselist/SyncFolder.h"
#include "app/images/RVUploadCaseImageHandle.h"
#include "app/images/RVUploadCaseImageWindowController.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/FilePanels.h"
#include "app/platform/Folders.h"
#include "app/platform/PrivateFiles.h"
#include "app/service/RVCheckedUpload.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVJsonValues.h"
#include "app/service/RVNetworkClient.h"
#include "app/service/RVRequestManager.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/foundation/StringExtensions.h"
#include "app/shell/widgets/RVProgressIndicator.h"

#include <QDebug>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <minizip/zip.h>

#include <utility>

namespace {

// A record given as an object or as the JSON text of one.
std::optional<RVFileModel> FileRecord(const QJsonValue& value)
{
    if (value.isObject())
        return RVFileModel::fromJson(value.toObject());
    if (value.isString()) {
        const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
        if (document.isObject())
            return RVFileModel::fromJson(document.object());
    }
    return std::nullopt;
}

QJsonObject FileItem(const RVFileModel& file)
{
    return {{"resourceFileId", file.resourceFileId},
            {"resourceFileUrl", file.fileUrl},
            {"smallFileUrl", file.smallFileUrl},
            {"bizId", QString::number(file.fileId)},
            {"fileName", file.fileName}};
}

QString CancelUploadReply()
{
    return pagetext::Json({{"status", "-1"}, {"msg", "cancelUpload"}});
}

QString SmallPicFailure()
{
    const QJsonObject empty{{"base64", ""}, {"picPath", ""}};
    return pagetext::Json(
        {{"status", "200"}, {"msg", "fail"}, {"data", QJsonObject{{"compress", empty}, {"thumbnail", empty}}}});
}

// A command's busy overlay, taken down once however many ways its run ends.
class BusyOnce {
public:
    explicit BusyOnce(RVProgressIndicator* busy) : m_busy(busy)
    {
        if (m_busy)
            m_busy->show();
    }
    void hide()
    {
        if (m_busy && !std::exchange(m_hidden, true))
            m_busy->hide();
    }

private:
    QPointer<RVProgressIndicator> m_busy;
    bool m_hidden = false;
};

// One entry holding the file under entryName, written from the file a piece at a time:
// a scan of several GiB never sits in memory, and the entry (zip64) holds every byte past
// 4 GiB too. False, and no archive left, when the file cannot be read whole or the
// archive cannot be written.
bool WriteZip(const QString& archive, const QString& source, const QString& entryName)
{
    QFile in(source);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    zipFile zip = zipOpen64(QFile::encodeName(archive).constData(), APPEND_STATUS_CREATE);
    if (!zip) {
        QFile::remove(archive);
        return false;
    }
    zip_fileinfo info{};
    const QByteArray name = entryName.toUtf8();
    bool ok = zipOpenNewFileInZip4_64(zip, name.constData(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED,
                                      Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY, nullptr,
                                      0, 0, 1 << 11 /* UTF-8 name */, 1) == ZIP_OK;
    if (ok) {
        QByteArray piece(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 n = in.read(piece.data(), piece.size());
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            if (zipWriteInFileInZip(zip, piece.constData(), unsigned(n)) != ZIP_OK) {
                ok = false;
                break;
            }
        }
        ok = zipCloseFileInZip(zip) == ZIP_OK && ok;
    }
    ok = zipClose(zip, nullptr) == ZIP_OK && ok;
    ok = ok && QFile::setPermissions(archive, QFile::ReadOwner | QFile::WriteOwner);
    if (!ok)
        QFile::remove(archive);
    return ok;
}

} // namespace

platform::WorkOwners RVPageAsker::owners() const
{
    platform::WorkOwners owners;
    owners.asker = document;
    if (list)
        owners.objects.push_back(list);
    owners.session = true;
    return owners;
}

ExecuteJSCommandHandle& ExecuteJSCommandHandle::shared()
{
    static ExecuteJSCommandHandle handle;
    return handle;
}

void ExecuteJSCommandHandle::setWebView(RVScriptEvaluator evaluator, QWidget* contentView)
{
    std::lock_guard lock(m_mutex);
    m_evaluator = std::move(evaluator);
    m_contentView = contentView;
    if (m_indicator)
        m_indicator->setContentView(contentView);
}

void ExecuteJSCommandHandle::releaseWebView(QWidget* contentView)
{
    std::lock_guard lock(m_mutex);
    if (m_contentView != contentView)
        return;
    m_evaluator = {};
    m_contentView = nullptr;
}

void ExecuteJSCommandHandle::evaluate(const QString& script, const RVCancelFlag& asker) const
{
    RVScriptEvaluator evaluator;
    {
        std::lock_guard lock(m_mutex);
        evaluator = m_evaluator;
    }
    if (evaluator)
        platform::RunOnGui([evaluator, script, asker] {
            if (!asker || !asker->load())
                evaluator(script);
        });
}

RVProgressIndicator* ExecuteJSCommandHandle::indicator()
{
    if (!m_indicator) {
        m_indicator = new RVProgressIndicator;
        m_indicator->setContentView(m_contentView);
    }
    return m_indicator;
}

void ExecuteJSCommandHandle::executeCommand(const QString& text, RVCommandCompletion completion,
                                            const RVPageAsker& asker)
{
    const auto complete = [completion](bool ok, const QString& result) {
        if (completion)
            completion(ok, result);
    };
    const auto command = pagetext::ParseCommand(text);
    if (!command) {
        qWarning("a page command that is not a JSON object");
        complete(false, {});
        return;
    }
    const QString& name = command->name;
    if (name == QStringLiteral("UploadSyncFiles")) {
        // Its answer is the page callback; a prompt must not wait for ever.
        complete(false, {});
        UploadSyncFiles(command->value.toObject(), asker);
    } else if (name == QStringLiteral("FileSynchronization")) {
        FileSynchronization(pagetext::TextForm(command->value), complete, asker);
    } else if (name == QStringLiteral("FilePost")) {
        FilePost(command->value.toObject(), complete, asker);
    } else if (name == QStringLiteral("RvmPicturesShow")) {
        RvmPicturesShow(command->value, complete, asker);
    } else if (name == QStringLiteral("GetSmallPic")) {
        GetSmallPic(command->value, complete, asker);
    } else {
        complete(false, {});
    }
}

void ExecuteJSCommandHandle::FilePost(const QJsonObject& value, RVCommandCompletion completion,
                                      const RVPageAsker& asker)
{
    auto busy = std::make_shared<BusyOnce>(indicator());
    QJsonObject item;
    const auto types = pagetext::ParseLimitFileType(pagetext::TextForm(value.value("limitFileType")));
    const auto record = FileRecord(value.value("formData").toArray().first().toObject().value("value"));
    const auto cancel = [busy, completion] {
        busy->hide();
        completion(true, CancelUploadReply());
    };
    if (!record) {
        cancel();
        return;
    }
    item = FileItem(*record);
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelRequest::Kind::OpenFiles;
    QStringList patterns;
    for (const QString& type : types.types)
        patterns.append(QStringLiteral("*.") + type);
    if (!patterns.isEmpty())
        request.filters = QStringList{patterns.join(QLatin1Char(' '))};
    const auto chosen = platform::RunOpenPanel(nullptr, request);
    if (!chosen || chosen->isEmpty() || (asker.document && asker.document->load())) {
        cancel();
        return;
    }
    const QString file = chosen->first();
    // The question is answered once: by the post's reply, or by the post's end (its asker
    // gone, the doctor signed out), which also takes the post's archive along. Nobody
    // waits for an answer once the program quits.
    auto archive = std::make_shared<std::shared_ptr<QTemporaryDir>>();
    RVUploadResult answer = [busy, completion, item, archive](std::optional<RVFileModel> uploaded, bool ok) {
        busy->hide();
        archive->reset();
        QJsonObject reply;
        if (ok && uploaded) {
            reply.insert("data", QJsonArray{FileItem(*uploaded)});
            reply.insert("status", "200");
            reply.insert("msg", "操作成功");
        } else {
            reply.insert("data", QJsonArray{item});
            reply.insert("status", "-2");
            reply.insert("msg", "操作失败");
        }
        completion(true, pagetext::Json(reply));
    };
    const auto work = platform::WorkInFlight::Start(
        {QStringLiteral("FilePost"), QString::number(record->fileId), file}, asker.owners(),
        platform::WorkBound::PerExchange(), platform::SecondStart::Refuse,
        [answer, busy, archive](platform::WorkEnd why) {
            if (why != platform::WorkEnd::Quit) {
                answer(std::nullopt, false);
                return;
            }
            busy->hide();
            archive->reset();
        });
    if (!work) {
        qInfo("that file is being posted already: the post is not started again");
        cancel();
        return;
    }
    const auto settle = [work, answer](std::optional<RVFileModel> uploaded, bool ok) {
        if (work->ended())
            return;
        work->finish();
        answer(std::move(uploaded), ok);
    };
    if (types.picture) {
        RVUploadCaseImageHandle().uploadFile(work, file, pagetext::TextForm(value.value("uploadUrl")),
                                             QString::number(record->fileId), record->updateBusiId,
                                             qint64(record->fileType), record->sortNum, settle);
        return;
    }
    const QFileInfo info(file);
    const QString name = pagetext::CleanUploadName(info.completeBaseName());
    const QString extension = info.suffix();
    QString uploadName = name + QLatin1Char('.') + extension;
    QString toSend = file;
    if (rvjson::Flag(value.value("needZip")).value_or(false)) {
        // The archive exists only to be sent: it lies in a folder of this post's own (a
        // post of the same name, of another case list, never touches it), which goes
        // with the post, however the post ends, quitting included.
        const QString zipName = name + QStringLiteral(".zip");
        if (const QString temp = QvUtilityObj::getTempFolder(); !temp.isEmpty() && platform::UsableFileName(name))
            *archive = std::make_shared<QTemporaryDir>(QDir(temp).filePath(QStringLiteral("post-XXXXXX")));
        const QString zipped = *archive && (*archive)->isValid() ? (*archive)->filePath(zipName) : QString();
        if (zipped.isEmpty() || !WriteZip(zipped, file, uploadName)) {
            work->finish();
            busy->hide();
            archive->reset();
            completion(true, pagetext::Json({{"data", QJsonArray{item}}}));
            return;
        }
        uploadName = zipName;
        toSend = zipped;
    }
    uploadFile(work, toSend, pagetext::TextForm(value.value("uploadUrl")), record->fileId, qint64(record->fileType),
               uploadName, false, settle);
}

void ExecuteJSCommandHandle::RvmPicturesShow(const QJsonValue& value, RVCommandCompletion completion,
                                              const RVPageAsker& asker)
{
    if (!value.isObject() || !value.toObject().contains("urlServerHost")) {
        completion(false, {});
        return;
    }
    const QJsonObject args = value.toObject();
    const QString emrId = RunUploadCaseImageWindow(args);
    completion(true, pagetext::Json({{"emrId", emrId}}));
    if (const auto call = pagetext::ScriptCall(pagetext::TextForm(args.value("callBackMethod")),
                                               pagetext::ScriptLiteral(emrId)))
        evaluate(*call, asker.document);
}

void ExecuteJSCommandHandle::GetSmallPic(const QJsonValue& value, RVCommandCompletion completion,
                                         const RVPageAsker& asker)
{
    if (!value.isObject()) {
        completion(false, pagetext::Json({{"status", "0"}, {"msg", "参数错误"}}));
        return;
    }
    const QJsonObject args = value.toObject();
    const QString picPath = pagetext::TextForm(args.value("picPath"));
    const bool isCompress = rvjson::FlagFromText(pagetext::TextForm(args.value("isCompress")));
    const bool onlySmall = rvjson::FlagFromText(pagetext::TextForm(args.value("onlySmall")));
    // Its end (the asker gone, a sign-out) answers as a picture that does not arrive.
    const auto work = platform::WorkInFlight::Start({QStringLiteral("GetSmallPic"), {}, picPath}, asker.owners(),
                                                    platform::WorkBound::PerExchange(),
                                                    platform::SecondStart::Refuse, [completion](platform::WorkEnd why) {
                                                        if (why != platform::WorkEnd::Quit)
                                                            completion(false, SmallPicFailure());
                                                    });
    if (!work) {
        completion(false, SmallPicFailure());
        return;
    }
    // Fetching and encoding the picture may take long: on a worker, answered on the GUI thread.
    platform::AsyncGlobal([picPath, isCompress, onlySmall, work, completion] {
        const auto answer = [work, completion](bool ok, const QString& text) {
            platform::AsyncOnGui([work, completion, ok, text] {
                if (work->ended())
                    return;
                work->finish();
                completion(ok, text);
            });
        };
        SmallPicAnswer(picPath, isCompress, onlySmall, work->flag(), answer);
    });
}

void ExecuteJSCommandHandle::SmallPicAnswer(const QString& picPath, bool isCompress, bool onlySmall,
                                            const RVCancelFlag& cancelled, RVCommandCompletion completion)
{
    const bool asked = !cancelled || !cancelled->load();
    const QImage image = asked ? pictures::ReadPicture(picPath, cancelled) : QImage();
    // The copies are named after the whole address or path: two pictures whose names
    // end alike never share one.
    const auto copy = [&picPath](const QString& mark, const QString& extension) {
        return pictures::PageFilePath(u"GetSmallPic", picPath, mark, extension);
    };
    QByteArray big;
    QByteArray small;
    QString bigPath;
    if (!image.isNull() && !QvUtilityObj::getTempFolder().isEmpty()) {
        if (isCompress) {
            big = pictures::ImageData(image, "JPEG", true);
            bigPath = copy({}, QStringLiteral("jpg"));
            if (pagefiles::Write(bigPath, big, cancelled.get()))
                qInfo("图片1保存成功");
            small = pictures::ImageData(pictures::Thumbnail(image), "JPEG");
            if (pagefiles::Write(copy(QStringLiteral("-small"), QStringLiteral("jpg")), small, cancelled.get()))
                qInfo("图片2保存成功");
        } else {
            big = pictures::ImageData(image, "JPEG");
            const QString smallPath = copy(QStringLiteral("-small"), picPath.section(QLatin1Char('.'), -1));
            small = pictures::ImageData(pictures::Thumbnail(image), foundation::ImageFileType(smallPath));
            if (pagefiles::Write(smallPath, small, cancelled.get()))
                qInfo("图片2保存成功");
            bigPath = picPath;
        }
    }
    const QString smallText = pagetext::Base64Lines(small);
    if ((onlySmall || !big.isEmpty()) && !smallText.isEmpty()) {
        QJsonObject data{{"thumbnail", QJsonObject{{"base64", smallText}, {"picPath", bigPath}}}};
        if (!onlySmall)
            data.insert("compress", QJsonObject{{"base64", pagetext::Base64Lines(big)}, {"picPath", bigPath}});
        completion(true, pagetext::Json({{"status", "200"}, {"msg", "success"}, {"data", data}}));
        return;
    }
    completion(false, SmallPicFailure());
}

void ExecuteJSCommandHandle::uploadFile(const RVWork& work, const QString& path, const QString& url, qint64 bizId,
                                        qint64 bizType, const QString& fileName, bool showHud, RVUploadResult result)
{
    const QJsonObject params{{"oneFormJson", QJsonObject{{"bizId", bizId}, {"bizType", bizType}}}};
    const QString name =
        fileName.isNull() ? QStringLiteral("%1.%2").arg(bizId).arg(QFileInfo(path).suffix()) : fileName;
    // The overlay goes with the post however it ends: the reply's handler does not run
    // once the work has been ended, but the holders of this one go with the transfer.
    struct Overlay {
        std::shared_ptr<BusyOnce> busy;
        ~Overlay() { platform::AsyncOnGui([busy = busy] { busy->hide(); }); }
    };
    auto overlay = std::make_shared<Overlay>();
    overlay->busy = std::make_shared<BusyOnce>(showHud ? indicator() : nullptr);
    auto done = std::make_shared<RVUploadResult>(std::move(result));
    RVUploadChecked(
        work, url, name, params, RVUploadFile(path),
        [overlay, done](RVUploadOutcome outcome, const QJsonObject& reply) {
            overlay->busy->hide();
            std::optional<RVFileModel> uploaded;
            if (outcome == RVUploadOutcome::Accepted) {
                const auto files = RVFileModel::listFromJson(reply.value("data").toArray());
                if (!files.isEmpty())
                    uploaded = files.last();
            }
            if (*done)
                (*done)(uploaded, uploaded.has_value());
        },
        // The address comes from the page: the service's hosts only, failed as any upload.
        RVAddressFrom::Named);
}

std::optional<QString> ExecuteJSCommandHandle::AskForFolder()
{
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelRequest::Kind::OpenFolder;
    request.title = QStringLiteral("设置路径");
    request.message = QStringLiteral("设置同步文件路径");
    const auto chosen = platform::RunOpenPanel(nullptr, request);
    if (!chosen || chosen->isEmpty() || chosen->first().isEmpty())
        return std::nullopt;
    return chosen->first();
}

std::optional<QString> ExecuteJSCommandHandle::getdirectory()
{
    const auto stored = syncfolder::StoredRoot();
    if (stored && QFileInfo(*stored).isDir())
        return stored;
    const auto chosen = AskForFolder();
    if (chosen && !stored && !syncfolder::StoreRoot(*chosen))
        qWarning("the synchronisation folder could not be stored");
    return chosen;
}

void ExecuteJSCommandHandle::updateFileDirectory()
{
    if (const auto chosen = AskForFolder(); chosen && !syncfolder::StoreRoot(*chosen))
        qWarning("the synchronisation folder could not be stored");
}

std::optional<QString> ExecuteJSCommandHandle::syncFileDirectory(const RVFileModel& file, bool create)
{
    const auto root = getdirectory();
    if (!root)
        return std::nullopt;
    const QString caseFolder = syncfolder::CaseFolder(file);
    if (caseFolder.isEmpty())
        return std::nullopt;
    const QString folder = QDir(*root).filePath(caseFolder);
    // The root may be shared: a link planted in it may not lead the case's files, or the
    // folders made for them, elsewhere. What exists of the path is checked before and after.
    const auto inside = [&] {
        QString existing = folder;
        while (!QFileInfo::exists(existing) && existing.size() > root->size())
            existing = QFileInfo(existing).path();
        return platform::LiesInside(existing, *root);
    };
    if (!inside() || (create && !QDir().mkpath(folder)) || !inside()) {
        qWarning("the sync folder %s leads outside the chosen folder", qPrintable(caseFolder));
        return std::nullopt;
    }
    return folder;
}

void ExecuteJSCommandHandle::UploadSyncFiles(const QJsonObject& value, const RVPageAsker& asker)
{
    const QJsonValue tag = value.value("tag");
    const QString callback = pagetext::TextForm(value.value("callBackMethodName"));
    const auto notFound = [this, tag, callback, document = asker.document] {
        QJsonObject reply{{"status", "-2"}, {"msg", "文件不存在"}, {"tag", tag}};
        if (const auto call = pagetext::ScriptCall(callback, pagetext::Json(reply)))
            evaluate(*call, document);
    };
    const auto record = FileRecord(value.value("formData").toArray().last().toObject().value("value"));
    if (!record) {
        notFound();
        return;
    }
    // The root is asked for first on its own (a first choice is stored there), then again
    // for the case's folder: a root that is gone or not chosen is asked for twice.
    (void)getdirectory();
    const auto folder = syncFileDirectory(*record, false);
    if (!folder) {
        notFound();
        return;
    }
    // Hidden entries are not listed.
    const QStringList entries = QDir(*folder).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries)
        qInfo().nospace() << "sync entry extension " << QFileInfo(entry).suffix(); // quoted: names are not ours
    const auto entry = syncfolder::MatchEntry(*record, entries);
    if (!entry || !platform::LiesInside(QDir(*folder).filePath(*entry), *folder)) {
        notFound();
        return;
    }
    // The page that asked may have gone while the folder panels were up.
    if (asker.document && asker.document->load())
        return;
    // One upload of a file at a time: its answer carries the page's tag; a second click
    // meanwhile is left to it. The file the doctor chose is the case list's and the
    // session's to send: a new load of the page does not end it. Its answer goes only to
    // the page that asked (the list may show another by then); once that has gone, a
    // failure is said to the doctor and a success needs no word.
    const QString path = QDir(*folder).filePath(*entry);
    platform::WorkOwners owners = asker.owners();
    const RVCancelFlag page = std::exchange(owners.asker, nullptr);
    const auto work = platform::WorkInFlight::Start({QStringLiteral("UploadSyncFiles"), QString::number(record->fileId), path},
                                                    std::move(owners), platform::WorkBound::PerExchange(),
                                                    platform::SecondStart::Refuse);
    if (!work) {
        qInfo("that file is being uploaded already: the click is left to that upload");
        return;
    }
    uploadFile(work, path, pagetext::TextForm(value.value("uploadUrl")), record->fileId, qint64(record->fileType),
               *entry, false, [this, tag, callback, work, page](std::optional<RVFileModel> uploaded, bool ok) {
                   // Only while the case list that asked still stands (the evaluator may
                   // belong to another list by now): an ended upload's answer never comes here.
                   work->finish();
                   if (page && page->load()) {
                       if (!ok)
                           platform::ShowError(QStringLiteral("文件上传失败"));
                       return;
                   }
                   QJsonObject reply{{"tag", tag}, {"status", ok ? 200 : -2}, {"msg", ok ? "文件上传成功" : "文件上传失败"}};
                   // The name the service gave the upload, not the one the page's record asked for.
                   if (ok && uploaded)
                       reply.insert("fileName", uploaded->fileName);
                   if (const auto call = pagetext::ScriptCall(callback, pagetext::Json(reply)))
                       evaluate(*call, page);
               });
}

void ExecuteJSCommandHandle::FileSynchronization(const QString& medicalCaseId, RVCommandCompletion completion,
                                                 const RVPageAsker& asker)
{
    auto busy = std::make_shared<BusyOnce>(indicator());
    // Its end (the asker gone, a sign-out) answers the question at once; its downloads end.
    const auto work = platform::WorkInFlight::Start(
        {QStringLiteral("FileSynchronization"), medicalCaseId, {}}, asker.owners(), platform::WorkBound::PerExchange(),
        platform::SecondStart::Refuse, [busy, completion](platform::WorkEnd why) {
            busy->hide();
            if (why != platform::WorkEnd::Quit)
                completion(false, {});
        });
    if (!work) {
        qInfo("that case is being synchronised already");
        busy->hide();
        completion(false, {});
        return;
    }
    platform::AsyncGlobal([this, medicalCaseId, completion, busy, work, document = asker.document] {
        const auto gone = [&work] { return work->ended(); }; // the case list that asked
        const QList<RVFileModel> files =
            RVRequestManager::querySyncFileByMedicalCaseId(medicalCaseId, work->flag()).value_or(QList<RVFileModel>());
        QJsonArray report;
        for (const RVFileModel& file : files) {
            if (gone())
                break;
            QString target;
            const bool hopped = platform::SyncOnGui([&] {
                const QString name = pagetext::SafePathComponent(file.fileName);
                if (const auto folder = syncFileDirectory(file, true); folder && !name.isEmpty())
                    target = QDir(*folder).filePath(name);
            });
            if (!hopped)
                return; // the application quits: nobody is left to answer
            if (target.isEmpty())
                continue;
            // The old file stays until a whole 2xx body has arrived; the new one is the
            // doctor's, in the folder they chose.
            RVHttpRequest request;
            request.url = QUrl(file.fileUrl);
            request.namedOutside = true;
            request.timeout = std::chrono::milliseconds(RVTimeouts().transferMs.load());
            // A file of any size: bounded by what it brings, at the slow line's rate.
            request.slowLineBound = true;
            request.downloadFolder = QFileInfo(target).absolutePath();
            request.cancelled = work->flag();
            const RVHttpResponse response = RVPerformHttp(request);
            if (!response.ok() || response.tempFile.isEmpty() || !platform::PlaceUserFile(response.tempFile, target)) {
                if (!response.tempFile.isEmpty())
                    QFile::remove(response.tempFile);
                continue;
            }
            report.append(QJsonObject{{"medicalCaseId", medicalCaseId},
                                      {"resourceFileId", file.resourceFileId},
                                      {"fileUrl", file.fileUrl},
                                      {"bizTpe", qint64(file.fileType)}});
        }
        // The page is told only while the case list that asked still stands: the
        // evaluator may belong to another list by now. An ended synchronisation's end
        // answered the question, and nothing waits for the GUI thread any more.
        if (!gone()) {
            const bool answered = platform::SyncOnGui([&] {
                if (work->ended())
                    return;
                work->finish();
                completion(false, {});
                evaluate(QStringLiteral("syncFile('1')"), document);
            });
            if (!answered)
                return;
        }
        // A synchronisation given up with nothing downloaded has nothing to report.
        if (gone() && report.isEmpty())
            return;
        platform::RunOnGui([busy, report, medicalCaseId] {
            // The report is the case's record at the service: it goes on when the page
            // that asked has gone, and ends with the session.
            const QJsonObject form{{"jsonData", QJsonObject{{"data", report}}}};
            platform::WorkOwners session;
            session.session = true;
            const auto sent = platform::WorkInFlight::Start(
                {QStringLiteral("SyncReport"), medicalCaseId,
                 QString::fromLatin1(QCryptographicHash::hash(pagetext::Json(form).toUtf8(), QCryptographicHash::Sha256).toHex())},
                session, platform::WorkBound::PerExchange(), platform::SecondStart::Refuse,
                [busy](platform::WorkEnd) { busy->hide(); });
            if (!sent) { // the same report is out already
                busy->hide();
                return;
            }
            const auto hide = [busy, sent](auto&&...) {
                sent->finish();
                busy->hide();
            };
            RVNetworkClient::shared().requestFormDataWithURL(
                sent, QvUtilityObj::getURLWith(QStringLiteral("RivelaNotifyDownloadResultUrl")), form, hide, hide,
                RVAddressFrom::Service);
        });
    });
}
