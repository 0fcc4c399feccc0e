// SPDX-License-Identifier: GPL-3.0-or-later
// The CBCT upload as the portal page drives it, against the stand-in with the PUT of
// part 2 held at the service: the page's cancel, a second start of the same upload,
// and whatever owns the upload going (the session, the case list, the page's document,
// the program) while that part is out. Each case list is one of its own.
#include "WebFixtures.h"

#include "app/caselist/PageText.h"
#include "app/platform/DoctorNotices.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/upload/RVCBCTUploadCommand.h"
#include "app/service/upload/RVOSSFile.h"
#include "testing/ZipBytes.h"
#include "tools/rivela-standin/StandinCbct.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QWebEnginePage>

#include <algorithm>
#include <functional>
#include <vector>

using namespace caselisttest;

namespace {

constexpr qint64 kPart = 5242880;
const char kHeldPart[] = "/oss/put/2";
// Guards against a hang only: an upload of three parts under the sanitizers.
constexpr int kGuardMs = 180000;

// The doctors at the screen, as the login service names them.
const QString kDoctor = platform::DoctorOf(QStringLiteral("1001"), QStringLiteral("udc.test"));
const QString kOtherDoctor = platform::DoctorOf(QStringLiteral("1002"), QStringLiteral("udc.test"));

// A doctor is signed in while it lives; nobody afterwards.
struct SignedIn {
    explicit SignedIn(const QString& doctor) { platform::DoctorSignedIn(doctor); }
    ~SignedIn() { platform::ResetDoctorNoticesForTests(); }
    SignedIn(const SignedIn&) = delete;
    SignedIn& operator=(const SignedIn&) = delete;
};

// An archive of three parts (the last of one byte) that holds a DICOM entry.
QString Scan(const World& world, const QString& name)
{
    const std::string tail = testing_zip::StoredZip({{"scan/IM0001.dcm", "DICM"}});
    const std::string bytes = testing_zip::Noise(size_t(2 * kPart + 1) - tail.size()) + tail;
    const QString path = world.root.filePath(name);
    EXPECT_TRUE(WriteBytes(path, QByteArray::fromStdString(bytes)));
    return path;
}

QString Access(const World& world, const char* caseNo)
{
    return QString::fromStdString(world.server->Cbct().AcquireAccessUrl(caseNo));
}

// The service holds its next answer to the path until the path is released.
void HoldOnce(const World& world, const std::string& path)
{
    standin::Fault held;
    ASSERT_TRUE(standin::MakeFault("held", 0, 0, "", "", &held));
    held.times = 1;
    world.server->SetFault(path, held);
}

void HoldPartTwo(const World& world)
{
    HoldOnce(world, kHeldPart);
}

bool PartTwoHeld(const World& world)
{
    return qtwait::WaitFor([&] { return world.server->Held(kHeldPart) == 1; }, kGuardMs);
}

void MainCommand(const CaseList& list, const QString& name, const QString& value)
{
    ASSERT_TRUE(RunScript(list.controller->page(),
                          QStringLiteral("mainCommand('/rivela/%1', %2)").arg(name, value)))
        << name.toStdString();
}

void Upload(const CaseList& list, const QString& access, const QString& tag)
{
    MainCommand(list, QStringLiteral("CBCTUploadUpload"),
                QStringLiteral("{AcquireAccessUrl: %1, Tag: %2}")
                    .arg(pagetext::ScriptLiteral(access), pagetext::ScriptLiteral(tag)));
}

void Cancel(const CaseList& list, const QString& access, const QString& tag)
{
    MainCommand(list, QStringLiteral("CBCTUploadCancel"),
                QStringLiteral("{AcquireAccessUrl: %1, Tag: %2, FileName: ''}")
                    .arg(pagetext::ScriptLiteral(access), pagetext::ScriptLiteral(tag)));
}

// The "data" of each "CBCTUploadCallback" the page's document heard with the tag, in order.
std::vector<QJsonObject> Heard(const CaseList& list, const QString& tag)
{
    const auto answer = RunScript(
        list.controller->page(),
        QStringLiteral("JSON.stringify(window.rivelaCalls.filter(function(c){return c.name==='CBCTUploadCallback';})"
                       ".map(function(c){return c.args[0];}))"));
    EXPECT_TRUE(answer) << "the page answers";
    std::vector<QJsonObject> out;
    for (const QJsonValue& call : QJsonDocument::fromJson(answer.value_or(QVariant()).toString().toUtf8()).array())
        if (call.toObject().value(u"Tag").toString() == tag)
            out.push_back(call.toObject().value(u"data").toObject());
    return out;
}

std::vector<int> Phases(const CaseList& list, const QString& tag)
{
    std::vector<int> out;
    for (const QJsonObject& data : Heard(list, tag))
        out.push_back(data.value(u"uploadPhase").toInt(-99));
    return out;
}

// "completeCount" of the progress messages.
std::vector<int> Progress(const CaseList& list, const QString& tag)
{
    std::vector<int> out;
    for (const QJsonObject& data : Heard(list, tag))
        if (data.value(u"uploadPhase").toInt() == 2)
            out.push_back(data.value(u"uploadData").toObject().value(u"completeCount").toInt());
    return out;
}

bool Hears(const CaseList& list, const QString& tag, int phase)
{
    return qtwait::WaitFor(
        [&] {
            const auto phases = Phases(list, tag);
            return !phases.empty() && phases.back() == phase;
        },
        kGuardMs);
}

int Merges(const World& world, const char* caseNo)
{
    int n = 0;
    for (const std::string& line : world.server->Log())
        n += line.rfind("POST /rvmds/cbct/merge", 0) == 0 && line.find(caseNo) != std::string::npos;
    return n;
}

std::shared_ptr<RVOSSFile> RecordOf(const QString& access, const QString& doctor = kDoctor)
{
    const auto store = RVOSSFileHelper::create(doctor);
    return store ? store->fileWithAcquireAccessUrl(access) : nullptr;
}

std::vector<std::string> Deletes(const World& world, size_t from)
{
    std::vector<std::string> out;
    const auto log = world.server->Log();
    for (size_t i = from; i < log.size(); ++i)
        if (log[i].rfind("DELETE ", 0) == 0)
            out.push_back(log[i]);
    return out;
}

// The page's messages are taken in order: once a later command has been answered, every
// command before it has been taken.
bool EarlierCommandsTaken(const CaseList& list, const World& world)
{
    const size_t told = Phases(list, "probe").size();
    Cancel(list, Access(world, "CT-PROBE"), "probe");
    return qtwait::WaitFor([&] { return Phases(list, "probe").size() > told; }, kGuardMs);
}

void Reload(CaseList& list, const World& world)
{
    bool loaded = false;
    QObject waiting; // the connection ends with this function
    QObject::connect(list.controller->page(), &QWebEnginePage::loadFinished, &waiting, [&](bool) { loaded = true; });
    list.controller->setWebUrl(QUrl(world.Domain()));
    ASSERT_TRUE(qtwait::WaitFor([&] { return loaded; })) << "the page loading anew";
}

} // namespace

