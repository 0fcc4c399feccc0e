// SPDX-License-Identifier: GPL-3.0-or-later
// Submission of a target design against a stand-in of its own: permission, question,
// the file, the plan (key, chooser, new plan) and the upload's form, and every way it
// can fail.
#include "app/panes/TargetDesignSubmit.h"

#include "app/panes/RVTargetDesignSelectSchemeWindow.h"
#include "app/panes/TargetDesignPane.h"
#include "app/panes/RVTreatmentPlanList.h"
#include "app/panes/StepPaneServices.h"

#include "app/design/RivelaDoc.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/platform/Dispatch.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVWholeExchangeBound.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVHttpTransfer.h"
#include "app/shell/widgets/RVButton.h"
#include "app/shell/widgets/RVProgressIndicator.h"
#include "core/model/QvModel.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "testing/QtWait.h"
#include "tools/rivela-standin/Standin.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMenuBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>

#include <httplib.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace {

using qtwait::WaitFor;

const QByteArray kBytes("RVS scheme bytes");

class TargetSubmitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Another suite's stand-in may own the domain: put it back afterwards.
        const QString url = QvUtilityObj::getURLWith(QStringLiteral("RivelaGetAllPlanUrl"));
        m_oldDomain = url.left(url.indexOf(QStringLiteral("/restful/")));
        m_oldTimeout = RVTimeouts().transferMs;
        server = std::make_unique<standin::Server>(dir.path().toStdString());
        ASSERT_GT(server->Start(), 0);
        QvUtilityObj::resetDomain(QString::fromStdString(server->Domain()));
        RVTimeouts().transferMs = 3000;

        ports = TargetDesignSubmit::ApplicationPorts();
        ports.ask = [this](const QString& q) {
            shown << q;
            return answer;
        };
        ports.choose = [this](const QList<RVPlanModel>& plans) {
            chooserPlans = plans.size();
            return chooserIndex;
        };
        ports.message = [this](const QString& text) { shown << text; };
        ports.error = [this](const QString& text) { shown << QStringLiteral("error ") + text; };
        ports.write = [this](const QString& path) {
            written << path;
            if (!writable)
                return false;
            QFile file(path);
            return file.open(QIODevice::WriteOnly) && file.write(kBytes) == kBytes.size();
        };
        // What the stand-in write leaves is no plan: nothing to read back.
        ports.readBack = [](const QString&) { return QString(); };
        ports.tempFolder = [this] { return temp.path(); };
        ports.running = [this](bool on) { runningStates << on; };
    }
    void TearDown() override
    {
        platform::WorkInFlight::ResetForTests();
        RVWaitForNetworkThreads();
        platform::WaitForGlobal();
        server->Stop();
        QvUtilityObj::resetDomain(m_oldDomain);
        RVTimeouts().transferMs = m_oldTimeout;
    }

    // Runs one submission to its end.
    QString Submit(qint64 caseId, const QString& schemeName, bool demo = false)
    {
        TargetDesignSubmit submit(ports);
        TargetSubmitCase info;
        info.caseId = caseId;
        info.caseNo = caseNo.isNull() ? QStringLiteral("RV2024-%1").arg(caseId - 7000, 4, 10, QChar('0')) : caseNo;
        info.isDemoCase = demo;
        info.schemeName = schemeName;
        EXPECT_TRUE(submit.submitAction(info));
        if (submit.busy()) {
            EXPECT_FALSE(submit.submitAction(info)) << "a second submission while one runs";
        }
        EXPECT_TRUE(WaitFor([&] { return !submit.busy(); }));
        return submit.lastOutcome();
    }
    // What submissions left in the temporary folder.
    QStringList Left() const
    {
        return QDir(temp.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    }
    int Count(const std::string& fragment) const
    {
        const auto log = server->Log();
        return int(std::count_if(log.begin(), log.end(),
                                 [&](const std::string& line) { return line.find(fragment) != std::string::npos; }));
    }
    std::string Uploads() const
    {
        httplib::Client client("127.0.0.1", server->Port());
        auto res = client.Get("/__control/uploads");
        return res ? res->body : std::string("?");
    }
    // The stand-in's next reply to the path waits until the test lets it go.
    void Hold(const std::string& path)
    {
        standin::Fault fault;
        fault.held = true;
        fault.times = 1;
        server->SetFault(path, fault);
    }
    void Fault(const std::string& path, const std::string& kind, int code = 0, const std::string& body = {})
    {
        standin::Fault fault;
        ASSERT_TRUE(standin::MakeFault(kind, 0, code, body, {}, &fault));
        server->SetFault(path, fault);
    }

    // The ports, with the upload's cancel flag kept in cancelled and answered set once the
    // upload's answer (success or failure) comes.
    TargetSubmitPorts Observed(RVCancelFlag& cancelled, const std::shared_ptr<std::atomic_bool>& answered) const
    {
        TargetSubmitPorts observed = ports;
        observed.upload = [&cancelled, answered, upload = ports.upload](
                              const QString& name, const QJsonObject& params, const QByteArray& bytes,
                              const RVCancelFlag& flag, std::function<void(const QJsonValue&)> success,
                              std::function<void(const QString&)> failure) {
            cancelled = flag;
            upload(
                name, params, bytes, flag,
                [answered, success](const QJsonValue& reply) {
                    answered->store(true);
                    success(reply);
                },
                [answered, failure](const QString& error) {
                    answered->store(true);
                    failure(error);
                });
        };
        return observed;
    }

    QTemporaryDir dir;
    QTemporaryDir temp;
    std::unique_ptr<standin::Server> server;
    TargetSubmitPorts ports;
    QStringList shown;
    QStringList written;
    QList<bool> runningStates;
    bool answer = true;
    bool writable = true;
    QString caseNo; // null: made from the case id
    int chooserIndex = 0;
    qsizetype chooserPlans = -1;
    QString m_oldDomain;
    int m_oldTimeout = 0;
};

