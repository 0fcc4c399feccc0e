// SPDX-License-Identifier: GPL-3.0-or-later
// Target design's ports to the running application, as its pane builds them, over the
// real 3-D view in a GL context (Xvfb, Mesa).
#include "../StepPanesTestSupport.h"
#include "ShownView.h"

#include "app/design/RVDMDrawStatus.h"
#include "app/design/RVDMMouseActionManager.h"
#include "app/design/RVDMOprationManager.h"
#include "app/design/RVModelManager.h"
#include "app/design/RivelaDoc.h"
#include "app/design/RivelaView.h"
#include "app/design/tests/FakeBars.h"
#include "app/panes/StepPaneServices.h"
#include "app/panes/TargetDesignPane.h"
#include "app/platform/Folders.h"
#include "core/model/QvModel.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxNotation.h"
#include "core/render/aux/QvAuxRender.h"
#include "core/render/aux/QvAuxTexture.h"
#include "core/render/aux/QvCacheStuff.h"
#include "core/scheme/QvClinicalInfo.h"
#include "core/scheme/QvScheme.h"
#include "testing/QtWait.h"

#include <QOpenGLContext>
#include <QTemporaryDir>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

class TargetDesignPortsGL : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::SetResourceFolder(QStringLiteral(RIVELA_RESOURCES_DIR));
        ASSERT_EQ(steptest::OpenRevisionDemo(dir.path()), QString());
        view = steptest::ShownDesignView();
        ASSERT_NE(view, nullptr) << "the view exposed";
        RVDMOprationManager::shared().setToolBar(bar);
        view->reloadData();
        StepPanes().view = [this]() -> QWidget* { return view.get(); };
    }
    void TearDown() override
    {
        if (view)
            view->Clear();
        view.reset();
        ResetStepPaneServices();
        RVDMOprationManager::shared().ResetForTests();
        RVDMMouseActionManager::shared().ResetForTests();
        RVDMDrawStatus::shared().ResetForTests();
        RVModelManager::shared().ResetForTests();
    }

    QTemporaryDir dir;
    std::shared_ptr<designtest::TickedBoxes> bar = std::make_shared<designtest::TickedBoxes>();
    std::unique_ptr<RivelaView> view;
};

// The pane's own IPR port, called as its buttons call it (no GL context current): the
// active view's amounts come and go with the tool bar's IPR box, at the step handed to
// the port (starred from their reduction's step on), and keep their figures.
TEST_F(TargetDesignPortsGL, TheIprPortShowsTheAmountsAtItsStepAsTheToolBarsBoxSays)
{
    const TargetDesignPorts ports = TargetDesignApplicationPorts();
    ASSERT_TRUE(ports.showIPR);
    QvScheme* scheme = RVModelManager::shared().currentDocument()->currentScheme();
    ASSERT_TRUE(scheme && scheme->m_pClinicalInfo && !scheme->m_pClinicalInfo->GetIprMap().empty());
    const int reduced = scheme->m_pClinicalInfo->GetIprMap().begin()->first;
    ASSERT_GT(reduced, 0);
    ASSERT_LT(reduced + 1, scheme->GetStepCount());
    QvView* active = QvViewManager::Instance()->GetActiveView();
    ASSERT_NE(active, nullptr);
    const QvCacheStuff* cache = QvRenderStatus::Instance()->GetAuxRender()->GetViewCache(active->GetID());
    ASSERT_EQ(view->currentStep(), 0);

    // What the view shows (steptest::ShownIprAmounts).
    const auto shown = [&] { return steptest::ShownIprAmounts(*cache); };
    struct Row {
        bool ticked;
        int step;
        std::string expected;
    };
    const Row rows[] = {
        {true, reduced - 1, "13 0.2 -1; 21 0.3 -1; "},
        {true, reduced, "13 *0.2 0; 21 *0.3 0; "},
        {true, reduced + 1, "13 *0.2 1; 21 *0.3 1; "},
        {false, reduced, ""},
        {true, 0, "13 0.2 -1; 21 0.3 -1; "},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "IPR box " << (row.ticked ? "ticked" : "unticked") << ", step " << row.step);
        bar->ipr = row.ticked;
        if (QOpenGLContext::currentContext())
            QOpenGLContext::currentContext()->doneCurrent();
        ports.showIPR(row.step);
        EXPECT_EQ(shown(), row.expected);
    }
}

// The pane's contact port, called as its buttons call it (no GL context current): the
// contact figures (the gaps between neighbours, the bite's contacts) come with the
// tool bar's boxes, each with its figure, at every step handed to the port.
TEST_F(TargetDesignPortsGL, TheContactPortBuildsItsFiguresInTheViewsContext)
{
    const TargetDesignPorts ports = TargetDesignApplicationPorts();
    ASSERT_TRUE(ports.showCollision);
    QvView* active = QvViewManager::Instance()->GetActiveView();
    ASSERT_NE(active, nullptr);
    const QvCacheStuff* cache = QvRenderStatus::Instance()->GetAuxRender()->GetViewCache(active->GetID());
    // Per kind: how many figures, and how many of them blank quads.
    const auto figures = [](const std::vector<QvAuxObject*>& objects) {
        int count = 0, blank = 0;
        for (QvAuxObject* object : objects)
            if (const auto* label = dynamic_cast<const QvAuxNotation*>(object)) {
                ++count;
                const QvAuxText3D* text = label->mTexture1 ? label->mTexture1 : label->mTexture0;
                blank += text && text->m_textureId > 0 ? 0 : 1;
            }
        return std::pair{count, blank};
    };
    bar->collision = bar->gap = true;
    int gaps = 0;
    const int steps = RVModelManager::shared().currentDocument()->currentScheme()->GetStepCount();
    for (const int step : {1, steps / 2, steps - 1}) {
        SCOPED_TRACE(testing::Message() << "step " << step);
        if (QOpenGLContext::currentContext())
            QOpenGLContext::currentContext()->doneCurrent();
        ports.showCollision(step);
        const auto [gapCount, gapBlank] = figures(cache->m_adjacentObjs);
        const auto [biteCount, biteBlank] = figures(cache->m_occlusionObjs);
        gaps += gapCount;
        EXPECT_EQ(gapBlank, 0) << "of " << gapCount << " gap figures";
        EXPECT_EQ(biteBlank, 0) << "of " << biteCount << " contact figures";
    }
    EXPECT_GT(gaps, 0) << "the demo's plan has gaps to show";
    bar->collision = bar->gap = false;
    ports.showCollision(0);
    EXPECT_EQ(figures(cache->m_adjacentObjs).first + figures(cache->m_occlusionObjs).first, 0);
}

} // namespace
