// SPDX-License-Identifier: GPL-3.0-or-later
// The bracket design handle on the demo case without a window: start and end, the
// table, the brand text, a drag along the bracket's X with undo, deleting and adding,
// and the commit with its faults.
#include "app/panes/BracketHandle.h"
#include "StepPanesTestSupport.h"

#include "app/foundation/IniFile.h"
#include "app/foundation/QvUtilityObj.h"
#include "app/platform/Alerts.h"
#include "app/platform/Dispatch.h"
#include "app/service/RVHttpTransfer.h"
#include "app/service/RVCaseInfo.h"

#include "core/base/QvText.h"
#include "core/design/QvBracket.h"
#include "core/design/QvBracketGeo.h"
#include "core/design/QvBracketList.h"
#include "core/design/QvBracketPlacement.h"
#include "core/design/QvBracketSeriesMgr.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxPoint.h"
#include "core/render/aux/QvAuxTransform.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "testing/DemoCase.h"
#include "testing/QtWait.h"
#include "tools/rivela-standin/Standin.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <tuple>
#include <utility>

namespace {

using brackethandle::AxisPair;

TEST(BracketHandleTexts, RowsBrandNamesAndSideViews)
{
    EXPECT_EQ(brackethandle::RowFdi(0), 11);
    EXPECT_EQ(brackethandle::RowFdi(8), 21);
    EXPECT_EQ(brackethandle::RowFdi(31), 48);

    const std::string full[8] = {"MBT", "0.022", "metal", "twin", "Rivela", "demo", "hidden", "hook"};
    EXPECT_EQ(brackethandle::BrandText(full), QStringLiteral("品牌：MBT\n型号：0.022  Rivela demo metal twin  ，hook "));
    // Attributes 4 and 5 empty: neither the comma nor their blanks.
    const std::string gaps[8] = {"MBT", "0.022", "metal", "", "", "demo", "", ""};
    EXPECT_EQ(brackethandle::BrandText(gaps), QStringLiteral("品牌：MBT\n型号：0.022  demo metal "));

    EXPECT_EQ(brackethandle::NextSchemeName("P-1-20240101", 2, "20240307"), "P-3-20240307");
    EXPECT_EQ(brackethandle::NextSchemeName("定位记录-1", 3, "20240307"), "定位记录-4-20240307");

    // Tooth 36: first side view along (-X, -Z); tooth 46 along (X, -Z).
    AxisPair p36[3], p46[3], p11[3], p21[3];
    brackethandle::SideViewAxes(36, p36);
    brackethandle::SideViewAxes(46, p46);
    brackethandle::SideViewAxes(11, p11);
    brackethandle::SideViewAxes(21, p21);
    const auto same = [](const AxisPair& a, const AxisPair& b) {
        return a.axis1 == b.axis1 && a.sign1 == b.sign1 && a.axis2 == b.axis2 && a.sign2 == b.sign2;
    };
    EXPECT_TRUE(same(p36[0], {0, -1, 2, -1}));
    EXPECT_TRUE(same(p46[0], {0, 1, 2, -1}));
    EXPECT_TRUE(same(p11[1], {0, 1, 1, -1}));
    EXPECT_TRUE(same(p21[2], {0, -1, 1, -1}));
    // Deciduous 75 folds to quadrant 3.
    AxisPair p75[3];
    brackethandle::SideViewAxes(75, p75);
    EXPECT_TRUE(same(p75[0], p36[0]));
}

TEST(BracketHandleTexts, PingPongIndexTurnsAtBothEnds)
{
    // The index stays within 0 .. count - 1: the step that would reach count turns at
    // count - 1, the one below 0 at 1.
    const struct {
        int count;
        std::vector<int> seen;
    } runs[] = {{3, {1, 2, 2, 1, 0, 1, 2, 2, 1}}, {2, {1, 1, 0, 1, 1, 0}}, {1, {0, 0, 0, 0}}};
    for (const auto& run : runs) {
        PingPongIndex p;
        p.count = run.count;
        std::vector<int> seen;
        for (std::size_t i = 0; i < run.seen.size(); ++i) {
            p.step();
            seen.push_back(p.index);
        }
        EXPECT_EQ(seen, run.seen) << run.count;
    }

    PingPongIndex p;

    // Starting again: the second form keeps the second word, the first clears both; a
    // copy carries every field.
    int a = 0, b = 0;
    p.first = &a;
    p.second = &b;
    p.flag = 1;
    p.backward = 1;
    p.initKeepingSecond();
    EXPECT_EQ(p.first, nullptr);
    EXPECT_EQ(p.second, &b);
    EXPECT_EQ(std::make_tuple(p.count, p.index, int(p.flag), int(p.backward)), std::make_tuple(5, 0, 0, 0));
    p.step();
    PingPongIndex copy = p;
    EXPECT_EQ(std::make_tuple(copy.second, copy.count, copy.index), std::make_tuple(static_cast<void*>(&b), 5, 1));
    p.init();
    EXPECT_EQ(p.second, nullptr);
    EXPECT_EQ(p.index, 0);
}

TEST(BracketHandleTexts, RowFieldsBeyondTheCrownHeightGiveTheBracketHeight)
{
    const BracketInfo row{14, QStringLiteral("8.10"), QStringLiteral("4.25")};
    const struct {
        int field;
        const char* text;
    } cases[] = {{0, "14"}, {1, "8.10"}, {2, "4.25"}, {3, "4.25"}, {-1, "4.25"}};
    for (const auto& c : cases)
        EXPECT_EQ(row.textOfField(c.field), QString::fromUtf8(c.text)) << c.field;
}

struct Upload {
    QString url, name;
    QJsonObject params;
    QByteArray bytes;
};

class BracketHandleTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        demo = new qvtest::DemoCase();
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 1000;
        ASSERT_TRUE(qvtest::BuildDemoCase(*demo, options));
        QvBracketSeriesMgr::Instance()->ResetForTests();
        QvBracketSeriesMgr::Instance()->m_series.push_back(qvtest::MakeDemoBracketSeries(options.dentition).release());
    }
    static void TearDownTestSuite()
    {
        QvBracketSeriesMgr::Instance()->ResetForTests();
        delete demo;
        demo = nullptr;
    }

    void SetUp() override
    {
        ASSERT_TRUE(folder.isValid());
        info = std::make_shared<RVCaseInfo>();
        info->caseId = 7005;
        info->caseNo = QStringLiteral("RV2024-0005");
        BracketHandleEnv& env = BracketEnv();
        env.model = [] { return demo->model.get(); };
        env.bracketCode = [] { return QStringLiteral("DEMO"); };
        env.initGums = [](QvScheme*) {};
        env.caseInfo = [this] { return info; };
        env.stepBar = [this]() -> RVStepBarPort* { return &bar; };
        env.view = [] { return nullptr; };
        env.canCommit = [this](qint64, const RVCancelFlag&) { return allowed; };
        env.upload = [this](const QString& url, const QString& name, const QJsonObject& params,
                            const QByteArray& bytes, const RVCancelFlag&, std::function<void(bool)> done) {
            uploads.push_back({url, name, params, bytes});
            done(uploadOk);
        };
        env.tempFolder = [this] { return tempFolder; };
        env.date = [] { return QStringLiteral("20240307"); };
        env.nowSeconds = [] { return qint64(1709769600); };
        tempFolder = folder.path();
        platform::SetAlertResponder([this](QMessageBox& box) {
            alerts << box.text();
            return 0;
        });
        // The demo's own scheme, saved to be put back.
        schemes = QvGetSchemeMgr(*demo->model);
        ASSERT_NE(schemes, nullptr);
        originalCount = schemes->GetSchemes().size();
    }

    void TearDown() override
    {
        handle.reset();
        platform::SetAlertResponder({});
        ResetBracketEnv();
        RestoreCase();
    }

    // Schemes a commit added go again; names and brackets as they were.
    void RestoreCase()
    {
        while (schemes->GetSchemes().size() > originalCount)
            schemes->RemoveSchemeAt(0, int(schemes->GetSchemes().size()) - 1);
        for (QvScheme* s : schemes->GetSchemes()) {
            s->DeleteBracketList();
            s->m_nSchemeType = 1;
        }
        demo->scheme->SetName("default");
        schemes->SetCurIndex(0);
    }

    // Runs the event loop until the commit has finished.
    void WaitForCommit()
    {
        QElapsedTimer timer;
        timer.start();
        while (handle->isCommitting() && timer.elapsed() < qtwait::kHangMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_FALSE(handle->isCommitting());
    }

    // The plan file is removed once sent: what the last upload carried, read back.
    std::vector<QvScheme*> ReadBackSent()
    {
        EXPECT_FALSE(QFile::exists(handle->lastCommitPath()));
        const QString sent = sentFolder.filePath("sent.RVS");
        QFile copy(sent);
        if (uploads.empty() || !copy.open(QIODevice::WriteOnly) || copy.write(uploads.back().bytes) < 0)
            return {};
        copy.close();
        return ReadBack(sent);
    }
    std::vector<QvScheme*> ReadBack(const QString& path)
    {
        std::vector<QvScheme*> read;
        QvPatientInfo patient;
        QvReadWriteFile file(demo->model.get(), 0);
        EXPECT_EQ(file.ReadRVS(path.toStdString(), read, &patient), 0);
        return read;
    }

    static int BracketCount(QvScheme* s) { return s && s->m_pBracketList ? int(s->m_pBracketList->m_brackets.size()) : 0; }

    static qvtest::DemoCase* demo;
    QvSchemeMgr* schemes = nullptr;
    std::size_t originalCount = 0;
    std::unique_ptr<RVBracketDesignHandle> handle = std::make_unique<RVBracketDesignHandle>();
    std::shared_ptr<RVCaseInfo> info;
    steptest::FakeStepBar bar;
    QTemporaryDir folder;
    QTemporaryDir sentFolder;
    QString tempFolder;
    bool allowed = true;
    bool uploadOk = true;
    std::vector<Upload> uploads;
    QStringList alerts;
};