// The page's cancel ends the running upload of its case first: no part follows, its
// record goes and the page hears the cancel's phase and nothing more of the upload. The
// part whose body reached the store whole is left to its answer, the companions deleted
// after it, whether the cancel is clicked on the upload's page or on the list loaded anew
// since (the part outlives its page as a merge once asked does), also after an upload
// clicked on a page between, which waited and went with its page; started again, the
// upload asks for the file and sends it whole.
TEST(CbctUploadWeb, TheCancelEndsTheRunningUploadBeforeItsDeletions)
{
    World world;
    const SignedIn doctor(kDoctor);
    CaseList list;
    Open(list, world);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const QString scan = Scan(world, "scan.zip");
    struct Row {
        const char* caseNo;
        bool reload; // the list loads anew while part 2 is out, and the cancel is clicked there
        bool between = false; // upload clicked on the page between, which loads anew in its turn
    };
    for (const Row row : {Row{"CT-CANCEL", false}, Row{"CT-RELOAD", true}, Row{"CT-BETWEEN", true, true}}) {
        SCOPED_TRACE(row.caseNo);
        const QString access = Access(world, row.caseNo);
        const std::string counter = std::string("cbct/") + row.caseNo + "/scan.zip.counter";
        const qsizetype asked = world.requests.size();
        world.panelAnswers << QStringList{scan};
        HoldPartTwo(world);
        Upload(list, access, "first");
        ASSERT_TRUE(PartTwoHeld(world)) << "part 2 reaching the service";
        if (row.reload) {
            Reload(list, world);
            ASSERT_FALSE(testing::Test::HasFatalFailure());
            ASSERT_TRUE(qtwait::WaitFor(
                [&] { return !platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(access)); }, kGuardMs))
                << "the page's going to reach the upload";
        }
        if (row.between) {
            // The start waits for part 2, telling nothing, and goes with its page.
            Upload(list, access, "between");
            ASSERT_TRUE(qtwait::WaitFor(
                [&] { return platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(access)); }, kGuardMs))
                << "the start taken";
            Reload(list, world);
            ASSERT_FALSE(testing::Test::HasFatalFailure());
            ASSERT_TRUE(qtwait::WaitFor(
                [&] { return !platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(access)); }, kGuardMs))
                << "the page's going to reach the start";
            // Nothing marks the stopped start's last look: a pause, so that a start that
            // took the run's place would have taken it before the cancel looks.
            qtwait::Settle(300);
        }

        const size_t logged = world.server->Log().size();
        Cancel(list, access, "cancel");
        // Part 2's body reached the store whole: the cancel leaves it to its answer and
        // deletes the upload's companions after it, so no part is stored after them.
        ASSERT_TRUE(qtwait::WaitFor(
            [&] { return platform::WorkInFlight::Running({RVCBCTUploadCancelCommand::kWorkKind, access, {}}); },
            kGuardMs))
            << "the cancel taken";
        qtwait::Settle(300); // a word or a deletion too early would come in this while
        EXPECT_TRUE(Phases(list, "cancel").empty()) << "nothing is told while part 2 is out";
        EXPECT_TRUE(Deletes(world, logged).empty()) << "nothing is deleted while part 2 is out";
        EXPECT_FALSE(RecordOf(access)) << "the cancelled upload's record is gone";
        world.server->Release(kHeldPart);
        ASSERT_TRUE(qtwait::WaitFor([&] { return !Phases(list, "cancel").empty(); }, kGuardMs))
            << "the cancel's phase";
        EXPECT_EQ(Phases(list, "cancel"), std::vector<int>{4});
        EXPECT_EQ(Deletes(world, logged).size(), 2u) << "the counter and the error object";
        ASSERT_TRUE(qtwait::WaitFor(
            [&] {
                return !platform::WorkInFlight::Running({RVCBCTUploadCancelCommand::kWorkKind, access, {}}) &&
                       !platform::WorkInFlight::Running({RVCBCTUploadCommand::kMergeKind, access, {}});
            },
            kGuardMs))
            << "the cancel and the part it held to end";
        qtwait::Settle(300); // a part stored late would come in this while
        EXPECT_FALSE(world.server->Cbct().Object(counter)) << "no part of the cancelled upload is stored after";

        world.panelAnswers << QStringList{scan};
        Upload(list, access, "again");
        ASSERT_TRUE(Hears(list, "again", 3)) << "the upload started again to end";
        EXPECT_EQ(Phases(list, "first"), row.reload ? std::vector<int>{} : (std::vector<int>{1, 2}));
        EXPECT_EQ(Phases(list, "again"), (std::vector<int>{1, 2, 2, 2, 3}));
        EXPECT_EQ(Progress(list, "again"), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(world.requests.size(), asked + 2) << "the file is asked for again";
        EXPECT_EQ(Merges(world, row.caseNo), 1);
        EXPECT_EQ(Phases(list, "cancel"), std::vector<int>{4});
        // The next row's page hears its own tags only.
        Reload(list, world);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
    }
}

