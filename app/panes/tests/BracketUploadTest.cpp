// SPDX-License-Identifier: GPL-3.0-or-later
// A bracket commit's upload outlives its pane and not its case. The case is opened as
// the document manager opens it, the pane made and dropped by the pane host as the
// design window does, the tab closed as the main window does (panes dropped, then the
// document), and the service's answer is held until the test releases it. Quitting
// ends the event loop for good, so the quit runs in a child process.
#include "StepPanesTestSupport.h"

#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/panes/BracketDesignPane.h"
#include "app/panes/BracketHandle.h"
#include "app/panes/BracketHandleUpload.h"
#include "app/panes/DesignPanes.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/platform/WorkInFlight.h"
#include "app/service/RVCaseInfo.h"
#include "app/service/RVModelKinds.h"
#include "app/shell/panes/InfoDlg.h"
#include "app/shell/widgets/RVButton.h"

#include "core/base/QvText.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketList.h"
#include "core/design/QvBracketSeriesMgr.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "testing/DemoCase.h"
#include "testing/QtChild.h"
#include "testing/QtWait.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

constexpr char kQuitVariable[] = "RIVELA_QUIT_BRACKET_UPLOAD";

std::string Utf8(const std::string& gb)
{
    std::string out;
    return Utf8FromGb18030(gb, out) ? out : gb;
}