TEST_F(TargetSubmitTest, DefaultWithSeveralPlansAsksTheChooserAndUploadsTheBytesWritten)
{
    EXPECT_EQ(Submit(7004, QStringLiteral("default")), QStringLiteral("方案提交成功"));
    EXPECT_EQ(chooserPlans, 4);
    EXPECT_EQ(shown, (QStringList{QStringLiteral("是否提交方案"), QStringLiteral("方案提交成功")}));
    ASSERT_EQ(written.size(), 1);
    EXPECT_EQ(QFileInfo(written[0]).fileName(), QStringLiteral("RV2024-0004.RVS"));
    EXPECT_TRUE(written[0].startsWith(temp.path() + QLatin1Char('/')));
    EXPECT_EQ(Uploads(), R"(1 RV2024-0004.RVS 16 {"bizId":"120","bizType":1048,"busiKey":"AUDIT_3D_DOCTOR_FILE"})"
                         "\n");
    EXPECT_TRUE(Left().isEmpty()) << "sent, then removed";
    EXPECT_EQ(runningStates, (QList<bool>{true, false}));
}

TEST_F(TargetSubmitTest, PlanByKeyOrANewPlan)
{
    // "专家方案2": the plan named 2.
    EXPECT_EQ(Submit(7004, QStringLiteral("专家方案2")), QStringLiteral("方案提交成功"));
    EXPECT_NE(Uploads().find(R"("bizId":"121")"), std::string::npos);
    // "default" without plans: a new plan on the service.
    EXPECT_EQ(Submit(7001, QStringLiteral("default")), QStringLiteral("方案提交成功"));
    EXPECT_EQ(Count("POST /rvmds/restful/addSchemeWithoutContext.htm"), 1);
    EXPECT_NE(Uploads().find(R"("bizId":"9001")"), std::string::npos);
    EXPECT_EQ(chooserPlans, -1);
}

TEST_F(TargetSubmitTest, RefusalsAndSilentEnds)
{
    struct Row {
        const char* what;
        qint64 caseId;
        bool demo;
        bool answer;
        int chooser;
        const char* outcome;
        int files;
    };
    const Row rows[] = {
        {"demo case", 7004, true, true, 0, "已归档病例不能提交方案", 0},
        {"needs a scheme", 7003, false, true, 0, "已归档病例不能提交方案", 0},
        {"suspended", 7005, false, true, 0, "已归档病例不能提交方案", 0},
        {"question declined", 7004, false, false, 0, "", 0},
        {"chooser closed", 7004, false, true, -1, "", 1},
    };
    for (const Row& row : rows) {
        written.clear();
        answer = row.answer;
        chooserIndex = row.chooser;
        EXPECT_EQ(Submit(row.caseId, QStringLiteral("default"), row.demo), QString::fromUtf8(row.outcome)) << row.what;
        EXPECT_EQ(written.size(), row.files) << row.what;
    }
    EXPECT_EQ(Count("uploadFile.htm"), 0);
    EXPECT_EQ(Count("getNeedScheme"), 4) << "the demo case asks nothing";
}