// Every load of the case list ends the page before it, and with it the phase of a cancel
// clicked there. A click from the page loaded anew, while that cancel's deletions are
// out, leaves them alone and hears their end on its own page; nothing is deleted twice.
TEST(CbctUploadWeb, AClickFromThePageLoadedAnewHearsTheFirstCancelsEnd)
{
    World world;
    const SignedIn doctor(kDoctor);
    CaseList list;
    Open(list, world);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const QString access = Access(world, "CT-ANEW");
    const std::string counter = "/oss/delete/cbct/CT-ANEW/scan.zip.counter";
    world.panelAnswers << QStringList{Scan(world, "scan.zip")};
    HoldPartTwo(world);
    Upload(list, access, "first");
    ASSERT_TRUE(PartTwoHeld(world)) << "part 2 reaching the service";

    const size_t logged = world.server->Log().size();
    ASSERT_NO_FATAL_FAILURE(HoldOnce(world, counter));
    Cancel(list, access, "cancel");
    world.server->Release(kHeldPart);
    ASSERT_TRUE(qtwait::WaitFor([&] { return world.server->Held(counter) == 1; }, kGuardMs))
        << "the first cancel's deletion held";

    Reload(list, world);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    Cancel(list, access, "again");
    ASSERT_TRUE(EarlierCommandsTaken(list, world)) << "the second cancel taken";
    qtwait::Settle(300); // a word told late would come in this while
    EXPECT_TRUE(Phases(list, "again").empty()) << "nothing is told while the first cancel's deletion is out";

    world.server->Release(counter);
    ASSERT_TRUE(qtwait::WaitFor([&] { return !Phases(list, "again").empty(); }, kGuardMs))
        << "the page loaded anew hears the first cancel's end";
    qtwait::Settle(200); // a second word would come in this while
    EXPECT_EQ(Phases(list, "again"), std::vector<int>{4});
    EXPECT_TRUE(Phases(list, "cancel").empty()) << "the first page's phase is not told to the new one";
    auto deletes = Deletes(world, logged);
    std::sort(deletes.begin(), deletes.end());
    EXPECT_EQ(deletes.size(), 2u) << "the counter and the error object";
    EXPECT_EQ(std::unique(deletes.begin(), deletes.end()), deletes.end()) << "each deleted once";
    EXPECT_FALSE(world.server->Cbct().Object("cbct/CT-ANEW/scan.zip.counter"));
    EXPECT_FALSE(RecordOf(access));
}

