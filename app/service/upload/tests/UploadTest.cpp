// SPDX-License-Identifier: GPL-3.0-or-later
// Transfers, CBCT uploads and cancels against the stand-in in-process: the page is a
// recorder of the evaluated scripts, the file dialog a scripted seam.
#include "app/platform/Dispatch.h"
#include "app/platform/UrlPolicy.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/upload/RVCBCTUploadCommand.h"
#include "app/service/upload/tests/UploadFixtures.h"
#include "app/foundation/Digest.h"
#include "testing/PacedServer.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QScopeGuard>
#include <QUrlQuery>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <random>
#include <thread>

#include <gtest/gtest.h>

using namespace uploadtest;

namespace {

constexpr qint64 kPart = 5242880;

QString Md5(const std::string& bytes)
{
    return foundation::Md5Hex(QByteArrayView(bytes.data(), qsizetype(bytes.size())));
}

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server = std::make_unique<standin::Server>(".");
        ASSERT_GT(server->Start(), 0);
        platform::SetServiceHosts(QStringLiteral("business"), {QString::fromStdString(server->Domain())});
        platform::DoctorSignedIn(kDoctor);
        dialog = std::make_shared<ScriptedDialog>();
        dialog->Install(dialog);
        page = std::make_shared<PageRecorder>();
    }
    void TearDown() override
    {
        // Pass or fail, nothing the test held at the service stays held, and what it left
        // registered ends as at quitting: a failed test ends in seconds, never by waiting
        // for a release that will not come.
        server->ReleaseHeld();
        platform::WorkInFlight::EndAll(platform::WorkEnd::Quit);
        Settle(200);
        RVWaitForNetworkThreads();
        platform::SetFilePanelResponder({});
        platform::ResetDoctorNoticesForTests();
        server.reset();
    }

    standin::CbctService& Cbct() { return server->Cbct(); }
    static std::shared_ptr<RVOSSFileHelper> Records() { return RVOSSFileHelper::create(kDoctor); }
    // The doctor's record of an upload to the object that has sent no part yet.
    void Recorded(const QString& url, const QString& object)
    {
        auto record = std::make_shared<RVOSSFile>();
        record->filePath = QUrl::fromLocalFile(dir.filePath("scan.zip"));
        record->uploadPath = object;
        record->uploadId = QStringLiteral("upload-recorded");
        record->fileSize = 100;
        ASSERT_TRUE(Records()->updateFile(record, url));
    }
    QString AcquireUrl(const char* caseNo) { return QString::fromStdString(Cbct().AcquireAccessUrl(caseNo)); }
    // The kinds of work of the upload at url still in the registry (its run, the exchange
    // going on after its page went, its cancel).
    static std::vector<std::string> Registered(const QString& url)
    {
        std::vector<std::string> kinds;
        for (const auto& work : platform::WorkInFlight::All())
            if (work->key().caseId == url)
                kinds.push_back(work->key().kind.toStdString());
        return kinds;
    }
    // The next reply at the path waits until released.
    void Hold(const std::string& path)
    {
        standin::Fault held;
        ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
        held.times = 1;
        server->SetFault(path, held);
    }
    // Lets the replies held at the path go, once the test is done with them.
    auto Releasing(const std::string& path)
    {
        return qScopeGuard([this, path] {
            while (server->Held(path) > 0)
                server->Release(path);
        });
    }
    // The doctor chooses file, its first part goes up and the second is refused once:
    // the upload ends failed (-2) with a record of one part kept.
    bool UploadRefusedAtThePartTwo(const QString& file, const QString& url, const QJsonValue& tag = QStringLiteral("t"))
    {
        dialog->Choose(file);
        standin::Fault refused;
        refused.status = 403;
        refused.times = 1;
        server->SetFault("/oss/put/2", refused);
        const size_t before = page->Count();
        Upload(url, tag);
        return WaitForPhase(-2, before);
    }

    // A zip holding a DICOM entry, exactly the size given: filler bytes, then the archive
    // (readers find a zip from its end, as they do self-extracting ones).
    QString Archive(const QString& name, qint64 size, int seed = 1)
    {
        const QString zipPath = dir.filePath("inner-" + QString(name).replace('/', '-'));
        EXPECT_TRUE(WriteZip(zipPath, {{"scan/", ""}, {"scan/IM0001.dcm", "DICM"}}));
        QFile zip(zipPath);
        EXPECT_TRUE(zip.open(QIODevice::ReadOnly));
        const QByteArray tail = zip.readAll();
        const QString path = dir.filePath(name);
        EXPECT_TRUE(WriteFile(path, Pattern(size - tail.size(), seed) + tail));
        return path;
    }

    std::shared_ptr<RVCBCTUploadCommand> Upload(const QString& url, const QJsonValue& tag = QStringLiteral("t"))
    {
        auto command = RVCBCTUploadCommand::create();
        command->webView = page->Evaluator(page);
        queue.Async([command, url, tag] { command->acquireToken(url, tag); });
        return command;
    }

    // An upload begun as the case list begins one, with its owners, on the page given (else
    // the test's); none when begin refused it. The command lives as long as its run.
    std::weak_ptr<RVCBCTUploadCommand> Begun(const QString& url, const QJsonValue& tag, platform::WorkOwners owners,
                                             std::shared_ptr<PageRecorder> on = {})
    {
        auto command = RVCBCTUploadCommand::create();
        command->webView = on ? on->Evaluator(on) : page->Evaluator(page);
        const bool begun = command->begin(url, tag, std::move(owners));
        EXPECT_TRUE(begun) << "the upload was refused";
        if (begun)
            queue.Async([command, url, tag] { command->acquireToken(url, tag); });
        return begun ? command : nullptr;
    }

    // A start clicked on a page that goes while the start waits for the run before it: it
    // ends with its page, having told that page nothing. The command, as the list keeps it.
    std::shared_ptr<RVCBCTUploadCommand> StartThatGoesWithItsPage(const QString& url)
    {
        const auto second = std::make_shared<std::atomic_bool>(false);
        platform::WorkOwners owners;
        owners.session = true;
        owners.asker = second;
        const auto waiting = std::make_shared<PageRecorder>();
        auto command = Begun(url, QStringLiteral("s"), owners, waiting).lock();
        Settle(300);
        second->store(true);
        EXPECT_TRUE(WaitFor([&] { return !platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(url)); },
                            120000))
            << "the start's end with its page";
        Settle(300);
        EXPECT_EQ(waiting->Count(), 0u) << "the start that waited says nothing";
        return command;
    }

    bool WaitForPhase(int phase, size_t from = 0)
    {
        return WaitFor([&] {
            const auto phases = page->Phases();
            return phases.size() > from && phases.back() == phase;
        });
    }

    // (completeCount, partCount) of the progress messages from the index on.
    std::vector<std::pair<int, int>> Progress(size_t from = 0)
    {
        std::vector<std::pair<int, int>> out;
        const auto messages = page->Messages();
        for (size_t i = from; i < messages.size(); ++i) {
            const QJsonObject data = messages[i].value(u"data").toObject();
            if (data.value(u"uploadPhase").toInt() == 2) {
                const QJsonObject counts = data.value(u"uploadData").toObject();
                out.emplace_back(counts.value(u"completeCount").toInt(), counts.value(u"partCount").toInt());
            }
        }
        return out;
    }

    std::vector<std::string> LogLines(const std::string& start, size_t from = 0)
    {
        std::vector<std::string> out;
        const auto log = server->Log();
        for (size_t i = from; i < log.size(); ++i)
            if (log[i].rfind(start, 0) == 0)
                out.push_back(log[i]);
        return out;
    }

    // The case's earlier scan sent and merged at url, then the corrected one sent with its
    // merge held on arrival at the service (answered as answer sets, once let go) and an
    // error object beside it: run is the corrected upload's, before the page's count as it began.
    // The corrected upload is the session's, and the page's when asker is given.
    void UploadWithMergeHeld(const QString& url, const std::string& object, const QString& earlier,
                             const QString& corrected, const std::function<void(standin::Fault&)>& answer,
                             std::weak_ptr<RVCBCTUploadCommand>* run, size_t* before, RVCancelFlag asker = {})
    {
        const std::string arrival = "/cbct/merge/arrival";
        dialog->Choose(earlier);
        *before = page->Count();
        Upload(url, QStringLiteral("earlier"));
        ASSERT_TRUE(WaitForPhase(3, *before));
        standin::Fault held;
        ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
        held.times = 1;
        answer(held);
        server->SetFault(arrival, held);
        dialog->Choose(corrected);
        platform::WorkOwners owners;
        owners.session = true;
        owners.asker = std::move(asker);
        *before = page->Count();
        *run = Begun(url, QStringLiteral("new"), owners);
        ASSERT_TRUE(WaitFor([&] { return server->Held(arrival) == 1; }, 120000)) << "the merge reaching the service";
        Cbct().PutObject(object + ".error", "x");
    }

    // Waits (two minutes at most) for a message tagged tag among those the page heard from from on.
    ::testing::AssertionResult WaitForTag(const QString& tag, size_t from)
    {
        return WaitFor([&] {
            const auto messages = page->Messages();
            return std::any_of(messages.begin() + long(from), messages.end(),
                               [&tag](const QJsonObject& m) { return m.value(u"Tag").toString() == tag; });
        }, 120000);
    }

    // The DELETEs of an upload's companions (its counter and error object), as Deletes reads them.
    static std::vector<std::string> Companions(const std::string& object)
    {
        return {"DELETE /oss/" + object + ".counter", "DELETE /oss/" + object + ".error"};
    }

    // The DELETEs sent since from, without their queries, in order of name.
    std::vector<std::string> Deletes(size_t from)
    {
        std::vector<std::string> deletes = LogLines("DELETE ", from);
        for (std::string& line : deletes)
            line = line.substr(0, line.find('?'));
        std::sort(deletes.begin(), deletes.end());
        return deletes;
    }

    // The page's cancel clicked on the document whose asker flag is given, its deletions the
    // session's as the case list makes them.
    std::weak_ptr<RVCBCTUploadCancelCommand> Cancel(const QString& url, const QString& tag, RVScriptEvaluator view,
                                                    RVCancelFlag document = {})
    {
        auto command = RVCBCTUploadCancelCommand::create();
        command->webView = std::move(view);
        command->page = std::move(document);
        platform::WorkOwners owners;
        owners.session = true;
        command->acquireToken(url, tag, QStringLiteral("scan.zip"), owners);
        return command;
    }

    // The page's document: what is said to it once it went is dropped, as the case list drops it.
    RVScriptEvaluator OnDocument(RVCancelFlag document)
    {
        return [document = std::move(document), view = page->Evaluator(page)](const QString& script) {
            if (!document->load())
                view(script);
        };
    }

    // (tag, phase) of the messages a page heard from from on.
    static std::vector<std::pair<std::string, int>> Heard(PageRecorder& recorder, size_t from = 0)
    {
        std::vector<std::pair<std::string, int>> heard;
        const auto messages = recorder.Messages();
        for (size_t i = from; i < messages.size(); ++i)
            heard.emplace_back(messages[i].value(u"Tag").toString().toStdString(),
                               messages[i].value(u"data").toObject().value(u"uploadPhase").toInt());
        return heard;
    }

    std::vector<std::string> PutParts(size_t from = 0)
    {
        std::vector<std::string> parts;
        for (const std::string& line : LogLines("PUT ", from)) {
            const auto at = line.find("partNumber=");
            parts.push_back(line.substr(at + 11, line.find('&', at) - at - 11));
        }
        return parts;
    }

    QTemporaryDir dir;
    std::unique_ptr<standin::Server> server;
    std::shared_ptr<ScriptedDialog> dialog;
    std::shared_ptr<PageRecorder> page;
    platform::SerialQueue queue{"uploadCBCTCommandQueue"};
};

TEST_F(UploadTest, FreshThreePartUploadIsMergedWhole)
{
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    dialog->Choose(file);
    const QString url = AcquireUrl("RV1");
    Upload(url, QJsonObject{{"id", 5}});
    ASSERT_TRUE(WaitForPhase(3)) << page->scripts.join('\n').toStdString();

    EXPECT_EQ(page->scripts.first(), R"(CBCTUploadCallback({"Tag":{"id":5},"data":{"uploadPhase":1},"status":200}))");
    EXPECT_EQ(page->Phases(), (std::vector<int>{1, 2, 2, 2, 3}));
    EXPECT_EQ(Progress(), (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    const QJsonObject last = page->Messages().back();
    const QJsonObject data = last.value(u"data").toObject();
    EXPECT_EQ(data.value(u"fileName").toString(), "scan.zip");
    EXPECT_EQ(data.value(u"path").toString(), "cbct/RV1/scan.zip");
    EXPECT_EQ(data.value(u"uploadData").toObject().value(u"completeCount").toInt(), 3); // kept from progress
    EXPECT_EQ(last.value(u"status").toInt(), 200);

    const auto object = Cbct().Object("cbct/RV1/scan.zip");
    ASSERT_TRUE(object);
    EXPECT_EQ(Md5(*object), *foundation::FileMd5Hex(file));
    EXPECT_EQ(PutParts(), (std::vector<std::string>{"1", "2", "3"}));
    // The counter is deleted and the record removed once the page has heard of success.
    EXPECT_TRUE(WaitFor([&] { return !Cbct().Object("cbct/RV1/scan.zip.counter"); }));
    EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(Records()->recordPath(url)); }));
    EXPECT_EQ(dialog->Shown(), 1);
}

