// SPDX-License-Identifier: GPL-3.0-or-later
// 目标位模拟 as the doctor reaches it: the design tool bar's real boxes over the real
// 3-D view in a GL context (Xvfb, Mesa), its pane made and dropped by the pane host as
// the design window's is.
#include "../StepPanesTestSupport.h"
#include "ShownView.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/design/bars/RVDMSubToolBar.h"
#include "app/design/bars/RivelaAbovePane.h"
#include "app/panes/DesignPanes.h"
#include "app/panes/StepPaneServices.h"
#include "app/panes/TargetDesignPane.h"
#include "app/platform/Folders.h"
#include "app/shell/panes/InfoDlg.h"
#include "app/shell/widgets/NSButtonEx.h"
#include "core/design/QvAttachment.h"
#include "core/model/QvModel.h"
#include "core/model/QvPatientInfo.h"
#include "core/model/QvReadWriteFile.h"
#include "core/model/QvTooth.h"
#include "core/render/QvOpenGLRender.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewDrawInfo.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvTreatStep.h"
#include "testing/QtScreens.h"
#include "testing/QtWait.h"
#include "testing/SchemeStepView.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// The design window's pane host: a tool's pane made when it is ticked, dropped (cleared,
// deleted) when it is left, as RVDesignViewController::setActivePane does.
class PaneHost : public RivelaViewHost {
public:
    explicit PaneHost(QWidget* box) : m_panes(box) {}
    void setActivePane(int id) override
    {
        if (m_active)
            m_panes.RemoveAllPaneIsKeep(true);
        m_active = nullptr;
        if (id == 0)
            return;
        m_active = m_panes.AddPane(id);
        if (m_active)
            m_panes.SelectPane(id);
    }
    QvPane* getActivePane() override { return m_active; }
    RVDesignToolBarPort* viewAbovePane() override { return nullptr; }
    RVStepBarPort* viewBelowPane() override { return nullptr; }

private:
    InfoDlg m_panes;
    QvPane* m_active = nullptr;
};

class TargetDesignToolGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        RegisterDesignPanes();
        ASSERT_EQ(steptest::OpenRevisionDemo(dir.path()), QString());
        model = RVModelManager::shared().currentDocument()->getModel();
        view = steptest::ShownDesignView();
        ASSERT_NE(view, nullptr) << "the view exposed";
        view->reloadData();
        StepPanes().view = [this]() -> QWidget* { return view.get(); };
        box.resize(320, 700);
        box.show();
        host = std::make_unique<PaneHost>(&box);
        view->setHost(host.get());
        bar = std::make_unique<RivelaAbovePane>(); // the manager's tool bar from here on
        bar->show();
    }
    void TearDown() override
    {
        if (view)
            view->setHost(nullptr);
        host.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        bar.reset();
        if (view)
            view->Clear();
        view.reset();
        ResetStepPaneServices();
        QvPane::UnregisterAllPaneClasses();
        RVDMOprationManager::shared().ResetForTests();
        RVDMMouseActionManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        RVModelManager::shared().ResetForTests();
    }
    static void Click(QWidget* button)
    {
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
    TargetDesignPane* Pane() const { return qobject_cast<TargetDesignPane*>(host->getActivePane()); }

    QTemporaryDir dir;
    QvModel* model = nullptr;
    std::unique_ptr<RivelaView> view;
    QWidget box;
    std::unique_ptr<PaneHost> host;
    std::unique_ptr<RivelaAbovePane> bar;
};

