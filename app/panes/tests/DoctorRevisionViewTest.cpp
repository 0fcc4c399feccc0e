// SPDX-License-Identifier: GPL-3.0-or-later
// The revision view on an opened demo case, without the 3-D view: what starting holds
// (step bar, pick mask, extracted teeth's buttons, table), the panel's "撤销" and
// "拔牙" with the step-movement window, restoring, and closing back to the case.
#include "StepPanesTestSupport.h"

#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/panes/DoctorRevisionView.h"
#include "app/panes/RVStepMoveDataView.h"
#include "app/service/RVCaseInfo.h"
#include "app/shell/widgets/RVButton.h"
#include "core/design/QvAttachGeoMgr.h"
#include "core/model/QvModel.h"
#include "core/model/QvTooth.h"
#include "core/render/QvRenderStatus.h"
#include "core/scheme/QvScheme.h"
#include "core/scheme/QvSchemeMgr.h"
#include "core/scheme/QvTreatStep.h"
#include "testing/DemoCase.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

class DoctorRevisionViewTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        qvtest::DemoOptions options;
        options.dentition.facesPerTooth = 400;
        qvtest::DemoCase demo;
        std::string error;
        ASSERT_TRUE(qvtest::BuildDemoCase(demo, options));
        ASSERT_TRUE(qvtest::WriteDemoFiles(dir.path().toStdString(), demo, options, &error)) << error;
        demo = {};
        QvAttachGeoMgr::Clear(QvAttachGeoMgr::Instance());
        auto info = std::make_shared<RVCaseInfo>();
        info->caseNo = QStringLiteral("RV2024-0002");
        info->modelType = 1049;
        ASSERT_EQ(RVModelManager::shared().openDocumentByFilePath(dir.path() + QStringLiteral("/demo.OS"),
                                                                  QStringLiteral("7002"), 1049, info),
                  0u);
        doc = RVModelManager::shared().currentDocument();
        ASSERT_TRUE(doc && doc->getModel());
        schemes = QvGetSchemeMgr(*doc->getModel());
        ASSERT_NE(schemes, nullptr);
        QvRenderStatus::Instance()->m_pickMask = kQvDefaultPickMask;
    }
    void TearDown() override
    {
        doc.reset();
        RVModelManager::shared().ResetForTests();
    }

    QTemporaryDir dir;
    steptest::Services services;
    std::shared_ptr<RivelaDoc> doc;
    QvSchemeMgr* schemes = nullptr;
};

TEST_F(DoctorRevisionViewTest, StartHoldsTheFinalStepAndClosingHandsEverythingBack)
{
    const std::size_t count = schemes->GetSchemes().size();
    QvScheme* scheme = schemes->GetCurScheme();
    DoctorRevisionView view;
    view.resize(400, 806);
    ASSERT_TRUE(view.Initialize());
    view.setupSubviews();
    ASSERT_TRUE(view.revision().IsRunning());
    EXPECT_EQ(view.revision().TargetStep(), 26);
    ASSERT_FALSE(services.stepBar.selected.empty());
    EXPECT_EQ(services.stepBar.selected.back(), std::make_pair(26, false));
    EXPECT_TRUE(services.stepBar.disabled);
    EXPECT_EQ(QvRenderStatus::Instance()->m_pickMask, 0x80u);
    ASSERT_EQ(view.fdiButtons().size(), 1u);
    EXPECT_EQ(view.fdiButtons()[0]->currentTitle(), QStringLiteral("25"));
    EXPECT_EQ(view.dataArray()[2][0], "0.00mm");

    // Chosen, moved, then the panel's "撤销": back where it was first chosen; the
    // step-movement window, when shown, follows the tooth.
    QvTooth* t11 = doc->getModel()->FindTooth(11);
    QvTreatStep* step = view.revision().Choose(t11, scheme, true);
    ASSERT_NE(step, nullptr);
    const QvMatrix start = step->m_matrix;
    QvMatrix moved = start;
    moved[0][3] += 1.0;
    view.revision().DragTo(moved);
    view.updateMoveData(step, scheme);
    EXPECT_NE(view.dataArray()[2][0], "0.00mm");
    view.undoAction();
    EXPECT_DOUBLE_EQ(step->m_matrix[0][3], start[0][3]);

    // "拔牙" takes 11 out and adds its button; its "11" button brings it back.
    view.OnBtnClickExtract();
    EXPECT_TRUE(scheme->IsExtracted(t11));
    ASSERT_EQ(view.fdiButtons().size(), 2u);
    EXPECT_EQ(view.dataArray()[2][0], "0.00mm");
    view.OnBtnClickFDI(11);
    EXPECT_FALSE(scheme->IsExtracted(t11));
    EXPECT_EQ(view.fdiButtons().size(), 1u);

    view.Clear();
    EXPECT_FALSE(view.revision().IsRunning());
    EXPECT_FALSE(services.stepBar.disabled);
    EXPECT_EQ(QvRenderStatus::Instance()->m_pickMask, kQvDefaultPickMask);
    EXPECT_EQ(schemes->GetSchemes().size(), count);
    EXPECT_EQ(schemes->GetCurScheme(), scheme);
    EXPECT_TRUE(view.fdiButtons().empty());
    view.Clear(); // nothing running: nothing happens
    EXPECT_EQ(schemes->GetSchemes().size(), count);
}

} // namespace