TEST_F(UploadTest, ACutOffPartResumesFromTheRecordWithoutADialog)
{
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    dialog->Choose(file);
    const QString url = AcquireUrl("RV2");
    standin::Fault cut;
    cut.cut = true;
    cut.times = 1;
    server->SetFault("/oss/put/2", cut); // status 200 and an "Etag" arrive, the body does not
    Upload(url);
    ASSERT_TRUE(WaitForPhase(-2));
    EXPECT_EQ(page->Phases(), (std::vector<int>{1, 2, -2}));
    const QJsonObject failed = page->Messages().back().value(u"data").toObject();
    EXPECT_EQ(failed.value(u"uploadResultMsg").toString(), "upload error");
    EXPECT_EQ(failed.value(u"fileName").toString(), "scan.zip");

    auto stored = Records()->fileWithAcquireAccessUrl(url);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->offset, 2u);
    EXPECT_EQ(stored->etagJson.size(), 1);
    EXPECT_EQ(stored->uploadedSize, quint64(kPart));

    const size_t before = page->Count();
    const size_t logBefore = server->Log().size();
    Upload(url);
    ASSERT_TRUE(WaitForPhase(3, before));
    const auto phases = page->Phases();
    EXPECT_EQ(std::vector<int>(phases.begin() + long(before), phases.end()), (std::vector<int>{1, 2, 2, 2, 3}));
    // The recorded part counts as the page's first: no step back to 0, no jump past it.
    EXPECT_EQ(Progress(before), (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
    EXPECT_EQ(PutParts(logBefore), (std::vector<std::string>{"2", "3"}));
    EXPECT_TRUE(LogLines("GET /rvmds/cbct/initUploadId", logBefore).empty()); // the same upload id
    EXPECT_EQ(dialog->Shown(), 1);
    const auto object = Cbct().Object("cbct/RV2/scan.zip");
    ASSERT_TRUE(object);
    EXPECT_EQ(Md5(*object), *foundation::FileMd5Hex(file));
}

// A stored record is taken up without the file dialog, so only the bytes it counts may
// go on: once the recorded file holds other bytes (a clinic exporting every scan to one
// path), or says it changed, the record goes and the doctor is asked for the file, as
// for a new upload. Cancelled, nothing is sent; chosen, the file goes whole under a new
// upload id.
TEST_F(UploadTest, ARecordedFileThatChangedIsAskedForAgain)
{
    const auto setTime = [](const QString& path, const QDateTime& time) {
        QFile f(path);
        return f.open(QIODevice::ReadWrite) && f.setFileTime(time, QFileDevice::FileModificationTime);
    };
    struct Row {
        const char* what;
        const char* caseNo;
        std::function<void(const QString& file, const QDateTime& recorded)> change;
    };
    const Row rows[] = {
        {"other bytes of the same size and time", "ED1",
         [&](const QString& file, const QDateTime& recorded) {
             Archive("scan.zip", 2 * kPart + 1, 9);
             ASSERT_TRUE(setTime(file, recorded));
         }},
        {"the same bytes written again later", "ED2",
         [&](const QString& file, const QDateTime& recorded) { ASSERT_TRUE(setTime(file, recorded.addSecs(60))); }},
        {"bytes added, the time set back", "ED3",
         [&](const QString& file, const QDateTime& recorded) {
             QFile f(file);
             ASSERT_TRUE(f.open(QIODevice::Append) && f.write("more") == 4);
             f.close();
             ASSERT_TRUE(setTime(file, recorded));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString file = Archive("scan.zip", 2 * kPart + 1);
        const QString url = AcquireUrl(row.caseNo);
        ASSERT_TRUE(UploadRefusedAtThePartTwo(file, url));
        const auto stored = Records()->fileWithAcquireAccessUrl(url);
        ASSERT_TRUE(stored);
        ASSERT_EQ(stored->offset, 2u);
        const QString firstId = stored->uploadId;
        row.change(file, QFileInfo(file).lastModified());
        ASSERT_FALSE(HasFatalFailure());

        // The doctor cancels the dialog: nothing of the file goes, and the record is gone.
        int shown = dialog->Shown();
        size_t before = page->Count();
        size_t logBefore = server->Log().size();
        Upload(url);
        ASSERT_TRUE(WaitFor([&] {
            const auto phases = page->Phases();
            return phases.size() > before && (phases.back() == 3 || phases.back() < 0);
        })) << "the start's end";
        EXPECT_EQ(page->Phases().back(), -1) << "the dialog cancelled ends the start";
        EXPECT_EQ(dialog->Shown(), shown + 1) << "the file is asked for";
        EXPECT_EQ(page->Messages().back().value(u"msg").toString().toStdString(), "beCancel");
        EXPECT_EQ(server->Log().size(), logBefore) << "nothing is asked of the service";
        EXPECT_FALSE(QFileInfo::exists(Records()->recordPath(url)));

        // Chosen: the file as it is now goes whole, under a new upload id.
        dialog->Choose(file);
        before = page->Count();
        logBefore = server->Log().size();
        Upload(url);
        ASSERT_TRUE(WaitForPhase(3, before));
        EXPECT_EQ(Progress(before), (std::vector<std::pair<int, int>>{{1, 3}, {2, 3}, {3, 3}}));
        EXPECT_EQ(PutParts(logBefore), (std::vector<std::string>{"1", "2", "3"}));
        EXPECT_EQ(LogLines("GET /rvmds/cbct/initUploadId", logBefore).size(), 1u);
        EXPECT_EQ(LogLines("PUT ", logBefore).front().find(firstId.toStdString()), std::string::npos);
        const auto object = Cbct().Object(QStringLiteral("cbct/%1/scan.zip").arg(row.caseNo).toStdString());
        EXPECT_EQ(object ? Md5(*object).toStdString() : "no object", foundation::FileMd5Hex(file)->toStdString());
        std::lock_guard lock(dialog->mutex);
        dialog->answers.clear();
    }
}

// A stored record that no upload could have written (damaged on disk, or by another
// version) is dropped: the doctor chooses the file again and it goes whole under a new
// upload id. Resumed instead, it sent parts of a byte, mixed part sizes in one object,
// merged an object of the wrong bytes or failed on every try with the record kept. The
// record as the upload wrote it is taken and resumed.
TEST_F(UploadTest, OnlyARecordAnUploadCouldHaveWrittenIsResumed)
{
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    const QString url = AcquireUrl("RV4");
    ASSERT_TRUE(UploadRefusedAtThePartTwo(file, url));
    const auto written = Records()->fileWithAcquireAccessUrl(url);
    ASSERT_TRUE(written);
    ASSERT_EQ(written->offset, 2u);
    const std::string md5 = foundation::FileMd5Hex(file)->toStdString();

    const auto entries = [](RVOSSFile& r, int count) {
        r.etagJson.clear();
        for (int k = 1; k <= count; ++k)
            r.addEtagJsonWithNumber(quint64(k), QStringLiteral("\"e%1\"").arg(k));
    };
    struct Row {
        const char* what;
        std::function<void(RVOSSFile&)> damage; // none: the record as written
    };
    const Row rows[] = {
        {"parts of one byte", [](RVOSSFile& r) { r.partSize = 1; }},
        {"parts of 4096 bytes", [](RVOSSFile& r) { r.partSize = 4096; }},
        {"a part larger than an upload makes", [](RVOSSFile& r) { r.partSize = quint64(kPart) + 1; }},
        {"fewer bytes uploaded than the part", [](RVOSSFile& r) { r.uploadedSize = kPart - 1; }},
        {"more bytes uploaded than the part", [](RVOSSFile& r) { r.uploadedSize = 2 * kPart; }},
        {"an offset past the file",
         [&](RVOSSFile& r) {
             r.offset = 5;
             entries(r, 4);
             r.uploadedSize = r.fileSize;
         }},
        {"an entry numbered out of turn", [](RVOSSFile& r) { r.etagJson[0].partNumber = "2"; }},
        {"more entries than parts done", [&](RVOSSFile& r) { entries(r, 2); }},
        {"the record as the upload wrote it", nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto record = std::make_shared<RVOSSFile>(*written);
        if (row.damage)
            row.damage(*record);
        ASSERT_TRUE(Records()->updateFile(record, url));
        if (row.damage)
            dialog->Choose(file);
        const int shown = dialog->Shown();
        const size_t before = page->Count();
        const size_t logBefore = server->Log().size();
        Upload(url);
        // A resumed damaged record may send parts without end: never more than the file has.
        const bool ended = WaitFor([&] {
            const auto phases = page->Phases();
            return (phases.size() > before && (phases.back() == 3 || phases.back() < 0)) ||
                   PutParts(logBefore).size() > 3;
        });
        if (!ended || page->Phases().back() != 3) {
            // A resume that does not end is ended as quitting ends it, before the next row.
            (void)RVEndNetworkTransfers(std::chrono::milliseconds(0));
            EXPECT_TRUE(WaitFor([&] { return page->Phases().back() < 0; }));
            Settle(200);
        }
        ASSERT_TRUE(ended);
        EXPECT_EQ(page->Phases().back(), 3);
        EXPECT_EQ(dialog->Shown(), shown + (row.damage ? 1 : 0));
        EXPECT_EQ(LogLines("GET /rvmds/cbct/initUploadId", logBefore).size(), row.damage ? 1u : 0u);
        const std::vector<std::string> parts = row.damage ? std::vector<std::string>{"1", "2", "3"}
                                                          : std::vector<std::string>{"2", "3"};
        EXPECT_EQ(PutParts(logBefore), parts);
        const auto object = Cbct().Object("cbct/RV4/scan.zip");
        EXPECT_EQ(object ? Md5(*object).toStdString() : "no object", md5);
        // Merged: the record goes, so the next row's is the only one.
        if (page->Phases().back() == 3) {
            EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(Records()->recordPath(url)); }));
        }
        Cbct().PutObject("cbct/RV4/scan.zip", "");
    }
}

// A record lives as long as the upload it records. A record whose upload the service
// no longer takes (it expired, or its merge went through with the reply lost) is
// dropped once the service refuses its part address or its merge, and that same start
// asks for the file and sends it whole: never a -2 for nothing. A passing failure (a
// part address cut off, the service busy, a gateway's 429 or 408, a 401 or 403, an
// envelope without a status, at a part address or at the merge) is no refusal: the
// record stays and the next start resumes it, without asking for the file again.
TEST_F(UploadTest, ARecordIsDroppedOnlyWhenTheServiceRefusesItsUpload)
{
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    const auto expired = [&](const char* caseNo, quint64 partsDone) {
        auto record = RVOSSFile::fileWithPath(file);
        record->uploadPath = QStringLiteral("cbct/%1/scan.zip").arg(caseNo);
        record->uploadId = QStringLiteral("upload-expired");
        for (quint64 k = 1; k <= partsDone; ++k)
            record->addEtagJsonWithNumber(k, QStringLiteral("\"e%1\"").arg(k));
        record->offset = partsDone + 1;
        record->uploadedSize = std::min<quint64>(partsDone * kPart, record->fileSize);
        EXPECT_TRUE(record->isConsistent());
        EXPECT_TRUE(Records()->updateFile(record, AcquireUrl(caseNo)));
    };
    const auto fault = [&](const std::string& path, standin::Fault f) {
        f.times = 1;
        server->SetFault(path, f);
    };
    standin::Fault cut;
    cut.cut = true;
    standin::Fault busy;
    ASSERT_TRUE(standin::MakeFault("body", 0, 0, R"({"status":500,"msg":"系统繁忙"})", "application/json", &busy));
    // Answers in the service's JSON that are not its refusal of the upload.
    const auto answer = [](int httpStatus, const char* body) {
        standin::Fault f;
        EXPECT_TRUE(standin::MakeFault("body", 0, httpStatus, body, "application/json", &f));
        return f;
    };
    const standin::Fault gateway429 = answer(429, R"({"status":429,"msg":"Too Many Requests"})");
    const standin::Fault gateway408 = answer(408, R"({"status":408,"msg":"Request Timeout"})");
    const standin::Fault session401 = answer(0, R"({"status":401,"data":null,"msg":"未登录"})");
    const standin::Fault forbidden403 = answer(0, R"({"status":403,"data":null,"msg":"无权限"})");
    const standin::Fault noStatus = answer(0, R"({"data":null,"msg":"error"})");
    // A record of one part, its second refused by the store.
    const auto onePart = [&](const char* caseNo) { ASSERT_TRUE(UploadRefusedAtThePartTwo(file, AcquireUrl(caseNo))); };
    // A record of one part, and the answer its next start meets at the path.
    const auto onePartThen = [&](const char* path, const standin::Fault& f) {
        return [&, path, f](const char* c) {
            onePart(c);
            fault(path, f);
        };
    };
    struct Row {
        const char* what;
        const char* caseNo;
        std::function<void(const char* caseNo)> prepare; // the record, and the fault the next start meets
        bool refused; // the start drops the record and asks for the file; else it fails and keeps it
        bool mergedMeanwhile = false; // the kept record's next start finds its upload merged
    };
    const Row rows[] = {
        {"an expired upload with parts to go", "EX1", [&](const char* c) { expired(c, 1); }, true},
        {"an expired upload with every part sent", "EX2", [&](const char* c) { expired(c, 3); }, true},
        {"a merge that went through, its reply cut", "EX3",
         [&](const char* c) {
             fault("/cbct/merge", cut);
             dialog->Choose(file);
             const size_t told = page->Count();
             Upload(AcquireUrl(c));
             ASSERT_TRUE(WaitForPhase(-2, told));
             ASSERT_TRUE(Cbct().Object(QStringLiteral("cbct/%1/scan.zip").arg(c).toStdString())) << "merged";
             ASSERT_TRUE(Records()->fileWithAcquireAccessUrl(AcquireUrl(c))) << "a lost reply keeps it";
         },
         true},
        {"a part address cut off on its way", "EX4",
         onePartThen("/cbct/partUrl", cut), false},
        {"a part address where the service is busy", "EX5",
         onePartThen("/cbct/partUrl", busy), false},
        // The stand-in merges before its reply says it is busy: the next start then finds
        // the upload merged, as after a lost reply, and sends the file in that one start.
        {"a merge where the service is busy", "EX6",
         onePartThen("/cbct/merge", busy), false, true},
        {"a part address where a gateway limits the rate (429)", "EX7",
         onePartThen("/cbct/partUrl", gateway429), false},
        {"a part address where a gateway times out (408)", "EX8",
         onePartThen("/cbct/partUrl", gateway408), false},
        {"a part address answered 401 in the envelope", "EX9",
         onePartThen("/cbct/partUrl", session401), false},
        {"a part address answered 403 in the envelope", "EX10",
         onePartThen("/cbct/partUrl", forbidden403), false},
        {"a part address answered without a status", "EX11",
         onePartThen("/cbct/partUrl", noStatus), false},
        {"a merge where a gateway limits the rate (429)", "EX12",
         onePartThen("/cbct/merge", gateway429), false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        row.prepare(row.caseNo);
        ASSERT_FALSE(HasFatalFailure());
        const int shown = dialog->Shown();
        size_t before = page->Count();
        const size_t logBefore = server->Log().size();
        if (row.refused)
            dialog->Choose(file);
        Upload(url);
        ASSERT_TRUE(WaitFor([&] {
            const auto phases = page->Phases();
            return phases.size() > before && (phases.back() == 3 || phases.back() < 0);
        })) << page->scripts.join('\n').toStdString();
        if (row.refused) {
            // One start: the record is taken up, refused, dropped, and the file sent whole.
            const auto phases = page->Phases();
            EXPECT_EQ(phases.back(), 3);
            EXPECT_EQ(std::count(phases.begin() + long(before), phases.end(), -2), 0);
            EXPECT_EQ(dialog->Shown(), shown + 1);
            EXPECT_EQ(PutParts(logBefore), (std::vector<std::string>{"1", "2", "3"}));
            EXPECT_EQ(Progress(before).back(), std::make_pair(3, 3));
        } else {
            EXPECT_EQ(page->Phases().back(), -2);
            EXPECT_EQ(dialog->Shown(), shown) << "the record is resumed";
            const bool kept = Records()->fileWithAcquireAccessUrl(url) != nullptr;
            EXPECT_TRUE(kept) << "a passing failure keeps the record";
            before = page->Count();
            if (row.mergedMeanwhile || !kept)
                dialog->Choose(file);
            Upload(url);
            ASSERT_TRUE(WaitFor([&] {
                const auto phases = page->Phases();
                return phases.size() > before && (phases.back() == 3 || phases.back() < 0);
            }));
            const auto phases = page->Phases();
            EXPECT_EQ(phases.back(), 3);
            EXPECT_EQ(std::count(phases.begin() + long(before), phases.end(), -2), 0);
            EXPECT_EQ(dialog->Shown(), shown + (row.mergedMeanwhile ? 1 : 0)) << "resumed";
        }
        EXPECT_TRUE(WaitFor([&] { return !QFileInfo::exists(Records()->recordPath(url)); }));
        const auto object = Cbct().Object(QStringLiteral("cbct/%1/scan.zip").arg(row.caseNo).toStdString());
        EXPECT_EQ(object ? Md5(*object).toStdString() : "no object", foundation::FileMd5Hex(file)->toStdString());
        // A row that failed leaves nothing to the next: its record and its answers go.
        Records()->removeFile(url);
        std::lock_guard lock(dialog->mutex);
        dialog->answers.clear();
    }
}

// The transfer alone, against an upload the stand-in has opened.
class HandleTest : public UploadTest {
protected:
    struct Run {
        std::vector<double> progress;
        int callbacks = 0;
        bool ok = false;
    };

    std::shared_ptr<RVOSSFile> Open(const QString& path, const char* caseNo)
    {
        httplib::Client client("127.0.0.1", server->Port());
        const auto json = [&](const std::string& url) {
            const auto reply = client.Get(url.substr(url.find('/', std::string("http://").size())).c_str());
            EXPECT_TRUE(reply);
            return reply ? QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object() : QJsonObject();
        };
        const QJsonObject data = json(Cbct().AcquireAccessUrl(caseNo) + "&fileName=f.zip")["data"].toObject();
        partUrl = data["getMultipartUploadUrl"].toString();
        auto record = RVOSSFile::fileWithPath(path);
        EXPECT_TRUE(record);
        if (!record)
            return nullptr;
        record->uploadPath = data["path"].toString();
        record->uploadId = json(data["initUploadIdUrl"].toString().toStdString())["data"].toString();
        EXPECT_FALSE(record->uploadId.isEmpty());
        return record;
    }

    Run Transfer(const std::shared_ptr<RVOSSFile>& record, std::shared_ptr<RVOSSFileHelper> helper = nullptr)
    {
        auto state = std::make_shared<Run>();
        auto mutex = std::make_shared<std::mutex>();
        auto handle = std::make_shared<RVUploadOSSFileHandle>();
        handle->uploadPath = record->uploadPath;
        handle->progress = [state, mutex](double parts) {
            std::lock_guard lock(*mutex);
            state->progress.push_back(parts);
        };
        handle->callback = [state, mutex](bool ok) {
            std::lock_guard lock(*mutex);
            ++state->callbacks;
            state->ok = ok;
        };
        handle->uploadFile(record, partUrl, "http://acquire/" + QString::number(server->Port()), std::move(helper));
        EXPECT_TRUE(WaitFor([&] {
            std::lock_guard lock(*mutex);
            return state->callbacks > 0;
        }));
        Settle(100);
        std::lock_guard lock(*mutex);
        return *state;
    }

    QString partUrl;
};

TEST_F(HandleTest, EdgeCases)
{
    // An empty file is complete from the start: no request at all.
    const QString empty = dir.filePath("empty.zip");
    ASSERT_TRUE(WriteFile(empty, {}));
    auto record = Open(empty, "H1");
    size_t logBefore = server->Log().size();
    Run run = Transfer(record);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.progress, std::vector<double>{0});
    EXPECT_TRUE(LogLines("GET /rvmds/cbct/partUrl", logBefore).empty());

    // One byte over a part: two parts, numbered as text.
    const QString two = dir.filePath("two.zip");
    ASSERT_TRUE(WriteFile(two, Pattern(kPart + 1)));
    record = Open(two, "H2");
    auto helper = RVOSSFileHelper::create(kDoctor);
    run = Transfer(record, helper);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.progress, (std::vector<double>{1, 2}));
    ASSERT_EQ(record->etagJson.size(), 2);
    EXPECT_EQ(record->etagJson[0].partNumber, "1");
    EXPECT_EQ(record->etagJson[1].partNumber, "2");
    EXPECT_TRUE(record->etagJson[1].etag && record->etagJson[1].etag->startsWith('"'));
    EXPECT_EQ(record->uploadedSize, quint64(kPart + 1));
    // Saved after every part.
    auto saved = Records()->fileWithAcquireAccessUrl("http://acquire/" + QString::number(server->Port()));
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->offset, 3u);

    // A record at offset 3 of 4: parts 1 and 2 are skipped by reading, 3 and 4 sent.
    const QString four = dir.filePath("four.zip");
    ASSERT_TRUE(SparseFile(four, 3 * kPart + 100));
    record = Open(four, "H3");
    record->offset = 3;
    record->uploadedSize = 2 * kPart;
    record->addEtagJsonWithNumber(1, QStringLiteral("\"e1\""));
    record->addEtagJsonWithNumber(2, QStringLiteral("\"e2\""));
    logBefore = server->Log().size();
    run = Transfer(record);
    EXPECT_TRUE(run.ok);
    // Every recorded part counts: 1 and 2, then 3 and 4 as they go.
    EXPECT_EQ(run.progress, (std::vector<double>{1, 2, 3, 4}));
    EXPECT_EQ(PutParts(logBefore), (std::vector<std::string>{"3", "4"}));

    // A complete record: progress(offset - 1) and done, without a request.
    logBefore = server->Log().size();
    run = Transfer(record);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.progress, std::vector<double>{4});
    EXPECT_EQ(server->Log().size(), logBefore);
    // It needs none of the file's bytes: the same, once the file is gone.
    record->filePath = QUrl::fromLocalFile(four + ".gone");
    run = Transfer(record);
    EXPECT_TRUE(run.ok);
    EXPECT_EQ(run.callbacks, 1);
    EXPECT_EQ(run.progress, std::vector<double>{4});
    EXPECT_EQ(server->Log().size(), logBefore);

    // No "Etag" in the reply: the entry holds only the part number, and the upload goes on.
    Cbct().SetOmitEtag(true);
    record = Open(two, "H4");
    run = Transfer(record);
    EXPECT_TRUE(run.ok);
    ASSERT_EQ(record->etagJson.size(), 2);
    EXPECT_FALSE(record->etagJson[0].etag);
    EXPECT_EQ(record->etagJson[1].partNumber, "2");
    Cbct().SetOmitEtag(false);
}