// A case list loaded anew leaves the upload's merge once asked to its answer, whether or
// not a cancel clicked there waits for it: the merge is held at the service, the list
// loaded anew (the cancel clicked before it, or not) and the cancel clicked on the new
// page. Nothing is deleted while the merge is held; let through as accepted, the new page
// hears the cancel's 4 and then the upload's 3, the case holds the new scan, and the
// cancel deletes nothing.
TEST(CbctUploadWeb, APageLoadedAnewLeavesTheMergeACancelWaitsForToItsAnswer)
{
    World world;
    const SignedIn doctor(kDoctor);
    CaseList list;
    Open(list, world);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const char merge[] = "/cbct/merge/arrival";
    struct Row {
        const char* caseNo;
        bool cancelFirst; // the cancel clicked on the upload's page before the list loads anew
    };
    for (const Row row : {Row{"CT-MERGE", true}, Row{"CT-REMERGE", false}}) {
        SCOPED_TRACE(row.caseNo);
        const QString access = Access(world, row.caseNo);
        const std::string object = std::string("cbct/") + row.caseNo + "/scan.zip";
        world.panelAnswers << QStringList{Scan(world, "scan.zip")};
        ASSERT_NO_FATAL_FAILURE(HoldOnce(world, merge));
        Upload(list, access, "first");
        ASSERT_TRUE(qtwait::WaitFor([&] { return world.server->Held(merge) == 1; }, kGuardMs)) << "the merge held";
        world.server->Cbct().PutObject(object + ".error", "x");

        const size_t logged = world.server->Log().size();
        if (row.cancelFirst)
            Cancel(list, access, "cancel");
        Reload(list, world);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        Cancel(list, access, "again");
        ASSERT_TRUE(EarlierCommandsTaken(list, world)) << "the cancel taken";
        qtwait::Settle(300); // a deletion or a word too early would come in this while
        EXPECT_TRUE(Deletes(world, logged).empty()) << "nothing is deleted while the merge is held";
        EXPECT_TRUE(Phases(list, "again").empty()) << "nothing is told while the merge is held";

        world.server->Release(merge);
        ASSERT_TRUE(qtwait::WaitFor(
            [&] {
                return !platform::WorkInFlight::Running({RVCBCTUploadCancelCommand::kWorkKind, access, {}}) &&
                       !platform::WorkInFlight::Running(RVCBCTUploadCommand::WorkKeyOf(access));
            },
            kGuardMs))
            << "the cancel and the upload to end";
        const auto heard = [&] {
            std::vector<std::pair<std::string, int>> out;
            for (const char* tag : {"cancel", "again", "first"})
                for (int phase : Phases(list, tag))
                    out.emplace_back(tag, phase);
            return out;
        };
        EXPECT_TRUE(qtwait::WaitFor([&] { return heard().size() >= 2; }, kGuardMs)) << "the page's two words";
        qtwait::Settle(300); // a word more would come in this while
        EXPECT_EQ(heard(), (std::vector<std::pair<std::string, int>>{{"again", 4}, {"first", 3}}))
            << "the page loaded anew hears what came of the merge";
        EXPECT_EQ(Deletes(world, logged).size(), 1u) << "the upload's counter, deleted by the upload";
        EXPECT_EQ(Merges(world, row.caseNo), 1);
        EXPECT_TRUE(world.server->Cbct().Object(object)) << "the new scan";
        EXPECT_FALSE(world.server->Cbct().Object(object + ".counter"));
        EXPECT_TRUE(world.server->Cbct().Object(object + ".error")) << "accepted: nothing is left to cancel";
        EXPECT_FALSE(RecordOf(access));
    }
}