// A scheme of the case as the test compares it: its name and its brackets' teeth.
struct Listed {
    const QvScheme* scheme;
    std::string name;
    std::vector<int> teeth;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> ListOf(QvModel& model)
{
    std::vector<Listed> out;
    for (QvScheme* s : QvGetSchemeMgr(model)->GetSchemes()) {
        Listed entry{s, Utf8(s->GetName()), {}};
        if (s->m_pBracketList)
            for (QvBracket* b : s->m_pBracketList->m_brackets)
                entry.teeth.push_back(b->m_pTooth ? b->m_pTooth->GetFdi() : -1);
        out.push_back(entry);
    }
    return out;
}

// Every entity of the model asked its type, as a walk of the model does: a bracket
// freed while still listed is read here.
int BracketsInModel(QvModel& model)
{
    std::vector<QvEntity*> all;
    model.GetAllEntities(all);
    int brackets = 0;
    for (QvEntity* entity : all)
        brackets += entity->GetType() == kQvTypeBracket;
    return brackets;
}

// The design window's side pane host, which makes and drops the bracket pane.
struct SideBox {
    QWidget box;
    InfoDlg host{&box};
    BracketDesignPane* open() { return qobject_cast<BracketDesignPane*>(host.AddPane(10)); }
};

// The service's side of the upload: what was sent, the answer held until released.
struct HeldUpload {
    int count = 0;
    QString name;
    QByteArray bytes;
    std::function<void(bool)> done;
    RVCancelFlag cancel;
};

class BracketUploadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Closing a document must not empty the libraries the other suites' cases use.
        RivelaDoc::HoldLibrariesForTests();
        files = new QTemporaryDir();
        // Coarse crowns and few steps: each row opens the case anew, gums and all.
        const QString written = steptest::WriteCoarseDemo(files->path(), 10);
        ASSERT_TRUE(written.isEmpty()) << written.toStdString();
        QvBracketSeriesMgr::Instance()->ResetForTests();
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 400; // the crowns the case was written with
        QvBracketSeriesMgr::Instance()->m_series.push_back(qvtest::MakeDemoBracketSeries(options.dentition).release());
    }
    static void TearDownTestSuite()
    {
        QvBracketSeriesMgr::Instance()->ResetForTests();
        delete files;
        files = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(temp.isValid());
        info = std::make_shared<RVCaseInfo>();
        info->caseId = 7005;
        info->caseNo = QStringLiteral("RV2024-0005");
        RVModelManager::shared().ResetForTests();
        RegisterDesignPanes();
        RegisterBracketHandle();
        BracketHandleEnv& env = BracketEnv();
        env.document = [] { return RVModelManager::shared().currentDocument(); };
        env.model = []() -> QvModel* {
            const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
            return doc ? doc->getModel() : nullptr;
        };
        env.bracketCode = [] { return QStringLiteral("DEMO"); };
        env.initGums = [](QvScheme*) {};
        env.caseInfo = [this] { return info; };
        env.canCommit = [](qint64, const RVCancelFlag&) { return true; };
        env.upload = [this](const QString&, const QString& name, const QJsonObject&, const QByteArray& bytes,
                            const RVCancelFlag& cancelled, std::function<void(bool)> done) {
            ++held.count;
            held.name = name;
            held.bytes = bytes;
            held.done = std::move(done);
            held.cancel = cancelled;
        };
        env.tempFolder = [this] { return temp.path(); };
        env.date = [] { return QStringLiteral("20240307"); };
        env.nowSeconds = [] { return qint64(1709769600); };
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts << box.text();
            return 0;
        });
    }
    void TearDown() override
    {
        RivelaDoc::SetStageHookForTests({});
        RVModelManager::shared().ResetForTests();
        platform::SetAlertResponder({});
        BracketDesignHandle::SetMaker({});
        QvPane::UnregisterAllPaneClasses();
    }

    // The bracket case as the design window opens it: its digital model, then its record
    // of three plans read `readings` times (the same case opened again while its document
    // is kept). The document removes each file it has read, as it does a download. Null
    // when a reading failed.
    QvModel* OpenBracketCase(int readings)
    {
        auto opened = std::make_shared<RVCaseInfo>(*info);
        opened->modelType = kRVModelSchemeBracket;
        opened->schemeType = QStringLiteral("6");
        opened->schemeName = QStringLiteral("定位记录-1");
        const auto read = [&](const char* name, quint64 kind) {
            const QString download = sent.filePath(QString::fromLatin1(name));
            QFile::remove(download);
            EXPECT_TRUE(QFile::copy(files->filePath(QString::fromLatin1(name)), download));
            return RVModelManager::shared().openDocumentByFilePath(download, QString(""), kind, opened) == 0u;
        };
        if (!read("demo-model.zip", kRVModelDigital))
            return nullptr;
        for (int i = 0; i < readings; ++i)
            if (!read("demo-3.RVS", kRVModelSchemeBracket))
                return nullptr;
        const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
        return doc ? doc->getModel() : nullptr;
    }

    // Case 7005 opened as the document manager opens it. Case A: its one bracket scheme
    // "A" without brackets. Case B: three bracket revisions, the current one an older
    // revision with brackets, a newer one listed above it.
    QvModel* OpenCase(bool caseA)
    {
        auto opened = std::make_shared<RVCaseInfo>(*info);
        opened->modelType = kRVModelStepAnimation;
        // The document removes the file it has read, as it does a download.
        const QString download = sent.filePath(QStringLiteral("demo.OS"));
        QFile::remove(download);
        EXPECT_TRUE(QFile::copy(files->filePath(QStringLiteral("demo.OS")), download));
        EXPECT_EQ(RVModelManager::shared().openDocumentByFilePath(download, QStringLiteral("7005"),
                                                                  kRVModelStepAnimation, opened),
                  0u);
        const std::shared_ptr<RivelaDoc> doc = RVModelManager::shared().currentDocument();
        QvModel* model = doc ? doc->getModel() : nullptr;
        QvSchemeMgr* schemes = model ? QvGetSchemeMgr(*model) : nullptr;
        if (!schemes || !schemes->GetCurScheme())
            return nullptr;
        QvScheme* first = schemes->GetCurScheme();
        first->m_nSchemeType = 6;
        if (caseA) {
            first->SetName("A");
            return model;
        }
        first->SetName(Gb18030FromUtf8("定位记录-1"));
        for (const char* name : {"定位记录-2-20240301", "定位记录-3-20240302"}) {
            auto* s = new QvScheme();
            s->SetModel(model);
            s->CopyFrom(*first, true);
            s->SetName(Gb18030FromUtf8(name));
            s->m_nSchemeType = 6;
            QvBracketList* list = s->GetBracketList();
            for (QvBracketGeo* geo : QvBracketSeriesMgr::Instance()->FindSeries("DEMO")->m_bodies)
                if (QvTooth* tooth = model->FindTooth(geo->m_nFdi)) {
                    auto* bracket = new QvBracket(geo);
                    bracket->m_pTooth = tooth;
                    bracket->SetVisible(false);
                    list->AddBracket(bracket);
                }
            EXPECT_NE(schemes->AddScheme(0, s, false), nullptr);
        }
        schemes->SetCurIndex(int(schemes->GetSchemes().size()) - 2);
        return model;
    }

    // The case opened again as the design window does when its document is kept: a
    // bracket case's scheme file read into the open document on a worker, the GUI
    // thread's events flowing meanwhile.
    unsigned ReadSchemeAgain()
    {
        auto again = std::make_shared<RVCaseInfo>(*info);
        again->modelType = kRVModelSchemeBracket;
        again->schemeType = QStringLiteral("6");
        const QString download = sent.filePath(QStringLiteral("demo-1.RVS"));
        QFile::remove(download);
        EXPECT_TRUE(QFile::copy(files->filePath(QStringLiteral("demo-1.RVS")), download));
        auto done = std::make_shared<std::atomic_bool>(false);
        auto code = std::make_shared<std::atomic_uint>(99);
        platform::AsyncGlobal([download, again, done, code] {
            code->store(
                RVModelManager::shared().openDocumentByFilePath(download, QString(""), kRVModelSchemeBracket, again));
            done->store(true);
        });
        QElapsedTimer timer;
        timer.start();
        while (!done->load() && timer.elapsed() < 120000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        EXPECT_TRUE(done->load()) << "the scheme file was still being read after two minutes";
        return done->load() ? code->load() : 99u;
    }

    // "提交" clicked, the event loop run until the upload has been asked for; what was
    // said before it (an unchanged revision is asked about) forgotten.
    bool CommitAndWait(BracketDesignPane& pane)
    {
        pane.commitBtn()->click();
        QElapsedTimer timer;
        timer.start();
        while (!held.done && timer.elapsed() < qtwait::kHangMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        alerts.clear();
        return bool(held.done);
    }

    // The panes dropped with deleteLater are gone.
    static void DeletePanes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The scheme file as the service received it.
    std::vector<QvScheme*> Sent(QvModel* model)
    {
        const QString path = sent.filePath(QStringLiteral("sent.RVS"));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(held.bytes) != held.bytes.size())
            return {};
        file.close();
        std::vector<QvScheme*> read;
        QvPatientInfo patient;
        QvReadWriteFile reader(model, 0);
        EXPECT_EQ(reader.ReadRVS(path.toStdString(), read, &patient), 0);
        return read;
    }

    static QStringList TempEntriesOf(const QString& folder)
    {
        return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    QStringList TempEntries() const { return TempEntriesOf(temp.path()); }

    static QTemporaryDir* files;
    QTemporaryDir temp;
    QTemporaryDir sent;
    std::shared_ptr<RVCaseInfo> info;
    steptest::FakeStepBar bar;
    HeldUpload held;
    QStringList alerts;
};

QTemporaryDir* BracketUploadTest::files = nullptr;

enum class Road { PaneLeft, TabClosed, AnotherCase, PickedAgainThenPaneLeft, OpenedAgain };

// Case A and B, accepted and refused, with the pane left, with the tab closed, with
// another case opened (the document closed from the open's worker thread), with the
// scheme the sent copy was made from picked again in "修订记录" before the pane is left,
// and with the same case opened again (its scheme file read into the kept document on
// the open's worker). Whatever the road, no bracket the model lists is freed and no file
// stays; with the case open, the answer settles it, told once; with the case closed or
// opened again, the transfer is ended before the model goes or is read again, and the
// late answer changes and says nothing.
TEST_F(BracketUploadTest, TheAnswerSettlesTheCaseWhateverPaneIsOpenAndTheCaseClosingEndsIt)
{
    const std::pair<Road, const char*> roads[] = {{Road::PaneLeft, "pane left"},
                                                  {Road::TabClosed, "tab closed"},
                                                  {Road::AnotherCase, "another case"},
                                                  {Road::PickedAgainThenPaneLeft, "picked again, pane left"},
                                                  {Road::OpenedAgain, "opened again"}};
    for (const bool caseA : {true, false})
        for (const bool accepted : {true, false})
            for (const auto& [road, roadName] : roads) {
                SCOPED_TRACE(std::string(caseA ? "case A, " : "case B, ") + (accepted ? "accepted, " : "refused, ") +
                             roadName);
                held = {};
                alerts.clear();
                QvModel* model = OpenCase(caseA);
                ASSERT_NE(model, nullptr);
                const QvScheme* current = QvGetSchemeMgr(*model)->GetCurScheme();
                const std::string source = Utf8(current->GetName());
                const std::vector<Listed> before = ListOf(*model);

                SideBox side;
                InfoDlg& host = side.host;
                BracketDesignPane* pane = side.open();
                ASSERT_NE(pane, nullptr);
                host.SelectPane(10);
                auto* handle = static_cast<RVBracketDesignHandle*>(pane->handle());
                QvScheme* copy = handle->curScheme();
                ASSERT_NE(copy, nullptr);
                ASSERT_TRUE(copy->m_pBracketList);
                std::vector<int> teeth;
                for (QvBracket* b : copy->m_pBracketList->m_brackets)
                    teeth.push_back(b->m_pTooth->GetFdi());
                ASSERT_GT(teeth.size(), 20u);
                EXPECT_EQ(BracketsInModel(*model), int(teeth.size()));

                ASSERT_TRUE(CommitAndWait(*pane));
                EXPECT_EQ(held.name, "RV2024-0005-1709769600.RVS");
                EXPECT_FALSE(pane->commitBtn()->isEnabled());
                // Nothing of the case changes before the answer.
                EXPECT_EQ(ListOf(*model), before);

                if (road == Road::PickedAgainThenPaneLeft) {
                    // The scheme the sent copy was made from, picked in the list as the
                    // doctor would: the copy being sent is shown again, not replaced.
                    const int row = pane->editHistoryBox()->findText(QString::fromStdString(source));
                    if (row >= 0) {
                        pane->editHistoryBox()->setCurrentIndex(row == 0 ? 1 : 0);
                        pane->editHistoryBox()->setCurrentIndex(row);
                    } else {
                        handle->setCurSchemeName(QString::fromStdString(source));
                    }
                    EXPECT_EQ(handle->curScheme(), copy);
                    EXPECT_EQ(BracketsInModel(*model), int(teeth.size()));
                }
                if (road == Road::TabClosed || road == Road::AnotherCase) {
                    // closeDMViewController: the panes go, then the document; another
                    // case's open closes it on its worker.
                    host.RemoveAllPane();
                    if (road == Road::TabClosed) {
                        RVModelManager::shared().clear();
                    } else {
                        auto closed = std::make_shared<std::atomic_bool>(false);
                        platform::AsyncGlobal([closed] {
                            RVModelManager::shared().closeDocument();
                            closed->store(true);
                        });
                        QElapsedTimer timer;
                        timer.start();
                        while (!closed->load() && timer.elapsed() < qtwait::kHangMs)
                            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                        ASSERT_TRUE(closed->load());
                    }
                    DeletePanes();
                    EXPECT_TRUE(held.cancel && held.cancel->load()) << "the transfer goes on";
                    EXPECT_TRUE(TempEntries().isEmpty()) << TempEntries().join(' ').toStdString();
                    std::exchange(held.done, {})(accepted);
                    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(' ').toStdString();
                    EXPECT_EQ(held.count, 1);
                    continue;
                }
                if (road == Road::OpenedAgain) {
                    // setCaseInfo: the panes go, then the open reads the case's scheme
                    // again into the document it keeps, on its worker.
                    host.RemoveAllPane();
                    DeletePanes();
                    std::atomic_bool endedAtRead{false};
                    RivelaDoc::SetStageHookForTests([&](std::string_view stage) {
                        if (stage == "scheme")
                            endedAtRead = held.cancel && held.cancel->load();
                    });
                    EXPECT_EQ(ReadSchemeAgain(), 0u);
                    RivelaDoc::SetStageHookForTests({});
                    EXPECT_TRUE(endedAtRead.load()) << "the upload ended before the read began";
                    EXPECT_TRUE(TempEntries().isEmpty()) << TempEntries().join(' ').toStdString();
                    EXPECT_EQ(BracketsInModel(*model), 0);
                    const std::vector<Listed> read = ListOf(*model);
                    std::exchange(held.done, {})(accepted);
                    EXPECT_TRUE(alerts.isEmpty()) << alerts.join(' ').toStdString();
                    EXPECT_EQ(ListOf(*model), read) << "the late answer changes nothing";
                    EXPECT_EQ(BracketsInModel(*model), 0);
                    RVModelManager::shared().clear();
                    continue;
                }
                host.RemovePane(10);
                DeletePanes();
                EXPECT_EQ(BracketsInModel(*model), 0);
                EXPECT_EQ(ListOf(*model), before);

                std::exchange(held.done, {})(accepted);
                EXPECT_EQ(alerts, QStringList{accepted ? "上传成功！" : "上传失败！"});
                EXPECT_EQ(BracketsInModel(*model), 0);
                EXPECT_TRUE(TempEntries().isEmpty()) << TempEntries().join(' ').toStdString();
                EXPECT_FALSE(held.cancel->load());

                // The case lists exactly what the service took, as it was sent.
                std::vector<Listed> expected = before;
                std::vector<QvScheme*> file = Sent(model);
                ASSERT_FALSE(file.empty());
                const std::string sentName = Utf8(file.back()->GetName());
                if (accepted && caseA) {
                    EXPECT_EQ(sentName, "A-20240307");
                    for (Listed& entry : expected)
                        if (entry.scheme == current) {
                            entry.name = sentName;
                            entry.teeth = teeth;
                        }
                } else if (accepted) {
                    EXPECT_EQ(sentName, "定位记录-4-20240307");
                    EXPECT_EQ(file.size(), before.size() + 1);
                    expected.push_back({copy, sentName, teeth});
                }
                EXPECT_EQ(ListOf(*model), expected);
                EXPECT_EQ(file.back()->m_pBracketList ? file.back()->m_pBracketList->m_brackets.size() : 0u,
                          teeth.size());
                for (QvScheme* s : file)
                    delete s;

                // Opened again, the pane lists what the case holds and may commit.
                pane = side.open();
                ASSERT_NE(pane, nullptr);
                QStringList shown;
                for (int i = 0; i < pane->editHistoryBox()->count(); ++i)
                    shown << pane->editHistoryBox()->itemText(i);
                QStringList bracketSchemes;
                for (auto it = expected.rbegin(); it != expected.rend(); ++it)
                    if (!it->teeth.empty())
                        bracketSchemes << QString::fromStdString(it->name);
                EXPECT_EQ(shown, bracketSchemes);
                EXPECT_TRUE(pane->commitBtn()->isEnabled());
                host.RemoveAllPane();
                DeletePanes();
                EXPECT_EQ(BracketsInModel(*model), 0);
                RVModelManager::shared().clear();
            }
}

// A second pane opened on the case while the first one's upload is out commits nothing
// until the answer: one upload per case, never two files naming one revision.
TEST_F(BracketUploadTest, APaneOpenedAgainWaitsForTheUploadOut)
{
    QvModel* model = OpenCase(false);
    ASSERT_NE(model, nullptr);
    SideBox side;
    BracketDesignPane* pane = side.open();
    ASSERT_NE(pane, nullptr);
    ASSERT_TRUE(CommitAndWait(*pane));
    side.host.RemovePane(10);
    DeletePanes();

    pane = side.open();
    ASSERT_NE(pane, nullptr);
    EXPECT_FALSE(pane->commitBtn()->isEnabled());
    pane->handle()->commitAction();
    QCoreApplication::processEvents();
    EXPECT_EQ(held.count, 1);
    EXPECT_TRUE(alerts.isEmpty());

    std::exchange(held.done, {})(true);
    EXPECT_EQ(alerts, QStringList{"上传成功！"});
    EXPECT_TRUE(pane->commitBtn()->isEnabled());
    EXPECT_EQ(pane->editHistoryBox()->itemText(0), "定位记录-4-20240307");
    side.host.RemoveAllPane();
    DeletePanes();
    EXPECT_EQ(BracketsInModel(*model), 0);
    RVModelManager::shared().clear();
}

// Signing out while the answer is out, as the main window does (the session's work ended,
// the panes dropped, then the document): the upload is no work of the session, it ends
// with its case before the model goes, its file with it; the late answer says nothing to
// whoever signs in next.
TEST_F(BracketUploadTest, SigningOutEndsTheUploadWithItsCase)
{
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted ? "accepted late" : "refused late");
        held = {};
        alerts.clear();
        QvModel* model = OpenCase(false);
        ASSERT_NE(model, nullptr);
        SideBox side;
        BracketDesignPane* pane = side.open();
        ASSERT_NE(pane, nullptr);
        side.host.SelectPane(10);
        ASSERT_TRUE(CommitAndWait(*pane));
        ASSERT_FALSE(TempEntries().isEmpty()) << "the scheme file is out with the upload";

        platform::WorkInFlight::EndSession();
        side.host.RemoveAllPane();
        RVModelManager::shared().clear();
        DeletePanes();
        EXPECT_TRUE(held.cancel && held.cancel->load()) << "the upload goes on after the sign-out";
        EXPECT_TRUE(platform::WorkInFlight::All().empty());
        EXPECT_TRUE(TempEntries().isEmpty()) << TempEntries().join(' ').toStdString();
        std::exchange(held.done, {})(accepted);
        QCoreApplication::processEvents();
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(' ').toStdString();
        EXPECT_EQ(held.count, 1);
    }
}