TEST_F(HandleTest, FailuresLeaveTheRecordAsItWas)
{
    const QString path = dir.filePath("scan.zip");
    ASSERT_TRUE(WriteFile(path, Pattern(kPart + 10)));
    const QString shortened = dir.filePath("short.zip");
    ASSERT_TRUE(WriteFile(shortened, Pattern(10)));

    struct Row {
        const char* what;
        std::function<void(RVOSSFile&)> change;
    };
    const Row rows[] = {
        {"the file ends before the record is complete",
         [&](RVOSSFile& r) { r.filePath = QUrl::fromLocalFile(shortened); }},
        {"the file ends inside the recorded parts",
         [](RVOSSFile& r) {
             r.fileSize = 5 * kPart;
             r.offset = 4;
             r.uploadedSize = 3 * kPart;
             for (int k = 1; k <= 3; ++k)
                 r.addEtagJsonWithNumber(quint64(k), std::nullopt);
         }},
        {"the file is gone", [&](RVOSSFile& r) { r.filePath = QUrl::fromLocalFile(path + ".gone"); }},
        {"an unknown upload id", [](RVOSSFile& r) { r.uploadId = "nobody"; }},
    };
    for (const Row& row : rows) {
        auto record = Open(path, "F1");
        row.change(*record);
        const RVOSSFile before = *record;
        const Run run = Transfer(record);
        EXPECT_FALSE(run.ok) << row.what;
        EXPECT_EQ(run.callbacks, 1) << row.what;
        EXPECT_EQ(record->offset, before.offset) << row.what;
        EXPECT_EQ(record->uploadedSize, before.uploadedSize) << row.what;
        EXPECT_EQ(record->etagJson, before.etagJson) << row.what;
    }
}

// Quitting ends the transfers running then. A part loop caught between two exchanges
// (its progress waiting for the window, or skipping the recorded parts of a resume)
// starts no further one, the merge after the last part included; a part on its way is
// ended. Each ends failed, with the record as the last whole part left it.
TEST_F(HandleTest, QuittingEndsThePartLoopBetweenTwoExchanges)
{
    const QString path = dir.filePath("four.zip");
    ASSERT_TRUE(SparseFile(path, 3 * kPart + 100));
    struct Row {
        const char* what;
        const char* caseNo;
        quint64 offset;          // where the record stands at the start
        double heldAt;           // the progress held until the transfers have ended; < 0: none
        const char* heldReply;   // the stand-in holds this reply instead
        quint64 offsetAfter;
    };
    const Row rows[] = {
        {"between two parts", "Q1", 1, 1, nullptr, 2},
        {"skipping the recorded parts", "Q2", 3, 1, nullptr, 3},
        {"a part on its way", "Q3", 1, -1, "/oss/put/2", 2},
        {"after the last part", "Q4", 4, 4, nullptr, 5},
        {"a complete record resumed", "Q5", 5, 4, nullptr, 5},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto record = Open(path, row.caseNo);
        ASSERT_TRUE(record);
        record->offset = row.offset;
        for (quint64 k = 1; k < row.offset; ++k)
            record->addEtagJsonWithNumber(k, std::nullopt);
        const auto uploaded = [&record](quint64 offset) { return std::min((offset - 1) * kPart, record->fileSize); };
        record->uploadedSize = uploaded(row.offset);
        if (row.heldReply) {
            standin::Fault held;
            ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
            held.times = 1;
            server->SetFault(row.heldReply, held);
        }

        struct Gate {
            std::mutex mutex;
            std::condition_variable cv;
            bool reached = false, open = false;
            std::vector<bool> results;
        };
        auto gate = std::make_shared<Gate>();
        const auto openGate = [gate] {
            {
                std::lock_guard lock(gate->mutex);
                gate->open = true;
            }
            gate->cv.notify_all();
        };
        // Whatever fails below, nothing is left waiting for the test.
        const std::shared_ptr<void> opener(nullptr, [&](void*) {
            openGate();
            if (row.heldReply && server->Held(row.heldReply) > 0)
                server->Release(row.heldReply);
        });
        auto handle = std::make_shared<RVUploadOSSFileHandle>();
        handle->uploadPath = record->uploadPath;
        handle->progress = [gate, heldAt = row.heldAt](double parts) {
            std::unique_lock lock(gate->mutex);
            if (parts != heldAt)
                return;
            gate->reached = true;
            gate->cv.wait(lock, [&] { return gate->open; });
        };
        handle->callback = [gate](bool ok) {
            std::lock_guard lock(gate->mutex);
            gate->results.push_back(ok);
        };
        const size_t logStart = server->Log().size();
        handle->uploadFile(record, partUrl, "http://acquire/quit", nullptr);
        ASSERT_TRUE(WaitFor([&] {
            if (row.heldReply)
                return PutParts(logStart).size() == 2 && server->Held(row.heldReply) == 1;
            std::lock_guard lock(gate->mutex);
            return gate->reached;
        }));
        const size_t logBefore = server->Log().size();
        EXPECT_FALSE(RVEndNetworkTransfers(std::chrono::milliseconds(0))); // the loop is still there
        openGate();
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard lock(gate->mutex);
            return !gate->results.empty();
        }));
        if (row.heldReply)
            server->Release(row.heldReply);
        RVWaitForNetworkThreads();
        EXPECT_EQ(gate->results, std::vector<bool>{false});
        const auto log = server->Log();
        EXPECT_EQ(std::vector<std::string>(log.begin() + long(logBefore), log.end()), std::vector<std::string>{});
        EXPECT_EQ(record->offset, row.offsetAfter);
        EXPECT_EQ(record->uploadedSize, uploaded(row.offsetAfter));
    }
}

TEST_F(UploadTest, PageMessagesOfTheEdgeCases)
{
    // Dialog cancelled: no request at all.
    size_t logBefore = server->Log().size();
    Upload(AcquireUrl("E1"));
    ASSERT_TRUE(WaitForPhase(-1));
    QJsonObject last = page->Messages().back();
    EXPECT_EQ(last.value(u"status").toInt(), -1);
    EXPECT_EQ(last.value(u"msg").toString(), "beCancel");
    EXPECT_EQ(server->Log().size(), logBefore);

    // Archives that fail the check.
    struct Row {
        const char* file;
        std::vector<ZipEntry> entries;
    };
    const Row failing[] = {
        {"upper.zip", {{"scan/", ""}, {"X.DCM", "DICM"}}},
        {"scan.ZIP", {{"IM0001.dcm", "DICM"}}},
    };
    for (const Row& row : failing) {
        const size_t before = page->Count();
        ASSERT_TRUE(WriteZip(dir.filePath(row.file), row.entries));
        dialog->Choose(dir.filePath(row.file));
        Upload(AcquireUrl("E2"));
        ASSERT_TRUE(WaitForPhase(-1, before)) << row.file;
        last = page->Messages().back();
        EXPECT_EQ(last.value(u"status").toInt(), 200) << row.file;
        EXPECT_EQ(last.value(u"data").toObject().value(u"checkResult"), QJsonValue(false)) << row.file;
        EXPECT_EQ(page->Count(), before + 2) << row.file;
    }
    EXPECT_TRUE(Cbct().AcquireTargets().empty());
}

TEST_F(UploadTest, NameEscapingAndMergeReplies)
{
    struct Row {
        const char* caseNo;
        const char* mergeBody; // nullptr: the stand-in's own reply
        int phase;             // the last phase sent; 2 when the merge reply ends it silently
    };
    const Row rows[] = {
        {"M1", nullptr, 3},
        {"M2", R"({"status":"200","data":true,"msg":"success"})", 3},
        {"M3", R"({"status":200.0,"data":true})", 3},
        {"M4", R"({"status":500,"data":null,"msg":"merge failed"})", -2},
        {"M5", R"([200])", 2},
    };
    const QString file = Archive("a b.zip", 100);
    for (const Row& row : rows) {
        if (row.mergeBody) {
            standin::Fault f;
            standin::MakeFault("body", 0, 0, row.mergeBody, "", &f);
            f.times = 1;
            server->SetFault("/cbct/merge", f);
        }
        const size_t before = page->Count();
        dialog->Choose(file);
        Upload(AcquireUrl(row.caseNo));
        if (row.phase == 2) {
            ASSERT_TRUE(WaitForPhase(2, before));
            Settle(500);
        } else {
            ASSERT_TRUE(WaitForPhase(row.phase, before)) << row.caseNo;
        }
        EXPECT_EQ(page->Phases().back(), row.phase) << row.caseNo;
        EXPECT_EQ(page->Count(), before + (row.phase == 2 ? 2 : 3)) << row.caseNo;
    }
    const auto targets = Cbct().AcquireTargets();
    ASSERT_FALSE(targets.empty());
    // Qt's URLs write escaped unreserved characters ("%2E") plainly; the service reads the same name.
    EXPECT_NE(targets.front().find("&fileName=a%20b"), std::string::npos) << targets.front();
    EXPECT_TRUE(Cbct().Object("cbct/M1/a b.zip"));
}

TEST_F(UploadTest, FailuresAroundTheTransfer)
{
    const QString file = Archive("scan.zip", 100);

    // An unusable upload id: the page hears of it.
    standin::Fault nulldata;
    standin::MakeFault("nulldata", 0, 0, "", "", &nulldata);
    nulldata.times = 1;
    server->SetFault("/cbct/initUploadId", nulldata);
    dialog->Choose(file);
    Upload(AcquireUrl("X1"));
    ASSERT_TRUE(WaitForPhase(-2));
    EXPECT_EQ(page->Phases(), (std::vector<int>{1, -2}));

    // A failed counter deletion is only logged: success still follows.
    standin::Fault cut;
    cut.cut = true;
    cut.status = 200;
    cut.times = 1;
    server->SetFault("/oss/delete/cbct/X2/scan.zip.counter", cut);
    size_t before = page->Count();
    dialog->Choose(file);
    Upload(AcquireUrl("X2"));
    ASSERT_TRUE(WaitForPhase(3, before));
    EXPECT_EQ(page->Phases().back(), 3);
    EXPECT_EQ(page->Count(), before + 3);

    // A stored record whose file is gone: dropped, -2, and the next message asks for a file.
    const QString url = AcquireUrl("X3");
    auto helper = RVOSSFileHelper::create(kDoctor);
    auto stale = RVOSSFile::fileWithPath(file);
    stale->filePath = QUrl::fromLocalFile(dir.filePath("gone.zip"));
    stale->uploadId = "upload-old";
    ASSERT_TRUE(helper->updateFile(stale, url));
    before = page->Count();
    const int shown = dialog->Shown();
    Upload(url);
    ASSERT_TRUE(WaitForPhase(-2, before));
    EXPECT_EQ(dialog->Shown(), shown);
    EXPECT_FALSE(Records()->fileWithAcquireAccessUrl(url));

    // No endpoint reply at all.
    before = page->Count();
    dialog->Choose(file);
    Upload("http://127.0.0.1:1/acquire?caseNo=none");
    ASSERT_TRUE(WaitForPhase(-2, before));
}

