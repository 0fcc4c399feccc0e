// SPDX-License-Identifier: GPL-3.0-or-later
// The cross-section pane without a window system: served once by the interface
// loader, its strip over the view, the section objects and clip plane it registers
// on each slider move, and what Clear and a model without a guide curve leave.
#include "StepPanesTestSupport.h"

#include "app/panes/DesignPanes.h"
#include "app/panes/RVSectionPane.h"
#include "app/panes/SectionGeometry.h"
#include "app/shell/widgets/XibManager.h"
#include "core/geometry/QvBSplineCurve.h"
#include "core/model/QvModel.h"
#include "core/render/QvRenderStatus.h"
#include "core/render/QvView.h"
#include "core/render/QvViewManager.h"
#include "core/render/aux/QvAuxFace.h"
#include "core/render/aux/QvAuxRender.h"

#include <QSlider>

#include <gtest/gtest.h>

namespace {

// The pane draws into views and a render state of the test's own, handed in through
// the pane services.
class SectionPaneTest : public testing::Test {
protected:
    void SetUp() override
    {
        StepPanes().viewManager = [this]() -> QvViewManager& { return views; };
        StepPanes().renderStatus = [this]() -> QvRenderStatus& { return render; };
        views.SetSize(1000, 700);
        views.InitActiveView();
        view.resize(1000, 700);
    }

    QvViewDrawInfo& FirstDrawInfo() { return *views.GetView(0)->GetDrawInfo(); }
    std::size_t Registered() const { return render.GetAuxRender()->GetObjects().size(); }

    QvViewManager views;
    QvRenderStatus render;
    steptest::Services services;
    QWidget view;
};

TEST_F(SectionPaneTest, TheLoaderServesOnePane)
{
    RegisterSectionPaneXib();
    QvPane* first = QvPane::CreatePaneWithID(4);
    ASSERT_NE(first, nullptr);
    EXPECT_NE(qobject_cast<RVSectionPane*>(first), nullptr);
    EXPECT_EQ(QvPane::CreatePaneWithID(4), first);
    EXPECT_EQ(first->GetID(), 4);
    EXPECT_TRUE(first->IsDummy());
    XibManager::shared().Reset();
}

TEST_F(SectionPaneTest, SliderMovesTheSection)
{
    RVSectionPane pane;
    pane.setParent(&view);
    ASSERT_TRUE(QMetaObject::invokeMethod(&pane, "initStateWithFrame", Q_ARG(QRect, QRect())));
    // The strip 40 px above the view's bottom edge.
    EXPECT_EQ(pane.geometry(), QRect(200, 700 - 40 - 25, 600, 25));
    EXPECT_EQ(pane.slider()->geometry(), QRect(20, 0, 560, 25));
    EXPECT_TRUE(pane.slider()->hasTracking());
    ASSERT_NE(pane.guideCurve(), nullptr);
    EXPECT_TRUE(pane.slider()->isEnabled());
    EXPECT_EQ(pane.slider()->value(), 0);

    // At the start: the section at the curve's first end, plane and outlines registered.
    QvFrame frame;
    ASSERT_TRUE(pane.getSectionFrame(frame));
    EXPECT_NEAR(frame.m_centre.Distance(pane.guideCurve()->Evaluate(0.0)), 0.0, 1e-9);
    EXPECT_EQ(pane.auxObjects().size(), 2u);
    EXPECT_EQ(Registered(), 2u);
    ASSERT_EQ(FirstDrawInfo().GetClipPlanes().size(), 1u);

    // The middle of the arch: incisors of both jaws are cut.
    pane.slider()->setValue(RVSectionPane::kSliderSteps / 2);
    EXPECT_DOUBLE_EQ(pane.parameter(), 0.5);
    ASSERT_TRUE(pane.getSectionFrame(frame));
    EXPECT_EQ(Registered(), 2u);
    ASSERT_EQ(FirstDrawInfo().GetClipPlanes().size(), 1u);
    const QvVector normal = FirstDrawInfo().GetClipPlanes()[0]->GetNormal();
    EXPECT_NEAR(std::fabs(normal.Dot(frame.m_dirY)), 1.0, 1e-9);
    QvAuxBillBoard* board = nullptr;
    for (QvAuxObject* object : pane.auxObjects())
        if (object->IsKindOf(kQvTypeAuxBillBoard))
            board = static_cast<QvAuxBillBoard*>(object);
    ASSERT_NE(board, nullptr);
    EXPECT_EQ(board->m_mode, 2);
    ASSERT_FALSE(board->m_outlines.empty());
    EXPECT_EQ(board->m_colors.size(), board->m_outlines.size());
    int pink = 0;
    int green = 0;
    for (const QvColor& c : board->m_colors) {
        pink += c.m_r == kSectionUpperColor.m_r && c.m_g == kSectionUpperColor.m_g;
        green += c.m_r == kSectionLowerColor.m_r && c.m_g == kSectionLowerColor.m_g;
    }
    EXPECT_GT(pink, 0);
    EXPECT_GT(green, 0);

    // A new start frees the previous objects.
    pane.initStateWithFrame(QRect());
    EXPECT_EQ(pane.slider()->value(), 0);
    EXPECT_EQ(Registered(), 2u);

    pane.Clear();
    EXPECT_TRUE(FirstDrawInfo().GetClipPlanes().empty());
    EXPECT_TRUE(pane.auxObjects().empty());
    EXPECT_EQ(Registered(), 0u);
    EXPECT_EQ(pane.parentWidget(), nullptr);
    pane.Clear(); // twice is harmless
}

TEST_F(SectionPaneTest, NoGuideCurveDrawsNothing)
{
    QvModel empty;
    StepPanes().model = [&empty] { return &empty; };
    RVSectionPane pane;
    pane.setParent(&view);
    pane.initStateWithFrame(QRect());
    EXPECT_EQ(pane.guideCurve(), nullptr);
    EXPECT_FALSE(pane.slider()->isEnabled());
    EXPECT_TRUE(pane.auxObjects().empty());
    EXPECT_EQ(Registered(), 0u);
    EXPECT_TRUE(FirstDrawInfo().GetClipPlanes().empty());
    QvFrame frame;
    EXPECT_FALSE(pane.getSectionFrame(frame));
    pane.updateSection();
    pane.Clear();
}

} // namespace