// A bracket case as the design window opens it (its digital model, then its record of
// three plans read in), opened again while its document is kept: the commit sends what
// the case shows, its three plans and the new one, named after the first plan.
TEST_F(BracketUploadTest, ACaseOpenedTwiceCommitsWhatItShows)
{
    QvModel* model = OpenBracketCase(2);
    ASSERT_NE(model, nullptr) << "the case opened, then opened again";
    const std::vector<std::string> plans{"定位记录-1", "variant A", "variant B"};
    std::vector<std::string> listed;
    for (const Listed& entry : ListOf(*model))
        listed.push_back(entry.name);
    EXPECT_EQ(listed.size(), 4u) << "the model's own scheme and the record's three plans";

    SideBox side;
    BracketDesignPane* pane = side.open();
    ASSERT_NE(pane, nullptr);
    side.host.SelectPane(10);
    ASSERT_TRUE(CommitAndWait(*pane));
    std::vector<QvScheme*> file = Sent(model);
    std::vector<std::string> names;
    for (QvScheme* s : file) {
        names.push_back(Utf8(s->GetName()));
        delete s;
    }
    std::vector<std::string> expected = plans;
    expected.push_back("定位记录-4-20240307");
    EXPECT_EQ(names, expected);

    std::exchange(held.done, {})(true);
    EXPECT_EQ(alerts, QStringList{"上传成功！"});
    side.host.RemoveAllPane();
    DeletePanes();
    RVModelManager::shared().clear();
}