qvtest::DemoCase* BracketHandleTest::demo = nullptr;

int PresentTeeth(QvScheme& scheme)
{
    std::vector<QvToothBase*> teeth;
    scheme.GetTeeth(teeth);
    int n = 0;
    for (QvToothBase* t : teeth)
        if (auto* tooth = dynamic_cast<QvTooth*>(t); tooth && tooth->GetState() != kQvToothExtracted)
            ++n;
    return n;
}

TEST_F(BracketHandleTest, OpeningPlacesABracketOnEveryCrownAndClosingTakesThemAway)
{
    ASSERT_TRUE(handle->Initialize());
    // The design works on step 0 with the step bar off.
    EXPECT_TRUE(bar.disabled);
    EXPECT_EQ(bar.selected, (std::vector<std::pair<int, bool>>{{0, false}}));
    QvScheme* copy = handle->curScheme();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, demo->scheme); // a private copy
    EXPECT_EQ(demo->scheme->m_pBracketList, nullptr);
    EXPECT_EQ(BracketCount(copy), PresentTeeth(*copy));
    EXPECT_GT(BracketCount(copy), 20);
    EXPECT_FALSE(handle->isCommitted());
    EXPECT_TRUE(handle->bracketBrandInfo().startsWith(QStringLiteral("品牌：MBT\n型号：")));
    ASSERT_NE(handle->gizmo(), nullptr);
    EXPECT_EQ(handle->gizmo()->m_handleScale, 8.0);

    // 32 rows; present teeth have both heights, a bracket half way up its crown.
    const std::vector<BracketInfo> rows = handle->datas();
    ASSERT_EQ(rows.size(), 32u);
    EXPECT_EQ(rows[8].fdi, 21);
    EXPECT_EQ(rows[31].fdi, 48);
    int measured = 0;
    for (const BracketInfo& row : rows) {
        if (row.crownHeight == "/")
            continue;
        ++measured;
        ASSERT_NE(row.bracketHeight, "/") << row.fdi;
        const double crown = row.crownHeight.toDouble(), bracket = row.bracketHeight.toDouble();
        EXPECT_NEAR(bracket, crown / 2.0, 0.35 * crown) << row.fdi;
    }
    EXPECT_GT(measured, 20);
    // Every bracket sits on its crown: the convexity is valid and small.
    for (QvBracket* b : copy->m_pBracketList->m_brackets) {
        EXPECT_TRUE((b->m_state & kQvStateShown) != 0);
        EXPECT_EQ(demo->model->FindEntity(b->GetID()), b);
        EXPECT_LT(std::fabs(handle->convexityOf(b)), 0.5) << b->m_pTooth->GetFdi();
    }
    // Tubes and markers for the crowns with an axis curve.
    QvTooth* t11 = demo->model->FindTooth(11);
    ASSERT_NE(t11, nullptr);
    EXPECT_NE(handle->tubeOf(t11), nullptr);
    EXPECT_NE(handle->markerOf(t11, 0), nullptr);
    EXPECT_NE(handle->markerOf(t11, 1), nullptr);

    std::vector<int> ids;
    for (QvBracket* b : copy->m_pBracketList->m_brackets)
        ids.push_back(b->GetID());
    handle->clear();
    for (int id : ids)
        EXPECT_EQ(demo->model->FindEntity(id), nullptr);
    EXPECT_TRUE(handle->copies().empty());
    EXPECT_FALSE(bar.disabled);
}