// A second start of the upload that is out is refused and tells the page nothing: a
// page that tags its uploads by case hears the first upload's phases alone, which goes
// on to its end on its own record.
TEST(CbctUploadWeb, ASecondStartOfTheSameUploadTellsThePageNothing)
{
    World world;
    const SignedIn doctor(kDoctor);
    CaseList list;
    Open(list, world);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const QString access = Access(world, "CT-TWICE");
    world.panelAnswers << QStringList{Scan(world, "scan.zip")};
    HoldPartTwo(world);
    Upload(list, access, "CT-TWICE");
    ASSERT_TRUE(PartTwoHeld(world)) << "part 2 reaching the service";

    Upload(list, access, "CT-TWICE");
    ASSERT_TRUE(EarlierCommandsTaken(list, world)) << "the second start taken and refused";
    world.server->Release(kHeldPart);
    ASSERT_TRUE(Hears(list, "CT-TWICE", 3)) << "the first upload to end";
    EXPECT_EQ(Phases(list, "CT-TWICE"), (std::vector<int>{1, 2, 2, 2, 3}));
    EXPECT_EQ(Merges(world, "CT-TWICE"), 1);
    EXPECT_EQ(world.requests.size(), 1);
    EXPECT_FALSE(RecordOf(access)) << "merged: no record is left";
}