// A plan the commit writes that the program's own reader would refuse (a tooth of one of
// the case's bracket plans placed far past the case): the file is read back as it is
// written, nothing is sent, the doctor is told which tooth as a submission tells it, the
// file's folder goes and "提交" is on again.
TEST_F(BracketUploadTest, ACommitWhosePlanWouldNotReadBackSendsNothingAndNamesTheTooth)
{
    QvModel* model = OpenCase(false);
    ASSERT_NE(model, nullptr);
    QvScheme* plan = QvGetSchemeMgr(*model)->GetSchemes().front();
    QvTreatStep* entry = plan->FindStep(plan->GetStepCount() - 1, model->FindTooth(11));
    ASSERT_NE(entry, nullptr);
    entry->m_matrix[2][3] += 150.0;

    SideBox side;
    BracketDesignPane* pane = side.open();
    ASSERT_NE(pane, nullptr);
    side.host.SelectPane(10);
    // An unchanged plan is asked about first, and the doctor goes on.
    pane->commitBtn()->click();
    ASSERT_TRUE(qtwait::WaitFor([&] { return alerts.size() >= 2 || held.count > 0; }));
    EXPECT_EQ(held.count, 0);
    EXPECT_EQ(alerts, (QStringList{"方案未做修改或已提交，是否继续？", "牙位11移动超出范围，方案未提交"}));
    EXPECT_TRUE(TempEntries().isEmpty()) << TempEntries().join(u' ').toStdString();
    EXPECT_TRUE(pane->commitBtn()->isEnabled());
    EXPECT_FALSE(BracketUpload::Running(model));
    side.host.RemoveAllPane();
    DeletePanes();
    RVModelManager::shared().clear();
}