// The cancel deletes what its upload made beside the case's scan, its counter and error
// object, two DELETEs once the upload's exchange out has ended, and the page hears 4; the
// object at the upload's name is the case's scan and stays.
TEST_F(UploadTest, ACancelDeletesItsUploadsCompanionsAndLeavesTheScan)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const QString url = AcquireUrl("C1");
    Hold("/cbct/initUploadId");
    const auto release = Releasing("/cbct/initUploadId");
    dialog->Choose(Archive("scan.zip", 2 * kPart + 1));
    platform::WorkOwners owners;
    owners.session = true;
    const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("u"), owners);
    ASSERT_TRUE(WaitFor([&] { return server->Held("/cbct/initUploadId") == 1; }, 120000))
        << "the upload id's request reaching the service";
    Cbct().PutObject("cbct/C1/scan.zip", "the case's scan");
    Cbct().PutObject("cbct/C1/scan.zip.counter", "1");
    Cbct().PutObject("cbct/C1/scan.zip.error", "x");
    const size_t told = page->Count();
    const size_t logged = server->Log().size();

    auto cancel = RVCBCTUploadCancelCommand::create();
    cancel->webView = page->Evaluator(page);
    cancel->acquireToken(url, QStringLiteral("c"), "scan.zip");
    ASSERT_TRUE(WaitFor([&] { return page->Count() == told + 1; }));
    EXPECT_EQ(page->scripts.back(), R"(CBCTUploadCallback({"Tag":"c","data":{"uploadPhase":4},"status":200}))");
    EXPECT_EQ(Cbct().Object("cbct/C1/scan.zip"), std::optional<std::string>("the case's scan"));
    for (const char* suffix : {".counter", ".error"})
        EXPECT_FALSE(Cbct().Object(std::string("cbct/C1/scan.zip") + suffix)) << suffix;
    EXPECT_EQ(LogLines("DELETE ", logged).size(), 2u);
    ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
    EXPECT_EQ(page->Phases(), (std::vector<int>{1, 4}));

    // One DELETE cut off, or refused: -3.
    standin::Fault cut;
    cut.cut = true;
    cut.status = 200;
    cut.times = 1;
    standin::Fault refused;
    refused.status = 403;
    refused.times = 1;
    for (const auto& fault : {cut, refused}) {
        const size_t before = page->Count();
        server->SetFault("/oss/delete/cbct/C1/scan.zip.error", fault);
        Recorded(url, "cbct/C1/scan.zip");
        auto again = RVCBCTUploadCancelCommand::create();
        again->webView = page->Evaluator(page);
        again->acquireToken(url, QStringLiteral("c"), "scan.zip");
        ASSERT_TRUE(WaitFor([&] { return page->Count() == before + 1; }));
        EXPECT_EQ(page->Phases().back(), -3);
    }

    // The addresses' request fails on its way (no one listening, its reply cut off): no
    // deletion could be asked for, and the page hears the cancel failed.
    for (const QString& lostUrl : {QStringLiteral("http://127.0.0.1:1/acquire?caseNo=C1"), url}) {
        SCOPED_TRACE(lostUrl.toStdString());
        server->SetFault("/cbct/acquireAccess", cut);
        const size_t before = page->Count();
        Recorded(lostUrl, "cbct/C1/scan.zip");
        auto lost = RVCBCTUploadCancelCommand::create();
        lost->webView = page->Evaluator(page);
        lost->acquireToken(lostUrl, QStringLiteral("c"), "scan.zip");
        ASSERT_TRUE(WaitFor([&] { return page->Count() == before + 1; })) << "the cancel's phase";
        EXPECT_EQ(page->Phases().back(), -3);
    }
}

// Whatever owns an upload ends it at any of its exchanges: the one on its way stops
// (the service still holds its reply), no later one starts, the page hears nothing
// more, and the record is as that end leaves it: the page's cancel takes it along, any
// other end keeps it as the last whole part left it.
TEST_F(UploadTest, AnEndReachesEveryExchangeOfTheUpload)
{
    // Within the test's guard nothing but the end can end a held exchange.
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    int list = 0; // the case list that owns the upload
    std::shared_ptr<std::atomic_bool> asker;
    const auto cancel = [&](const QString& url) {
        auto command = RVCBCTUploadCancelCommand::create();
        command->webView = page->Evaluator(page);
        command->acquireToken(url, QStringLiteral("cancel"), QStringLiteral("scan.zip"));
    };
    const auto signOut = [](const QString&) { platform::WorkInFlight::EndSession(); };
    enum class Record { None, Kept, Gone };
    struct Row {
        const char* what;
        const char* caseNo;
        std::string held;
        std::function<void(const QString& url)> end;
        Record record;
        quint64 offset; // of the record kept
    };
    const Row rows[] = {
        {"the endpoints asked, signing out", "W1", "/cbct/acquireAccess", signOut, Record::None, 0},
        {"an upload id asked, the case list goes", "W2", "/cbct/initUploadId",
         [&](const QString&) { platform::WorkInFlight::EndOwner(&list); }, Record::None, 0},
        {"the first part's address asked, the page goes", "W3", "/cbct/partUrl",
         [&](const QString&) { asker->store(true); }, Record::Kept, 1},
        {"the first part's address asked, the page's cancel", "W4", "/cbct/partUrl", cancel, Record::Gone, 0},
        {"the merge asked, quitting", "W5", "/cbct/merge",
         [](const QString&) { platform::WorkInFlight::EndAll(platform::WorkEnd::Quit); }, Record::Kept, 4},
        {"the counter's deletion, signing out", "W6", "/oss/delete/cbct/W6/scan.zip.counter", signOut, Record::Gone, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        const bool cancelled = std::string(row.caseNo) == "W4";
        standin::Fault held;
        ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
        held.times = 1;
        server->SetFault(row.held, held);
        const auto release = qScopeGuard([&] {
            if (server->Held(row.held) > 0)
                server->Release(row.held);
        });
        dialog->Choose(file);
        asker = std::make_shared<std::atomic_bool>(false);
        platform::WorkOwners owners;
        owners.asker = asker;
        owners.objects = {&list};
        owners.session = true;
        const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("w"), owners);
        ASSERT_TRUE(WaitFor([&] { return server->Held(row.held) == 1; }, 120000)) << "the exchange reaching the service";
        const size_t told = page->Count();
        const size_t logged = server->Log().size();

        row.end(url);
        ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
        EXPECT_FALSE(platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(url)));
        server->Release(row.held);
        if (cancelled) {
            ASSERT_TRUE(WaitFor([&] { return page->Count() == told + 1; }, 120000)) << "the cancel's phase";
            EXPECT_EQ(page->Phases().back(), 4);
        }
        Settle(100);
        EXPECT_EQ(page->Count(), told + (cancelled ? 1 : 0));
        // Nothing of the upload reached the service after its end; the cancel's own requests did.
        const auto log = server->Log();
        for (size_t i = logged; i < log.size(); ++i) {
            const bool cancels = cancelled && (log[i].rfind("DELETE /oss/cbct/W4/", 0) == 0 ||
                                               log[i] == "GET /rvmds/cbct/acquireAccess?caseNo=W4");
            EXPECT_TRUE(cancels) << log[i];
        }
        const auto stored = Records()->fileWithAcquireAccessUrl(url);
        EXPECT_EQ(bool(stored), row.record == Record::Kept);
        if (stored) {
            EXPECT_EQ(stored->offset, row.offset);
        }
    }
}

// A service that answers a byte at a time holds no exchange of the upload past its
// bound on the whole: the endpoint request fails (-2) once its bytes have had their
// time at the slow line, as one that never answered fails at its idle bound.
TEST_F(UploadTest, ATricklingAnswerEndsAtItsBound)
{
    const long long start = RVWholeExchangeStartMs().exchange(1000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const std::string body = R"({"status":200,"data":{)" + std::string(2000, ' ') + "}}";
    testing_http::Pace pace;
    pace.piece = 1;
    pace.pause = std::chrono::milliseconds(100);
    testing_http::PacedServer trickle(testing_http::PacedServer::Side::Down, pace,
                                      "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                                          std::to_string(body.size()) + "\r\n",
                                      body);
    const QString origin = QStringLiteral("http://127.0.0.1:%1").arg(trickle.Port());
    platform::SetServiceHosts(QStringLiteral("trickle"), {origin});
    const auto forget = qScopeGuard([] { platform::SetServiceHosts(QStringLiteral("trickle"), {}); });
    dialog->Choose(Archive("scan.zip", 100));
    Upload(origin + "/rvmds/cbct/acquireAccess?caseNo=T1");
    ASSERT_TRUE(WaitFor([&] { return !page->Phases().empty() && page->Phases().back() == -2; }, 120000))
        << "the trickling endpoint request to end";
    EXPECT_EQ(page->Phases(), (std::vector<int>{1, -2}));
    EXPECT_GT(trickle.Moved(), 0) << "it trickled";
}

// The cancel's deletions are the session's: signing out or quitting ends them, and a
// second cancel of the same upload ends the first; an ended cancel's phase is not told.
// The case list going leaves them to settle the service's objects and tell their phase.
TEST_F(UploadTest, ACancelEndsWithTheSessionOrASecondCancel)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    httplib::Client client("127.0.0.1", server->Port());
    ASSERT_TRUE(client.Get("/rvmds/cbct/acquireAccess?caseNo=CC&fileName=scan.zip"));
    const QString url = AcquireUrl("CC");
    const std::string object = "/oss/delete/cbct/CC/scan.zip.counter";
    const auto cancel = [&](const QString& tag) {
        auto command = RVCBCTUploadCancelCommand::create();
        command->webView = page->Evaluator(page);
        platform::WorkOwners owners;
        owners.session = true;
        Recorded(url, QStringLiteral("cbct/CC/scan.zip"));
        command->acquireToken(url, tag, QStringLiteral("scan.zip"), owners);
        return std::weak_ptr<RVCBCTUploadCancelCommand>(command);
    };
    int list = 0; // the case list the cancel came from
    struct Row {
        const char* what;
        std::function<void()> end;
        bool ends;
        std::vector<std::pair<QString, int>> heard; // the tags and phases told after the end
    };
    const Row rows[] = {
        {"signing out", [] { platform::WorkInFlight::EndSession(); }, true, {}},
        {"quitting", [] { platform::WorkInFlight::EndAll(platform::WorkEnd::Quit); }, true, {}},
        {"a second cancel", [&] { (void)cancel(QStringLiteral("second")); }, true, {{"second", 4}}},
        {"the case list goes", [&] { platform::WorkInFlight::EndOwner(&list); }, false, {{"first", 4}}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        standin::Fault held;
        ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
        held.times = 1;
        server->SetFault(object, held);
        const auto release = qScopeGuard([&] {
            if (server->Held(object) > 0)
                server->Release(object);
        });
        const auto first = cancel(QStringLiteral("first"));
        ASSERT_TRUE(WaitFor([&] { return server->Held(object) == 1; }, 120000)) << "the counter's deletion reaching the service";
        const size_t told = page->Count();
        row.end();
        if (row.ends) {
            ASSERT_TRUE(WaitFor([&] { return first.expired(); }, 120000)) << "the first cancel to end";
        }
        server->Release(object);
        ASSERT_TRUE(WaitFor([&] { return first.expired() && page->Count() == told + row.heard.size(); }, 120000))
            << "the phases told";
        Settle(100);
        const auto messages = page->Messages();
        std::vector<std::pair<QString, int>> heard;
        for (size_t i = told; i < messages.size(); ++i)
            heard.emplace_back(messages[i].value(u"Tag").toString(),
                               messages[i].value(u"data").toObject().value(u"uploadPhase").toInt());
        EXPECT_EQ(heard, row.heard);
    }
}

// The page's cancel drops the case's record whether or not an upload is out: after an
// upload ended by a refused part, by signing out or by quitting (each keeps its record
// for the next start), the cancel says 4 and the next start asks for the file and sends
// it whole instead of resuming the scan the doctor cancelled.
TEST_F(UploadTest, ACancelDropsTheRecordWhetherOrNotAnUploadIsOut)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    // An upload with owners whose part 2 is held, ended by end() while it is out.
    const auto endedAtPartTwo = [&](const QString& url, const std::function<void()>& end) {
        standin::Fault held;
        ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
        held.times = 1;
        server->SetFault("/oss/put/2", held);
        dialog->Choose(file);
        platform::WorkOwners owners;
        owners.session = true;
        const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("t"), owners);
        ASSERT_TRUE(WaitFor([&] { return server->Held("/oss/put/2") == 1; }, 120000));
        end();
        ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
        server->Release("/oss/put/2");
    };
    struct Row {
        const char* what;
        const char* caseNo;
        std::function<void(const QString& url)> prepare;
    };
    const Row rows[] = {
        {"a refused part", "CR1", [&](const QString& url) { ASSERT_TRUE(UploadRefusedAtThePartTwo(file, url)); }},
        {"signing out", "CR2",
         [&](const QString& url) { endedAtPartTwo(url, [] { platform::WorkInFlight::EndSession(); }); }},
        {"quitting", "CR3",
         [&](const QString& url) {
             endedAtPartTwo(url, [] { platform::WorkInFlight::EndAll(platform::WorkEnd::Quit); });
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        row.prepare(url);
        ASSERT_FALSE(HasFatalFailure());
        Settle(100);
        ASSERT_TRUE(Records()->fileWithAcquireAccessUrl(url)) << "the ended upload keeps its record";
        const size_t told = page->Count();
        auto cancel = RVCBCTUploadCancelCommand::create();
        cancel->webView = page->Evaluator(page);
        cancel->acquireToken(url, QStringLiteral("c"), QStringLiteral("scan.zip"));
        ASSERT_TRUE(WaitFor([&] { return page->Count() == told + 1; }));
        EXPECT_EQ(page->Phases().back(), 4);
        EXPECT_FALSE(QFileInfo::exists(Records()->recordPath(url))) << "the record is gone";

        const int shown = dialog->Shown();
        const size_t before = page->Count();
        const size_t logBefore = server->Log().size();
        dialog->Choose(file);
        Upload(url);
        ASSERT_TRUE(WaitFor([&] {
            const auto phases = page->Phases();
            return phases.size() > before && (phases.back() == 3 || phases.back() < 0);
        }));
        EXPECT_EQ(page->Phases().back(), 3);
        EXPECT_EQ(dialog->Shown(), shown + 1) << "the file is asked for";
        EXPECT_EQ(PutParts(logBefore), (std::vector<std::string>{"1", "2", "3"}));
        std::lock_guard lock(dialog->mutex);
        dialog->answers.clear();
    }
}

// A cancel deletes only what its own upload sends to: the companions of the object the
// running upload's endpoints reply named, else of the one the doctor's record uploads to
// (none of these uploads has asked its merge, so the object itself is not theirs). With
// neither, or when the service names another object, it deletes nothing and tells the
// page 4: the service names the case's latest upload, here its earlier scan "old.zip",
// which stays. An upload counts as having asked from the reply that names its object,
// not from the start of the request.
TEST_F(UploadTest, ACancelDeletesOnlyItsOwnUploadsObjects)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const QString file = Archive("new.zip", 2 * kPart + 1);
    const QString old = Archive("old.zip", 100, 3);
    size_t cancelledAt = 0; // the server's log when the row's first cancel came
    const auto cancel = [&](const QString& url) {
        if (cancelledAt == 0)
            cancelledAt = server->Log().size();
        auto command = RVCBCTUploadCancelCommand::create();
        command->webView = page->Evaluator(page);
        command->acquireToken(url, QStringLiteral("cancel"), QStringLiteral("new.zip"));
    };
    const auto hold = [&](const std::string& path) {
        standin::Fault held;
        ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
        held.times = 1;
        server->SetFault(path, held);
    };
    // The upload of new.zip with the page's owners, cancelled once the exchange at held
    // has reached the service.
    const auto cancelWhileHeld = [&](const QString& url, const std::string& held) {
        hold(held);
        dialog->Choose(file);
        platform::WorkOwners owners;
        owners.session = true;
        const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("new"), owners);
        ASSERT_TRUE(WaitFor([&] { return server->Held(held) == 1; }, 120000)) << "the exchange reaching the service";
        cancel(url);
        // A part whose body went out whole is left to its answer.
        if (held.rfind("/oss/put/", 0) == 0)
            server->Release(held);
        ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
        server->Release(held);
    };
    const auto merged = [&](const QString& url) {
        dialog->Choose(file);
        const size_t told = page->Count();
        Upload(url);
        ASSERT_TRUE(WaitForPhase(3, told));
    };
    struct Row {
        const char* what;
        const char* caseNo;
        std::function<void(const QString& url)> road; // up to the cancel
        bool deletes; // new.zip's counter and error object; else nothing
    };
    const Row rows[] = {
        {"nothing out", "CO1", [&](const QString& url) { cancel(url); }, false},
        {"a double click while the file is chosen", "CO2",
         [&](const QString& url) {
             platform::SetFilePanelResponder([&](const platform::FilePanelRequest&) -> std::optional<QStringList> {
                 cancel(url);
                 cancel(url);
                 return QStringList{file};
             });
             platform::WorkOwners owners;
             owners.session = true;
             const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("new"), owners);
             ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
         },
         false},
        {"its first request not yet taken by the service", "CO3",
         [&](const QString& url) { cancelWhileHeld(url, "/cbct/acquireAccess/arrival"); }, false},
        {"its first request taken, the reply on its way", "CO4",
         [&](const QString& url) { cancelWhileHeld(url, "/cbct/acquireAccess"); }, false},
        {"its first request answered", "CO5", [&](const QString& url) { cancelWhileHeld(url, "/cbct/initUploadId"); },
         true},
        {"a running upload with parts", "CO6", [&](const QString& url) { cancelWhileHeld(url, "/oss/put/2"); }, true},
        {"a recorded upload", "CO7",
         [&](const QString& url) {
             ASSERT_TRUE(UploadRefusedAtThePartTwo(file, url));
             cancel(url);
         },
         true},
        {"a recorded upload, the service naming another one since", "CO8",
         [&](const QString& url) {
             ASSERT_TRUE(UploadRefusedAtThePartTwo(file, url));
             httplib::Client client("127.0.0.1", server->Port());
             ASSERT_TRUE(client.Get("/rvmds/cbct/acquireAccess?caseNo=CO8&fileName=old.zip"));
             cancel(url);
         },
         false},
        {"after a merge", "CO9",
         [&](const QString& url) {
             merged(url);
             cancel(url);
         },
         false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        const std::string oldPath = std::string("cbct/") + row.caseNo + "/old.zip";
        const std::string newPath = std::string("cbct/") + row.caseNo + "/new.zip";
        // The case holds a merged scan.
        dialog->Choose(old);
        size_t before = page->Count();
        Upload(url);
        ASSERT_TRUE(WaitForPhase(3, before));
        ASSERT_TRUE(Cbct().Object(oldPath));

        before = page->Count();
        cancelledAt = 0;
        const auto reset = qScopeGuard([&] {
            dialog->Install(dialog);
            std::lock_guard lock(dialog->mutex);
            dialog->answers.clear();
        });
        row.road(url);
        ASSERT_FALSE(HasFatalFailure());
        const bool mergedNew = bool(Cbct().Object(newPath));
        ASSERT_TRUE(WaitForTag("cancel", before)) << "the cancel's phase";
        Settle(100);
        EXPECT_EQ(page->Phases().back(), 4);
        EXPECT_TRUE(Cbct().Object(oldPath)) << "the case's earlier scan stays";
        ASSERT_GT(cancelledAt, 0u);
        const auto deletes = LogLines("DELETE ", cancelledAt);
        EXPECT_EQ(deletes.size(), row.deletes ? 2u : 0u);
        for (const std::string& line : deletes) {
            const std::string counter = "DELETE /oss/" + newPath + ".counter?";
            const std::string error = "DELETE /oss/" + newPath + ".error?";
            EXPECT_TRUE(line.rfind(counter, 0) == 0 || line.rfind(error, 0) == 0) << line;
        }
        if (row.deletes) {
            EXPECT_FALSE(Cbct().Object(newPath + ".counter"));
        }
        EXPECT_EQ(bool(Cbct().Object(newPath)), mergedNew) << "a merged scan stays";
        EXPECT_FALSE(QFileInfo::exists(Records()->recordPath(url))) << "the doctor's record goes";
    }
}