TEST_F(BracketHandleTest, DragAlongXStaysOnTheCrownAndUndoPutsItBack)
{
    ASSERT_TRUE(handle->Initialize());
    QvBracket* bracket = handle->getBracket(11);
    ASSERT_NE(bracket, nullptr);
    handle->selectBracket(bracket);
    EXPECT_TRUE((bracket->m_state & kQvStateSelected) != 0);
    const QvMatrix before = bracket->m_matrix;
    const QvFrame start = bracket->GetWorldFrame();
    handle->beginBracketGrab();
    QvFrame moved = start;
    moved.m_centre = start.m_centre + start.m_dirX * 0.6;
    handle->dragBracketTo(0, moved);
    handle->releaseBracket(0);
    const QvFrame after = bracket->GetWorldFrame();
    EXPECT_GT((after.m_centre - start.m_centre).Length(), 0.3);
    double convexity = 0.0;
    QvTooth* tooth = bracket->m_pTooth;
    EXPECT_TRUE(calCurrentConvexityByTooth(*tooth, handle->getMatrix(tooth), after, convexity));
    EXPECT_LT(std::fabs(convexity), 0.5);
    EXPECT_FALSE(handle->isCommitted());
    ASSERT_TRUE(handle->canUndo());

    // The +Z arrow moves nothing.
    handle->dragBracketTo(4, moved);
    EXPECT_NEAR((bracket->GetWorldFrame().m_centre - after.m_centre).Length(), 0.0, 1e-12);

    handle->undoAction();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_DOUBLE_EQ(bracket->m_matrix[r][c], before[r][c]);
    EXPECT_TRUE((bracket->m_state & kQvStateSelected) != 0);
    EXPECT_FALSE(handle->canUndo());
}