// The upload belongs to the session, the case list and the document that started it,
// and to the program: each one's end ends it while its part 2 is out. The held part
// let go then leads nowhere (no merge, nothing more to a page), and the record stays as
// the last whole part left it: the next start resumes it without asking for the file.
TEST(CbctUploadWeb, TheUploadEndsWithWhatOwnsItAndItsRecordStays)
{
    World world;
    const SignedIn doctor(kDoctor);
    const QString scan = Scan(world, "scan.zip");
    struct Row {
        const char* what;
        const char* caseNo;
        std::function<void(CaseList&)> end;
    };
    const Row rows[] = {
        {"signing out", "CT-SIGNOUT", [](CaseList&) { platform::WorkInFlight::EndSession(); }},
        {"the case list goes", "CT-LIST",
         [](CaseList& list) {
             list.controller.reset();
             list.window.reset();
         }},
        {"the page loads anew", "CT-PAGE", [&](CaseList& list) { Reload(list, world); }},
        {"quitting", "CT-QUIT", [](CaseList&) { platform::WorkInFlight::EndAll(platform::WorkEnd::Quit); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        CaseList list;
        Open(list, world);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const QString access = Access(world, row.caseNo);
        world.panelAnswers << QStringList{scan};
        HoldPartTwo(world);
        const qsizetype asked = world.requests.size();
        Upload(list, access, "first");
        ASSERT_TRUE(PartTwoHeld(world)) << "part 2 reaching the service";

        row.end(list);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        world.server->Release(kHeldPart);
        const auto record = RecordOf(access);
        ASSERT_TRUE(record) << "the record stays";
        EXPECT_EQ(record->offset, 2u);

        CaseList next;
        Open(next, world);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        Upload(next, access, "resumed");
        ASSERT_TRUE(Hears(next, "resumed", 3)) << "the resumed upload to end";
        EXPECT_EQ(Phases(next, "resumed"), (std::vector<int>{1, 2, 2, 2, 3}));
        EXPECT_EQ(Progress(next, "resumed"), (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(world.requests.size(), asked + 1) << "resumed without the file dialog";
        EXPECT_EQ(Merges(world, row.caseNo), 1);
        EXPECT_TRUE(Phases(next, "first").empty());
        if (list.controller) {
            const auto first = Phases(list, "first");
            // A document loaded anew heard nothing of the upload; the one that stayed, its start.
            EXPECT_EQ(first, row.caseNo == std::string("CT-PAGE") ? std::vector<int>{} : (std::vector<int>{1, 2}));
        }
    }
}

// A cancel after the upload has ended, as the page offers it, deletes nothing and tells
// the page 4: the service would name the case's earlier scan after a check that failed,
// and the scan just merged after a merge, and both stay.
TEST(CbctUploadWeb, ACancelAfterTheUploadEndedDeletesNothing)
{
    World world;
    const SignedIn doctor(kDoctor);
    const QString old = world.root.filePath("old.zip");
    ASSERT_TRUE(WriteBytes(old, QByteArray::fromStdString(testing_zip::StoredZip({{"scan/IM0001.dcm", "DICM"}}))));
    const QString noDicom = world.root.filePath("notes.zip");
    ASSERT_TRUE(WriteBytes(noDicom, QByteArray::fromStdString(testing_zip::StoredZip({{"notes.txt", "x"}}))));
    const QString scan = Scan(world, "new.zip");
    struct Row {
        const char* what;
        const char* caseNo;
        QString chosen;
        int phase; // the upload's last
    };
    const Row rows[] = {
        {"a check that failed", "CT-CHECKED", noDicom, -1},
        {"a merge", "CT-MERGED", scan, 3},
    };
    CaseList list;
    Open(list, world);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const QString access = Access(world, row.caseNo);
        const std::string objects = std::string("cbct/") + row.caseNo + "/";
        world.panelAnswers << QStringList{old};
        Upload(list, access, QStringLiteral("old-") + row.caseNo);
        ASSERT_TRUE(Hears(list, QStringLiteral("old-") + row.caseNo, 3)) << "the earlier scan merged";

        world.panelAnswers << QStringList{row.chosen};
        Upload(list, access, QStringLiteral("new-") + row.caseNo);
        ASSERT_TRUE(Hears(list, QStringLiteral("new-") + row.caseNo, row.phase)) << "the upload's end";
        const size_t logged = world.server->Log().size();
        Cancel(list, access, QStringLiteral("cancel-") + row.caseNo);
        ASSERT_TRUE(qtwait::WaitFor([&] { return !Phases(list, QStringLiteral("cancel-") + row.caseNo).empty(); }, kGuardMs))
            << "the cancel's phase";
        EXPECT_EQ(Phases(list, QStringLiteral("cancel-") + row.caseNo), std::vector<int>{4});
        EXPECT_TRUE(Deletes(world, logged).empty());
        EXPECT_TRUE(world.server->Cbct().Object(objects + "old.zip"));
        EXPECT_EQ(bool(world.server->Cbct().Object(objects + "new.zip")), row.phase == 3);
    }
}

// A record is the doctor's who started the upload. Doctor A's upload, ended by signing
// out while its part 2 is out, keeps A's record; doctor B, signed in next on the same
// computer, starts the same case's upload and is asked for the file, which goes whole;
// B's cancel finds nothing of B's own. A's record stays through it all, and A, signed
// in again, resumes A's own upload without the dialog.
TEST(CbctUploadWeb, AnotherDoctorsStartAsksForTheFile)
{
    World world;
    const QString access = Access(world, "CT-DOCTORS");
    const QString scanA = Scan(world, "a.zip");
    const QString scanB = Scan(world, "b.zip");
    {
        const SignedIn doctor(kDoctor);
        CaseList list;
        Open(list, world);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        world.panelAnswers << QStringList{scanA};
        HoldPartTwo(world);
        Upload(list, access, "a");
        ASSERT_TRUE(PartTwoHeld(world)) << "part 2 reaching the service";
        platform::WorkInFlight::EndSession();
        platform::DoctorSignedOut();
        world.server->Release(kHeldPart);
    }
    const auto recordA = RecordOf(access, kDoctor);
    ASSERT_TRUE(recordA) << "A's record stays";
    EXPECT_EQ(recordA->offset, 2u);

    {
        const SignedIn doctor(kOtherDoctor);
        CaseList list;
        Open(list, world);
        ASSERT_FALSE(testing::Test::HasFatalFailure());
        const qsizetype asked = world.requests.size();
        world.panelAnswers << QStringList{scanB};
        Upload(list, access, "b");
        ASSERT_TRUE(Hears(list, "b", 3)) << "B's upload to end";
        EXPECT_EQ(world.requests.size(), asked + 1) << "B is asked for the file";
        EXPECT_EQ(Progress(list, "b"), (std::vector<int>{1, 2, 3}));
        EXPECT_TRUE(world.server->Cbct().Object("cbct/CT-DOCTORS/b.zip"));
        EXPECT_FALSE(world.server->Cbct().Object("cbct/CT-DOCTORS/a.zip"));

        const size_t logged = world.server->Log().size();
        Cancel(list, access, "cancel-b");
        ASSERT_TRUE(qtwait::WaitFor([&] { return !Phases(list, "cancel-b").empty(); }, kGuardMs)) << "the cancel's phase";
        EXPECT_EQ(Phases(list, "cancel-b"), std::vector<int>{4});
        EXPECT_TRUE(Deletes(world, logged).empty());
        const auto kept = RecordOf(access, kDoctor);
        ASSERT_TRUE(kept) << "B's start and cancel leave A's record";
        EXPECT_EQ(kept->offset, 2u);
        EXPECT_EQ(kept->uploadId, recordA->uploadId);
    }

    const SignedIn doctor(kDoctor);
    CaseList list;
    Open(list, world);
    ASSERT_FALSE(testing::Test::HasFatalFailure());
    const qsizetype asked = world.requests.size();
    Upload(list, access, "a-again");
    ASSERT_TRUE(Hears(list, "a-again", 3)) << "A's resumed upload to end";
    EXPECT_EQ(world.requests.size(), asked) << "resumed without the dialog";
    EXPECT_EQ(Progress(list, "a-again"), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(world.server->Cbct().Object("cbct/CT-DOCTORS/a.zip"));
    EXPECT_FALSE(RecordOf(access, kDoctor)) << "merged: A's record goes";
}