// 附件 ticked, 13 chosen in 目标位模拟, 拔牙, then "13" in the 拔牙 row, in one stretch
// and with 目标位模拟 unticked and ticked between: right after the restore the view
// draws 13 where its entry at the target step puts it, with its attachments on it;
// chosen again it reads the movement it read before, and the plan file a submission
// sends carries its entries and attachments. 13 left extracted, the case closes with
// what the extraction took still kept.
TEST_F(TargetDesignToolGL, ARestoredToothIsDrawnWhereItStandsWithWhatItsExtractionTook)
{
    QvScheme* scheme = RVModelManager::shared().currentDocument()->currentScheme();
    QvTooth* tooth = model->FindTooth(13);
    ASSERT_TRUE(scheme && tooth);
    // The demo's attachments end before its over-correction; 13's reach the target step,
    // as a real case's do where the plan has no over-correction.
    std::vector<QvAttachment*> own;
    scheme->GetAttachmentsAtStep(tooth, 1, own);
    for (QvAttachment* attachment : own)
        attachment->m_nLastStep = scheme->GetStepCount() + 1;
    Click(bar->showAttBtn);
    Click(bar->targetDesignBtn);
    ASSERT_NE(Pane(), nullptr) << "目标位模拟 made no target design pane";
    // Seen from the front, as the design window opens a case.
    view->WithContext([] { RVDMOprationManager::shared().showFront(); });
    const int step = Pane()->controller().targetStep();
    QvView* shown = QvViewManager::Instance()->GetActiveView();
    ASSERT_NE(shown, nullptr);
    const auto Placed = [&] { return *scheme->FindStep(step, tooth)->GetMatrix(); };
    // A double click on the crown's centre where the view draws it.
    const auto Choose = [&] {
        QvGDIPoint at{};
        view->WithContext([&] {
            at = QvRenderStatus::Instance()->GetRender()->ProjectInActiveView(Placed() * tooth->GetCenter());
        });
        Pane()->OnLButtonDblClkCallback(at);
        using Values = decltype(QvTargetMovementTable::values);
        return Pane()->controller().selectedTooth() == tooth ? Pane()->controller().table().values
                                                             : Values{"13 not chosen"};
    };
    const auto Row = [&]() -> QPushButton* {
        for (QPushButton* button : Pane()->fdiButtonArray())
            if (button->text() == QStringLiteral("13"))
                return button;
        return nullptr;
    };
    // The plan file as the submission writes it, read back.
    const auto Sent = [&](const QString& name) {
        const QString path = dir.filePath(name);
        std::pair<std::string, std::vector<std::string>> out{"not written", {}};
        if (!TargetDesignSubmit::ApplicationPorts().write(path))
            return out;
        std::vector<QvScheme*> read;
        QvPatientInfo patient;
        QvReadWriteFile reader(model, 0);
        if (reader.ReadRVS(path.toStdString(), read, &patient) != 0 || read.size() != 1)
            out.first = "not read";
        else
            out = {qvtest::ToothEntries(*read[0], tooth), qvtest::ToothAttachments(*read[0], tooth)};
        for (QvScheme* each : read)
            delete each;
        return out;
    };
    std::vector<QvAttachment*> there;
    scheme->GetAttachmentsAtStep(tooth, step, there);
    ASSERT_FALSE(there.empty()) << "13 has no attachment at the target step";
    ASSERT_EQ(qvtest::UndrawnAttachments(*model, *scheme, *shown, step), std::set<int>{});
    const auto table = Choose();
    ASSERT_NE(table, QvTargetMovementTexts(QvVector(0, 0, 0), QvVector(0, 0, 0), 13).values)
        << "13 stands still in the demo's plan, or was not chosen";
    const auto sent = Sent(QStringLiteral("before.RVS"));
    ASSERT_FALSE(sent.second.empty()) << sent.first;

    for (const bool leave : {false, true}) {
        SCOPED_TRACE(leave ? "目标位模拟 left and taken up again" : "in one stretch");
        ASSERT_EQ(Choose(), table);
        Click(Pane()->extractToothButton());
        ASSERT_TRUE(scheme->IsExtracted(tooth));
        if (leave) {
            Click(bar->targetDesignBtn);
            ASSERT_EQ(Pane(), nullptr);
            ASSERT_TRUE(scheme->IsExtracted(tooth)) << "the plan keeps 13 extracted";
            Click(bar->targetDesignBtn);
            ASSERT_NE(Pane(), nullptr);
        }
        ASSERT_NE(Row(), nullptr) << "13 is not in the 拔牙 row";
        Click(Row());
        ASSERT_FALSE(scheme->IsExtracted(tooth));
        const QvViewDrawInfo::Entry* drawn = shown->GetDrawInfo()->FindEntityMatrix(tooth, false);
        double off = drawn ? 0.0 : 1e9;
        for (int r = 0; drawn && r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                off = std::max(off, std::abs(drawn->second[r][c] - Placed()[r][c]));
        EXPECT_LT(off, 1e-9) << "13 is drawn away from where it stands";
        EXPECT_EQ(qvtest::UndrawnAttachments(*model, *scheme, *shown, step), std::set<int>{});
        EXPECT_EQ(qvtest::AttachmentsOffTheirTeeth(*model, *scheme, *shown, step), "");
        view->repaint();
        screens::Save(*view, QStringLiteral("target-design-restored-tooth%1").arg(leave ? "-after-leaving" : ""));
        EXPECT_EQ(Choose(), table) << "the restored tooth's movement table";
        EXPECT_EQ(Sent(QStringLiteral("after.RVS")), sent);
    }
    Choose();
    Click(Pane()->extractToothButton());
    Click(bar->targetDesignBtn);
    ASSERT_TRUE(scheme->IsExtracted(tooth));
}

// 目标位模拟 with 邻面去釉 ticked, entered from step 0 in one view and in 分屏, and 分屏
// turned on and off inside it, then a tooth extracted and restored: every view's IPR
// amounts read the target step, each starred as done before it, whatever the road;
// left, every view reads step 0 again.
TEST_F(TargetDesignToolGL, TheIprAmountsReadTheShownStepOnEveryRoadIntoTargetDesign)
{
    RVDMSubToolBar viewBar; // the view-direction bar, its 分屏 button
    viewBar.show();
    QvScheme* scheme = RVModelManager::shared().currentDocument()->currentScheme();
    ASSERT_TRUE(scheme && scheme->m_pClinicalInfo && !scheme->m_pClinicalInfo->GetIprMap().empty());
    ASSERT_GT(scheme->m_pClinicalInfo->GetIprMap().begin()->first, 0) << "an amount reduced at step 0 is starred there";
    // Each view's amounts: FDI key, text, star colour (-1 none, 1 done before the step), and
    // whether its texture was made.
    const auto shown = [] {
        std::string out;
        for (QvView* each : QvViewManager::Instance()->GetViews()) {
            out += "view " + std::to_string(each->GetID()) + ": ";
            out += steptest::ShownIprAmounts(
                *QvRenderStatus::Instance()->GetAuxRender()->GetViewCache(each->GetID()));
        }
        return out;
    };
    const auto every = [](const std::string& amounts, std::size_t views) {
        std::string out;
        for (std::size_t id = 0; id < views; ++id)
            out += "view " + std::to_string(id) + ": " + amounts;
        return out;
    };
    const std::string atStart = "13 0.2 -1; 21 0.3 -1; ";
    const std::string atTarget = "13 *0.2 1; 21 *0.3 1; ";
    const auto views = [] { return QvViewManager::Instance()->GetViewCount(); };
    const auto Split = [&](std::size_t count) {
        if (views() != count)
            Click(viewBar.viewTypeBtn);
        return views() == count;
    };
    // A front tooth the active view shows, chosen and extracted, then restored by its
    // button: an upper incisor from the front, a lower one in 分屏 (whose active view
    // shows the lower jaw alone).
    const auto Front = [&] { return model->FindTooth(views() == 2 ? 41 : 11); };
    const auto Extract = [&] {
        QvTooth* tooth = Front();
        const int step = Pane()->controller().targetStep();
        QvGDIPoint at{};
        view->WithContext([&] {
            at = QvRenderStatus::Instance()->GetRender()->ProjectInActiveView(*scheme->FindStep(step, tooth)->GetMatrix() *
                                                                              tooth->GetCenter());
        });
        Pane()->OnLButtonDblClkCallback(at);
        if (Pane()->controller().selectedTooth() != tooth)
            return false;
        Click(Pane()->extractToothButton());
        return scheme->IsExtracted(tooth);
    };
    const auto Restore = [&] {
        QvTooth* tooth = Front();
        for (QPushButton* button : Pane()->fdiButtonArray())
            if (button->text() == QString::number(tooth->GetPositionFdi()))
                Click(button);
        return !scheme->IsExtracted(tooth);
    };

    // 邻面去釉 ticked by the doctor (the bar opens ticked, before the view showed its marks).
    if (bar->showIPRBtn->isChecked())
        Click(bar->showIPRBtn);
    Click(bar->showIPRBtn);
    ASSERT_TRUE(bar->showIPRBtn->isChecked());
    ASSERT_EQ(shown(), every(atStart, 1));
    struct Road {
        const char* name;
        std::size_t entered; // views when 目标位模拟 is ticked
        std::size_t inside;  // views after 分屏 inside it
    };
    const Road roads[] = {{"from one view", 1, 1}, {"from 分屏", 2, 2}, {"one view, then 分屏", 1, 2}, {"分屏, then one view", 2, 1}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.name);
        ASSERT_TRUE(Split(road.entered));
        ASSERT_EQ(view->currentStep(), 0);
        ASSERT_EQ(shown(), every(atStart, road.entered));
        Click(bar->targetDesignBtn);
        ASSERT_NE(Pane(), nullptr);
        ASSERT_GT(view->currentStep(), 0);
        EXPECT_EQ(shown(), every(atTarget, road.entered)) << "entered";
        ASSERT_TRUE(Split(road.inside));
        EXPECT_EQ(shown(), every(atTarget, road.inside)) << "the layout changed";
        ASSERT_TRUE(Extract()) << "a front tooth extracted";
        ASSERT_TRUE(Restore()) << "the front tooth restored";
        EXPECT_EQ(shown(), every(atTarget, road.inside)) << "a tooth extracted and restored";
        view->repaint();
        screens::Save(*view, QStringLiteral("target-design-ipr-%1-%2-views").arg(road.entered).arg(road.inside));
        Click(bar->targetDesignBtn);
        ASSERT_EQ(Pane(), nullptr);
        EXPECT_EQ(shown(), every(atStart, road.inside)) << "left";
    }
    ASSERT_TRUE(Split(1));
}

} // namespace