TEST_F(BracketHandleTest, DeleteAddAndResetRestoreTheList)
{
    ASSERT_TRUE(handle->Initialize());
    QvScheme* copy = handle->curScheme();
    const int count = BracketCount(copy);
    QvBracket* bracket = handle->getBracket(21);
    ASSERT_NE(bracket, nullptr);
    QvTooth* tooth = bracket->m_pTooth;
    handle->selectBracket(bracket);
    handle->deleteBracketAction();
    EXPECT_EQ(BracketCount(copy), count - 1);
    EXPECT_EQ(handle->getBracket(21), nullptr);
    EXPECT_EQ(handle->selectedBracket(), nullptr);

    // Undo of the deletion brings a copy back; redo it and then add anew.
    handle->undoAction();
    EXPECT_EQ(BracketCount(copy), count);
    ASSERT_NE(handle->getBracket(21), nullptr);
    handle->selectBracket(handle->getBracket(21));
    handle->deleteBracketAction();
    handle->selectTooth(tooth);
    handle->addBracketAction();
    EXPECT_EQ(BracketCount(copy), count);
    QvBracket* added = handle->getBracket(21);
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(demo->model->FindEntity(added->GetID()), added);
    // Undo of the addition removes the added bracket, and the selection goes even when
    // another bracket held it: nothing stays highlighted without its gizmo.
    QvBracket* other = handle->getBracket(11);
    ASSERT_NE(other, nullptr);
    handle->selectBracket(other);
    ASSERT_TRUE(handle->gizmo()->m_state & kQvStateShown);
    handle->undoAction();
    EXPECT_EQ(handle->getBracket(21), nullptr);
    EXPECT_EQ(handle->selectedBracket(), nullptr);
    EXPECT_FALSE(other->m_state & kQvStateSelected);
    EXPECT_FALSE(handle->gizmo()->m_state & kQvStateShown);
    // Reset undoes the deletion too and empties the stack.
    handle->resetAction();
    EXPECT_NE(handle->getBracket(21), nullptr);
    EXPECT_EQ(BracketCount(copy), count);
    EXPECT_FALSE(handle->canUndo());
}

TEST_F(BracketHandleTest, TypedHeightAndFaccDrag)
{
    ASSERT_TRUE(handle->Initialize());
    QvBracket* bracket = handle->getBracket(13);
    ASSERT_NE(bracket, nullptr);
    const auto rowText = [&](int fdi) {
        for (const BracketInfo& row : handle->datas())
            if (row.fdi == fdi)
                return row.bracketHeight;
        return QString();
    };
    // A height whose plane misses the crown changes nothing: no selection, no undo step,
    // no gizmo, the row as it was.
    const QvMatrix held = bracket->m_matrix;
    const QString shown = rowText(13);
    handle->editBracketHeightFromFDI(13, 500.0);
    EXPECT_EQ(handle->selectedBracket(), nullptr);
    EXPECT_FALSE(handle->canUndo());
    EXPECT_FALSE(handle->gizmo()->m_state & kQvStateShown);
    EXPECT_EQ(rowText(13), shown);
    EXPECT_EQ(bracket->m_matrix[0][3], held[0][3]);

    // Height 0: the bracket goes to the lower end of the axis curve; the row keeps the
    // height as typed, not measured again.
    handle->editBracketHeightFromFDI(13, 0.0);
    EXPECT_EQ(handle->selectedBracket(), bracket);
    EXPECT_TRUE(handle->gizmo()->m_state & kQvStateShown);
    EXPECT_TRUE(handle->canUndo());
    EXPECT_EQ(rowText(13), QStringLiteral("0.00"));
    double h = -1.0;
    QvPoint lower;
    ASSERT_TRUE(calBracketHeight(*bracket->m_pTooth, handle->getMatrix(bracket->m_pTooth), *bracket, h, lower));
    EXPECT_LT(h, 0.6);
    EXPECT_GT(h, 0.0) << "seated on the crown, a little off the exact height";

    // Drag the upper end of 13's axis curve onto another crown vertex and release.
    QvTooth* tooth = bracket->m_pTooth;
    handle->selectTooth(tooth);
    ASSERT_TRUE(handle->beginFaccDrag(1));
    EXPECT_FALSE((bracket->m_state & kQvStateShown) != 0);
    QvAuxPoint* fixed = handle->markerOf(tooth, 0);
    ASSERT_NE(fixed, nullptr);
    const QvPoint fixedAt = fixed->m_pos;
    // The vertex nearest to the moved end, a little to the side.
    QvAuxPoint* moving = handle->markerOf(tooth, 1);
    const QvPoint target = moving->m_pos + tooth->GetFrame()->m_dirX * 0.8;
    QvVertex* best = nullptr;
    double bestD = 1e300;
    for (QvVertex& v : tooth->m_vertices)
        if (const double d = (v.m_point - target).Length(); d < bestD) {
            bestD = d;
            best = &v;
        }
    handle->dragFaccTo(best, tooth->GetFrame()->m_dirY);
    handle->endFaccDrag();
    EXPECT_TRUE((bracket->m_state & kQvStateShown) != 0);
    EXPECT_NEAR((fixed->m_pos - fixedAt).Length(), 0.0, 1e-9);
    EXPECT_EQ(handle->undoDatas().size(), 2u);
    handle->undoAction();
    handle->undoAction();
    EXPECT_FALSE(handle->canUndo());
}