// The 3-D view as the panes reach it: counts the times it is drawn.
struct CountedView : QWidget {
    int paints = 0;
    void paintEvent(QPaintEvent*) override { ++paints; }
};

// The bracket case as the design window opens it, once or opened again (its record read
// into the kept document a second time), "提交" with no edit and the service accepting:
// the pane stays on the plan the case now lists, and its brackets are what the view
// draws, drawn again after the answer. Another plan chosen takes them off again, and
// closing the pane leaves none.
TEST_F(BracketUploadTest, ThePlanTheServiceAcceptedStaysOnScreenWhetherTheCaseWasOpenedOnceOrTwice)
{
    CountedView view;
    view.resize(64, 64);
    view.show();
    QvPane::SetActiveViewProvider([&view]() -> QWidget* { return &view; });
    const auto unhook = qScopeGuard([] { QvPane::SetActiveViewProvider({}); });
    for (const int readings : {1, 2}) {
        SCOPED_TRACE(readings == 1 ? "opened once" : "opened twice");
        held = {};
        alerts.clear();
        QvModel* model = OpenBracketCase(readings);
        ASSERT_NE(model, nullptr);

        SideBox side;
        BracketDesignPane* pane = side.open();
        ASSERT_NE(pane, nullptr);
        side.host.SelectPane(10);
        auto* handle = static_cast<RVBracketDesignHandle*>(pane->handle());
        const int brackets = BracketsInModel(*model);
        ASSERT_GT(brackets, 20);
        ASSERT_TRUE(CommitAndWait(*pane));
        view.paints = 0;
        std::exchange(held.done, {})(true);
        ASSERT_EQ(alerts, QStringList{"上传成功！"});

        QvScheme* plan = QvGetSchemeMgr(*model)->GetSchemes().back();
        EXPECT_EQ(Utf8(plan->GetName()), "定位记录-4-20240307");
        EXPECT_EQ(handle->curScheme(), plan);
        ASSERT_TRUE(plan->m_pBracketList);
        int placed = 0;
        for (QvBracket* b : plan->m_pBracketList->m_brackets)
            placed += model->FindEntity(b->GetID()) == b && (b->m_state & kQvStateShown) != 0;
        EXPECT_EQ(placed, brackets) << "brackets of the accepted plan shown in the case model";
        EXPECT_EQ(BracketsInModel(*model), brackets);
        EXPECT_GT(view.paints, 0) << "the view was not drawn again after the answer";

        // Chosen again in "修订记录": a fresh copy of it is shown in its place.
        handle->setCurSchemeName(QStringLiteral("定位记录-4-20240307"));
        EXPECT_NE(handle->curScheme(), plan);
        EXPECT_EQ(BracketsInModel(*model), brackets);
        int left = 0;
        for (QvBracket* b : plan->m_pBracketList->m_brackets)
            left += model->FindEntity(b->GetID()) != nullptr;
        EXPECT_EQ(left, 0) << "brackets of the plan left in the case model";
        side.host.RemoveAllPane();
        DeletePanes();
        EXPECT_EQ(BracketsInModel(*model), 0);
        RVModelManager::shared().clear();
    }
}