// A clinic exports every scan under one name: the case holds a merged "scan.zip" and the
// doctor uploads a corrected "scan.zip", which the service names by the same object. That
// object is the case's scan, never the cancel's: before the merge the earlier one, after
// an accepted merge the corrected one. A cancel deletes the new upload's counter and error
// object and leaves the scan, running, recorded, or recorded by a run the program ended.
// With the merge out the cancel leaves it to its answer; accepted (as the stand-in does,
// having merged before it answers), nothing is left to cancel: the cancel deletes nothing
// and says 4, and the upload goes on to delete its counter and say 3 after it.
TEST_F(UploadTest, ACancelNeverTakesTheObjectAtItsName)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    ASSERT_TRUE(QDir(dir.path()).mkpath("earlier"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("corrected"));
    const QString earlier = Archive("earlier/scan.zip", 100, 3);
    const QString corrected = Archive("corrected/scan.zip", 2 * kPart + 1);
    const std::string earlierMd5 = foundation::FileMd5Hex(earlier)->toStdString();
    const std::string correctedMd5 = foundation::FileMd5Hex(corrected)->toStdString();
    size_t cancelledAt = 0; // the server's log when the cancel came
    const auto cancel = [&](const QString& url) {
        cancelledAt = server->Log().size();
        auto command = RVCBCTUploadCancelCommand::create();
        command->webView = page->Evaluator(page);
        command->acquireToken(url, QStringLiteral("cancel"), QStringLiteral("scan.zip"));
    };
    std::weak_ptr<RVCBCTUploadCommand> run;
    // The corrected scan's upload with the page's owners, cancelled once the exchange at
    // held has reached the service.
    const auto cancelWhileHeld = [&](const QString& url, const std::string& held) {
        Hold(held);
        dialog->Choose(corrected);
        platform::WorkOwners owners;
        owners.session = true;
        run = Begun(url, QStringLiteral("new"), owners);
        ASSERT_TRUE(WaitFor([&] { return server->Held(held) == 1; }, 120000)) << "the exchange reaching the service";
        cancel(url);
        // A part whose body went out whole, or the merge, is left to its answer: the
        // cancel tells nothing and deletes nothing before it.
        if (held.rfind("/oss/put/", 0) == 0 || held == "/cbct/merge") {
            Settle(300);
            EXPECT_TRUE(LogLines("DELETE ", cancelledAt).empty()) << held;
            EXPECT_EQ(page->Messages().back().value(u"Tag").toString(), "new") << held;
            server->Release(held);
        }
    };
    enum class Left { Earlier, Corrected }; // at the object's name afterwards
    struct Row {
        const char* what;
        const char* caseNo;
        std::string held; // the upload's exchange out at the cancel; none: no run out
        std::function<void(const QString& url)> road;
        size_t deletes; // from the cancel on: 2 the cancel's of the companions
        Left left;
        std::vector<int> upload; // the phases of the corrected scan's upload
    };
    const std::string counterOf = "/oss/delete/cbct/CN6/scan.zip.counter";
    const Row rows[] = {
        {"the endpoints replied", "CN1", "/cbct/initUploadId",
         [&](const QString& url) { cancelWhileHeld(url, "/cbct/initUploadId"); }, 2, Left::Earlier, {1}},
        {"a part stored", "CN2", "/oss/put/2", [&](const QString& url) { cancelWhileHeld(url, "/oss/put/2"); }, 2,
         Left::Earlier, {1, 2}},
        {"a refused part left a record", "CN3", "",
         [&](const QString& url) {
             ASSERT_TRUE(UploadRefusedAtThePartTwo(corrected, url, QStringLiteral("new")));
             cancel(url);
         },
         2, Left::Earlier, {1, 2, -2}},
        {"a record the program's end left", "CN4", "/oss/put/2",
         [&](const QString& url) {
             // The program ends with the upload's part 2 out, its record kept; the cancel
             // comes in the program's next run.
             Hold("/oss/put/2");
             dialog->Choose(corrected);
             platform::WorkOwners owners;
             owners.session = true;
             run = Begun(url, QStringLiteral("new"), owners);
             ASSERT_TRUE(WaitFor([&] { return server->Held("/oss/put/2") == 1; }, 120000)) << "part 2 reaching the service";
             platform::WorkInFlight::EndAll(platform::WorkEnd::Quit);
             ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
             server->Release("/oss/put/2");
             ASSERT_TRUE(Records()->fileWithAcquireAccessUrl(url)) << "the record the next run finds";
             cancel(url);
         },
         2, Left::Earlier, {1, 2}},
        // The counter's DELETE after the cancel is the upload's own, once merged.
        {"its merge asked", "CN5", "/cbct/merge", [&](const QString& url) { cancelWhileHeld(url, "/cbct/merge"); }, 1,
         Left::Corrected, {1, 2, 2, 2, 3}},
        {"its merge accepted, its counter's deletion out", "CN6", counterOf,
         [&](const QString& url) { cancelWhileHeld(url, counterOf); }, 0, Left::Corrected, {1, 2, 2, 2, 3}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        const std::string object = std::string("cbct/") + row.caseNo + "/scan.zip";
        const auto release = Releasing(row.held);
        dialog->Choose(earlier);
        size_t before = page->Count();
        Upload(url, QStringLiteral("earlier"));
        ASSERT_TRUE(WaitForPhase(3, before));
        ASSERT_TRUE(Cbct().Object(object));

        before = page->Count();
        run.reset();
        row.road(url);
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(WaitForTag("cancel", before)) << "the cancel's phase";
        if (row.left == Left::Corrected && row.held != "/cbct/merge") {
            EXPECT_FALSE(run.expired()) << "the merged upload goes on";
            server->Release(row.held);
        }
        ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
        Settle(100);
        // What the page heard from the cancel on, in order.
        std::vector<std::pair<std::string, int>> heard;
        const auto messages = page->Messages();
        for (size_t i = before; i < messages.size(); ++i)
            heard.emplace_back(messages[i].value(u"Tag").toString().toStdString(),
                               messages[i].value(u"data").toObject().value(u"uploadPhase").toInt());
        std::vector<std::pair<std::string, int>> expected;
        for (const int phase : row.upload)
            expected.emplace_back("new", phase);
        // The cancel is told where it came: after the phases out before it.
        expected.insert(expected.begin() + long(row.left == Left::Corrected ? row.upload.size() - 1 : row.upload.size()),
                        std::make_pair(std::string("cancel"), 4));
        EXPECT_EQ(heard, expected);

        const auto deletes = LogLines("DELETE ", cancelledAt);
        EXPECT_EQ(deletes.size(), row.deletes);
        for (const std::string& line : deletes)
            EXPECT_EQ(line.rfind("DELETE /oss/" + object, 0), 0u) << line;
        const auto left = Cbct().Object(object);
        const std::string leftMd5 = left ? Md5(*left).toStdString() : "none";
        EXPECT_EQ(leftMd5, row.left == Left::Earlier ? earlierMd5 : correctedMd5)
            << "at the object's name";
        if (row.deletes > 0) {
            EXPECT_FALSE(Cbct().Object(object + ".counter"));
        }
        EXPECT_FALSE(QFileInfo::exists(Records()->recordPath(url))) << "the doctor's record goes";
    }
}

// A click of the cancel after the first, while the first's request for the addresses or
// its DELETEs are out, finds nothing of its own: it leaves the first alone. The upload's
// counter and error object are deleted once, and the page hears one 4, the first's, once
// its deletions have ended. A click from a page loaded anew since the first (every load
// of the case list ends the page before it, and the first's phase with it) hears the
// first's end on its own page.
TEST_F(UploadTest, ALaterClickOfTheCancelLeavesTheFirstsDeletionsAlone)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    struct Row {
        const char* what;
        const char* caseNo;
        std::string held; // the first cancel's exchange held
        int clicks;
        bool anotherPage = false; // the later clicks come from a page loaded anew
    };
    const Row rows[] = {
        {"two clicks, the addresses asked", "DC1", "/cbct/acquireAccess", 2},
        {"three clicks, the addresses asked", "DC2", "/cbct/acquireAccess", 3},
        {"two clicks, the deletions out", "DC3", "/oss/delete/cbct/DC3/scan.zip.counter", 2},
        {"three clicks, the deletions out", "DC4", "/oss/delete/cbct/DC4/scan.zip.counter", 3},
        {"a click from a page loaded anew, the addresses asked", "DC5", "/cbct/acquireAccess", 2, true},
        {"two clicks from a page loaded anew, the deletions out", "DC6", "/oss/delete/cbct/DC6/scan.zip.counter", 3,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        const std::string object = std::string("cbct/") + row.caseNo + "/scan.zip";
        const auto releasePart = Releasing("/oss/put/2");
        const auto release = Releasing(row.held);
        Hold("/oss/put/2");
        dialog->Choose(file);
        platform::WorkOwners owners;
        owners.session = true;
        const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("u"), owners);
        ASSERT_TRUE(WaitFor([&] { return server->Held("/oss/put/2") == 1; }, 120000)) << "part 2 reaching the service";
        Cbct().PutObject(object + ".error", "x");
        ASSERT_TRUE(Cbct().Object(object + ".counter"));

        // The page of the first click, and the one loaded after it.
        const auto firstPage = std::make_shared<std::atomic_bool>(false);
        const auto newPage = std::make_shared<std::atomic_bool>(false);
        const auto anew = std::make_shared<PageRecorder>();
        const size_t told = page->Count();
        const size_t logged = server->Log().size();
        std::vector<std::weak_ptr<RVCBCTUploadCancelCommand>> cancels;
        const auto click = [&](int n) {
            auto command = RVCBCTUploadCancelCommand::create();
            const bool later = n > 1 && row.anotherPage;
            command->webView = later ? anew->Evaluator(anew) : page->Evaluator(page);
            command->page = later ? newPage : firstPage;
            platform::WorkOwners session;
            session.session = true;
            command->acquireToken(url, QStringLiteral("c%1").arg(n), QStringLiteral("scan.zip"), session);
            cancels.push_back(command);
        };
        Hold(row.held);
        click(1);
        // Part 2's body went out whole: the first cancel waits for its answer.
        server->Release("/oss/put/2");
        ASSERT_TRUE(WaitFor([&] { return server->Held(row.held) == 1; }, 120000)) << "the first cancel's exchange held";
        ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
        for (int n = 2; n <= row.clicks; ++n)
            click(n);
        Settle(200);
        EXPECT_EQ(page->Count(), told) << "nothing is told while the first cancel's exchange is out";
        EXPECT_EQ(anew->Count(), 0u);
        EXPECT_FALSE(cancels.front().expired()) << "the first cancel goes on";

        server->Release(row.held);
        ASSERT_TRUE(WaitFor([&] { return page->Count() > told; }, 120000)) << "the first cancel's phase";
        ASSERT_TRUE(WaitFor([&] {
            return std::all_of(cancels.begin(), cancels.end(), [](const auto& c) { return c.expired(); });
        }, 120000)) << "the cancels to end";
        Settle(100);
        const auto heardBy = [](PageRecorder& recorder, size_t from) {
            std::vector<std::pair<std::string, int>> heard;
            const auto messages = recorder.Messages();
            for (size_t i = from; i < messages.size(); ++i)
                heard.emplace_back(messages[i].value(u"Tag").toString().toStdString(),
                                   messages[i].value(u"data").toObject().value(u"uploadPhase").toInt());
            return heard;
        };
        EXPECT_EQ(heardBy(*page, told), (std::vector<std::pair<std::string, int>>{{"c1", 4}}));
        std::vector<std::pair<std::string, int>> anewHeard;
        if (row.anotherPage)
            for (int n = 2; n <= row.clicks; ++n)
                anewHeard.emplace_back("c" + std::to_string(n), 4);
        EXPECT_EQ(heardBy(*anew, 0), anewHeard) << "the page loaded anew hears the first cancel's end";
        EXPECT_EQ(Deletes(logged), Companions(object))
            << "each of the upload's companions deleted once";
        EXPECT_FALSE(Cbct().Object(object + ".counter"));
        EXPECT_FALSE(Cbct().Object(object + ".error"));
        EXPECT_FALSE(QFileInfo::exists(Records()->recordPath(url)));
    }
}