TEST_F(TargetSubmitTest, FailuresOfTheFileThePlanListAndTheUpload)
{
    writable = false;
    EXPECT_EQ(Submit(7004, QStringLiteral("1")), QStringLiteral("RVS保存失败！"));
    EXPECT_EQ(Count("getAllPlan"), 0);
    writable = true;

    // A plan list that failed is not a case without plans: no new plan.
    Fault("/restful/getAllPlan.htm", "status", 500);
    EXPECT_EQ(Submit(7004, QStringLiteral("default")), QStringLiteral("方案保存异常！"));
    EXPECT_EQ(Count("addSchemeWithoutContext"), 0);
    server->Reset();
    // No plan's name holds the key.
    EXPECT_EQ(Submit(7004, QStringLiteral("正畸")), QStringLiteral("方案保存异常！"));

    struct Row {
        const char* kind;
        int code;
        const char* body;
        const char* outcome;
    };
    const Row rows[] = {
        {"status", 500, "", "排牙文件提交失败"},
        {"cut", 0, "", "排牙文件提交失败"},
        {"badjson", 0, "", "排牙文件提交失败"},
        {"body", 200, R"({"status":403})", "数据解析错误"},
        {"hang", 0, "", "排牙文件提交失败"},
    };
    for (const Row& row : rows) {
        server->Reset();
        Fault("/resourceFile/uploadFile.htm", row.kind, row.code, row.body);
        shown.clear();
        EXPECT_EQ(Submit(7004, QStringLiteral("1")), QString::fromUtf8(row.outcome)) << row.kind;
        EXPECT_EQ(shown.last(), QStringLiteral("error ") + QString::fromUtf8(row.outcome)) << row.kind;
        EXPECT_TRUE(Left().isEmpty()) << row.kind;
    }
}