// Quitting while the answer is out: the upload ends with the event loop, its file with
// it, and the program then closes the case as rivela does. Run in a child process.
TEST_F(BracketUploadTest, QuittingEndsTheUploadAndItsFile)
{
    if (const QByteArray folder = qgetenv(kQuitVariable); !folder.isEmpty()) {
        BracketEnv().tempFolder = [folder] { return QString::fromUtf8(folder); };
        ASSERT_NE(OpenCase(false), nullptr);
        SideBox side;
        BracketDesignPane* pane = side.open();
        ASSERT_NE(pane, nullptr);
        pane->commitBtn()->click();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!held.done)
                return;
            poll.stop();
            std::printf("sending with %d entries\n", int(TempEntriesOf(QString::fromUtf8(folder)).size()));
            std::fflush(stdout);
            QCoreApplication::quit();
        });
        poll.start(20);
        QApplication::exec();
        std::printf("cancelled %d\n", held.cancel && held.cancel->load() ? 1 : 0);
        // rivela's end: the design window closes its case.
        side.host.RemoveAllPane();
        RVModelManager::shared().clear();
        DeletePanes();
        std::fflush(stdout);
        return;
    }
    const qtchild::Outcome child =
        qtchild::RunSelf("BracketUploadTest.QuittingEndsTheUploadAndItsFile", kQuitVariable, temp.path());
    ASSERT_TRUE(child.ended) << child.output.constData();
    EXPECT_TRUE(child.clean) << child.output.constData();
    EXPECT_TRUE(child.output.contains("sending with 1 entries")) << child.output.constData();
    EXPECT_TRUE(child.output.contains("cancelled 1")) << child.output.constData();
    EXPECT_TRUE(TempEntries().isEmpty()) << TempEntries().join(' ').toStdString();
}

} // namespace