// The merge's answer decides what the object at the upload's name is: the case holds a
// merged "scan.zip", the corrected "scan.zip" goes up, and the service does not merge it
// (its envelope's refusal, a 503, a reply cut off). Its -2 then waits for the GUI thread
// (busy here for a second after the answer), and a cancel handled in that while finds an
// upload whose merge is not asked: it deletes the companions alone, the page hears its 4
// and nothing more of the upload, and the earlier scan stays.
TEST_F(UploadTest, AMergeTheServiceDidNotDoLeavesTheScanToACancel)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    ASSERT_TRUE(QDir(dir.path()).mkpath("earlier"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("corrected"));
    const QString earlier = Archive("earlier/scan.zip", 100, 3);
    const QString corrected = Archive("corrected/scan.zip", 2 * kPart + 1);
    const std::string earlierMd5 = foundation::FileMd5Hex(earlier)->toStdString();
    const std::string arrival = "/cbct/merge/arrival";
    struct Row {
        const char* what;
        const char* caseNo;
        std::function<void(standin::Fault&)> answer; // what the service says instead of merging
    };
    const Row rows[] = {
        {"refused in its envelope", "MN1",
         [](standin::Fault& f) {
             f.replaceBody = true;
             f.body = R"({"status":400,"data":null,"msg":"分片数不符"})";
             f.contentType = "application/json";
         }},
        {"503", "MN2", [](standin::Fault& f) { f.status = 503; }},
        {"its reply cut off", "MN3",
         [](standin::Fault& f) {
             f.status = 200;
             f.cut = true;
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        const std::string object = std::string("cbct/") + row.caseNo + "/scan.zip";
        const auto release = Releasing(arrival);
        std::weak_ptr<RVCBCTUploadCommand> run;
        size_t before = 0;
        UploadWithMergeHeld(url, object, earlier, corrected, row.answer, &run, &before);
        ASSERT_FALSE(HasFatalFailure());
        const size_t shown = page->Count();
        // The service answers; the GUI thread turns no event for a second after.
        server->Release(arrival);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        ASSERT_EQ(page->Count(), shown) << "the -2 still waits for the GUI thread";
        const size_t cancelledAt = server->Log().size();
        auto cancel = RVCBCTUploadCancelCommand::create();
        cancel->webView = page->Evaluator(page);
        cancel->acquireToken(url, QStringLiteral("cancel"), QStringLiteral("scan.zip"));
        ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
        ASSERT_TRUE(WaitForTag("cancel", before)) << "the cancel's phase";
        Settle(100);
        const auto messages = page->Messages();
        ASSERT_EQ(messages.back().value(u"Tag").toString(), "cancel");
        EXPECT_EQ(messages.back().value(u"data").toObject().value(u"uploadPhase").toInt(), 4);
        EXPECT_EQ(page->Phases().back(), 4) << "the upload's -2 is not told after the cancel";
        EXPECT_EQ(Deletes(cancelledAt), Companions(object));
        const auto left = Cbct().Object(object);
        EXPECT_EQ(left ? Md5(*left).toStdString() : "none", earlierMd5) << "the earlier scan stays";
    }
}

// A cancel that comes while the upload's merge is out (held by a service that has merged
// nothing yet) leaves the merge to its answer, within the merge's bound: it tells nothing
// and deletes nothing before it. Accepted, nothing is left to cancel: the page hears 4,
// then the upload's 3, the corrected scan in place and the counter deleted by the upload.
// Any other answer (refused, 503, cut, its bound passed) merged nothing: the upload ends
// untold and the cancel deletes the companions alone. The earlier scan stays in every row
// but the acceptance, where the corrected one does.
TEST_F(UploadTest, ACancelWhileTheMergeIsOutLeavesItToItsAnswer)
{
    const long long start = RVWholeExchangeStartMs().load();
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    ASSERT_TRUE(QDir(dir.path()).mkpath("earlier"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("corrected"));
    const QString earlier = Archive("earlier/scan.zip", 100, 3);
    const QString corrected = Archive("corrected/scan.zip", 2 * kPart + 1);
    const std::string earlierMd5 = foundation::FileMd5Hex(earlier)->toStdString();
    const std::string correctedMd5 = foundation::FileMd5Hex(corrected)->toStdString();
    const std::string arrival = "/cbct/merge/arrival";
    struct Row {
        const char* what;
        const char* caseNo;
        std::function<void(standin::Fault&)> answer; // nothing: the merge goes through
        bool bound = false; // the merge is never let go: its bound ends it
        bool accepted = false;
    };
    const Row rows[] = {
        {"accepted", "MO1", [](standin::Fault&) {}, false, true},
        {"refused in its envelope", "MO2",
         [](standin::Fault& f) {
             f.replaceBody = true;
             f.body = R"({"status":400,"data":null,"msg":"没有这个上传"})";
             f.contentType = "application/json";
         }},
        {"503", "MO3", [](standin::Fault& f) { f.status = 503; }},
        {"its reply cut off", "MO4",
         [](standin::Fault& f) {
             f.status = 200;
             f.cut = true;
         }},
        {"its bound passed", "MO5", [](standin::Fault& f) { f.status = 503; }, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Within a short start the merge's bound passes in seconds; elsewhere only the test's end ends it.
        RVWholeExchangeStartMs() = row.bound ? 500 : 3600000;
        const QString url = AcquireUrl(row.caseNo);
        const std::string object = std::string("cbct/") + row.caseNo + "/scan.zip";
        const auto release = Releasing(arrival);
        std::weak_ptr<RVCBCTUploadCommand> run;
        size_t before = 0;
        UploadWithMergeHeld(url, object, earlier, corrected, row.answer, &run, &before);
        ASSERT_FALSE(HasFatalFailure());
        const size_t told = page->Count();
        const size_t cancelledAt = server->Log().size();
        auto cancel = RVCBCTUploadCancelCommand::create();
        cancel->webView = page->Evaluator(page);
        cancel->acquireToken(url, QStringLiteral("cancel"), QStringLiteral("scan.zip"));
        Settle(300);
        EXPECT_EQ(page->Count(), told) << "nothing is told while the merge is out";
        EXPECT_TRUE(LogLines("DELETE ", cancelledAt).empty()) << "nothing is deleted while the merge is out";
        EXPECT_FALSE(run.expired()) << "the merge goes on";
        if (!row.bound)
            server->Release(arrival);
        ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
        ASSERT_TRUE(WaitForTag("cancel", told)) << "the cancel's phase";
        Settle(100);
        std::vector<std::pair<std::string, int>> heard;
        const auto messages = page->Messages();
        for (size_t i = told; i < messages.size(); ++i)
            heard.emplace_back(messages[i].value(u"Tag").toString().toStdString(),
                               messages[i].value(u"data").toObject().value(u"uploadPhase").toInt());
        EXPECT_EQ(heard, row.accepted ? (std::vector<std::pair<std::string, int>>{{"cancel", 4}, {"new", 3}})
                                      : (std::vector<std::pair<std::string, int>>{{"cancel", 4}}));
        std::vector<std::string> deletes = Deletes(cancelledAt);
        // Accepted, the counter's DELETE is the upload's; else both are the cancel's.
        EXPECT_EQ(deletes, row.accepted ? std::vector<std::string>{"DELETE /oss/" + object + ".counter"}
                                        : (std::vector<std::string>{"DELETE /oss/" + object + ".counter",
                                                                    "DELETE /oss/" + object + ".error"}));
        const auto left = Cbct().Object(object);
        EXPECT_EQ(left ? Md5(*left).toStdString() : "none", row.accepted ? correctedMd5 : earlierMd5)
            << "the case's scan at the object's name";
        EXPECT_FALSE(QFileInfo::exists(Records()->recordPath(url))) << "the doctor's record goes";
    }
}

// A part whose body has reached the store whole is the store's, whatever the client does
// with its connection: the cancel deletes the companions only once that part's exchange
// has ended, so the counter the store writes for it goes too. Here the store takes the
// part only when the test lets it (its body arrived whole, held before it is stored). The
// cancel is clicked on the upload's page, or on a page loaded anew after the upload's page
// or its list went: that part outlives them, as a merge once asked does, and the cancel on
// the new page holds it to its answer, also in a session whose login named nobody (no
// record to fall back on) and after a start clicked on a page that went in its turn while
// it waited. A start clicked there instead waits for the part, then sends the file whole.
// Nothing of the upload is left registered after, while the case list still keeps the
// upload's command.
TEST_F(UploadTest, ACancelDeletesOnceThePartTheStoreIsTakingHasEnded)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const std::string arrival = "/oss/put/2/arrival";
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    enum class Gone { Nothing, Page, List, PageTwice };
    using Heards = std::vector<std::pair<std::string, int>>;
    struct Row {
        const char* what;
        const char* caseNo;
        Gone gone; // what of the upload's went before the cancel, clicked on a page loaded anew
        bool nobody = false; // the login named nobody: no record is kept
        bool start = false; // a start is clicked on the last page instead of the cancel
    };
    const Row rows[] = {
        {"the cancel on the upload's page", "PT1", Gone::Nothing},
        {"the page loaded anew", "PT2", Gone::Page},
        {"the case list went", "PT3", Gone::List},
        {"the page loaded anew, the login named nobody", "PT4", Gone::Page, true},
        {"a start on the page loaded anew, that page loaded anew too", "PT5", Gone::PageTwice},
        {"the same, the login named nobody", "PT6", Gone::PageTwice, true},
        {"a start on the page loaded anew twice", "PT7", Gone::PageTwice, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        platform::DoctorSignedIn(row.nobody ? QString() : kDoctor);
        const auto signIn = qScopeGuard([] { platform::DoctorSignedIn(kDoctor); });
        const QString url = AcquireUrl(row.caseNo);
        const std::string object = std::string("cbct/") + row.caseNo + "/scan.zip";
        const auto release = Releasing(arrival);
        Hold(arrival);
        dialog->Choose(file);
        const auto document = std::make_shared<std::atomic_bool>(false);
        const int list = 0; // the case list that owns the upload
        platform::WorkOwners owners;
        owners.session = true;
        owners.asker = document;
        owners.objects = {&list};
        const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("u"), owners);
        // The case list keeps its last upload's command until its next upload.
        auto kept = run.lock();
        ASSERT_TRUE(WaitFor([&] { return server->Held(arrival) == 1; }, 120000)) << "part 2's body reaching the store";
        Settle(200);
        Cbct().PutObject(object + ".error", "x");
        const size_t told = page->Count();
        const size_t logged = server->Log().size();
        const auto ended = [&] {
            return WaitFor([&] { return !platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(url)); },
                           120000);
        };
        auto view = page;
        if (row.gone != Gone::Nothing) {
            if (row.gone == Gone::List)
                platform::WorkInFlight::EndOwner(&list);
            else
                document->store(true);
            ASSERT_TRUE(ended()) << "the upload's end";
            view = std::make_shared<PageRecorder>();
        }
        if (row.gone == Gone::PageTwice) {
            // Upload clicked on the page loaded anew: it waits for the part, and goes with its page.
            const auto second = std::make_shared<std::atomic_bool>(false);
            owners.asker = second;
            kept = Begun(url, QStringLiteral("s"), owners, view).lock();
            Settle(300);
            second->store(true);
            ASSERT_TRUE(ended()) << "the start's end with its page";
            Settle(300);
            EXPECT_EQ(Heard(*view), Heards{}) << "the start that waited says nothing";
            view = std::make_shared<PageRecorder>();
        }
        if (row.start) {
            // The doctor's record of part 1 is resumed: no file panel.
            owners.asker = std::make_shared<std::atomic_bool>(false);
            const std::weak_ptr<RVCBCTUploadCommand> next = Begun(url, QStringLiteral("next"), owners, view);
            Settle(500);
            EXPECT_EQ(Heard(*view), Heards{}) << "nothing while the part before is out";
            EXPECT_TRUE(LogLines("GET ", logged).empty() && LogLines("PUT ", logged).empty())
                << "nor asked of the service";
            server->Release(arrival);
            ASSERT_TRUE(WaitFor([&] { return next.expired() && run.expired(); }, 120000))
                << "the part before and the new upload to end";
            EXPECT_EQ(Heard(*view), (Heards{{"next", 1}, {"next", 2}, {"next", 2}, {"next", 2}, {"next", 3}}));
            const auto scan = Cbct().Object(object);
            EXPECT_EQ(scan ? Md5(*scan) : QString(), foundation::FileMd5Hex(file).value_or(QString()))
                << "the new upload's scan";
            EXPECT_EQ(Registered(url), std::vector<std::string>{});
            continue;
        }

        const auto cancel = Cancel(url, QStringLiteral("c"), view->Evaluator(view));
        Settle(500);
        EXPECT_TRUE(LogLines("DELETE ", logged).empty()) << "no deletion while the part is being stored";
        EXPECT_EQ(Heard(*view, view == page ? told : 0), Heards{});
        server->Release(arrival);
        ASSERT_TRUE(WaitFor([&] { return cancel.expired(); }, 120000)) << "the cancel to end";
        EXPECT_TRUE(WaitFor([&] { return Registered(url).empty(); }))
            << "nothing of the upload stays registered once its part is answered: "
            << ::testing::PrintToString(Registered(url));
        kept.reset();
        ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
        Settle(200);
        EXPECT_EQ(Heard(*view, view == page ? told : 0), (Heards{{"c", 4}}));
        EXPECT_EQ(page->Count(), told + (view == page ? 1 : 0)) << "the page that went hears nothing";
        EXPECT_EQ(Deletes(logged), Companions(object));
        EXPECT_FALSE(Cbct().Object(object + ".counter")) << "the counter of the part stored last is gone";
        EXPECT_FALSE(Cbct().Object(object + ".error"));
        EXPECT_FALSE(Cbct().Object(object)) << "nothing was merged";
        EXPECT_EQ(Registered(url), std::vector<std::string>{});
    }
}

// An upload and one to three clicks of its cancel in random orders, nothing held at the
// service (the seed fixed, the clicks spread over the time an upload takes here): however
// the clicks fall among the upload's exchanges, once all has ended no counter of the
// upload is left on the service. A part cut on its way never reaches the store whole
// after the cancel's deletions; one whose whole body went out is left to its answer.
TEST_F(UploadTest, ACancelAtAnyMomentLeavesNoCounterBehind)
{
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    // When an upload here sends its parts, unimpeded: from its start to its last part's answer.
    dialog->Choose(file);
    QElapsedTimer took;
    took.start();
    Upload(AcquireUrl("RO0"), QStringLiteral("whole"));
    ASSERT_TRUE(WaitFor([&] { return Progress().size() == 3; })) << "an upload with nothing cancelled";
    const int parts = int(took.elapsed());
    ASSERT_TRUE(WaitForPhase(3));
    std::mt19937 random(140);
    for (int trial = 1; trial <= 30; ++trial) {
        const std::string caseNo = "RO" + std::to_string(trial);
        SCOPED_TRACE(caseNo);
        const QString url = AcquireUrl(caseNo.c_str());
        dialog->Choose(file);
        platform::WorkOwners owners;
        owners.session = true;
        const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("u"), owners);
        // The first click while the parts go (or soon after), any later one soon after it.
        const int clicks = 1 + int(random() % 3);
        std::vector<std::weak_ptr<RVCBCTUploadCancelCommand>> cancels;
        for (int n = 0; n < clicks; ++n) {
            Settle(int(random() % unsigned(n == 0 ? parts + 300 : 100)));
            cancels.push_back(Cancel(url, QStringLiteral("c"), page->Evaluator(page)));
        }
        ASSERT_TRUE(WaitFor([&] {
            return run.expired() &&
                   std::all_of(cancels.begin(), cancels.end(), [](const auto& c) { return c.expired(); });
        }, 120000)) << "the upload and its cancels to end";
        Settle(100);
        EXPECT_FALSE(Cbct().Object("cbct/" + caseNo + "/scan.zip.counter")) << "clicks: " << clicks;
    }
}

// The doctor cancels while part 2 is being stored and sends the same file to the case
// again while the cancel waits for that part: the new upload's counter and error object
// have the cancelled one's names. The cancel's deletions and its 4 are the cancelled
// upload's alone: the new upload starts once they are done, so the page hears 4 and then
// the new upload from its 1 to its 3 (the last word for the tag is true), the cancel's
// DELETEs come before the new upload's first request, and the new scan stays merged.
TEST_F(UploadTest, ANewStartOfTheSameUploadWaitsForTheCancelBeforeIt)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const QString url = AcquireUrl("NS1");
    const std::string object = "cbct/NS1/scan.zip";
    const std::string arrival = "/oss/put/2/arrival";
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    const auto release = Releasing(arrival);
    Hold(arrival);
    dialog->Choose(file);
    platform::WorkOwners owners;
    owners.session = true;
    const std::weak_ptr<RVCBCTUploadCommand> first = Begun(url, QStringLiteral("NS1"), owners);
    ASSERT_TRUE(WaitFor([&] { return server->Held(arrival) == 1; }, 120000)) << "part 2's body reaching the store";
    Cbct().PutObject(object + ".error", "x");
    const auto cancel = Cancel(url, QStringLiteral("NS1"), page->Evaluator(page));
    const size_t told = page->Count();
    const size_t logged = server->Log().size();
    const auto isStart = [](const std::string& line) {
        return line.rfind("GET /rvmds/cbct/acquireAccess", 0) == 0 && line.find("fileName=") != std::string::npos;
    };

    dialog->Choose(file);
    const std::weak_ptr<RVCBCTUploadCommand> again = Begun(url, QStringLiteral("NS1"), owners);
    Settle(500);
    EXPECT_EQ(page->Count(), told) << "nothing of the new upload is told while the cancel is out";
    const auto asked = LogLines("GET ", logged);
    EXPECT_TRUE(std::none_of(asked.begin(), asked.end(), isStart)) << "nor asked of the service";

    server->Release(arrival);
    ASSERT_TRUE(WaitFor([&] { return first.expired() && cancel.expired() && again.expired(); }, 120000))
        << "the cancelled upload, its cancel and the new upload to end";
    Settle(100);
    EXPECT_EQ(Heard(*page, told), (std::vector<std::pair<std::string, int>>{
                                      {"NS1", 4}, {"NS1", 1}, {"NS1", 2}, {"NS1", 2}, {"NS1", 2}, {"NS1", 3}}));
    // The DELETEs before the new upload's first request, and after it.
    std::vector<std::string> before;
    std::vector<std::string> after;
    bool started = false;
    const auto log = server->Log();
    for (size_t i = logged; i < log.size(); ++i) {
        started = started || isStart(log[i]);
        if (log[i].rfind("DELETE ", 0) == 0)
            (started ? after : before).push_back(log[i].substr(0, log[i].find('?')));
    }
    std::sort(before.begin(), before.end());
    EXPECT_EQ(before, Companions(object)) << "the cancel's, before the new upload begins";
    EXPECT_EQ(after, std::vector<std::string>{"DELETE /oss/" + object + ".counter"})
        << "the new upload's own, after its merge";
    const auto scan = Cbct().Object(object);
    EXPECT_EQ(scan ? Md5(*scan) : QString(), foundation::FileMd5Hex(file).value_or(QString())) << "the new scan";
    EXPECT_FALSE(Cbct().Object(object + ".counter"));
    EXPECT_FALSE(QFileInfo::exists(Records()->recordPath(url))) << "merged: no record is left";
}