// The four-view layout: the side views show the focus tooth and its selected bracket,
// never the gizmo, another bracket or another tooth.
TEST_F(BracketHandleTest, SideViewsShowOnlyTheFocusToothAndItsSelectedBracket)
{
    QvViewManager views;
    views.SetSize(1200, 800);
    views.InitActiveView();
    BracketEnv().viewManager = [&views]() -> QvViewManager& { return views; };
    ASSERT_TRUE(handle->Initialize());
    views.ToBracketView();
    QvRenderStatus::Instance()->GetRender()->m_bBracketLayout = false;
    ASSERT_EQ(views.GetViewCount(), 4u);
    QvBracket* b11 = handle->getBracket(11);
    QvBracket* b21 = handle->getBracket(21);
    ASSERT_TRUE(b11 && b21);
    QvEntity* gizmo = handle->gizmo()->GetOwner();
    ASSERT_NE(gizmo, nullptr);
    QvTooth* t11 = b11->m_pTooth;
    QvTooth* t21 = b21->m_pTooth;

    const auto shownIn = [&](int view, const QvEntity* e) { return !views.GetView(view)->GetDrawInfo()->IsEntityHidden(e); };
    handle->selectBracket(b11);
    handle->updateView();
    for (int v = 1; v <= 3; ++v) {
        EXPECT_TRUE(shownIn(v, t11)) << v;
        EXPECT_TRUE(shownIn(v, b11)) << v;
        EXPECT_FALSE(shownIn(v, gizmo)) << v;
        EXPECT_FALSE(shownIn(v, b21)) << v;
        EXPECT_FALSE(shownIn(v, t21)) << v;
    }
    EXPECT_TRUE(shownIn(0, gizmo));
    EXPECT_TRUE(shownIn(0, b21));
    EXPECT_TRUE(handle->gizmo()->m_state & kQvStateShown);

    // A tooth chosen alone: its side views show it without any bracket.
    handle->selectTooth(t21);
    handle->drawBracket();
    for (int v = 1; v <= 3; ++v) {
        EXPECT_TRUE(shownIn(v, t21)) << v;
        EXPECT_FALSE(shownIn(v, b21)) << v;
        EXPECT_FALSE(shownIn(v, b11)) << v;
        EXPECT_FALSE(shownIn(v, t11)) << v;
    }
    handle.reset();
}

// Case 7005 as the document reads it: three type-6 schemes without brackets.
void MakeBracketRecord(qvtest::DemoCase& demo, QvSchemeMgr& schemes)
{
    QvScheme* first = demo.scheme;
    first->m_nSchemeType = 6;
    first->SetName(Gb18030FromUtf8("定位记录-1"));
    for (const char* name : {"variant A", "variant B"}) {
        auto* s = new QvScheme();
        s->SetModel(demo.model.get());
        s->CopyFrom(*first, true);
        s->SetName(name);
        s->m_nSchemeType = 6;
        ASSERT_NE(schemes.AddScheme(0, s, true), nullptr);
    }
}