// An owner that goes while the service holds its query frees the worker at once (the
// hold outlasts the guard by far); an owner that stays waits through a slow reply and
// gets its answer. The submission's three queries and the plan list's hand-over check.
TEST_F(TargetSubmitTest, QueriesOfAnOwnerThatWentEndBeforeTheirDeadline)
{
    // Past the guard below: only the owner's end frees the worker within it.
    RVTimeouts().transferMs = 5 * qtwait::kHangMs;
    struct Owner {
        std::shared_ptr<void> keep;
        std::function<bool()> answered; // the owner got its answer
    };
    const auto submission = [this](qint64 caseId, const char* scheme) {
        return [this, caseId, scheme] {
            auto submit = std::make_shared<TargetDesignSubmit>(ports);
            TargetSubmitCase info;
            info.caseId = caseId;
            info.caseNo = QStringLiteral("RV2024-%1").arg(caseId - 7000, 4, 10, QChar('0'));
            info.schemeName = QString::fromUtf8(scheme);
            EXPECT_TRUE(submit->submitAction(info));
            TargetDesignSubmit* s = submit.get();
            return Owner{submit, [s] { return !s->busy() && s->lastOutcome() == QStringLiteral("方案提交成功"); }};
        };
    };
    struct Row {
        const char* what;
        std::string path;
        std::function<Owner()> start;
    };
    const Row rows[] = {
        {"permission", "/restful/getNeedScheme.htm", submission(7004, "1")},
        {"plan list", "/restful/getAllPlan.htm", submission(7004, "1")},
        {"new plan", "/restful/addSchemeWithoutContext.htm", submission(7001, "default")},
        {"hand-over check", "/restful/getRivelaToBelvistaByCaseId.htm",
         [] {
             auto list = std::make_shared<RVTreatmentPlanList>();
             list->setCaseId(7003);
             list->reloadData();
             RVTreatmentPlanList* l = list.get();
             return Owner{list, [l] { return !l->loading() && l->data().size() == 4; }};
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        server->Reset();
        Hold(row.path);
        Owner owner = row.start();
        ASSERT_TRUE(WaitFor([&] { return Count(row.path) == 1; }));
        owner = {};
        EXPECT_TRUE(platform::WaitForGlobal(std::chrono::milliseconds(qtwait::kHangMs)));

        server->Reset();
        standin::Fault fault;
        fault.delayMs = 400;
        fault.times = 1;
        server->SetFault(row.path, fault);
        owner = row.start();
        EXPECT_TRUE(WaitFor(owner.answered));
        EXPECT_EQ(Count(row.path), 1);
    }
}

// The plan file has served once its bytes are read: it is gone while the plan list or
// the upload is still out, whether the pane stays (the upload then sends those bytes)
// or closes meanwhile (nothing more is sent).
TEST_F(TargetSubmitTest, ThePlanFileGoesOnceReadWhetherItsOwnerStaysOrGoes)
{
    for (const std::string path : {"/restful/getAllPlan.htm", "/resourceFile/uploadFile.htm"})
        for (const bool ownerGoes : {false, true}) {
            SCOPED_TRACE(path + (ownerGoes ? " owner goes" : " owner stays"));
            server->Reset();
            Hold(path);
            written.clear();
            auto submit = std::make_unique<TargetDesignSubmit>(ports);
            TargetSubmitCase info;
            info.caseId = 7004;
            info.caseNo = QStringLiteral("RV2024-0004");
            info.schemeName = QStringLiteral("1");
            ASSERT_TRUE(submit->submitAction(info));
            ASSERT_TRUE(WaitFor([&] { return server->Held(path) == 1; }));
            ASSERT_EQ(written.size(), 1);
            EXPECT_FALSE(QFile::exists(written[0]));
            EXPECT_TRUE(Left().isEmpty()) << Left().join(' ').toStdString();
            if (ownerGoes)
                submit.reset();
            server->Release(path);
            if (ownerGoes) {
                RVWaitForNetworkThreads();
                EXPECT_TRUE(platform::WaitForGlobal(std::chrono::milliseconds(qtwait::kHangMs)));
                QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
                EXPECT_EQ(Count("uploadFile.htm"), path == "/resourceFile/uploadFile.htm" ? 1 : 0);
            } else {
                ASSERT_TRUE(WaitFor([&] { return !submit->busy(); }));
                EXPECT_EQ(submit->lastOutcome(), QStringLiteral("方案提交成功"));
                EXPECT_EQ(Uploads(), R"(1 RV2024-0004.RVS 16 {"bizId":"122","bizType":1048,"busiKey":"AUDIT_3D_DOCTOR_FILE"})"
                                     "\n");
            }
            EXPECT_TRUE(Left().isEmpty());
        }
}

// Two submissions of one case out at once (a pane closed mid-way, then another): each
// writes a file of its own and uploads its own bytes, whichever answer comes first.
TEST_F(TargetSubmitTest, TwoSubmissionsOfOneCaseKeepTheirOwnFiles)
{
    ports.write = [this](const QString& path) {
        written << path;
        // The second's scheme is longer than the first's.
        const QByteArray bytes = kBytes.repeated(int(written.size()));
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    Hold("/restful/getAllPlan.htm");
    TargetSubmitCase info;
    info.caseId = 7004;
    info.caseNo = QStringLiteral("RV2024-0004");
    info.schemeName = QStringLiteral("1");
    TargetDesignSubmit first(ports);
    ASSERT_TRUE(first.submitAction(info));
    ASSERT_TRUE(WaitFor([&] { return server->Held("/restful/getAllPlan.htm") == 1; }));
    ASSERT_EQ(written.size(), 1);
    {
        TargetDesignSubmit second(ports);
        ASSERT_TRUE(second.submitAction(info));
        ASSERT_TRUE(WaitFor([&] { return !second.busy(); }));
        EXPECT_EQ(second.lastOutcome(), QStringLiteral("方案提交成功"));
    }
    ASSERT_EQ(written.size(), 2);
    EXPECT_NE(written[0], written[1]);
    ASSERT_TRUE(first.busy()) << "the first still waits on its plan list";
    server->Release("/restful/getAllPlan.htm");
    ASSERT_TRUE(WaitFor([&] { return !first.busy(); }));
    EXPECT_EQ(first.lastOutcome(), QStringLiteral("方案提交成功"));
    const std::string form = R"({"bizId":"122","bizType":1048,"busiKey":"AUDIT_3D_DOCTOR_FILE"})";
    EXPECT_EQ(Uploads(), "1 RV2024-0004.RVS 32 " + form + "\n2 RV2024-0004.RVS 16 " + form + "\n");
    EXPECT_TRUE(Left().isEmpty());
}

// The upload is the case's once sent, held here until the test lets its reply go. Its
// owner going does not end it: the answer still tells the doctor once. The case closing
// (or opened again) and the quit end it whether its owner stays or went: the transfer
// ends while its reply is still held, nothing is said, and an owner still there is free
// to submit again.
TEST_F(TargetSubmitTest, ThePlanUploadOutlivesItsOwnerNotItsCase)
{
    const std::string kUpload = "/resourceFile/uploadFile.htm";
    int caseModel = 0; // the case's model, as the registry knows it
    struct Row {
        const char* what;
        bool ownerGoes;
        std::function<void()> event; // null: the answer comes
    };
    const Row rows[] = {
        {"owner goes, the answer comes", true, nullptr},
        {"case closes", false, [&] { platform::WorkInFlight::EndCase(&caseModel); }},
        {"owner goes, then the case closes", true, [&] { platform::WorkInFlight::EndCase(&caseModel); }},
        {"quit", false, [] { platform::WorkInFlight::EndAll(); }},
        {"owner goes, then quit", true, [] { platform::WorkInFlight::EndAll(); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        server->Reset();
        shown.clear();
        runningStates.clear();
        Hold(kUpload);
        RVCancelFlag cancelled;
        auto answered = std::make_shared<std::atomic_bool>(false);
        TargetSubmitPorts observed = Observed(cancelled, answered);
        auto submit = std::make_unique<TargetDesignSubmit>(observed);
        TargetSubmitCase info;
        info.caseId = 7004;
        info.caseNo = QStringLiteral("RV2024-0004");
        info.schemeName = QStringLiteral("1");
        info.caseModel = &caseModel;
        ASSERT_TRUE(submit->submitAction(info));
        ASSERT_TRUE(WaitFor([&] { return server->Held(kUpload) == 1; }, 120000)) << "waiting for the upload";
        EXPECT_TRUE(TargetDesignSubmit::Uploading(info.caseNo));
        EXPECT_EQ(Uploads().find("1 RV2024-0004.RVS 16 "), 0u) << "the service has the plan";
        if (row.ownerGoes)
            submit.reset();
        if (!row.event) {
            server->Release(kUpload);
            ASSERT_TRUE(WaitFor([&] { return shown.contains(QStringLiteral("方案提交成功")); }, 120000))
                << "waiting for the doctor to be told";
            EXPECT_EQ(shown, (QStringList{QStringLiteral("是否提交方案"), QStringLiteral("方案提交成功")}));
            EXPECT_FALSE(TargetDesignSubmit::Uploading(info.caseNo));
            continue;
        }
        row.event();
        ASSERT_TRUE(cancelled && cancelled->load());
        EXPECT_FALSE(TargetDesignSubmit::Uploading(info.caseNo));
        ASSERT_TRUE(WaitFor([&] { return answered->load(); }, 120000))
            << "waiting for the transfer to end while its reply is held";
        EXPECT_EQ(server->Held(kUpload), 1);
        server->Release(kUpload);
        RVWaitForNetworkThreads();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        EXPECT_EQ(shown, QStringList{QStringLiteral("是否提交方案")}) << "nothing said";
        if (submit) {
            EXPECT_FALSE(submit->busy());
            EXPECT_EQ(submit->lastOutcome(), QString());
            EXPECT_EQ(runningStates, (QList<bool>{true, false})) << "the button on again";
        }
    }
}

// A second submission of the case while its plan upload is out, from another owner (the
// pane opened again): nothing starts, its button stays off until the first has told its
// end; then it goes, with its own plan. The two never race to the service.
TEST_F(TargetSubmitTest, ASecondSubmissionWaitsForTheCasesUploadOut)
{
    const std::string kUpload = "/resourceFile/uploadFile.htm";
    int caseModel = 0;
    TargetSubmitCase info;
    info.caseId = 7004;
    info.caseNo = QStringLiteral("RV2024-0004");
    info.schemeName = QStringLiteral("1");
    info.caseModel = &caseModel;
    Hold(kUpload);
    auto first = std::make_unique<TargetDesignSubmit>(ports);
    ASSERT_TRUE(first->submitAction(info));
    ASSERT_TRUE(WaitFor([&] { return server->Held(kUpload) == 1; }, 120000)) << "waiting for the first upload";
    first.reset(); // its pane closed

    QList<bool> secondRunning;
    TargetSubmitPorts again = ports;
    again.running = [&](bool on) { secondRunning << on; };
    TargetDesignSubmit second(again);
    EXPECT_FALSE(second.submitAction(info));
    EXPECT_FALSE(second.submitAction(info)) << "clicked again while waiting";
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(secondRunning, QList<bool>{true}) << "its button off";
    EXPECT_EQ(shown, QStringList{QStringLiteral("是否提交方案")}) << "the second asks nothing yet";
    EXPECT_EQ(Count("getNeedScheme"), 1);

    server->Release(kUpload);
    ASSERT_TRUE(WaitFor([&] { return shown.contains(QStringLiteral("方案提交成功")); }, 120000))
        << "waiting for the first to be told";
    EXPECT_EQ(secondRunning, (QList<bool>{true, false})) << "its button on again";
    ASSERT_TRUE(second.submitAction(info));
    ASSERT_TRUE(WaitFor([&] { return !second.busy(); }, 120000)) << "waiting for the second";
    EXPECT_EQ(second.lastOutcome(), QStringLiteral("方案提交成功"));
    const std::string form = R"({"bizId":"122","bizType":1048,"busiKey":"AUDIT_3D_DOCTOR_FILE"})";
    EXPECT_EQ(Uploads(), "1 RV2024-0004.RVS 16 " + form + "\n2 RV2024-0004.RVS 16 " + form + "\n");
}

// Signing out while the plan upload is out, as the main window does (the session's work
// ended, the panes dropped, then the document closed): the upload is no work of the
// session, it ends with its case while its reply is still held, and the late reply says
// nothing to whoever signs in next.
TEST_F(TargetSubmitTest, SigningOutEndsThePlanUploadWithItsCase)
{
    const std::string kUpload = "/resourceFile/uploadFile.htm";
    int caseModel = 0;
    RVCancelFlag cancelled;
    auto answered = std::make_shared<std::atomic_bool>(false);
    TargetSubmitPorts observed = Observed(cancelled, answered);
    Hold(kUpload);
    auto submit = std::make_unique<TargetDesignSubmit>(observed);
    TargetSubmitCase info;
    info.caseId = 7004;
    info.caseNo = QStringLiteral("RV2024-0004");
    info.schemeName = QStringLiteral("1");
    info.caseModel = &caseModel;
    ASSERT_TRUE(submit->submitAction(info));
    ASSERT_TRUE(WaitFor([&] { return server->Held(kUpload) == 1; }, 120000)) << "waiting for the upload";

    platform::WorkInFlight::EndSession();
    submit.reset();
    platform::WorkInFlight::EndCase(&caseModel);
    ASSERT_TRUE(cancelled && cancelled->load()) << "the upload goes on after the sign-out";
    EXPECT_FALSE(TargetDesignSubmit::Uploading(info.caseNo));
    ASSERT_TRUE(WaitFor([&] { return answered->load(); }, 120000))
        << "waiting for the transfer to end while its reply is held";
    EXPECT_EQ(server->Held(kUpload), 1);
    server->Release(kUpload);
    RVWaitForNetworkThreads();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    EXPECT_EQ(shown, QStringList{QStringLiteral("是否提交方案")}) << "nothing said";
}

// The plan upload's post is bounded on its whole exchange at a line slower than any
// clinic's: a service that takes the plan and never answers (its idle bound put past the
// guard here, the bound's start shortened) ends at that bound, the doctor is told it
// failed, and the button is on again.
TEST_F(TargetSubmitTest, ThePlanUploadEndsAtItsWholeBound)
{
    const std::string kUpload = "/resourceFile/uploadFile.htm";
    RVTimeouts().transferMs = 3600000;
    const long long start = RVWholeExchangeStartMs().exchange(500);
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    int caseModel = 0;
    TargetSubmitCase info;
    info.caseId = 7004;
    info.caseNo = QStringLiteral("RV2024-0004");
    info.schemeName = QStringLiteral("1");
    info.caseModel = &caseModel;
    Hold(kUpload);
    TargetDesignSubmit submit(ports);
    ASSERT_TRUE(submit.submitAction(info));
    ASSERT_TRUE(WaitFor([&] { return !submit.busy(); }, 120000)) << "waiting for the upload to end at its bound";
    EXPECT_EQ(server->Held(kUpload), 1);
    EXPECT_EQ(submit.lastOutcome(), QStringLiteral("排牙文件提交失败"));
    EXPECT_EQ(runningStates, (QList<bool>{true, false})) << "the button on again";
    EXPECT_FALSE(TargetDesignSubmit::Uploading(info.caseNo));
    server->Release(kUpload);
}

// The plan upload's busy cover lies over the window's content, where its pane is, not
// over the tab bar or the menu: while the service holds its reply (the plan stored), the
// doctor may close the case or sign out, and either ends the upload, nothing said. Past
// its whole bound the upload has failed and says so once; an answer in time is told once.
// However it ends, the cover goes, also when the pane went first (the tab's close drops
// the panes before the case).
TEST_F(TargetSubmitTest, ThePlanUploadCoversTheContentNotTheTabsAndEndsWithTheCaseOrItsBound)
{
    using namespace std::chrono_literals;
    const std::string kUpload = "/resourceFile/uploadFile.htm";
    // Past the guard: only the row's own road ends the exchange.
    RVTimeouts().transferMs = 5 * qtwait::kHangMs;
    const long long start = RVWholeExchangeStartMs().load();
    const auto restore = qScopeGuard([start] { RVWholeExchangeStartMs() = start; });
    enum class Road { Answer, CaseClosed, PaneThenCase, SignedOut, Bound };
    const std::pair<Road, const char*> rows[] = {{Road::Answer, "the answer comes"},
                                                 {Road::CaseClosed, "the case's tab closes"},
                                                 {Road::PaneThenCase, "the pane goes, then the case"},
                                                 {Road::SignedOut, "sign-out"},
                                                 {Road::Bound, "the bound passes"}};
    for (const auto& [road, what] : rows) {
        SCOPED_TRACE(what);
        server->Reset();
        shown.clear();
        Hold(kUpload);
        // The main window as the shell builds it: its menu, its tab bar, and below them
        // the content holding the design window with the pane.
        QWidget window;
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        auto* menu = new QMenuBar;
        menu->addMenu(QStringLiteral("Rivela"));
        layout->setMenuBar(menu);
        auto* tabs = new QWidget;
        tabs->setFixedHeight(30);
        auto* closeTab = new QPushButton(QStringLiteral("x"), tabs);
        closeTab->setGeometry(200, 0, 30, 30);
        layout->addWidget(tabs);
        auto* content = new QWidget;
        layout->addWidget(content, 1);
        auto* design = new QWidget(content);
        (new QVBoxLayout(content))->addWidget(design);
        RVWholeExchangeStartMs() = road == Road::Bound ? 300 : 5 * qtwait::kHangMs;
        auto* pane = new TargetDesignPane(TargetDesignPorts{}, ports, design);
        (new QVBoxLayout(design))->addWidget(pane);
        auto info = std::make_shared<RVCaseInfo>();
        info->caseId = 7004;
        info->caseNo = QStringLiteral("RV2024-0004");
        pane->setCaseInfo(info);
        window.resize(640, 480);
        window.show();

        auto doc = std::make_shared<RivelaDoc>();
        doc->initModel();
        QvScheme* scheme = QvEnsureSchemeMgr(*doc->getModel()).CreateScheme(0, "1", false, true);
        StepPanes().model = [doc] { return doc->getModel(); };
        StepPanes().scheme = [doc, scheme] { return doc->getModel() ? scheme : nullptr; };
        const auto resetPanes = qScopeGuard([] { ResetStepPaneServices(); });

        pane->submitAction();
        ASSERT_TRUE(WaitFor([&] { return server->Held(kUpload) == 1; })) << "waiting for the upload";
        EXPECT_EQ(Uploads().find("1 RV2024-0004.RVS 16 "), 0u) << "the service has the plan";
        EXPECT_TRUE(TargetDesignSubmit::Uploading(info->caseNo));
        const QList<RVProgressIndicator*> covers = window.findChildren<RVProgressIndicator*>();
        ASSERT_EQ(covers.size(), 1);
        const QPointer<RVProgressIndicator> cover = covers.front();
        EXPECT_TRUE(cover->isVisible());
        EXPECT_EQ(cover->parentWidget(), content);
        EXPECT_EQ(cover->geometry(), content->rect());
        EXPECT_EQ(window.childAt(content->geometry().center()), cover.data()) << "the content is covered";
        EXPECT_EQ(window.childAt(closeTab->mapTo(&window, closeTab->rect().center())), closeTab)
            << "the tab bar is not";
        EXPECT_EQ(window.childAt(menu->geometry().center()), menu) << "nor the menu";

        switch (road) {
        case Road::Answer:
            server->Release(kUpload);
            ASSERT_TRUE(WaitFor([&] { return shown.size() == 2; })) << "waiting for the doctor to be told";
            break;
        case Road::CaseClosed:
            // The tab's close drops the document as the main window does.
            doc->clear();
            break;
        case Road::PaneThenCase:
            delete pane;
            pane = nullptr;
            doc->clear();
            break;
        case Road::SignedOut:
            // The sign-out ends the session's work, then closes the case.
            platform::WorkInFlight::EndSession();
            doc->clear();
            break;
        case Road::Bound:
            ASSERT_TRUE(WaitFor([&] { return shown.size() == 2; })) << "waiting for the bound";
            break;
        }
        EXPECT_FALSE(TargetDesignSubmit::Uploading(info->caseNo));
        EXPECT_FALSE(cover && cover->isVisible()) << "the cover has gone";
        if (pane) {
            EXPECT_TRUE(pane->submitBtn()->isEnabled());
        }
        if (server->Held(kUpload) > 0) {
            // The transfer ended while its reply was held.
            server->Release(kUpload);
            RVWaitForNetworkThreads();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        }
        const QString told = road == Road::Answer  ? QStringLiteral("方案提交成功")
                             : road == Road::Bound ? QStringLiteral("error 排牙文件提交失败")
                                                   : QString();
        QStringList expected{QStringLiteral("是否提交方案")};
        if (!told.isNull())
            expected << told;
        EXPECT_EQ(shown, expected) << "told once, or nothing";
    }
}

TEST_F(TargetSubmitTest, CaseNumbersThatAreNoFileNameAreRefused)
{
    // A file of someone else's beside the folder, where "../victim/escaped" would lead.
    const QString victim =
        QDir(temp.path()).filePath(QStringLiteral("../victim-%1").arg(QCoreApplication::applicationPid()));
    QDir().mkpath(victim);
    {
        QFile old(victim + QStringLiteral("/escaped.RVS"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("older");
    }
    const QString escape = QStringLiteral("../") + QFileInfo(victim).fileName() + QStringLiteral("/escaped");
    const QString refused[] = {escape, QString(""), QStringLiteral("a/b"), QStringLiteral(".."),
                               QStringLiteral("/tmp/abs"), QStringLiteral("RV\\1"), QStringLiteral("RV") + QChar(1)};
    for (const QString& no : refused) {
        caseNo = no;
        written.clear();
        EXPECT_EQ(Submit(7004, QStringLiteral("1")), QStringLiteral("RVS保存失败！")) << no.toStdString();
        EXPECT_TRUE(written.isEmpty()) << no.toStdString();
    }
    QFile old(victim + QStringLiteral("/escaped.RVS"));
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), "older");
    EXPECT_EQ(QDir(victim).entryList(QDir::Files), QStringList{QStringLiteral("escaped.RVS")});
    QDir(victim).removeRecursively();
    EXPECT_EQ(Count("uploadFile.htm"), 0);

    // Beside them an ordinary number goes through.
    caseNo = QStringLiteral("RV2024-0004");
    EXPECT_EQ(Submit(7004, QStringLiteral("1")), QStringLiteral("方案提交成功"));
    EXPECT_EQ(Count("uploadFile.htm"), 1);
}

// The plan chooser is made once for the submissions of a pane and goes with them.
TEST(TargetSubmitChooser, TheChooserGoesWithItsOwner)
{
    const auto choosers = [] {
        int count = 0;
        for (QWidget* widget : QApplication::topLevelWidgets())
            count += qobject_cast<RVTargetDesignSelectSchemeWindow*>(widget) != nullptr;
        return count;
    };
    const int before = choosers();
    QList<RVPlanModel> plans(2);
    plans[0].planId = QStringLiteral("120");
    plans[1].planId = QStringLiteral("121");
    {
        const TargetSubmitPorts ports = TargetDesignSubmit::ApplicationPorts();
        TargetDesignSubmit submit(ports);
        for (int run = 0; run < 2; ++run) {
            // "确认", as the doctor ends the run: the window hides while its run is modal.
            QTimer::singleShot(0, [] {
                for (QWidget* widget : QApplication::topLevelWidgets())
                    if (auto* window = qobject_cast<RVTargetDesignSelectSchemeWindow*>(widget); window && window->isVisible())
                        window->sureBtn()->click();
            });
            EXPECT_EQ(ports.choose(plans), 0);
            EXPECT_EQ(choosers(), before + 1) << "one chooser for every run";
        }
    }
    EXPECT_EQ(choosers(), before);
}

// The chooser opens over the design window, wherever that stands, not in a corner of
// the screen.
TEST(TargetSubmitChooser, TheChooserOpensOverTheDesignWindow)
{
    QWidget main;
    main.setGeometry(300, 250, 400, 300);
    main.show();
    StepPanes().mainWindow = [&main]() -> QWidget* { return &main; };
    QList<RVPlanModel> plans(2);
    plans[0].planId = QStringLiteral("120");
    plans[1].planId = QStringLiteral("121");
    QRect opened;
    QTimer::singleShot(0, [&opened] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (auto* window = qobject_cast<RVTargetDesignSelectSchemeWindow*>(widget); window && window->isVisible()) {
                opened = window->frameGeometry();
                window->sureBtn()->click();
            }
    });
    EXPECT_EQ(TargetDesignSubmit::ApplicationPorts().choose(plans), 0);
    ResetStepPaneServices();
    const QRect area = main.frameGeometry();
    EXPECT_TRUE(area.contains(opened)) << opened.x() << "," << opened.y();
    EXPECT_LE((opened.center() - area.center()).manhattanLength(), 8) << "in the middle";
}

} // namespace