// The same while the upload's merge is out, on the page the cancel was clicked on and
// once a page loaded anew has left the merge to the cancel: accepted, the upload goes on to
// delete its counter (held here) and say its 3, which the page hears after the cancel's 4.
// A start of the same upload on that page waits for all of it (never refused, and asking
// nothing before), so the counter deletion of the upload before never takes the new one's.
// So does a start on a page loaded anew with no cancel clicked: the merge before goes on
// to its answer alone, and no second merge of the upload goes while it is out; also when
// a start clicked on a page between waited and went with its page.
TEST_F(UploadTest, ANewStartWaitsForTheUploadACancelHoldsToItsEnd)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    ASSERT_TRUE(QDir(dir.path()).mkpath("earlier"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("corrected"));
    const QString earlier = Archive("earlier/scan.zip", 100, 3);
    const QString corrected = Archive("corrected/scan.zip", 2 * kPart + 1);
    const std::string arrival = "/cbct/merge/arrival";
    using Heards = std::vector<std::pair<std::string, int>>;
    struct Row {
        const char* what;
        const char* caseNo;
        bool reload; // the case list loads anew after the cancel, which is clicked again there
        bool cancel = true; // else the list loads anew with no cancel clicked
        bool startBetween = false; // a start clicked on the page loaded anew, which went in its turn
    };
    const Row rows[] = {{"the page loaded anew", "NS2", true},
                        {"the same page", "NS3", false},
                        {"the page loaded anew with no cancel", "NS4", true, false},
                        {"a start on the page loaded anew, that page loaded anew too", "NS5", true, false, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        const std::string object = std::string("cbct/") + row.caseNo + "/scan.zip";
        const std::string counter = "/oss/delete/" + object + ".counter";
        const auto releaseMerge = Releasing(arrival);
        const auto releaseCounter = Releasing(counter);
        const auto document = std::make_shared<std::atomic_bool>(false);
        std::weak_ptr<RVCBCTUploadCommand> run;
        size_t before = 0;
        UploadWithMergeHeld(url, object, earlier, corrected, [](standin::Fault&) {}, &run, &before, document);
        ASSERT_FALSE(HasFatalFailure());
        const size_t told = page->Count();
        std::weak_ptr<RVCBCTUploadCancelCommand> first;
        if (row.cancel)
            first = Cancel(url, QStringLiteral("cancel"), OnDocument(document), document);
        // The page the new start is clicked on, and what it heard before.
        std::shared_ptr<PageRecorder> view = page;
        size_t from = told;
        std::string cancelTag = "cancel";
        if (row.reload) {
            document->store(true);
            ASSERT_TRUE(WaitFor([&] { return !platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(url)); },
                                120000))
                << "the page's going to reach the upload";
            if (row.startBetween)
                (void)StartThatGoesWithItsPage(url);
            view = std::make_shared<PageRecorder>();
            from = 0;
            cancelTag = "again";
            if (row.cancel)
                (void)Cancel(url, QStringLiteral("again"), view->Evaluator(view),
                             std::make_shared<std::atomic_bool>(false));
        }
        // What the page heard of the cancel: its 4, then the accepted merge's 3.
        const Heards cancelled = row.cancel ? Heards{{cancelTag, 4}} : Heards{};
        const Heards merged = row.cancel ? Heards{{cancelTag, 4}, {"new", 3}} : Heards{};
        const size_t merging = server->Log().size();
        dialog->Choose(corrected);
        platform::WorkOwners owners;
        owners.session = true;
        std::weak_ptr<RVCBCTUploadCommand> again;
        {
            const auto next = RVCBCTUploadCommand::create();
            next->webView = view->Evaluator(view);
            ASSERT_TRUE(next->begin(url, QStringLiteral("next"), owners)) << "the new start is not refused";
            queue.Async([next, url] { next->acquireToken(url, QStringLiteral("next")); });
            again = next;
        }
        Settle(500);
        EXPECT_EQ(Heard(*view, from), Heards{}) << "nothing while the merge before is held";
        ASSERT_TRUE(LogLines("GET ", merging).empty() && LogLines("POST ", merging).empty())
            << "nor asked of the service: no second merge of the upload";

        Hold(counter);
        server->Release(arrival);
        ASSERT_TRUE(WaitFor([&] { return server->Held(counter) == 1; }, 120000))
            << "the merged upload's counter deletion";
        const size_t logged = server->Log().size();
        Settle(500);
        EXPECT_EQ(Heard(*view, from), cancelled) << "nothing of the new upload while the one before is out";
        EXPECT_TRUE(LogLines("GET ", logged).empty()) << "nor asked of the service";

        server->Release(counter);
        ASSERT_TRUE(WaitFor([&] { return run.expired() && first.expired() && again.expired(); }, 120000))
            << "the upload before, its cancel and the new upload to end";
        Settle(100);
        if (row.reload) {
            EXPECT_EQ(page->Count(), told) << "the page that went hears nothing";
        }
        Heards heard = merged;
        for (int phase : {1, 2, 2, 2, 3})
            heard.emplace_back("next", phase);
        EXPECT_EQ(Heard(*view, from), heard) << "the page's last word is the new upload's";
        EXPECT_FALSE(Cbct().Object(object + ".counter")) << "the new upload's counter, deleted after its merge";
        EXPECT_EQ(Deletes(logged), std::vector<std::string>{"DELETE /oss/" + object + ".counter"})
            << "the new upload's own counter deletion";
        EXPECT_EQ(Registered(url), std::vector<std::string>{});
    }
}

// A case list loaded anew ends the page that began the upload, never its merge once
// asked, whether or not a cancel clicked there waits for it: the merge goes on to the
// service's answer. A click of the cancel on the page loaded anew joins it and hears what
// came of it: accepted, 4 and then the upload's 3, with the corrected scan at the name and
// the counter deleted by the upload; refused, 4 and the companions deleted once the merge
// has answered. So after a start clicked on the page loaded anew that went in its turn
// while it waited: the merge stays the cancel's to find. Nothing is deleted while the merge
// is held, and the page that went hears nothing. Cut by quitting (the transfers ended
// first), the merge is no answer: nothing is told or deleted, and nothing stays registered.
TEST_F(UploadTest, APageLoadedAnewLeavesTheMergeACancelWaitsForToItsAnswer)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    ASSERT_TRUE(QDir(dir.path()).mkpath("earlier"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("corrected"));
    const QString earlier = Archive("earlier/scan.zip", 100, 3);
    const QString corrected = Archive("corrected/scan.zip", 2 * kPart + 1);
    const QString earlierMd5 = *foundation::FileMd5Hex(earlier);
    const QString correctedMd5 = *foundation::FileMd5Hex(corrected);
    const std::string arrival = "/cbct/merge/arrival";
    using Heards = std::vector<std::pair<std::string, int>>;
    struct Row {
        const char* what;
        const char* caseNo;
        std::function<void(standin::Fault&)> answer; // nothing: the merge goes through
        bool accepted;
        bool cancelFirst; // a cancel clicked on the upload's page before it went
        bool startBetween = false; // upload clicked on the page loaded anew, which went in its turn
        bool quit = false; // the transfers end at quitting while the merge is held: no answer
    };
    const auto refused = [](standin::Fault& f) {
        f.replaceBody = true;
        f.body = R"({"status":400,"data":null,"msg":"分片数不符"})";
        f.contentType = "application/json";
    };
    const Row rows[] = {
        {"accepted", "MA1", [](standin::Fault&) {}, true, true},
        {"refused in its envelope", "MA2", refused, false, true},
        {"accepted, the page went before any cancel", "MA3", [](standin::Fault&) {}, true, false},
        {"refused, the page went before any cancel", "MA4", refused, false, false},
        {"accepted, a start on the page loaded anew, that page loaded anew too", "MA5", [](standin::Fault&) {}, true,
         false, true},
        {"the transfers ended at quitting, the page went before any cancel", "MA6", [](standin::Fault&) {}, false,
         false, false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        const std::string object = std::string("cbct/") + row.caseNo + "/scan.zip";
        const auto release = Releasing(arrival);
        const auto document = std::make_shared<std::atomic_bool>(false);
        std::weak_ptr<RVCBCTUploadCommand> run;
        size_t before = 0;
        UploadWithMergeHeld(url, object, earlier, corrected, row.answer, &run, &before, document);
        ASSERT_FALSE(HasFatalFailure());
        // The case list keeps its last upload's command until its next upload.
        auto kept = run.lock();
        const size_t told = page->Count();
        const size_t cancelledAt = server->Log().size();
        std::weak_ptr<RVCBCTUploadCancelCommand> first;
        if (row.cancelFirst)
            first = Cancel(url, QStringLiteral("cancel"), OnDocument(document), document);

        // The case list loads anew: the document before goes, and the upload's page with it.
        document->store(true);
        ASSERT_TRUE(WaitFor([&] { return !platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(url)); },
                            120000))
            << "the page's going to reach the upload";
        if (row.startBetween)
            kept = StartThatGoesWithItsPage(url); // it waits for the merge
        const auto anew = std::make_shared<PageRecorder>();
        const auto again = Cancel(url, QStringLiteral("again"), anew->Evaluator(anew),
                                  std::make_shared<std::atomic_bool>(false));
        Settle(300);
        EXPECT_TRUE(LogLines("DELETE ", cancelledAt).empty()) << "nothing is deleted while the merge is held";
        EXPECT_EQ(anew->Count(), 0u) << "nothing is told while the merge is held";
        EXPECT_FALSE(run.expired()) << "the merge goes on";

        if (row.quit)
            (void)RVEndNetworkTransfers(std::chrono::milliseconds(0));
        else
            server->Release(arrival);
        ASSERT_TRUE(WaitFor([&] { return first.expired() && again.expired(); }, 120000)) << "the cancels to end";
        Settle(100);
        EXPECT_EQ(Registered(url), std::vector<std::string>{}) << "every road ends the upload's work";
        kept.reset();
        ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload to end";
        EXPECT_EQ(page->Count(), told) << "the page that went hears nothing";
        const Heards came = row.quit ? Heards{} : row.accepted ? Heards{{"again", 4}, {"new", 3}} : Heards{{"again", 4}};
        EXPECT_EQ(Heard(*anew), came) << "the page loaded anew hears what came of the merge";
        const std::vector<std::string> counterOnly{"DELETE /oss/" + object + ".counter"};
        EXPECT_EQ(Deletes(cancelledAt), row.quit       ? std::vector<std::string>{}
                                        : row.accepted ? counterOnly
                                                       : Companions(object));
        const auto left = Cbct().Object(object);
        EXPECT_EQ(left ? Md5(*left) : QString(), row.accepted ? correctedMd5 : earlierMd5)
            << "the case's scan at the object's name";
        EXPECT_FALSE(QFileInfo::exists(Records()->recordPath(url))) << "the doctor's record goes";
    }
}