TEST_F(BracketHandleTest, CommitOfAFurtherSchemeNamesItAndAddsIt)
{
    MakeBracketRecord(*demo, *schemes);
    ASSERT_TRUE(handle->Initialize());
    EXPECT_TRUE(handle->schemeNames().isEmpty());
    QvScheme* copy = handle->curScheme();
    const int brackets = BracketCount(copy);

    // Refused: the message, no file, no upload.
    allowed = false;
    handle->commitAction();
    WaitForCommit();
    EXPECT_EQ(alerts, QStringList{"此状态不允许修改托槽！"});
    EXPECT_TRUE(QDir(tempFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(uploads.empty());

    // A case number that is no file name: nothing written, inside the folder or out.
    allowed = true;
    for (const QString& no : {QStringLiteral("../escaped"), QStringLiteral("a/b"), QStringLiteral(".."), QString()}) {
        alerts.clear();
        info->caseNo = no;
        handle->commitAction();
        WaitForCommit();
        EXPECT_EQ(alerts, QStringList{"文件保存失败！"}) << no.toStdString();
        EXPECT_EQ(copy->GetName(), "variant B");
    }
    info->caseNo = QStringLiteral("RV2024-0005");
    EXPECT_TRUE(QDir(tempFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_TRUE(QDir(folder.path() + "/..").entryList({"escaped*"}, QDir::Files).isEmpty());
    EXPECT_TRUE(uploads.empty());

    // A folder that cannot be written.
    alerts.clear();
    tempFolder = folder.path() + "/missing/deeper";
    handle->commitAction();
    WaitForCommit();
    EXPECT_EQ(alerts, QStringList{"文件保存失败！"});
    EXPECT_EQ(copy->GetName(), "variant B");
    EXPECT_TRUE(uploads.empty());

    // The upload fails: names and lists as before, one upload.
    tempFolder = folder.path();
    alerts.clear();
    uploadOk = false;
    handle->commitAction();
    WaitForCommit();
    EXPECT_EQ(alerts, QStringList{"上传失败！"});
    EXPECT_EQ(uploads.size(), 1u);
    EXPECT_EQ(copy->GetName(), "variant B");
    EXPECT_EQ(schemes->GetSchemes().size(), originalCount + 2);

    // Success: the copy joins the case under the new name, and the file holds four schemes.
    alerts.clear();
    uploadOk = true;
    handle->commitAction();
    WaitForCommit();
    EXPECT_EQ(alerts, QStringList{"上传成功！"});
    ASSERT_EQ(uploads.size(), 2u);
    const Upload& up = uploads.back();
    EXPECT_EQ(up.name, "RV2024-0005-1709769600.RVS");
    EXPECT_EQ(up.params.value("oneFormJson").toObject().value("bizId").toString(), "7005");
    EXPECT_EQ(up.params.value("oneFormJson").toObject().value("bizType").toInt(), 1050);
    // Sent, then removed, like the file of the failed upload before it.
    EXPECT_TRUE(QDir(tempFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
    EXPECT_EQ(schemes->GetSchemes().size(), originalCount + 3);
    EXPECT_EQ(schemes->GetCurScheme(), copy);
    EXPECT_EQ(handle->schemeNames(), QStringList{"定位记录-4-20240307"});
    EXPECT_TRUE(handle->isCommitted());

    std::vector<QvScheme*> read = ReadBackSent();
    ASSERT_EQ(read.size(), 4u);
    std::string name;
    ASSERT_TRUE(Utf8FromGb18030(read.back()->GetName(), name));
    EXPECT_EQ(name, "定位记录-4-20240307");
    EXPECT_EQ(BracketCount(read.back()), brackets);
    for (QvScheme* s : read)
        delete s;
    handle->clear();
}

TEST_F(BracketHandleTest, FirstCommitGivesTheCaseSchemeTheBracketsAndAFailureTakesThemBack)
{
    QvScheme* only = demo->scheme;
    only->m_nSchemeType = 6;
    only->SetName("A");
    ASSERT_TRUE(handle->Initialize());
    const int brackets = BracketCount(handle->curScheme());

    uploadOk = false;
    handle->commitAction();
    WaitForCommit();
    EXPECT_EQ(alerts, QStringList{"上传失败！"});
    EXPECT_EQ(only->GetName(), "A");
    EXPECT_EQ(only->m_pBracketList, nullptr);

    alerts.clear();
    uploadOk = true;
    handle->commitAction();
    WaitForCommit();
    EXPECT_EQ(alerts, QStringList{"上传成功！"});
    EXPECT_EQ(only->GetName(), "A-20240307");
    EXPECT_EQ(BracketCount(only), brackets);
    EXPECT_EQ(schemes->GetSchemes().size(), originalCount);
    EXPECT_EQ(handle->schemeNames(), QStringList{"A-20240307"});
    std::vector<QvScheme*> read = ReadBackSent();
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(BracketCount(read.front()), brackets);
    for (QvScheme* s : read)
        delete s;

    // A second commit without an edit asks first; "取消" stops it.
    alerts.clear();
    platform::SetAlertResponder([this](QMessageBox& box) {
        alerts << box.text();
        return 1;
    });
    handle->commitAction();
    EXPECT_EQ(alerts, QStringList{"方案未做修改或已提交，是否继续？"});
    EXPECT_FALSE(handle->isCommitting());
    handle->clear();
}

// A committed copy is the handle's no more: a second commit ("确定" to the question)
// finds no copy of its own and ends in the write's failure, so that no scheme is listed
// or sent twice, and closing the pane and then the case frees each scheme once.
TEST_F(BracketHandleTest, ASecondCommitListsAndSendsNothingTwice)
{
    const struct {
        const char* name;
        bool caseA;
        std::size_t added;
    } setups[] = {{"case A: the case's one bracket scheme takes the brackets", true, 0},
                  {"case B: the copy joins the case", false, 3}};
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.name);
        if (setup.caseA) {
            demo->scheme->m_nSchemeType = 6;
            demo->scheme->SetName("A");
        } else {
            MakeBracketRecord(*demo, *schemes);
        }
        alerts.clear();
        uploads.clear();
        ASSERT_TRUE(handle->Initialize());
        QvScheme* copy = handle->curScheme();
        ASSERT_GT(BracketCount(copy), 0);
        handle->commitAction();
        WaitForCommit();
        ASSERT_EQ(alerts, QStringList{"上传成功！"});
        // The pane stays on what the case now holds (case A: its own scheme, the copy
        // gone) and shows its brackets.
        QvScheme* taken = handle->curScheme();
        EXPECT_EQ(taken, setup.caseA ? demo->scheme : copy);
        for (const auto& [key, held] : handle->copies())
            EXPECT_NE(held, copy);
        int inModel = 0, shown = 0;
        ASSERT_GT(BracketCount(taken), 0);
        for (QvBracket* b : taken->m_pBracketList->m_brackets) {
            inModel += demo->model->FindEntity(b->GetID()) != nullptr;
            shown += (b->m_state & kQvStateShown) != 0;
        }
        EXPECT_EQ(inModel, BracketCount(taken));
        EXPECT_EQ(shown, BracketCount(taken));
        const std::vector<QvScheme*> listed = schemes->GetSchemes();
        EXPECT_EQ(listed.size(), originalCount + setup.added);
        std::vector<std::string> names;
        for (QvScheme* s : listed)
            names.push_back(s->GetName());

        alerts.clear();
        handle->commitAction();
        WaitForCommit();
        EXPECT_EQ(alerts, (QStringList{"方案未做修改或已提交，是否继续？", "文件保存失败！"}));
        EXPECT_EQ(uploads.size(), 1u);
        EXPECT_TRUE(QDir(tempFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        EXPECT_EQ(schemes->GetSchemes(), listed);
        for (std::size_t i = 0; i < listed.size() && i < names.size(); ++i)
            EXPECT_EQ(listed[i]->GetName(), names[i]);

        handle->clear();
        // The case closes: each scheme it lists is freed once.
        while (schemes->GetSchemes().size() > originalCount)
            schemes->RemoveSchemeAt(0, int(schemes->GetSchemes().size()) - 1);
        RestoreCase();
    }
}

// After a commit the pane stands on a scheme that is no copy of its own (case A: the
// case's scheme, which took the copy's brackets; case B: the copy, now the case's). An undo, a
// reset, an addition, a typed height or a drag then changes nothing the case holds, the
// undo button is off, and once the pane closes no bracket of the copy is left in the
// case model (a freed one would be read by any walk of the model).
TEST_F(BracketHandleTest, EditsAfterACommitChangeNothingAndClosingLeavesNoBracketBehind)
{
    struct Buttons : BracketDesignHandleDelegate {
        bool undo = false;
        void InvalidateView() override {}
        void enableUndo(bool enable) override { undo = enable; }
        void reloadData() override {}
        void updateSchemeNames(const QStringList&, int) override {}
    } buttons;
    handle->setDelegate(&buttons);
    const auto unhook = qScopeGuard([this] { handle->setDelegate(nullptr); });
    enum Edit { Undo, Reset, Add, Height, Drag };
    const std::pair<Edit, const char*> edits[] = {
        {Undo, "undo"}, {Reset, "reset"}, {Add, "add"}, {Height, "typed height"}, {Drag, "drag"}};
    // The case's bracket schemes as a list of (tooth, position) per bracket.
    const auto held = [this] {
        std::vector<std::tuple<const QvScheme*, int, double, double, double>> out;
        for (QvScheme* s : schemes->GetSchemes())
            if (s->m_pBracketList)
                for (QvBracket* b : s->m_pBracketList->m_brackets)
                    out.emplace_back(s, b->m_pTooth ? b->m_pTooth->GetFdi() : -1, b->m_matrix[0][3], b->m_matrix[1][3],
                                     b->m_matrix[2][3]);
        return out;
    };
    for (const bool caseA : {true, false})
        for (const auto& [edit, editName] : edits) {
            SCOPED_TRACE(std::string(caseA ? "case A, " : "case B, ") + editName);
            if (caseA) {
                demo->scheme->m_nSchemeType = 6;
                demo->scheme->SetName("A");
            } else {
                MakeBracketRecord(*demo, *schemes);
            }
            alerts.clear();
            ASSERT_TRUE(handle->Initialize());
            QvScheme* copy = handle->curScheme();
            QvBracket* b21 = handle->getBracket(21);
            ASSERT_TRUE(copy && b21);
            QvTooth* t21 = b21->m_pTooth;
            handle->selectBracket(b21);
            handle->deleteBracketAction();
            ASSERT_TRUE(buttons.undo);
            handle->commitAction();
            WaitForCommit();
            ASSERT_EQ(alerts, QStringList{"上传成功！"});
            EXPECT_TRUE(handle->canUndo()) << "the records stay through a commit";
            EXPECT_FALSE(buttons.undo) << "but there is nothing they may undo";
            const auto before = held();
            ASSERT_FALSE(before.empty());
            const QByteArray sent = uploads.back().bytes;

            switch (edit) {
            case Undo:
                handle->undoAction();
                break;
            case Reset:
                handle->resetAction();
                break;
            case Add:
                handle->selectTooth(t21);
                handle->addBracketAction();
                break;
            case Height:
                EXPECT_FALSE(handle->editBracketHeightFromFDI(13, 1.0));
                break;
            case Drag:
                if (QvBracket* b11 = handle->getBracket(11)) {
                    handle->selectBracket(b11);
                    handle->beginBracketGrab();
                    QvFrame moved = b11->GetWorldFrame();
                    moved.m_centre = moved.m_centre + moved.m_dirX * 0.6;
                    handle->dragBracketTo(0, moved);
                    handle->releaseBracket(0);
                }
                break;
            }
            EXPECT_EQ(held(), before);
            EXPECT_EQ(uploads.back().bytes, sent);
            EXPECT_FALSE(buttons.undo);
            std::vector<int> ids;
            if (QvScheme* taken = handle->curScheme(); taken && taken->m_pBracketList)
                for (QvBracket* b : taken->m_pBracketList->m_brackets)
                    ids.push_back(b->GetID());
            ASSERT_FALSE(ids.empty());

            handle->clear();
            for (const int id : ids)
                EXPECT_EQ(demo->model->FindEntity(id), nullptr) << id;
            std::vector<QvEntity*> all;
            demo->model->GetAllEntities(all);
            int brackets = 0;
            for (QvEntity* e : all)
                brackets += dynamic_cast<QvBracket*>(e) != nullptr;
            EXPECT_EQ(brackets, 0);
            RestoreCase();
        }
}

// The pane closes while the service is asked whether brackets may change: its answer
// then writes, sends and says nothing, also once the pane has opened again (the copy
// the doctor committed went with the pane).
TEST_F(BracketHandleTest, APermissionAnsweredAfterThePaneClosedCommitsNothing)
{
    MakeBracketRecord(*demo, *schemes);
    for (const bool reopened : {false, true}) {
        SCOPED_TRACE(reopened ? "opened again" : "left closed");
        std::promise<void> answer;
        std::shared_future<void> held = answer.get_future().share();
        BracketEnv().canCommit = [held](qint64, const RVCancelFlag&) {
            held.wait();
            return true;
        };
        alerts.clear();
        ASSERT_TRUE(handle->Initialize());
        handle->commitAction();
        ASSERT_TRUE(handle->isCommitting());
        handle->clear();
        if (reopened) {
            ASSERT_TRUE(handle->Initialize());
        }
        answer.set_value();
        ASSERT_TRUE(platform::WaitForGlobal(std::chrono::milliseconds(qtwait::kHangMs)));
        QCoreApplication::processEvents();
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(' ').toStdString();
        EXPECT_TRUE(uploads.empty());
        EXPECT_FALSE(handle->isCommitting());
        EXPECT_TRUE(QDir(tempFolder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
        handle->clear();
    }
}

TEST_F(BracketHandleTest, SwitchingSchemesKeepsEachCopyWithItsEdits)
{
    MakeBracketRecord(*demo, *schemes);
    ASSERT_TRUE(handle->Initialize());
    QvScheme* copyB = handle->curScheme();
    handle->selectBracket(handle->getBracket(21));
    handle->deleteBracketAction();
    const int left = BracketCount(copyB);
    ASSERT_GT(left, 0);
    const int shownId = copyB->m_pBracketList->m_brackets.front()->GetID();

    handle->setCurSchemeName("variant A");
    QvScheme* copyA = handle->curScheme();
    EXPECT_NE(copyA, copyB);
    EXPECT_EQ(schemes->GetCurScheme()->GetName(), "variant A");
    EXPECT_EQ(handle->copies().size(), 2u);
    // The other copy's brackets leave the case model; switching empties the undo stack.
    EXPECT_EQ(demo->model->FindEntity(shownId), nullptr);
    EXPECT_FALSE(handle->canUndo());

    handle->setCurSchemeName("variant B");
    EXPECT_EQ(handle->curScheme(), copyB);
    EXPECT_EQ(BracketCount(copyB), left);
    EXPECT_EQ(handle->getBracket(21), nullptr);
    EXPECT_NE(demo->model->FindEntity(shownId), nullptr);
    EXPECT_EQ(handle->copies().size(), 2u);
    handle->clear();
    EXPECT_EQ(demo->model->FindEntity(shownId), nullptr);
}

// The permission query and the upload through the case-service client against the
// stand-in: a reply of 500, a reply cut off and a hang each fail the commit with one
// upload and leave names and lists as they were; then the commit goes through.
TEST_F(BracketHandleTest, UploadFaultsOverTheNetworkLeaveEverythingAsItWas)
{
    QTemporaryDir caseDir;
    standin::Server server(caseDir.path().toStdString());
    ASSERT_GT(server.Start(), 0);
    const std::string domainBefore = IniFile::Instance().BusinessDomain();
    const long long timeoutBefore = RVTimeouts().transferMs;
    QvUtilityObj::resetDomain(QString::fromStdString(server.Domain()));
    RVTimeouts().transferMs = 2000;
    // The fixture's services, but the application's query and upload.
    const BracketHandleEnv fixture = BracketEnv();
    ResetBracketEnv();
    const BracketHandleEnv defaults = BracketEnv();
    BracketEnv() = fixture;
    BracketEnv().canCommit = defaults.canCommit;
    BracketEnv().upload = defaults.upload;

    MakeBracketRecord(*demo, *schemes);
    ASSERT_TRUE(handle->Initialize());
    QvScheme* copy = handle->curScheme();
    const std::size_t count = schemes->GetSchemes().size();
    const auto uploadsLogged = [&server] {
        int n = 0;
        for (const std::string& line : server.Log())
            n += line.find("POST /rvmds/resourceFile/uploadFile.htm") != std::string::npos;
        return n;
    };
    const char* kinds[] = {"status", "cut", "hang"};
    for (const char* kind : kinds) {
        SCOPED_TRACE(kind);
        server.Reset();
        standin::Fault fault;
        if (std::string(kind) == "status") {
            fault.status = 500;
            fault.body = "down";
            fault.replaceBody = true;
            fault.contentType = "text/plain";
        } else if (std::string(kind) == "cut") {
            fault.cut = true;
        } else {
            fault.hang = true;
        }
        server.SetFault("/resourceFile/uploadFile.htm", fault);
        alerts.clear();
        handle->commitAction();
        WaitForCommit();
        EXPECT_EQ(alerts, QStringList{"上传失败！"});
        EXPECT_EQ(uploadsLogged(), 1);
        EXPECT_EQ(copy->GetName(), "variant B");
        EXPECT_EQ(schemes->GetSchemes().size(), count);
        EXPECT_TRUE(handle->schemeNames().isEmpty());
    }
    server.Reset();
    alerts.clear();
    handle->commitAction();
    WaitForCommit();
    EXPECT_EQ(alerts, QStringList{"上传成功！"});
    EXPECT_EQ(schemes->GetSchemes().size(), count + 1);
    const std::vector<std::string> log = server.Log();
    EXPECT_TRUE(std::any_of(log.begin(), log.end(), [](const std::string& line) {
        return line.find("getBracketCode.htm?caseId=7005") != std::string::npos;
    }));
    handle->clear();

    RVWaitForNetworkThreads();
    platform::WaitForGlobal();
    server.Stop();
    RVTimeouts().transferMs = timeoutBefore;
    QvUtilityObj::resetDomain(QString::fromStdString(domainBefore));
}

} // namespace