// The doctor's leaving (signing out, quitting) ends the exchange of the upload a cancel
// waits for, as it ends the upload's own: a part the store is taking, or the merge; and
// the merge going on after its page went, with no cancel. The cancel's deletions go with
// it and its phase is not told: the counter and the error object stay on the service, and
// the doctor's record is gone (dropped at the click), or kept when nothing cancelled it.
TEST_F(UploadTest, TheDoctorsLeavingEndsTheExchangeACancelWaitsFor)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    ASSERT_TRUE(QDir(dir.path()).mkpath("earlier"));
    const QString earlier = Archive("earlier/scan.zip", 100, 3);
    const QString file = Archive("scan.zip", 2 * kPart + 1);
    struct Row {
        const char* what;
        const char* caseNo;
        bool part; // else the merge
        std::function<void()> leave;
        bool pageGone = false; // the upload's page went, and nothing cancelled it
    };
    const auto signOut = [] { platform::WorkInFlight::EndSession(); };
    const auto quit = [] { platform::WorkInFlight::EndAll(platform::WorkEnd::Quit); };
    const Row rows[] = {
        {"a part being stored, signing out", "DL1", true, signOut},
        {"a part being stored, quitting", "DL2", true, quit},
        {"the merge, signing out", "DL3", false, signOut},
        {"the merge, quitting", "DL4", false, quit},
        {"the merge after its page went, signing out", "DL5", false, signOut, true},
        {"a part being stored after its page went, signing out", "DL6", true, signOut, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString url = AcquireUrl(row.caseNo);
        const std::string object = std::string("cbct/") + row.caseNo + "/scan.zip";
        const std::string held = row.part ? "/oss/put/2/arrival" : "/cbct/merge/arrival";
        const auto release = Releasing(held);
        std::weak_ptr<RVCBCTUploadCommand> run;
        if (row.part) {
            Hold(held);
            dialog->Choose(file);
            const auto document = std::make_shared<std::atomic_bool>(false);
            platform::WorkOwners owners;
            owners.session = true;
            owners.asker = document;
            run = Begun(url, QStringLiteral("u"), owners);
            ASSERT_TRUE(WaitFor([&] { return server->Held(held) == 1; }, 120000))
                << "part 2's body reaching the store";
            Cbct().PutObject(object + ".error", "x");
            document->store(row.pageGone);
        } else {
            size_t before = 0;
            const auto document = std::make_shared<std::atomic_bool>(false);
            UploadWithMergeHeld(url, object, earlier, file, [](standin::Fault&) {}, &run, &before, document);
            ASSERT_FALSE(HasFatalFailure());
            document->store(row.pageGone);
        }
        if (row.pageGone) {
            ASSERT_TRUE(WaitFor([&] { return !platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(url)); },
                                120000))
                << "the page's going to reach the upload";
        }
        std::weak_ptr<RVCBCTUploadCancelCommand> cancel;
        if (!row.pageGone)
            cancel = Cancel(url, QStringLiteral("cancel"), page->Evaluator(page));
        Settle(300);
        ASSERT_FALSE(run.expired()) << "the exchange goes on";
        const size_t told = page->Count();
        const size_t logged = server->Log().size();

        // The exchange ends at the leaving, before any answer: it is let go only after.
        row.leave();
        Settle(1000);
        EXPECT_TRUE(run.expired()) << "the exchange ends with the doctor's leaving";
        EXPECT_TRUE(cancel.expired()) << "and the cancel waiting for it";
        server->Release(held);
        ASSERT_TRUE(WaitFor([&] { return run.expired() && cancel.expired(); }, 120000))
            << "the exchange and its cancel to end";
        Settle(300);
        EXPECT_EQ(page->Count(), told) << "nothing is told after the doctor left";
        EXPECT_TRUE(LogLines("DELETE ", logged).empty()) << "nothing is deleted after the doctor left";
        EXPECT_TRUE(Cbct().Object(object + ".counter")) << "the counter stays on the service";
        EXPECT_TRUE(Cbct().Object(object + ".error")) << "the error object stays on the service";
        EXPECT_EQ(QFileInfo::exists(Records()->recordPath(url)), row.pageGone) << "the doctor's record";
    }
}

// A resumed upload whose merge the service refused starts over from the file within its
// start; the corrected scan is sent again under the same name, and cancelled while its
// parts go: the merge of the refused upload counts for nothing, the cancel ends the new
// run at once, deletes its companions, and the case's earlier scan stays.
TEST_F(UploadTest, AResumedUploadWhoseMergeWasRefusedIsCancelledLikeAnyOther)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    ASSERT_TRUE(QDir(dir.path()).mkpath("earlier"));
    ASSERT_TRUE(QDir(dir.path()).mkpath("corrected"));
    const QString earlier = Archive("earlier/scan.zip", 100, 3);
    const QString corrected = Archive("corrected/scan.zip", 2 * kPart + 1);
    const std::string earlierMd5 = foundation::FileMd5Hex(earlier)->toStdString();
    const QString url = AcquireUrl("RM1");
    const std::string object = "cbct/RM1/scan.zip";
    dialog->Choose(earlier);
    size_t before = page->Count();
    Upload(url, QStringLiteral("earlier"));
    ASSERT_TRUE(WaitForPhase(3, before));
    // A record of the corrected scan whose every part went up, kept when its merge's reply
    // never came: the next start merges it, and the service refuses (it forgot the upload).
    standin::Fault lost;
    lost.status = 503;
    lost.times = 1;
    server->SetFault("/cbct/merge/arrival", lost);
    dialog->Choose(corrected);
    before = page->Count();
    Upload(url, QStringLiteral("first"));
    ASSERT_TRUE(WaitForPhase(-2, before));
    auto record = Records()->fileWithAcquireAccessUrl(url);
    ASSERT_TRUE(record && record->uploadCompleted()) << "the complete record kept";
    record->uploadId = QStringLiteral("upload-forgotten");
    ASSERT_TRUE(Records()->updateFile(record, url));

    const auto release = Releasing("/oss/put/2");
    Hold("/cbct/partUrl"); // part 1's address, once the refused upload starts over
    dialog->Choose(corrected);
    platform::WorkOwners owners;
    owners.session = true;
    before = page->Count();
    const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("resumed"), owners);
    ASSERT_TRUE(WaitFor([&] { return server->Held("/cbct/partUrl") == 1; }, 120000))
        << "the new upload's first part address reaching the service";
    EXPECT_EQ(LogLines("POST /rvmds/cbct/merge").size(), 3u) << "the recorded upload's merge was asked and refused";
    Cbct().PutObject(object + ".error", "x");
    const size_t cancelledAt = server->Log().size();
    auto cancel = RVCBCTUploadCancelCommand::create();
    cancel->webView = page->Evaluator(page);
    cancel->acquireToken(url, QStringLiteral("cancel"), QStringLiteral("scan.zip"));
    ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
    server->Release("/cbct/partUrl");
    ASSERT_TRUE(WaitForTag("cancel", before)) << "the cancel's phase";
    EXPECT_EQ(page->Phases().back(), 4);
    EXPECT_EQ(Deletes(cancelledAt), Companions(object));
    const auto left = Cbct().Object(object);
    EXPECT_EQ(left ? Md5(*left).toStdString() : "none", earlierMd5) << "the earlier scan stays";
}

// A message to the page checks the page's asker itself: once the page that asked has
// gone, the upload's progress does not reach the page, also in the while before the
// registry has looked at the asker and ended the upload (the event loop here runs no
// timer until the part after has been asked for).
TEST_F(UploadTest, AMessageAfterItsPageWentIsNotSent)
{
    const long long start = RVWholeExchangeStartMs().exchange(3600000);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    const QString url = AcquireUrl("G1");
    standin::Fault held;
    ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
    held.times = 1;
    server->SetFault("/oss/put/2", held);
    server->SetFault("/oss/put/3", held);
    const auto release = qScopeGuard([&] {
        for (const char* path : {"/oss/put/2", "/oss/put/3"})
            if (server->Held(path) > 0)
                server->Release(path);
    });
    dialog->Choose(Archive("scan.zip", 2 * kPart + 1));
    auto asker = std::make_shared<std::atomic_bool>(false);
    platform::WorkOwners owners;
    owners.asker = asker;
    owners.session = true;
    const std::weak_ptr<RVCBCTUploadCommand> run = Begun(url, QStringLiteral("g"), owners);
    ASSERT_TRUE(WaitFor([&] { return server->Held("/oss/put/2") == 1; }, 120000));
    EXPECT_EQ(page->Phases(), (std::vector<int>{1, 2}));

    // The page goes; part 2 is answered and its progress hops to the GUI thread, which
    // runs posted calls only until part 3 is on its way.
    asker->store(true);
    server->Release("/oss/put/2");
    QElapsedTimer guard;
    guard.start();
    while (server->Held("/oss/put/3") == 0 && guard.elapsed() < 120000) {
        QCoreApplication::sendPostedEvents();
        QThread::yieldCurrentThread();
    }
    ASSERT_EQ(server->Held("/oss/put/3"), 1) << "part 3 reaching the service";
    EXPECT_EQ(page->Phases(), (std::vector<int>{1, 2})) << "nothing after the page went";
    // Part 3's whole body went: the registry ends the upload, and that part goes on to its answer.
    ASSERT_TRUE(WaitFor([&] { return !platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(url)); },
                        120000))
        << "the registry ends the upload";
    server->Release("/oss/put/3");
    ASSERT_TRUE(WaitFor([&] { return run.expired(); }, 120000)) << "the upload's run to end";
    EXPECT_EQ(page->Phases(), (std::vector<int>{1, 2}));
}

// The page's address and the addresses its replies name reach only the service's
// hosts: the same stand-in under the name "localhost" hears nothing, and the command
// fails as it fails for a bad address.
TEST_F(UploadTest, AddressesOffTheServiceHostsAreRefused)
{
    const auto elsewhere = [&](QString url) { return url.replace("127.0.0.1", "localhost"); };
    httplib::Client client("127.0.0.1", server->Port());
    ASSERT_TRUE(client.Get("/rvmds/cbct/acquireAccess?caseNo=H1&fileName=scan.zip"));
    for (const char* suffix : {"", ".counter", ".error"})
        Cbct().PutObject(std::string("cbct/H1/scan.zip") + suffix, "x");

    // The page names another host: nothing is asked, and the cancel failed (-3).
    auto cancel = RVCBCTUploadCancelCommand::create();
    cancel->webView = page->Evaluator(page);
    const size_t asked = LogLines("GET /rvmds/cbct/acquireAccess").size();
    Recorded(elsewhere(AcquireUrl("H1")), "cbct/H1/scan.zip");
    cancel->acquireToken(elsewhere(AcquireUrl("H1")), QStringLiteral("c"), "scan.zip");
    ASSERT_TRUE(WaitFor([&] { return page->Count() == 1; }));
    EXPECT_EQ(LogLines("GET /rvmds/cbct/acquireAccess").size(), asked);
    EXPECT_EQ(page->Phases().back(), -3);

    // The reply names another host for one DELETE: that one is refused (-3), the other
    // (of the recorded upload's companions), on the service's host, goes.
    auto reply = client.Get("/rvmds/cbct/acquireAccess?caseNo=H1");
    ASSERT_TRUE(reply);
    QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
    QJsonObject data = body.value("data").toObject();
    data["signedUrlDeleteCounter"] = elsewhere(data.value("signedUrlDeleteCounter").toString());
    body["data"] = data;
    standin::Fault hostile;
    hostile.replaceBody = true;
    hostile.contentType = "application/json";
    hostile.body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    hostile.times = 1;
    server->SetFault("/cbct/acquireAccess", hostile);
    auto second = RVCBCTUploadCancelCommand::create();
    second->webView = page->Evaluator(page);
    Recorded(AcquireUrl("H1"), "cbct/H1/scan.zip");
    second->acquireToken(AcquireUrl("H1"), QStringLiteral("c"), "scan.zip");
    ASSERT_TRUE(WaitFor([&] { return page->Count() == 2; }));
    EXPECT_EQ(page->Phases().back(), -3);
    EXPECT_TRUE(Cbct().Object("cbct/H1/scan.zip"));
    EXPECT_TRUE(Cbct().Object("cbct/H1/scan.zip.counter"));
    EXPECT_FALSE(Cbct().Object("cbct/H1/scan.zip.error"));
    EXPECT_EQ(LogLines("DELETE ").size(), 1u);

    // An upload whose reply sends the upload id elsewhere: -2, no part sent.
    reply = client.Get("/rvmds/cbct/acquireAccess?caseNo=H2&fileName=scan.zip");
    ASSERT_TRUE(reply);
    body = QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
    data = body.value("data").toObject();
    data["initUploadIdUrl"] = elsewhere(data.value("initUploadIdUrl").toString());
    body["data"] = data;
    hostile.body = QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString();
    server->SetFault("/cbct/acquireAccess", hostile);
    const size_t before = page->Count();
    dialog->Choose(Archive("scan.zip", 100));
    Upload(AcquireUrl("H2"));
    ASSERT_TRUE(WaitForPhase(-2, before));
    EXPECT_TRUE(LogLines("GET /rvmds/cbct/initUploadId").empty());
    EXPECT_TRUE(PutParts().empty());
}

} // namespace

namespace {

// The contour deletion's store: objects "BUCKET/KEY" of a case, and a client of it.
class ContourTest : public UploadTest {
protected:
    RVOSSClient Client(const std::string& authorization)
    {
        RVOSSClient client;
        client.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/oss").arg(server->Port()));
        client.headers = {{"Authorization", QByteArray::fromStdString(authorization)}};
        return client;
    }
    // Run where it may block, as callers must.
    bool Delete(const RVOSSClient& client, const QString& localPath)
    {
        std::atomic_int result{-1};
        RVRunOnNetworkThread([&] {
            result = RVCBCTUploadCommand::deleteContourWithClient(client, QStringLiteral("RV1"), QStringLiteral("cbct-bucket"),
                                                                  localPath);
        });
        EXPECT_TRUE(WaitFor([&] { return result >= 0; }));
        RVWaitForNetworkThreads();
        return result == 1;
    }
};

TEST_F(ContourTest, OneQuietMultiObjectDeleteOfTheContourAndErrorObjects)
{
    const std::string good = standin::CbctService::MultiDeleteAuthorization("cbct-bucket");
    standin::Fault keyError;
    keyError.status = 200;
    keyError.replaceBody = true;
    keyError.body = "<DeleteResult><Error><Key>RV1/scan.zip.error</Key><Code>AccessDenied</Code></Error></DeleteResult>";
    keyError.contentType = "application/xml";
    keyError.times = 1;
    standin::Fault cut;
    cut.cut = true;
    cut.status = 200;
    cut.times = 1;
    struct Row {
        const char* name;
        std::string authorization;
        QString localPath;
        const standin::Fault* fault;
        bool deleted;
    } rows[] = {
        {"the control", good, "/home/doc/scans/scan.zip", nullptr, true},
        {"a name with XML's own characters", good, "/home/doc/a&<b>'.zip", nullptr, true},
        {"a refused signature", "OSS standin:forged", "/home/doc/scans/scan.zip", nullptr, false},
        {"the store could not delete a key", good, "/home/doc/scans/scan.zip", &keyError, false},
        {"the reply cut off", good, "/home/doc/scans/scan.zip", &cut, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        server->Reset();
        const std::string base = "cbct-bucket/RV1/" + QFileInfo(row.localPath).fileName().toStdString();
        for (const std::string& path : {base + ".contour", base + ".error", base, std::string("cbct-bucket/RV1/other.contour"),
                                        "other-bucket/RV1/" + QFileInfo(row.localPath).fileName().toStdString() + ".contour"})
            Cbct().PutObject(path, "x");
        if (row.fault)
            server->SetFault("/oss/deletemulti/cbct-bucket", *row.fault);
        const bool ok = Delete(Client(row.authorization), row.localPath);
        EXPECT_EQ(LogLines("POST /oss/cbct-bucket?delete").size(), 1u) << "one request";
        const bool accepted = row.authorization == good;
        EXPECT_EQ(ok, row.deleted);
        EXPECT_EQ(bool(Cbct().Object(base + ".contour")), !accepted);
        EXPECT_EQ(bool(Cbct().Object(base + ".error")), !accepted);
        EXPECT_TRUE(Cbct().Object(base)) << "the upload itself stays";
        EXPECT_TRUE(Cbct().Object("cbct-bucket/RV1/other.contour"));
        if (accepted) {
            const std::string name = QFileInfo(row.localPath).fileName().toStdString();
            EXPECT_EQ(Cbct().MultiDeletes(),
                      std::vector<std::string>{"cbct-bucket quiet RV1/" + name + ".contour RV1/" + name + ".error"});
        } else {
            EXPECT_TRUE(Cbct().MultiDeletes().empty());
        }
    }

    // Nothing answers at the address: false.
    RVOSSClient nowhere = Client(good);
    nowhere.endpoint = QUrl(QStringLiteral("http://127.0.0.1:1/oss"));
    EXPECT_FALSE(Delete(nowhere, "/home/doc/scans/scan.zip"));
}

} // namespace
